// SPDX-License-Identifier: GPL-3.0-or-later
// The accounting passes over fake tables: names, addresses, figures, the
// compact display, and interfaces that change between passes.

#include <QtTest>

#include "monitor/accounting.h"
#include "monitor/rate_figures.h"
#include "support/fake_tables.h"
#include "support/recording_display.h"

using namespace vorn;
using namespace vorn::test;

namespace {

QString Q(const std::string& s) {
  return QString::fromStdString(s);
}

// Two interfaces; the test moves their counters between passes.
struct Fixture {
  FakeTableSource fake;
  RecordingDisplay display;

  Fixture() {
    AdapterStats.clear();
    SelectedNIC = 0;
    fake.ifRows = {MakeIfRow(1, "lo", 1000, 2000), MakeIfRow(2, "eth0", 50000, 60000)};
    fake.addrRows = {MakeAddrRow("127.0.0.1", 1)};
  }
  MIB_IFROW& row(uint32_t index) {
    for (auto& r : fake.ifRows)
      if (r.dwIndex == index) return r;
    qFatal("no row %u", index);
  }
  void add(uint32_t index, uint32_t in, uint32_t out) {
    row(index).dwInOctets += in;
    row(index).dwOutOctets += out;
  }
  QString cell(int col, int gridRow) const { return Q(display.Cell(col, gridRow)); }
  QStringList figures(int gridRow) const {
    QStringList l;
    for (int c = colKbpsIn; c <= colAvgOut; ++c) l << cell(c, gridRow);
    return l;
  }
};

// The clocks of the readings, moved by the test; the real ones again when it
// goes.
struct FakeClock {
  static inline TReadingTime now{};
  FakeClock() {
    now = {1'000'000'000'000, 2'000'000'000'000};
    SetReadingClockOverride([] { return now; });
  }
  ~FakeClock() { SetReadingClockOverride(nullptr); }
  void Advance(int awakeMs, int sleptS) {
    now.monotonic += int64_t{awakeMs} * 1'000'000;
    now.boottime += int64_t{awakeMs} * 1'000'000 + int64_t{sleptS} * 1'000'000'000;
  }
};

}  // namespace

class TestAccounting : public QObject {
  Q_OBJECT

 private slots:
  void rateFigure_data() {
    QTest::addColumn<quint64>("bytes");
    QTest::addColumn<quint64>("kbps");
    QTest::newRow("0.496 rounds down") << Q_UINT64_C(62) << Q_UINT64_C(0);
    QTest::newRow("0.504 rounds up") << Q_UINT64_C(63) << Q_UINT64_C(1);
    QTest::newRow("exact") << Q_UINT64_C(12500) << Q_UINT64_C(100);
    QTest::newRow("32-bit maximum, 8x needs 35 bits")
        << Q_UINT64_C(0xFFFFFFFF) << Q_UINT64_C(34359738);
  }
  void rateFigure() {
    QFETCH(quint64, bytes);
    QFETCH(quint64, kbps);
    QCOMPARE(RateKbps(bytes), kbps);
    QCOMPARE(Q(RateFigure(bytes)), QString::number(kbps));
  }

  void averageFigure_data() {
    QTest::addColumn<quint64>("sum");
    QTest::addColumn<quint32>("count");
    QTest::addColumn<quint64>("kbps");
    QTest::newRow("floor first: 2666 -> 3") << Q_UINT64_C(1000) << 3u << Q_UINT64_C(3);
    QTest::newRow("2.5 to even 2") << Q_UINT64_C(2500) << 8u << Q_UINT64_C(2);
    QTest::newRow("3.5 to even 4") << Q_UINT64_C(3500) << 8u << Q_UINT64_C(4);
    QTest::newRow("one pass") << Q_UINT64_C(12500) << 1u << Q_UINT64_C(100);
    // 6 GiB over 3 passes: exact only with a sum wider than 32 bits.
    QTest::newRow("sum above 2^32") << Q_UINT64_C(6442450944) << 3u << Q_UINT64_C(17179869);
    QTest::newRow("sum near 2^64 stays exact")
        << Q_UINT64_C(0xFFFFFFFFFFFFFFFF) << 0xFFFFFFFFu << Q_UINT64_C(34359738);
  }
  void averageFigure() {
    QFETCH(quint64, sum);
    QFETCH(quint32, count);
    QFETCH(quint64, kbps);
    QCOMPARE(AverageKbps(sum, count), kbps);
  }

  void adapterName_data() {
    QTest::addColumn<QByteArray>("descr");
    QTest::addColumn<quint32>("descrLen");
    QTest::addColumn<QByteArray>("name");
    QTest::newRow("counted zero dropped") << QByteArray("eth0") << 5u << QByteArray("eth0");
    QTest::newRow("last counted byte dropped even if not zero")
        << QByteArray("eth0") << 4u << QByteArray("eth");
    QTest::newRow("trimmed both ends, inside kept")
        << QByteArray("\t  my  nic \x01\x20") << 14u << QByteArray("my  nic");
    QTest::newRow("length 0") << QByteArray("eth0") << 0u << QByteArray();
    QTest::newRow("length 1") << QByteArray("eth0") << 1u << QByteArray();
    QTest::newRow("only blanks") << QByteArray("    ") << 5u << QByteArray();
    QTest::newRow("high bytes are not blanks")
        << QByteArray("\xC3\xA9th\xC3\xA9") << 7u << QByteArray("\xC3\xA9th\xC3\xA9");
    QTest::newRow("length above the field cut to 256")
        << QByteArray(256, 'a') << 0xFFFFFFFFu << QByteArray(256, 'a');
  }
  void adapterName() {
    QFETCH(QByteArray, descr);
    QFETCH(quint32, descrLen);
    QFETCH(QByteArray, name);
    MIB_IFROW row{};
    std::memcpy(row.bDescr, descr.constData(), std::min<qsizetype>(descr.size(), 256));
    row.dwDescrLen = descrLen;
    QCOMPARE(QByteArray::fromStdString(AdapterName(row)), name);
  }

  void initialisationBuildsRowsAndLeavesFigures() {
    Fixture f;
    f.fake.addrRows = {MakeAddrRow("192.168.1.9", 2), MakeAddrRow("10.1.2.3", 2),
                       MakeAddrRow("127.0.0.1", 1)};
    f.display.Preset(colKbpsIn, 2, "old");
    RefreshAdapters(f.display, true);
    QCOMPARE(f.display.RowCount(), 3);
    QCOMPARE(f.cell(colAdapter, 1), QString("lo"));
    QCOMPARE(f.cell(colMAC, 1), QString("02-00-00-00-00-01"));
    QCOMPARE(f.cell(colIP, 1), QString("127.  0.  0.  1"));
    QCOMPARE(f.cell(colAdapter, 2), QString("eth0"));
    QCOMPARE(f.cell(colIP, 2), QString(" 10.  1.  2.  3"));  // the lower of two
    QCOMPARE(f.cell(colKbpsIn, 2), QString("old"));          // figures untouched
    QCOMPARE(AdapterStats.size(), std::size_t{2});
    QCOMPARE(AdapterStats[1].PrevIn, 50000u);
    QCOMPARE(AdapterStats[1].PrevOut, 60000u);
    // Row order: names, MAC, address per row, nothing else.
    QCOMPARE(f.display.log.front(), std::string("rows 3"));
    QCOMPARE(f.display.log.size(), std::size_t{7});
  }

  void addressLookup_data() {
    QTest::addColumn<bool>("addressTableFails");
    QTest::newRow("no address for the interface") << false;
    QTest::newRow("address table unreadable") << true;
  }
  void addressLookup() {
    QFETCH(bool, addressTableFails);
    Fixture f;
    if (addressTableFails) f.fake.addrCalls.secondStatus = ERROR_INVALID_DATA;
    RefreshAdapters(f.display, true);
    QCOMPARE(f.cell(colIP, 2), QString("!not_found!"));
    QCOMPARE(f.cell(colIP, 1),
             addressTableFails ? QString("!not_found!") : QString("127.  0.  0.  1"));
    QCOMPARE(Q(LookupAdapterAddress(1)), f.cell(colIP, 1));
  }

  void emptyTableChangesNothing_data() {
    QTest::addColumn<bool>("initialise");
    QTest::newRow("initialisation") << true;
    QTest::newRow("update") << false;
  }
  void emptyTableChangesNothing() {
    QFETCH(bool, initialise);
    Fixture f;
    SelectedNIC = 1;
    RestartStatistics(f.display);
    const auto stats = AdapterStats.size();
    const auto writes = f.display.log.size();
    f.fake.ifCalls.secondStatus = ERROR_INVALID_DATA;
    RefreshAdapters(f.display, initialise);
    QCOMPARE(f.display.log.size(), writes);
    QCOMPARE(AdapterStats.size(), stats);
    QCOMPARE(f.display.RowCount(), 3);
  }

  void firstPassWithoutTraffic() {
    Fixture f;
    SelectedNIC = 2;
    RestartStatistics(f.display);
    QCOMPARE(f.figures(2), (QStringList{"0", "0", "  --  ", "0", "0", "  --  "}));
    QCOMPARE(Q(f.display.labels[TLabelId::CurrentIn]), QString("0 "));
    QCOMPARE(Q(f.display.labels[TLabelId::PeakIn]), QString("0 "));
    QCOMPARE(Q(f.display.labels[TLabelId::AvgIn]), QString("  --  "));
    QCOMPARE(Q(f.display.labels[TLabelId::AvgOut]), QString("  --  "));
    QCOMPARE(f.display.gauges[TGaugeId::In], std::make_pair(0, 0));
    QCOMPARE(f.display.gauges[TGaugeId::Out], std::make_pair(0, 0));
  }

  void passesTrackRatesPeaksAndAverages() {
    Fixture f;
    SelectedNIC = 2;
    RestartStatistics(f.display);
    f.add(2, 12500, 1000);
    RefreshAdapters(f.display, false);
    QCOMPARE(f.figures(2), (QStringList{"100", "100", "100", "8", "8", "8"}));
    f.add(2, 62, 0);  // nothing sent: the outbound average keeps its divisor
    RefreshAdapters(f.display, false);
    QCOMPARE(f.figures(2), (QStringList{"0", "100", "50", "0", "8", "8"}));
    QCOMPARE(AdapterStats[1].CountIn, 2u);
    QCOMPARE(AdapterStats[1].CountOut, 1u);
    QCOMPARE(AdapterStats[1].SumIn, 12562u);
    QCOMPARE(Q(f.display.labels[TLabelId::AvgIn]), QString("50 "));
    QCOMPARE(f.display.gauges[TGaugeId::In], std::make_pair(100, 0));
    QCOMPARE(f.display.gauges[TGaugeId::Out], std::make_pair(8, 0));
    // The other interface moved nothing.
    QCOMPARE(f.figures(1), (QStringList{"0", "0", "  --  ", "0", "0", "  --  "}));
  }

  // The compact display: labels with the cells' texts, the maximum always
  // before the position, inbound before outbound. Row 2 moved nothing since
  // the restart's pass wrote its figures, so its cells are not written again.
  void compactDisplayWriteOrder() {
    Fixture f;
    SelectedNIC = 1;
    RestartStatistics(f.display);
    f.add(1, 2500, 3500);
    f.display.log.clear();
    RefreshAdapters(f.display, false);
    const std::vector<std::string> expected = {
        "cell 3,1=20", "cell 4,1=20", "cell 5,1=20", "cell 6,1=28",  "cell 7,1=28",   "cell 8,1=28",
        "label 0=20 ", "label 1=20 ", "label 2=20 ", "max 0=20",     "progress 0=20", "label 3=28 ",
        "label 4=28 ", "label 5=28 ", "max 1=28",    "progress 1=28"};
    QCOMPARE(f.display.log, expected);
    QCOMPARE(f.display.Cell(colAvgIn, 2), std::string("  --  "));
  }

  // After a first pass with traffic on lo (100 kbps in, 20 out), the next
  // pass writes exactly the cells whose figure it changes.
  void onlyChangedFiguresAreWritten_data() {
    QTest::addColumn<quint32>("loIn");
    QTest::addColumn<quint32>("loOut");
    QTest::addColumn<quint32>("ethOut");
    QTest::addColumn<QStringList>("written");
    QTest::newRow("same traffic again") << 12500u << 2500u << 0u << QStringList{};
    QTest::newRow("more inbound") << 25000u << 2500u << 0u
                                  << QStringList{"cell 3,1=200", "cell 4,1=200", "cell 5,1=150"};
    QTest::newRow("traffic stops") << 0u << 0u << 0u << QStringList{"cell 3,1=0", "cell 6,1=0"};
    QTest::newRow("other row starts sending")
        << 12500u << 2500u << 125u << QStringList{"cell 6,2=1", "cell 7,2=1", "cell 8,2=1"};
    QTest::newRow("same figure from other bytes")  // 12501 bytes still show 100
        << 12501u << 2500u << 0u << QStringList{};
  }
  void onlyChangedFiguresAreWritten() {
    QFETCH(quint32, loIn);
    QFETCH(quint32, loOut);
    QFETCH(quint32, ethOut);
    QFETCH(QStringList, written);
    Fixture f;
    RestartStatistics(f.display);
    f.add(1, 12500, 2500);
    RefreshAdapters(f.display, false);
    f.add(1, loIn, loOut);
    f.add(2, 0, ethOut);
    f.display.log.clear();
    RefreshAdapters(f.display, false);
    QStringList got;
    for (const auto& entry : f.display.log) got << Q(entry);
    QCOMPARE(got, written);
    // The cells read as if every one had been written.
    for (std::size_t i = 0; i < AdapterStats.size(); ++i) {
      const TStatRec& r = AdapterStats[i];
      const int row = int(i) + 1;
      QCOMPARE(f.cell(colKbpsIn, row), Q(RateFigure(r.DeltaIn)));
      QCOMPARE(f.cell(colPeakIn, row), Q(RateFigure(r.PeakIn)));
      QCOMPARE(f.cell(colKbpsOut, row), Q(RateFigure(r.DeltaOut)));
      QCOMPARE(f.cell(colPeakOut, row), Q(RateFigure(r.PeakOut)));
      QCOMPARE(f.cell(colAvgOut, row),
               r.CountOut ? Q(AverageFigure(r.SumOut, r.CountOut)) : QString("  --  "));
    }
  }

  void selectionThatMatchesNoRow_data() {
    QTest::addColumn<int>("selected");
    QTest::newRow("none") << 0;
    QTest::newRow("past the table") << 3;
    QTest::newRow("negative") << -1;
  }
  void selectionThatMatchesNoRow() {
    QFETCH(int, selected);
    Fixture f;
    SelectedNIC = selected;
    RestartStatistics(f.display);
    f.add(1, 100, 100);
    RefreshAdapters(f.display, false);
    QVERIFY(f.display.labels.empty());
    QVERIFY(f.display.gauges.empty());
  }

  void averageHalfwayCasesThroughPasses_data() {
    QTest::addColumn<quint32>("perPass");
    QTest::addColumn<QString>("average");
    QTest::newRow("2.5 kbps shows 2") << 312u << "2";  // 8*2500/8 = 2500 over 8 passes
    QTest::newRow("3.5 kbps shows 4") << 437u << "4";
  }
  void averageHalfwayCasesThroughPasses() {
    QFETCH(quint32, perPass);
    QFETCH(QString, average);
    Fixture f;
    RestartStatistics(f.display);
    // 8 passes summing to 2500 (or 3500) bytes: seven of perPass, the rest last.
    const uint32_t total = perPass == 312 ? 2500 : 3500;
    for (int i = 0; i < 7; ++i) {
      f.add(1, perPass, 0);
      RefreshAdapters(f.display, false);
    }
    f.add(1, total - 7 * perPass, 0);
    RefreshAdapters(f.display, false);
    QCOMPARE(AdapterStats[0].CountIn, 8u);
    QCOMPARE(f.cell(colAvgIn, 1), average);
  }

  void counterWrapIsTakenModulo32Bits() {
    Fixture f;
    f.row(2).dwInOctets = 0xFFFFFF00u;
    RestartStatistics(f.display);
    f.row(2).dwInOctets = 0x00000100u;  // wrapped: 0x200 bytes moved
    RefreshAdapters(f.display, false);
    QCOMPARE(AdapterStats[1].DeltaIn, 0x200u);
    QCOMPARE(f.cell(colKbpsIn, 2), QString("4"));  // 512 * 8 / 1000 = 4.096
  }

  void sumsPastFourGiBStayExact() {
    Fixture f;
    RestartStatistics(f.display);
    for (int i = 0; i < 3; ++i) {  // 3 passes of 3 GiB; the counter wraps on the way
      f.add(2, 0xC0000000u, 0);
      RefreshAdapters(f.display, false);
    }
    QCOMPARE(AdapterStats[1].SumIn, Q_UINT64_C(9663676416));
    QCOMPARE(f.cell(colAvgIn, 2), QString("25769804"));  // 8 * 3 GiB / 1000 rounded
  }

  // Two readings of one interface, the second after a pass of 12,500 bytes
  // (100 kbps) that set the peak: what the second difference counts. A
  // counter that started again counts nothing and leaves peak and average;
  // a wrap of the low 32 bits stays exact.
  void restartOrWrap_data() {
    QTest::addColumn<quint64>("prev");
    QTest::addColumn<bool>("prevWide");  // 64-bit counters
    QTest::addColumn<quint32>("prevGen");
    QTest::addColumn<quint64>("next");
    QTest::addColumn<bool>("nextWide");
    QTest::addColumn<quint32>("nextGen");
    QTest::addColumn<quint64>("moved");  // bytes the pass counts; 0 for a restart
    QTest::addColumn<quint32>("delta");  // what the pass shows of them

    const quint64 G = Q_UINT64_C(1) << 32;
    QTest::newRow("32-bit counter wraps") << quint64(0xFFFFFF00u) << false << 0u << quint64(0x100)
                                          << false << 0u << quint64(0x200) << 0x200u;
    QTest::newRow("64-bit: the low half wraps, the high half carries")
        << (G + 0xFFFFFF00u) << true << 3u << (2 * G + 0x100) << true << 3u << quint64(0x200)
        << 0x200u;
    // What the 32-bit rule read as 0xFFFFF200 bytes, 34 Gbit/s.
    QTest::newRow("64-bit fell: the low half lower, the high half the same")
        << (G + 0x1000) << true << 3u << (G + 0x200) << true << 3u << quint64(0) << 0u;
    QTest::newRow("64-bit fell to a few bytes")
        << (5 * G) << true << 3u << quint64(3000) << true << 3u << quint64(0) << 0u;
    QTest::newRow("new link behind the index, counters higher")
        << quint64(100000) << true << 3u << quint64(900000) << true << 4u << quint64(0) << 0u;
    QTest::newRow("new link behind the index, 32-bit counters")
        << quint64(0xFFFFFF00u) << false << 3u << quint64(0x100) << false << 4u << quint64(0) << 0u;
    QTest::newRow("same link, 64-bit, steady") << quint64(100000) << true << 3u << quint64(112500)
                                               << true << 3u << quint64(12500) << 12500u;
    QTest::newRow("only the second reading 64-bit: the 32-bit rule")
        << quint64(0xFFFFFF00u) << false << 3u << (G + 0x100) << true << 3u << quint64(0x200)
        << 0x200u;
    QTest::newRow("64-bit, over 4 GiB in one interval: shown at most 2^32 - 1")
        << quint64(100000) << true << 3u << (5 * G + 100000) << true << 3u << (5 * G)
        << 0xFFFFFFFFu;
  }
  void restartOrWrap() {
    QFETCH(quint64, prev);
    QFETCH(bool, prevWide);
    QFETCH(quint32, prevGen);
    QFETCH(quint64, next);
    QFETCH(bool, nextWide);
    QFETCH(quint32, nextGen);
    QFETCH(quint64, moved);
    QFETCH(quint32, delta);
    Fixture f;
    SelectedNIC = 2;
    const auto read = [&](quint64 value, bool wide, quint32 gen) {
      MIB_IFROW& r = f.row(2);
      r.dwCounterFlags = 0;
      r.dwInOctetsHigh = r.dwOutOctetsHigh = 0;
      if (wide)
        SetCounters64(r, value, value);
      else
        r.dwInOctets = r.dwOutOctets = static_cast<uint32_t>(value);
      r.dwLinkGeneration = gen;
    };
    read(prev - 12500, prevWide, prevGen);
    RestartStatistics(f.display);
    read(prev, prevWide, prevGen);
    RefreshAdapters(f.display, false);
    QCOMPARE(f.figures(2), (QStringList{"100", "100", "100", "100", "100", "100"}));

    read(next, nextWide, nextGen);
    RefreshAdapters(f.display, false);
    const TStatRec& rec = AdapterStats[1];
    QCOMPARE(rec.DeltaIn, delta);
    QCOMPARE(rec.DeltaOut, delta);
    QCOMPARE(rec.SumIn, 12500 + moved);
    QCOMPARE(rec.SumOut, 12500 + moved);
    QCOMPARE(rec.CountIn, moved ? 2u : 1u);
    QCOMPARE(rec.PeakIn, std::max(12500u, delta));
    if (moved == 0) {
      QCOMPARE(f.figures(2), (QStringList{"0", "100", "100", "0", "100", "100"}));
      QCOMPARE(f.display.gauges[TGaugeId::In], std::make_pair(100, 0));
      QCOMPARE(f.display.gauges[TGaugeId::Out], std::make_pair(100, 0));
    }

    // The next difference starts from the reading that restarted.
    read(next + 1250, nextWide, nextGen);
    RefreshAdapters(f.display, false);
    QCOMPARE(rec.DeltaIn, 1250u);
    QCOMPARE(rec.DeltaOut, 1250u);
    QCOMPARE(f.cell(colKbpsIn, 2), QString("10"));
  }

  // Readings that lacked the row (the table could not be read, or the row
  // was not in it): the next difference covers every interval since the
  // last reading with the row, and is spread over them, so no pass shows
  // more than one interval's share and the peak keeps the real one.
  void missedReadingsAreSpread_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("missed");
    QTest::addColumn<bool>("wide");
    QTest::newRow("one failed read") << "fail" << 1 << false;
    QTest::newRow("two failed reads") << "fail" << 2 << false;
    QTest::newRow("one failed read, 64-bit counters") << "fail" << 1 << true;
    QTest::newRow("row missing from one table") << "absent" << 1 << false;
    QTest::newRow("row missing from three tables, 64-bit") << "absent" << 3 << true;
  }
  void missedReadingsAreSpread() {
    QFETCH(QString, how);
    QFETCH(int, missed);
    QFETCH(bool, wide);
    Fixture f;
    SelectedNIC = 2;
    uint64_t in = 0xFFFF0000u, out = 0x7FFF0000u;  // the 32-bit counters wrap on the way
    const auto put = [&] {
      if (wide) {
        SetCounters64(f.row(2), in, out);
      } else {
        f.row(2).dwInOctets = static_cast<uint32_t>(in);
        f.row(2).dwOutOctets = static_cast<uint32_t>(out);
      }
    };
    put();
    RestartStatistics(f.display);
    in += 25000;  // 200 kbps: the peak
    out += 2500;
    put();
    RefreshAdapters(f.display, false);

    const MIB_IFROW kept = f.row(2);
    for (int i = 0; i < missed; ++i) {
      in += 12500;  // 100 kbps every interval from here on
      out += 1250;
      put();
      if (how == "fail") f.fake.ifCalls.secondStatus = ERROR_INVALID_DATA;
      if (how == "absent") f.fake.ifRows.pop_back();
      RefreshAdapters(f.display, false);
      f.fake.ifCalls.secondStatus = NO_ERROR;
      if (how == "absent") f.fake.ifRows.push_back(kept);
    }
    in += 12500;
    out += 1250;
    put();
    RefreshAdapters(f.display, false);

    QCOMPARE(f.figures(2),
             (QStringList{"100", "200", QString::number((200 + 100 * (missed + 1)) / (missed + 2)),
                          "10", "20", QString::number((20 + 10 * (missed + 1)) / (missed + 2))}));
    const TStatRec& rec = AdapterStats[1];
    QCOMPARE(rec.SumIn, uint64_t(25000 + 12500 * (missed + 1)));
    QCOMPARE(rec.CountIn, uint32_t(missed + 2));
    QCOMPARE(f.display.gauges[TGaugeId::In], std::make_pair(200, 100));

    // One interval on: the pass counts one interval again.
    in += 6250;
    put();
    RefreshAdapters(f.display, false);
    QCOMPARE(f.cell(colKbpsIn, 2), QString("50"));
  }

  // Passes timed by a fake clock after a restart and one pass on time at
  // 100 kbps in, 10 kbps out. A pass on time counts as one second however
  // long it took within the tolerance; a later one shows the per-second
  // rate over the time it covers, and its seconds count for the average; a
  // sleep adds its bytes to the sums, no peak and no seconds.
  void latePassesAreSpread_data() {
    QTest::addColumn<int>("awakeMs");
    QTest::addColumn<int>("sleptS");
    QTest::addColumn<uint32_t>("bytesIn");  // moved in the pass; out a tenth of it
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("peak");
    QTest::addColumn<uint32_t>("count");  // the average's divisor after the pass
    QTest::newRow("on time") << 1000 << 0 << 25000u << "200"
                             << "200" << 2u;
    QTest::newRow("early: the countdown after a reset") << 400 << 0 << 25000u << "200"
                                                        << "200" << 2u;
    QTest::newRow("20 ms late is on time") << 1020 << 0 << 25500u << "204"
                                           << "204" << 2u;
    QTest::newRow("25 ms late, 200 kbps") << 1025 << 0 << 25625u << "200"
                                          << "200" << 2u;
    QTest::newRow("half a second late, 200 kbps") << 1500 << 0 << 37500u << "200"
                                                  << "200" << 3u;
    QTest::newRow("a read that waited 5 s, 1187 kbps") << 6000 << 0 << 890250u << "1187"
                                                       << "1187" << 7u;
    QTest::newRow("10 s late, 60 kbps") << 11000 << 0 << 82500u << "60"
                                        << "100" << 12u;
    QTest::newRow("an hour asleep") << 1000 << 3600 << 50000u << "0"
                                    << "100" << 2u;
    QTest::newRow("a minute asleep, 4 s awake") << 4000 << 60 << 1600000u << "200"
                                                << "100" << 5u;
  }
  void latePassesAreSpread() {
    QFETCH(int, awakeMs);
    QFETCH(int, sleptS);
    QFETCH(uint32_t, bytesIn);
    QFETCH(QString, current);
    QFETCH(QString, peak);
    QFETCH(uint32_t, count);
    Fixture f;
    SelectedNIC = 2;
    FakeClock clock;
    RestartStatistics(f.display);
    clock.Advance(1000, 0);
    f.add(2, 12500, 1250);
    RefreshAdapters(f.display, false);
    QCOMPARE(f.figures(2), (QStringList{"100", "100", "100", "10", "10", "10"}));

    clock.Advance(awakeMs, sleptS);
    f.add(2, bytesIn, bytesIn / 10);
    RefreshAdapters(f.display, false);
    const TStatRec& rec = AdapterStats[1];
    QCOMPARE(f.cell(colKbpsIn, 2), current);
    QCOMPARE(f.cell(colPeakIn, 2), peak);
    QCOMPARE(rec.SumIn, uint64_t{12500} + bytesIn);
    QCOMPARE(rec.CountIn, count);
    QCOMPARE(rec.CountOut, count);
    QCOMPARE(f.cell(colAvgIn, 2), Q(AverageFigure(rec.SumIn, count)));
    QCOMPARE(f.display.gauges[TGaugeId::In].second, current.toInt());

    // The next pass on time is one second again.
    clock.Advance(1000, 0);
    f.add(2, 6250, 0);
    RefreshAdapters(f.display, false);
    QCOMPARE(f.cell(colKbpsIn, 2), QString("50"));
    QCOMPARE(AdapterStats[1].CountIn, count + 1);
  }

  // Steady traffic of 800 kbps and passes late by anything up to 10 s (in
  // steps of 7 ms): no current figure or peak above the real rate by more
  // than a tenth.
  void noLatePassReadsAboveTheRate() {
    Fixture f;
    SelectedNIC = 2;
    FakeClock clock;
    RestartStatistics(f.display);
    uint64_t worst = 0;
    for (int lateMs = 0; lateMs <= 10000; lateMs += 7) {
      const int ms = 1000 + lateMs;
      clock.Advance(ms, 0);
      f.add(2, static_cast<uint32_t>(uint64_t{100000} * ms / 1000), 0);
      RefreshAdapters(f.display, false);
      worst = std::max(worst, RateKbps(AdapterStats[1].DeltaIn));
    }
    QVERIFY2(worst * 10 <= 800 * 11, qPrintable(QString("%1 kbps shown").arg(worst)));
    QVERIFY2(RateKbps(AdapterStats[1].PeakIn) * 10 <= 800 * 11,
             qPrintable(QString("peak %1 kbps").arg(RateKbps(AdapterStats[1].PeakIn))));
    QVERIFY(worst >= 790);
  }

  // Records follow their own interface when the table changes between
  // restarts; with an unchanged table that is the pairing by position.
  void changingTablesNeverFeedAnotherRow_data() {
    QTest::addColumn<QString>("change");
    QTest::newRow("rows swap places") << "swap";
    QTest::newRow("first interface vanishes") << "vanish";
    QTest::newRow("new interface appears first") << "appear";
  }
  void changingTablesNeverFeedAnotherRow() {
    QFETCH(QString, change);
    Fixture f;
    SelectedNIC = 1;
    RestartStatistics(f.display);
    f.add(1, 1250, 0);   // lo: 10 kbps
    f.add(2, 12500, 0);  // eth0: 100 kbps
    if (change == "swap") std::swap(f.fake.ifRows[0], f.fake.ifRows[1]);
    if (change == "vanish") f.fake.ifRows.erase(f.fake.ifRows.begin());
    if (change == "appear")
      f.fake.ifRows.insert(f.fake.ifRows.begin(), MakeIfRow(9, "veth9", 999999, 999999));
    f.display.log.clear();
    RefreshAdapters(f.display, false);

    QCOMPARE(f.display.RowCount(), 3);  // only a restart resizes
    QCOMPARE(f.cell(colAdapter, 2), QString("eth0"));
    QCOMPARE(f.cell(colKbpsIn, 2), QString("100"));
    if (change == "vanish") {
      // lo's record and grid row keep their last figures, and the compact
      // display is not written.
      QCOMPARE(f.cell(colKbpsIn, 1), QString("0"));
      QCOMPARE(AdapterStats[0].PrevIn, 1000u);
      QVERIFY(std::none_of(f.display.log.begin(), f.display.log.end(),
                           [](const std::string& s) { return s.starts_with("label"); }));
    } else {
      QCOMPARE(f.cell(colKbpsIn, 1), QString("10"));
      QCOMPARE(Q(f.display.labels[TLabelId::CurrentIn]), QString("10 "));
    }
    QCOMPARE(AdapterStats.size(), std::size_t{2});

    // The next restart takes the new table as it is.
    RestartStatistics(f.display);
    QCOMPARE(f.display.RowCount(), static_cast<int>(f.fake.ifRows.size()) + 1);
    QCOMPARE(f.cell(colAdapter, 1), Q(AdapterName(f.fake.ifRows[0])));
  }

  void shorterTableLeavesSurplusRowsUntouched() {
    Fixture f;
    RestartStatistics(f.display);
    const auto before = f.figures(2);
    f.fake.ifRows.pop_back();
    f.add(1, 125, 0);
    RefreshAdapters(f.display, false);
    QCOMPARE(f.figures(2), before);
    QCOMPARE(f.cell(colKbpsIn, 1), QString("1"));
  }

  void restartZeroesEverything() {
    Fixture f;
    SelectedNIC = 2;
    RestartStatistics(f.display);
    f.add(2, 12500, 12500);
    RefreshAdapters(f.display, false);
    f.add(2, 125, 0);  // moved before the restart: not counted after it
    RestartStatistics(f.display);
    QCOMPARE(f.figures(2), (QStringList{"0", "0", "  --  ", "0", "0", "  --  "}));
    QCOMPARE(AdapterStats[1].PeakIn, 0u);
    QCOMPARE(f.display.gauges[TGaugeId::In], std::make_pair(0, 0));
  }
};

QTEST_APPLESS_MAIN(TestAccounting)
#include "test_accounting.moc"
