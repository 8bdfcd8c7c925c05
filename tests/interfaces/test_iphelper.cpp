// SPDX-License-Identifier: GPL-3.0-or-later
// Table snapshots through the size protocol, and the two address texts.

#include <QtTest>

#include "interfaces/iphelper.h"
#include "support/fake_tables.h"

using namespace vorn;
using namespace vorn::test;

Q_DECLARE_METATYPE(std::vector<uint8_t>)

class TestIpHelper : public QObject {
  Q_OBJECT

 private slots:
  void physAddress_data() {
    QTest::addColumn<std::vector<uint8_t>>("bytes");
    QTest::addColumn<uint32_t>("count");
    QTest::addColumn<QString>("text");
    const std::vector<uint8_t> six{0x00, 0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x77, 0x88};
    const std::vector<uint8_t> any{0xDE, 0xAD, 0xBE, 0xEF, 0x01, 0x02, 0x03, 0x04};
    QTest::newRow("zero count ignores bytes") << any << 0u << "00-00-00-00-00-00";
    QTest::newRow("six, leading zeros, upper case") << six << 6u << "00-0A-1B-2C-3D-4E";
    QTest::newRow("one byte, no dash") << any << 1u << "DE";
    QTest::newRow("eight groups") << any << 8u << "DE-AD-BE-EF-01-02-03-04";
    QTest::newRow("count above the field shows the field")
        << any << 20u << "DE-AD-BE-EF-01-02-03-04";
    QTest::newRow("huge count") << any << 0xFFFFFFFFu << "DE-AD-BE-EF-01-02-03-04";
  }
  void physAddress() {
    QFETCH(std::vector<uint8_t>, bytes);
    QFETCH(uint32_t, count);
    QFETCH(QString, text);
    uint8_t field[MAXLEN_PHYSADDR];
    std::copy(bytes.begin(), bytes.end(), field);
    QCOMPARE(QString::fromStdString(FormatPhysAddress(field, count)), text);
  }

  void ipv4Address_data() {
    QTest::addColumn<QString>("dotted");
    QTest::addColumn<QString>("text");
    QTest::newRow("private") << "192.168.0.5"
                             << "192.168.  0.  5";
    QTest::newRow("loopback") << "127.0.0.1"
                              << "127.  0.  0.  1";
    QTest::newRow("leading blank") << "10.0.0.1"
                                   << " 10.  0.  0.  1";
    QTest::newRow("zero") << "0.0.0.0"
                          << "  0.  0.  0.  0";
    QTest::newRow("all ones") << "255.255.255.255"
                              << "255.255.255.255";
  }
  void ipv4Address() {
    QFETCH(QString, dotted);
    QFETCH(QString, text);
    const auto row = MakeAddrRow(dotted.toStdString(), 1);
    const std::string got = FormatIPv4Address(row.dwAddr);
    QCOMPARE(QString::fromStdString(got), text);
    QCOMPARE(got.size(), std::size_t{15});
  }

  void interfaceTableCopiesRowsInKernelOrder() {
    FakeTableSource fake;
    fake.ifRows = {MakeIfRow(7, "eth1", 100, 200), MakeIfRow(1, "lo", 5, 6),
                   MakeIfRow(3, "wlan0", 0xFFFFFFFF, 0)};
    const TMIBIfArray rows = FetchInterfaceTable();
    QCOMPARE(rows.size(), std::size_t{3});
    QCOMPARE(rows[0].dwIndex, 7u);
    QCOMPARE(rows[1].dwIndex, 1u);
    QCOMPARE(rows[2].dwInOctets, 0xFFFFFFFFu);
    QVERIFY(std::memcmp(&rows[0], &fake.ifRows[0], sizeof(MIB_IFROW)) == 0);
    QCOMPARE(fake.ifCallCount, 2);
    QCOMPARE(fake.ifOrderSeen, (std::vector<bool>{false, false}));
  }

  void addressTableIsRequestedSorted() {
    FakeTableSource fake;
    fake.addrRows = {MakeAddrRow("192.168.0.1", 2), MakeAddrRow("10.0.0.1", 2),
                     MakeAddrRow("10.0.0.0", 5)};
    const TMibIPAddrArray rows = FetchAddressTable();
    QCOMPARE(fake.addrOrderSeen, (std::vector<bool>{true, true}));
    QCOMPARE(rows.size(), std::size_t{3});
    QCOMPARE(FormatIPv4Address(rows[0].dwAddr), std::string(" 10.  0.  0.  0"));
    QCOMPARE(FormatIPv4Address(rows[1].dwAddr), std::string(" 10.  0.  0.  1"));
    QCOMPARE(rows[2].dwIndex, 2u);
  }

  // Every way the two calls can go wrong gives an empty table, for both tables.
  void failuresGiveEmptyTables_data() {
    QTest::addColumn<uint32_t>("firstStatus");
    QTest::addColumn<uint32_t>("secondStatus");
    QTest::addColumn<uint32_t>("growBy");
    QTest::addColumn<bool>("noRows");
    QTest::addColumn<int>("calls");
    QTest::newRow("size query not supported")
        << ERROR_NOT_SUPPORTED << NO_ERROR << 0u << false << 1;
    QTest::newRow("size query answers success") << NO_ERROR << NO_ERROR << 0u << false << 1;
    QTest::newRow("fill refused") << ERROR_INSUFFICIENT_BUFFER << ERROR_INVALID_DATA << 0u << false
                                  << 2;
    // Size query and three fills, each finding more rows than its buffer holds.
    QTest::newRow("table grows at every fill")
        << ERROR_INSUFFICIENT_BUFFER << NO_ERROR << 3u << false << 4;
    QTest::newRow("zero rows") << ERROR_INSUFFICIENT_BUFFER << NO_ERROR << 0u << true << 2;
  }
  void failuresGiveEmptyTables() {
    QFETCH(uint32_t, firstStatus);
    QFETCH(uint32_t, secondStatus);
    QFETCH(uint32_t, growBy);
    QFETCH(bool, noRows);
    QFETCH(int, calls);
    FakeTableSource fake;
    if (!noRows) {
      fake.ifRows = {MakeIfRow(1, "lo", 1, 2)};
      fake.addrRows = {MakeAddrRow("127.0.0.1", 1)};
    }
    fake.ifCalls = {firstStatus, secondStatus, growBy};
    fake.addrCalls = {firstStatus, secondStatus, growBy};
    QVERIFY(FetchInterfaceTable().empty());
    QVERIFY(FetchAddressTable().empty());
    QCOMPARE(fake.ifCallCount, calls);
    QCOMPARE(fake.addrCallCount, calls);
  }

  // The reader keeps its buffer from fetch to fetch; each fetch still gives
  // exactly the table of that moment, never rows left from an earlier one.
  void keptReaderGivesEachTableAfresh() {
    struct Source : FakeTableSource {
      uint32_t claim = 0;  // entries a fill claims, beyond the rows it writes
      uint32_t GetIfTable(void* table, uint32_t* size, bool order) override {
        const uint32_t status = FakeTableSource::GetIfTable(table, size, order);
        if (table && status == NO_ERROR && claim) std::memcpy(table, &claim, sizeof claim);
        return status;
      }
    } fake;
    const auto indices = [](std::span<const MIB_IFROW> rows) {
      std::vector<uint32_t> v;
      for (const auto& r : rows) v.push_back(r.dwIndex);
      return v;
    };
    TIfTableReader reader;
    fake.ifRows = {MakeIfRow(4, "a", 1, 2), MakeIfRow(2, "b", 3, 4), MakeIfRow(9, "c", 5, 6)};
    auto rows = reader.Fetch();
    QCOMPARE(indices(rows), (std::vector<uint32_t>{4, 2, 9}));
    QVERIFY(std::memcmp(rows.data(), fake.ifRows.data(), 3 * sizeof(MIB_IFROW)) == 0);

    // Same size: the same buffer, with the new counters.
    const MIB_IFROW* first = rows.data();
    fake.ifRows[1].dwInOctets = 333;
    rows = reader.Fetch();
    QCOMPARE(rows.data(), first);
    QCOMPARE(rows[1].dwInOctets, 333u);

    // Smaller: only its own rows, though the buffer still holds three.
    fake.ifRows.resize(1);
    QCOMPARE(indices(reader.Fetch()), (std::vector<uint32_t>{4}));
    // A count beyond what the fill was asked for is refused, even where the
    // kept buffer would hold it.
    fake.claim = 3;
    QVERIFY(reader.Fetch().empty());
    fake.claim = 0;
    // A failed fill gives nothing, not the last table.
    fake.ifCalls.secondStatus = ERROR_INVALID_DATA;
    QVERIFY(reader.Fetch().empty());
    fake.ifCalls.secondStatus = NO_ERROR;
    // Larger than the buffer: a new one, every row.
    fake.ifRows.clear();
    for (uint32_t i = 1; i <= 50; ++i) fake.ifRows.push_back(MakeIfRow(i, "x", i, i));
    rows = reader.Fetch();
    QCOMPARE(rows.size(), std::size_t{50});
    QVERIFY(std::memcmp(rows.data(), fake.ifRows.data(), 50 * sizeof(MIB_IFROW)) == 0);
  }

  // A table that grew between the size query and the fill is fetched again
  // at once, whole, for both tables; a fill that fails after a growth still
  // gives an empty table. Eight rows that gain one still fit the buffer's
  // spare eighth: the fill was handed the size asked for, so it too must be
  // fetched again.
  void grownTableIsFetchedAgain_data() {
    QTest::addColumn<int>("start");
    QTest::addColumn<uint32_t>("growBy");
    QTest::addColumn<int>("growFills");
    QTest::addColumn<uint32_t>("secondStatus");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("calls");
    QTest::newRow("grew once") << 1 << 2u << 1 << NO_ERROR << 3 << 3;
    QTest::newRow("grew twice") << 1 << 2u << 2 << NO_ERROR << 5 << 4;
    QTest::newRow("grew once, then the fill fails") << 1 << 2u << 1 << ERROR_INVALID_DATA << 0 << 3;
    QTest::newRow("grew by one row within the spare room") << 8 << 1u << 1 << NO_ERROR << 9 << 3;
  }
  void grownTableIsFetchedAgain() {
    QFETCH(int, start);
    QFETCH(uint32_t, growBy);
    QFETCH(int, growFills);
    QFETCH(uint32_t, secondStatus);
    QFETCH(int, rows);
    QFETCH(int, calls);
    FakeTableSource fake;
    for (int i = 1; i <= start; ++i) {
      fake.ifRows.push_back(MakeIfRow(i, "eth" + std::to_string(i), 1, 2));
      fake.addrRows.push_back(MakeAddrRow("10.0.0." + std::to_string(i), i));
    }
    // The spare room the row relies on, from the sizes themselves.
    if (start == 8) {
      QVERIFY(TableBytes(9, sizeof(MIB_IFROW)) <= TableBytes(8, sizeof(MIB_IFROW)) * 9 / 8);
      QVERIFY(TableBytes(9, sizeof(MIB_IPADDRROW)) <= TableBytes(8, sizeof(MIB_IPADDRROW)) * 9 / 8);
    }
    fake.ifCalls = {ERROR_INSUFFICIENT_BUFFER, secondStatus, growBy, growFills};
    fake.addrCalls = fake.ifCalls;
    const TMIBIfArray ifs = FetchInterfaceTable();
    const TMibIPAddrArray addrs = FetchAddressTable();
    QCOMPARE(static_cast<int>(ifs.size()), rows);
    QCOMPARE(static_cast<int>(addrs.size()), rows);
    QCOMPARE(fake.ifCallCount, calls);
    QCOMPARE(fake.addrCallCount, calls);
    if (rows > 0) {
      QVERIFY(std::memcmp(ifs.data(), fake.ifRows.data(), ifs.size() * sizeof(MIB_IFROW)) == 0);
      QCOMPARE(fake.addrOrderSeen, std::vector<bool>(static_cast<std::size_t>(calls), true));
    }
    // The kept reader, whose buffer stays, the same.
    FakeTableSource again;
    for (int i = 1; i <= start; ++i) again.ifRows.push_back(MakeIfRow(i, "x", 1, 2));
    again.ifCalls = fake.ifCalls;
    TIfTableReader reader;
    QCOMPARE(static_cast<int>(reader.Fetch().size()), rows);
  }

  // A source that answers "too small" without asking for more is not asked
  // again and again.
  void fillThatAsksForNoMoreIsNotRepeated() {
    struct Stubborn : FakeTableSource {
      int fills = 0;
      uint32_t GetIfTable(void* table, uint32_t* size, bool) override {
        if (table) ++fills;
        *size = kTableHeaderSize + sizeof(MIB_IFROW);
        return ERROR_INSUFFICIENT_BUFFER;
      }
    } stubborn;
    QVERIFY(FetchInterfaceTable().empty());
    QCOMPARE(stubborn.fills, 1);
  }

  // A source that claims more entries than the buffer it was handed holds
  // must not make the fetch read past that buffer.
  void entryCountBeyondBufferIsRejected() {
    struct Liar : FakeTableSource {
      uint32_t GetIfTable(void* table, uint32_t* size, bool) override {
        if (!table) {
          *size = kTableHeaderSize + sizeof(MIB_IFROW);
          return ERROR_INSUFFICIENT_BUFFER;
        }
        const uint32_t claimed = 1000;
        std::memcpy(table, &claimed, sizeof claimed);
        return NO_ERROR;
      }
    } liar;
    QVERIFY(FetchInterfaceTable().empty());
  }
};

QTEST_APPLESS_MAIN(TestIpHelper)
#include "test_iphelper.moc"
