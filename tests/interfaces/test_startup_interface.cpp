// SPDX-License-Identifier: GPL-3.0-or-later
// The interface a first start shows: default routes picked from a route
// dump's rows, the choice of grid row over made-up facts, and the whole
// reading against a real kernel in a namespace of the test's own (that
// case needs root and is skipped without it).

#include <linux/rtnetlink.h>
#include <net/if.h>
#include <unistd.h>

#include <QtTest>
#include <string>
#include <thread>

#include "interfaces/iphelper.h"
#include "interfaces/linux/netlink_tables.h"
#include "interfaces/linux/network_facts.h"
#include "interfaces/startup_interface.h"
#include "monitor/accounting.h"
#include "support/netns.h"

using namespace vorn;
using vorn::rtnl::RouteRow;

// Table-driven checks run from single functions up to the whole path. Each slot ending in _data
// fills rows that the slot of the same stem fetches by column name and runs once per row, which is
// why the column types are declared as metatypes here. The first slots feed hand-built route and
// link rows to the conversions, the next feeds ready facts to the row choice, and the last joins
// table reading, fact reading and choice in one thread. Throughout, a chosen row counts from 1 and
// 0 means no interface was picked.
Q_DECLARE_METATYPE(vorn::rtnl::TRouteRows)
Q_DECLARE_METATYPE(vorn::rtnl::TLinkFlags)
Q_DECLARE_METATYPE(std::vector<uint32_t>)
Q_DECLARE_METATYPE(vorn::NetworkFacts)

namespace {

// The defaults describe a route that counts as a default route: prefix length 0, main table,
// unicast, no flags. A test row therefore spells out only what sets it apart, as Route(2, 0, 24)
// does for a /24.
RouteRow Route(uint32_t oif, uint32_t metric = 0, uint8_t dstLen = 0,
               uint32_t table = RT_TABLE_MAIN, uint8_t type = RTN_UNICAST, uint32_t flags = 0) {
  RouteRow r;
  r.oif = oif;
  r.priority = metric;
  r.dstLen = dstLen;
  r.table = table;
  r.type = type;
  r.flags = flags;
  return r;
}

// Portable bit, for the facts fed to the choice; the kernel's IFF_UP belongs in the link dump rows
// only.
constexpr uint32_t kUp = kLinkUp;

// Grid rows lo, eth0, wlan0, usb0 (interfaces 1, 2, 3, 7).
const std::vector<uint32_t> kRows = {1, 2, 3, 7};

// Argument order is default route interfaces with the best first, link states, then the interfaces
// that have an IPv4 address.
NetworkFacts Facts(std::vector<uint32_t> routes, TLinkStates links, std::vector<uint32_t> ipv4) {
  return NetworkFacts{std::move(routes), std::move(links), std::move(ipv4)};
}

const TLinkStates kAllUp = {{1, kUp | kLinkLoopback}, {2, kUp}, {3, kUp}, {7, kUp}};

// The process id keeps runs at the same time apart, in both the namespace and the batch file named
// after it. The prefix must match the one given to RemoveStaleNamespaces.
const std::string kNs = "vorn-si-" + std::to_string(getpid());

}  // namespace

class TestStartupInterface : public QObject {
  Q_OBJECT

 private slots:
  void defaultRoutes_data() {
    QTest::addColumn<rtnl::TRouteRows>("routes");
    QTest::addColumn<std::vector<uint32_t>>("ifs");
    QTest::newRow("none") << rtnl::TRouteRows{} << std::vector<uint32_t>{};
    QTest::newRow("one") << rtnl::TRouteRows{Route(2, 0, 24), Route(3)} << std::vector<uint32_t>{3};
    // Metric 100 gives 3 then 4, and metric 600 gives 2 then 7, so equal metrics must keep their
    // dump order.
    QTest::newRow("lowest metric first, dump order among equals")
        << rtnl::TRouteRows{Route(2, 600), Route(3, 100), Route(7, 600), Route(4, 100)}
        << std::vector<uint32_t>{3, 4, 2, 7};
    // Each route misses by one property only, so dropping any single check from the filter would
    // let one through. The first has prefix length 1, the nearest miss to 0.
    QTest::newRow("not a default route, table or unicast")
        << rtnl::TRouteRows{Route(2, 0, 1), Route(3, 0, 0, RT_TABLE_LOCAL), Route(4, 0, 0, 1000),
                            Route(5, 0, 0, RT_TABLE_MAIN, RTN_BLACKHOLE),
                            Route(6, 0, 0, RT_TABLE_MAIN, RTN_UNREACHABLE)}
        << std::vector<uint32_t>{};
    // The survivor has the worst metric, 900, so the other two must be dropped and not merely
    // sorted behind it.
    QTest::newRow("no interface or dead")
        << rtnl::TRouteRows{Route(0), Route(3, 0, 0, RT_TABLE_MAIN, RTN_UNICAST, RTNH_F_DEAD),
                            Route(2, 900)}
        << std::vector<uint32_t>{2};
  }
  void defaultRoutes() {
    QFETCH(rtnl::TRouteRows, routes);
    QFETCH(std::vector<uint32_t>, ifs);
    QCOMPARE(DefaultRouteInterfaces(routes), ifs);
  }

  // Only up and loopback cross into the portable bits. A kernel flag let
  // through shows, as a portable bit (IFF_BROADCAST has kLinkLoopback's
  // value) or as a bit left over.
  void linkStates_data() {
    QTest::addColumn<rtnl::TLinkFlags>("links");
    QTest::addColumn<QStringList>("states");  // "index:portable flags"
    // Every bit but the two that are translated; the expected text "4:" means none of them may
    // survive.
    const uint32_t others = ~uint32_t{IFF_UP | IFF_LOOPBACK};
    QTest::newRow("none") << rtnl::TLinkFlags{} << QStringList{};
    QTest::newRow("up and running")
        << rtnl::TLinkFlags{{2, IFF_UP | IFF_BROADCAST | IFF_RUNNING | IFF_MULTICAST}}
        << QStringList{"2:up"};
    QTest::newRow("loopback, up") << rtnl::TLinkFlags{{1, IFF_UP | IFF_LOOPBACK | IFF_RUNNING}}
                                  << QStringList{"1:up,loopback"};
    QTest::newRow("loopback, down")
        << rtnl::TLinkFlags{{1, IFF_LOOPBACK}} << QStringList{"1:loopback"};
    QTest::newRow("down, every other flag") << rtnl::TLinkFlags{{4, others}} << QStringList{"4:"};
    QTest::newRow("several, in their order")
        << rtnl::TLinkFlags{{7, IFF_UP}, {1, IFF_UP | IFF_LOOPBACK}, {3, IFF_BROADCAST}}
        << QStringList{"7:up", "1:up,loopback", "3:"};
  }
  void linkStates() {
    QFETCH(rtnl::TLinkFlags, links);
    QFETCH(QStringList, states);
    QStringList texts;
    for (const LinkState& l : PortableLinkStates(links)) {
      QStringList bits;
      if (l.flags & kLinkUp) bits << "up";
      if (l.flags & kLinkLoopback) bits << "loopback";
      // Leftover bits are printed in hex so that a failure names them: IFF_MULTICAST copied
      // through would add "1000".
      if (const uint32_t rest = l.flags & ~(kLinkUp | kLinkLoopback))
        bits << QString::number(rest, 16);
      texts << QString("%1:%2").arg(l.index).arg(bits.join(','));
    }
    QCOMPARE(texts, states);
  }

  void choice_data() {
    QTest::addColumn<NetworkFacts>("facts");
    QTest::addColumn<int>("row");
    QTest::newRow("default route on the first interface") << Facts({2}, kAllUp, {1, 2, 3}) << 2;
    QTest::newRow("default route on a second interface") << Facts({3}, kAllUp, {1, 2, 3}) << 3;
    // Interface 7 has flags 0 and no address, yet gives row 4: a default route outranks link state
    // and addresses.
    QTest::newRow("default route's interface down or without address still wins")
        << Facts({7}, {{1, kUp | kLinkLoopback}, {7, 0}}, {}) << 4;
    QTest::newRow("best route's interface has no row: the next route")
        << Facts({9, 3}, kAllUp, {1, 2, 3}) << 3;
    QTest::newRow("no route's interface has a row: first up with an address")
        << Facts({9}, kAllUp, {1, 2, 3}) << 2;
    QTest::newRow("no default route: first up with an address")
        << Facts({}, kAllUp, {1, 2, 3}) << 2;
    QTest::newRow("no default route: a down interface is passed over")
        << Facts({}, {{1, kUp | kLinkLoopback}, {2, 0}, {3, kUp}}, {1, 2, 3}) << 3;
    // Interfaces 2 and 3 are up but lack an address, so the search goes on to interface 7, in row
    // 4.
    QTest::newRow("no default route: one without an address is passed over")
        << Facts({}, kAllUp, {1, 7}) << 4;
    // Loopback is up and has an address here, so only its loopback bit rules it out.
    QTest::newRow("no default route: loopback alone") << Facts({}, kAllUp, {1}) << 0;
    QTest::newRow("a link missing from the link dump is passed over")
        << Facts({}, {{1, kUp | kLinkLoopback}, {3, kUp}}, {2, 3}) << 3;
    QTest::newRow("every dump failed") << Facts({}, {}, {}) << 0;
  }
  void choice() {
    QFETCH(NetworkFacts, facts);
    QFETCH(int, row);
    QCOMPARE(ChooseStartupRow(kRows, facts), row);
    // With an empty grid the answer is 0 whatever the facts say, even when they hold a default
    // route.
    QCOMPARE(ChooseStartupRow({}, facts), 0);
  }

  void kernel_data() {
    QTest::addColumn<QStringList>("setup");  // ip -batch lines after the common links
    QTest::addColumn<QString>("chosen");     // the chosen row's interface name
    QTest::newRow("no default route: the first up with an address") << QStringList{} << "b1";
    QTest::newRow("default route on the second interface")
        << QStringList{"route add default via 10.2.0.2 dev b2"} << "b2";
    QTest::newRow("the lower metric wins")
        << QStringList{"route add default via 10.1.0.2 dev b1 metric 200",
                       "route add default via 10.2.0.2 dev b2 metric 100"}
        << "b2";
    QTest::newRow("first interface down: the next up with an address")
        << QStringList{"link set b1 down"} << "b2";
    // lo is still up at this point, so the empty name also shows that loopback is not taken as a
    // last resort.
    QTest::newRow("up interfaces without addresses: none")
        << QStringList{"addr flush dev b1", "addr flush dev b2"} << "";
  }
  // lo, b1 (10.1.0.1/24), b2 (10.2.0.1/24) and b3 (up, no address).
  void kernel() {
    QFETCH(QStringList, setup);
    QFETCH(QString, chosen);
    if (geteuid() != 0) QSKIP("needs root for a network namespace");
    test::RemoveStaleNamespaces("vorn-si-");
    // All data rows share one name within the process, so each clears it before adding it again.
    test::DeleteNamespace(kNs);
    QVERIFY(test::RunQuiet("ip netns add " + kNs) == 0);
    // Links are created in this order so that their indexes rise, and the sorted table then lists
    // lo, b1, b2, b3.
    QStringList lines = {"link set lo up",
                         "link add b1 type ifb",
                         "link add b2 type ifb",
                         "link add b3 type ifb",
                         "addr add 10.1.0.1/24 dev b1",
                         "addr add 10.2.0.1/24 dev b2",
                         "link set b1 up",
                         "link set b2 up",
                         "link set b3 up"};
    // The case's own lines go last, because a route needs its device up and its gateway within an
    // address already set.
    lines += setup;
    const std::string batch = "/tmp/" + kNs + ".batch";
    {
      // The inner scope closes the file, which writes out its buffer, before ip reads it.
      QFile f(QString::fromStdString(batch));
      QVERIFY(f.open(QIODevice::WriteOnly));
      f.write((lines.join('\n') + '\n').toUtf8());
    }
    // The result is only kept here and checked after the namespace is deleted, since a failing
    // QVERIFY returns at once and would skip the clean-up.
    const int rc = test::RunQuiet("ip -n " + kNs + " -batch " + batch);
    std::remove(batch.c_str());

    std::vector<std::string> names;
    // Starts at -1 because 0 is a valid answer; a thread that returns early leaves it negative.
    int32_t row = -1;
    bool entered = false;
    if (rc == 0) {
      // A thread of its own enters the namespace, so the test's stays put.
      std::thread([&] {
        if (!test::EnterNamespace(kNs)) return;
        entered = true;
        NetlinkTableSource kernel;
        uint32_t size = 0;
        // The first call has no buffer and only learns the size needed; the second fills a buffer
        // of that size.
        kernel.GetIfTable(nullptr, &size, true);
        std::vector<uint8_t> buf(size);
        if (kernel.GetIfTable(buf.data(), &size, true) != NO_ERROR) return;
        uint32_t count = 0;
        // The table is a count followed by rows from kTableHeaderSize on. Copying each out avoids
        // reading structs in place from a byte buffer.
        std::memcpy(&count, buf.data(), sizeof count);
        std::vector<uint32_t> rows;
        for (uint32_t i = 0; i < count; ++i) {
          MIB_IFROW r;
          std::memcpy(&r, buf.data() + kTableHeaderSize + i * sizeof r, sizeof r);
          rows.push_back(r.dwIndex);
          names.push_back(AdapterName(r));
        }
        // The facts must be read in this thread too, as only it has entered the namespace. Joining
        // it makes the captured locals ready to read.
        row = ChooseStartupRow(rows, ReadKernelNetworkFacts());
      }).join();
    }
    test::DeleteNamespace(kNs);
    QVERIFY2(rc == 0, "namespace set-up failed");
    QVERIFY(entered);
    QCOMPARE(names, (std::vector<std::string>{"lo", "b1", "b2", "b3"}));
    QVERIFY(row >= 0);
    // Row 3 is names[2], "b2"; row 0 has no name and compares as empty. The checks above come
    // first so that the index is meaningful.
    QCOMPARE(QString::fromStdString(row == 0 ? "" : names[row - 1]), chosen);
  }
};

QTEST_GUILESS_MAIN(TestStartupInterface)
#include "test_startup_interface.moc"
