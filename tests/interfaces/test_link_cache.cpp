// When the kept links may stand in for a link dump, and when they may not;
// and what draining the notification queue makes of what it reads.

#include <QtTest>
#include <cerrno>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "interfaces/rtnl_link_cache.h"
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

TLinkCounters Counters(const std::vector<uint32_t>& indices) {
  TLinkCounters c;
  for (uint32_t i : indices) c.push_back({i, i * 10, i * 20});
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
  void drain_data();
  void drain();
  void drainStopsAtItsLimit();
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
  const TMIBIfArray* kept = cache.Reusable(Counters(counters));
  QCOMPARE(kept != nullptr, reusable);
  QCOMPARE(cache.Valid(), reusable);
  if (!kept) return;
  // The rows as stored, in their order, byte for byte.
  QCOMPARE(kept->size(), rows.size());
  QVERIFY(rows.empty() ||
          std::memcmp(kept->data(), rows.data(), rows.size() * sizeof rows[0]) == 0);
  // Asking again with nothing new keeps answering the same rows.
  QVERIFY(cache.Reusable(Counters(counters)) == kept);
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
  const TMIBIfArray* kept = cache.Reusable(Counters({1, 7}));
  QVERIFY(kept);
  QCOMPARE(kept->size(), std::size_t{2});
  QCOMPARE(std::string(reinterpret_cast<const char*>((*kept)[1].bDescr)), std::string("wan"));
  QCOMPARE((*kept)[1].dwDescrLen, 4u);
  QVERIFY(cache.Plain());
  // One row with a byte the fields do not explain: all are copied whole.
  TMIBIfArray odd = {Row(1, "lo"), Row(7, "wan")};
  odd[1].Reserved3[5] = 1;
  cache.Store(odd);
  QVERIFY(!cache.Plain());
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

QTEST_APPLESS_MAIN(TestLinkCache)
#include "test_link_cache.moc"
