// SPDX-License-Identifier: GPL-3.0-or-later
// When the kept links may stand in for a link dump, and when they may not;
// what draining the notification queue makes of what it reads; and when a
// link's generation changes.

#include <QtTest>
#include <cerrno>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "interfaces/linux/rtnl_link_cache.h"
#include "interfaces/linux/rtnl_link_generations.h"
#include "interfaces/linux/rtnl_link_watch.h"
#include "interfaces/linux/rtnl_rows.h"
#include "netlink_bytes.h"

using namespace vorn;
using namespace vorn::rtnl;

Q_DECLARE_METATYPE(std::vector<uint32_t>)
Q_DECLARE_METATYPE(vorn::rtnl::LinkNews)

namespace {

MIB_IFROW Row(uint32_t index, const char* name) {
  MIB_IFROW r{};
  r.dwIndex = index;
  r.dwDescrLen = static_cast<uint32_t>(std::strlen(name) + 1);
  std::memcpy(r.bDescr, name, std::strlen(name));
  r.dwInOctets = 999;  // whatever the link dump carried; never the figure shown
  return r;
}

TMIBIfArray Rows(const std::vector<uint32_t>& indices) {
  TMIBIfArray rows;
  for (uint32_t i : indices) rows.push_back(Row(i, ("if" + std::to_string(i)).c_str()));
  return rows;
}

// Counters as the reader hands them to the cache: sorted once after the dump.
TLinkCounters Counters(const std::vector<uint32_t>& indices) {
  TLinkCounters c;
  for (uint32_t i : indices) c.push_back({i, i * 10, i * 20});
  vorn::rtnl::SortCounters(c);
  return c;
}

// A queue of receive results, as the socket would hand them out.
struct FakeQueue {
  std::deque<NoticeRead> reads;
  int calls = 0;
  NoticeRead operator()() {
    ++calls;
    if (reads.empty()) return {-1, EAGAIN, true};
    NoticeRead r = reads.front();
    reads.pop_front();
    return r;
  }
};

NoticeRead Datagram(const test::Bytes& b, bool fromKernel = true) {
  return {static_cast<ssize_t>(b.size()), 0, fromKernel};
}
// A datagram whose bytes are handed over to be read (b must outlive it).
NoticeRead Readable(const test::Bytes& b, bool truncated = false, bool fromKernel = true) {
  NoticeRead r = Datagram(b, fromKernel);
  r.data = b.data();
  r.truncated = truncated;
  return r;
}
NoticeRead Error(int error) {
  return {-1, error, true};
}

test::Bytes LinkNotice(uint16_t type, int index) {
  ifinfomsg ifi{};
  ifi.ifi_index = index;
  return test::Msg(type, test::Cat({test::Raw(ifi), test::NameAttr("eth9")}), 0, 0, 0);
}

}  // namespace

class TestLinkCache : public QObject {
  Q_OBJECT

 private slots:
  void reuse_data();
  void reuse();
  void staleCacheStaysDroppedUntilStored();
  void storeReplacesRows();
  void keptForms_data();
  void keptForms();
  void refreshOfAWrittenTable_data();
  void refreshOfAWrittenTable();
  void drain_data();
  void drain();
  void drainStopsAtItsLimit();
  void drainFindsRemovals_data();
  void drainFindsRemovals();
  void generations_data();
  void generations();
  void generationOfALinkAwayForAReading();
};

void TestLinkCache::reuse_data() {
  QTest::addColumn<bool>("stored");
  QTest::addColumn<std::vector<uint32_t>>("cached");
  QTest::addColumn<LinkNews>("heard");
  QTest::addColumn<std::vector<uint32_t>>("counters");
  QTest::addColumn<bool>("reusable");

  using V = std::vector<uint32_t>;
  QTest::newRow("same links, quiet") << true << V{1, 2, 5} << LinkNews::None << V{1, 2, 5} << true;
  QTest::newRow("counters in another order")
      << true << V{1, 2, 5} << LinkNews::None << V{5, 1, 2} << true;
  QTest::newRow("cached rows not in index order")
      << true << V{5, 1, 2} << LinkNews::None << V{1, 2, 5} << true;
  QTest::newRow("no links at all") << true << V{} << LinkNews::None << V{} << true;
  QTest::newRow("never stored") << false << V{} << LinkNews::None << V{} << false;
  QTest::newRow("a link changed") << true << V{1, 2} << LinkNews::Changed << V{1, 2} << false;
  QTest::newRow("notices lost") << true << V{1, 2} << LinkNews::Lost << V{1, 2} << false;
  QTest::newRow("watch broke") << true << V{1, 2} << LinkNews::Broken << V{1, 2} << false;
  QTest::newRow("a link without counters")
      << true << V{1, 2, 3} << LinkNews::None << V{1, 2} << false;
  QTest::newRow("counters of an unknown link")
      << true << V{1, 2} << LinkNews::None << V{1, 2, 3} << false;
  QTest::newRow("one link gone, another come")
      << true << V{1, 2, 3} << LinkNews::None << V{1, 2, 4} << false;
  QTest::newRow("a link counted twice")
      << true << V{1, 2, 3} << LinkNews::None << V{1, 2, 2} << false;
  QTest::newRow("cache empty, counters not") << true << V{} << LinkNews::None << V{1} << false;
}

void TestLinkCache::reuse() {
  QFETCH(bool, stored);
  QFETCH(std::vector<uint32_t>, cached);
  QFETCH(LinkNews, heard);
  QFETCH(std::vector<uint32_t>, counters);
  QFETCH(bool, reusable);

  LinkCache cache;
  const TMIBIfArray rows = Rows(cached);
  if (stored) cache.Store(rows);
  cache.Hear(heard);
  const bool kept = cache.Reusable(Counters(counters));
  QCOMPARE(kept, reusable);
  QCOMPARE(cache.Valid(), reusable);
  if (!kept) return;
  // The rows as stored, in their order, byte for byte.
  QCOMPARE(cache.Size(), rows.size());
  TMIBIfArray back;
  cache.CopyRows(back);
  QCOMPARE(back.size(), rows.size());
  QVERIFY(rows.empty() || std::memcmp(back.data(), rows.data(), rows.size() * sizeof rows[0]) == 0);
  // Asking again with nothing new keeps answering yes.
  QVERIFY(cache.Reusable(Counters(counters)));
}

void TestLinkCache::staleCacheStaysDroppedUntilStored() {
  LinkCache cache;
  cache.Store(Rows({1, 2, 3}));
  QVERIFY(!cache.Reusable(Counters({1, 2})));
  // The set matching again does not bring the dropped rows back: they are
  // what made the mismatch, a fresh dump has to replace them.
  QVERIFY(!cache.Reusable(Counters({1, 2, 3})));
  cache.Store(Rows({1, 2}));
  QVERIFY(cache.Reusable(Counters({2, 1})));
  cache.Hear(LinkNews::None);
  QVERIFY(cache.Reusable(Counters({1, 2})));
  cache.Drop();
  QVERIFY(!cache.Reusable(Counters({1, 2})));
}

void TestLinkCache::storeReplacesRows() {
  LinkCache cache;
  cache.Store({Row(1, "lo"), Row(7, "eth0")});
  cache.Hear(LinkNews::Changed);
  cache.Store({Row(1, "lo"), Row(7, "wan")});  // the rename, freshly dumped
  QVERIFY(cache.Reusable(Counters({1, 7})));
  TMIBIfArray kept;
  cache.CopyRows(kept);
  QCOMPARE(kept.size(), std::size_t{2});
  QCOMPARE(std::string(reinterpret_cast<const char*>(kept[1].bDescr)), std::string("wan"));
  QCOMPARE(kept[1].dwDescrLen, 4u);
  QVERIFY(cache.Plain());
  // One row with a byte the fields do not explain: all are copied whole.
  TMIBIfArray odd = {Row(1, "lo"), Row(7, "wan")};
  odd[1].Reserved3[5] = 1;
  cache.Store(odd);
  QVERIFY(!cache.Plain());
}

// Whichever form the rows are kept in, they come back as stored, take their
// generations, and join with the counters into the bytes of the whole rows.
void TestLinkCache::keptForms_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<int>("poke");       // a byte of the second row set to 1; -1 none
  QTest::addColumn<uint>("descrLen");  // of the second row; 0: the name's length + 1
  QTest::addColumn<bool>("compact");
  QTest::newRow("as parsed") << "eth0" << -1 << 0u << true;
  QTest::newRow("a name of 16 bytes") << "abcdefghijklmnop" << -1 << 0u << true;
  QTest::newRow("a name of 17 bytes") << "abcdefghijklmnopq" << -1 << 0u << false;
  QTest::newRow("the longest name") << QString(256, 'n') << -1 << 257u << false;
  QTest::newRow("a length past a short name") << "eth0" << -1 << 300u << false;
  QTest::newRow("no name") << "" << -1 << 0u << true;
  QTest::newRow("a reserved byte set") << "eth0" << 560 << 0u << false;
  QTest::newRow("a name byte past its length") << "eth0" << 604 + 5 << 0u << false;
}

void TestLinkCache::keptForms() {
  QFETCH(QString, name);
  QFETCH(int, poke);
  QFETCH(uint, descrLen);
  QFETCH(bool, compact);
  TMIBIfArray rows = {Row(1, "lo"), Row(7, "")};
  MIB_IFROW& row = rows[1];
  const QByteArray bytes = name.toLatin1();
  std::memcpy(row.bDescr, bytes.constData(), static_cast<std::size_t>(bytes.size()));
  row.dwDescrLen = descrLen ? descrLen : static_cast<uint32_t>(bytes.size() + 1);
  const uint8_t mac[] = {0x02, 0, 0, 0, 0, 7, 0xAA, 0xBB};
  std::memcpy(row.bPhysAddr, mac, sizeof mac);
  row.dwPhysAddrLen = 6;
  row.dwCounterFlags = 0x80;  // a flag the join keeps beside its own
  row.dwInOctetsHigh = 5;
  if (poke >= 0) reinterpret_cast<uint8_t*>(&row)[poke] = 1;

  LinkCache cache;
  cache.Store(rows);
  QCOMPARE(cache.Compact(), compact);
  QCOMPARE(cache.Size(), rows.size());
  TMIBIfArray back;
  cache.CopyRows(back);
  QCOMPARE(back.size(), rows.size());
  QVERIFY(std::memcmp(back.data(), rows.data(), rows.size() * sizeof rows[0]) == 0);

  LinkGenerations gens;
  gens.Stamp(rows, true);  // what the kept rows must be given as well
  LinkGenerations keptGens;
  QVERIFY(cache.Reusable(Counters({7, 1})));
  cache.Stamp(keptGens, true);
  const TLinkCounters counters = {{1, 10, 11, 0, 1}, {7, 70, 71, 2, 3}};
  std::vector<uint8_t> want(4 + rows.size() * sizeof(MIB_IFROW), 0xCC), got(want);
  uint32_t wantSize = static_cast<uint32_t>(want.size()), gotSize = wantSize;
  QCOMPARE(WriteJoinedTable(rows, counters, want.data(), &wantSize), NO_ERROR);
  QCOMPARE(cache.WriteJoined(counters, got.data(), &gotSize), NO_ERROR);
  QVERIFY(got == want);
  // The size protocol as every table answers it.
  uint32_t small = 4;
  QCOMPARE(cache.WriteJoined(counters, got.data(), &small), ERROR_INSUFFICIENT_BUFFER);
  QCOMPARE(small, wantSize);
  QCOMPARE(cache.WriteJoined(Counters({1}), got.data(), &gotSize), ERROR_INVALID_DATA);
}

void TestLinkCache::refreshOfAWrittenTable_data() {
  QTest::addColumn<bool>("whole");    // rows kept whole rather than as their fields
  QTest::addColumn<QString>("spoil");  // what happens to the table after its write
  QTest::addColumn<bool>("refreshed");
  for (const bool whole : {false, true}) {
    const char* form = whole ? "whole rows" : "kept fields";
    QTest::addRow("%s: as written", form) << whole << "" << true;
    QTest::addRow("%s: another index at a row", form) << whole << "index" << false;
    QTest::addRow("%s: another row count", form) << whole << "count" << false;
    QTest::addRow("%s: size too small", form) << whole << "size" << false;
    QTest::addRow("%s: counters of other links", form) << whole << "counters" << false;
  }
}

// A refresh writes what a whole write with the new counters would, or
// refuses; it never passes off a table that is not the one written.
void TestLinkCache::refreshOfAWrittenTable() {
  QFETCH(bool, whole);
  QFETCH(QString, spoil);
  QFETCH(bool, refreshed);
  TMIBIfArray rows = Rows({1, 3, 7});
  rows[2].dwCounterFlags = 0x80;  // a flag the join keeps beside its own
  if (whole) rows[1].Reserved3[5] = 1;
  LinkCache cache;
  cache.Store(rows);
  QCOMPARE(cache.Compact(), !whole);
  LinkGenerations gens;
  QVERIFY(cache.Reusable(Counters({1, 3, 7})));
  cache.Stamp(gens, true);

  const TLinkCounters first = {{1, 10, 11, 0, 0}, {3, 30, 31, 0, 0}, {7, 70, 71, 0, 0}};
  const TLinkCounters next = {{1, 15, 11, 0, 0}, {3, 30, 4000000000u, 0, 9}, {7, 5, 71, 1, 0}};
  std::vector<uint8_t> table(4 + rows.size() * sizeof(MIB_IFROW), 0xCC), want(table);
  uint32_t size = static_cast<uint32_t>(table.size());
  QCOMPARE(cache.WriteJoined(first, table.data(), &size), NO_ERROR);
  uint32_t wantSize = size;
  QCOMPARE(cache.WriteJoined(next, want.data(), &wantSize), NO_ERROR);

  uint32_t refreshSize = size;
  TLinkCounters counters = next;
  auto* row1 = table.data() + 4 + sizeof(MIB_IFROW);
  if (spoil == "index") row1[offsetof(MIB_IFROW, dwIndex)] = 4;
  if (spoil == "count") table[0] = 2;
  if (spoil == "size") refreshSize = size - 1;
  if (spoil == "counters") counters[1].index = 4;
  QCOMPARE(cache.RefreshJoined(counters, table.data(), refreshSize), refreshed);
  if (refreshed) QVERIFY(table == want);
}

void TestLinkCache::drain_data() {
  QTest::addColumn<int>("queued");  // which script below
  QTest::addColumn<LinkNews>("news");
  QTest::addColumn<int>("reads");  // receive calls made, the final EAGAIN included

  QTest::newRow("empty queue") << 0 << LinkNews::None << 1;
  QTest::newRow("one new link") << 1 << LinkNews::Changed << 2;
  QTest::newRow("rename then delete") << 2 << LinkNews::Changed << 3;
  QTest::newRow("interrupted read, then empty") << 3 << LinkNews::None << 2;
  QTest::newRow("overflow, then the notices after it") << 4 << LinkNews::Lost << 3;
  QTest::newRow("notice, then overflow") << 5 << LinkNews::Lost << 3;
  QTest::newRow("socket error") << 6 << LinkNews::Broken << 1;
  QTest::newRow("overflow, then socket error") << 7 << LinkNews::Broken << 2;
  QTest::newRow("datagram from another process") << 8 << LinkNews::None << 2;
  QTest::newRow("end of file") << 9 << LinkNews::Broken << 1;
}

void TestLinkCache::drain() {
  QFETCH(int, queued);
  QFETCH(LinkNews, news);
  QFETCH(int, reads);

  const NoticeRead added = Datagram(LinkNotice(RTM_NEWLINK, 9));
  const NoticeRead renamed = Datagram(LinkNotice(RTM_NEWLINK, 4));
  const NoticeRead deleted = Datagram(LinkNotice(RTM_DELLINK, 4));
  const std::vector<std::deque<NoticeRead>> scripts = {
      {},
      {added},
      {renamed, deleted},
      {Error(EINTR)},
      {Error(ENOBUFS), added},
      {added, Error(ENOBUFS)},
      {Error(EBADF)},
      {Error(ENOBUFS), Error(ENOTSOCK)},
      {Datagram(LinkNotice(RTM_NEWLINK, 9), false)},
      {NoticeRead{0, 0, true}},
  };
  FakeQueue queue;
  queue.reads = scripts.at(static_cast<std::size_t>(queued));
  QCOMPARE(DrainNotices(std::ref(queue)), news);
  QCOMPARE(queue.calls, reads);
}

void TestLinkCache::drainStopsAtItsLimit() {
  FakeQueue queue;
  for (int i = 0; i < 10; ++i) queue.reads.push_back(Datagram(LinkNotice(RTM_NEWLINK, i + 1)));
  QCOMPARE(DrainNotices(std::ref(queue), 4), LinkNews::Changed);
  QCOMPARE(queue.calls, 4);
  QCOMPARE(queue.reads.size(), std::size_t{6});  // left for the next drain
  // Stopped short, the drain cannot tell the rest was quiet; an empty queue
  // within the limit can.
  FakeQueue quiet;
  QCOMPARE(DrainNotices(std::ref(quiet), 1), LinkNews::None);
}

void TestLinkCache::drainFindsRemovals_data() {
  QTest::addColumn<int>("queued");  // which script below
  QTest::addColumn<std::vector<uint32_t>>("indices");
  QTest::addColumn<bool>("unknown");
  using V = std::vector<uint32_t>;
  QTest::newRow("one deletion") << 0 << V{4} << false;
  QTest::newRow("new link and two deletions") << 1 << V{4, 7} << false;
  QTest::newRow("deletion, then overflow") << 2 << V{4} << true;
  QTest::newRow("deletion cut to the buffer") << 3 << V{} << true;
  QTest::newRow("unreadable datagram") << 4 << V{} << true;
  QTest::newRow("deletion from another process") << 5 << V{} << false;
  QTest::newRow("socket error") << 6 << V{} << true;
  QTest::newRow("stopped at the limit") << 7 << V{1, 2} << true;
  QTest::newRow("quiet") << 8 << V{} << false;
}

void TestLinkCache::drainFindsRemovals() {
  QFETCH(int, queued);
  QFETCH(std::vector<uint32_t>, indices);
  QFETCH(bool, unknown);
  const test::Bytes add9 = LinkNotice(RTM_NEWLINK, 9), del4 = LinkNotice(RTM_DELLINK, 4),
                    del7 = LinkNotice(RTM_DELLINK, 7), del1 = LinkNotice(RTM_DELLINK, 1),
                    del2 = LinkNotice(RTM_DELLINK, 2), junk{1, 2, 3, 4, 5};
  const std::vector<std::deque<NoticeRead>> scripts = {
      {Readable(del4)},
      {Readable(add9), Readable(del4), Readable(del7)},
      {Readable(del4), Error(ENOBUFS)},
      {Readable(del4, true)},
      {Readable(junk)},
      {Readable(del4, false, false)},
      {Error(EBADF)},
      {Readable(del1), Readable(del2), Readable(del7)},
      {},
  };
  FakeQueue queue;
  queue.reads = scripts.at(static_cast<std::size_t>(queued));
  LinkRemovals removals;
  DrainNotices(std::ref(queue), queued == 7 ? 2 : 256, &removals);
  QCOMPARE(removals.indices, indices);
  QCOMPARE(removals.unknown, unknown);
}

// Three readings of links 1 and 4 after a first one, with what was heard at
// the second: whether each reading gave a link another generation than the
// reading before it.
void TestLinkCache::generations_data() {
  QTest::addColumn<QString>("heard");
  QTest::addColumn<bool>("before");       // read before the second reading's counters
  QTest::addColumn<QString>("changes4");  // at the 2nd, 3rd, 4th reading
  QTest::addColumn<QString>("changes1");
  QTest::newRow("quiet") << "" << true << "---"
                         << "---";
  QTest::newRow("deletion heard before the counters") << "del4" << true << "x--"
                                                      << "---";
  // The counters may have been taken just before or just after the change.
  QTest::newRow("deletion heard after the counters") << "del4" << false << "xx-"
                                                     << "---";
  QTest::newRow("notices lost, before the counters") << "lost" << true << "x--"
                                                     << "x--";
  QTest::newRow("notices lost, after the counters") << "lost" << false << "xx-"
                                                    << "xx-";
  QTest::newRow("not watched at the second reading") << "unwatched" << true << "xx-"
                                                     << "xx-";
}

void TestLinkCache::generations() {
  QFETCH(QString, heard);
  QFETCH(bool, before);
  QFETCH(QString, changes4);
  QFETCH(QString, changes1);
  LinkGenerations gens;
  TMIBIfArray rows = Rows({4, 1});
  const auto read = [&](bool watched) {
    gens.Stamp(rows, watched);
    return std::make_pair(rows[1].dwLinkGeneration, rows[0].dwLinkGeneration);
  };
  gens.BeginReading();
  auto last = read(true);
  QVERIFY(last.first != 0 && last.second != 0);
  QString got1, got4;
  for (int reading = 1; reading <= 3; ++reading) {
    gens.BeginReading();
    bool watched = true;
    if (reading == 1) {
      if (heard == "del4") gens.Heard(LinkRemovals{{4}, false}, before);
      if (heard == "lost") gens.Heard(LinkRemovals{{}, true}, before);
      if (heard == "unwatched") watched = false;
    }
    const auto now = read(watched);
    got1 += now.first != last.first ? 'x' : '-';
    got4 += now.second != last.second ? 'x' : '-';
    if (watched) QVERIFY(now.first != 0 && now.second != 0);
    last = now;
  }
  QCOMPARE(got4, changes4);
  QCOMPARE(got1, changes1);
}

// A link missing from one reading (it went between the counters dump and
// the link dump) comes back as another one, even without a notice heard.
void TestLinkCache::generationOfALinkAwayForAReading() {
  LinkGenerations gens;
  TMIBIfArray both = Rows({1, 4}), one = Rows({1});
  gens.Stamp(both, true);
  const uint32_t first = both[1].dwLinkGeneration;
  gens.Stamp(one, true);
  gens.Stamp(both, true);
  QVERIFY(both[1].dwLinkGeneration != first);
  QCOMPARE(both[0].dwLinkGeneration, one[0].dwLinkGeneration);
}

QTEST_APPLESS_MAIN(TestLinkCache)
#include "test_link_cache.moc"
