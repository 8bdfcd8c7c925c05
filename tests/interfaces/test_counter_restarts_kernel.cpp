// SPDX-License-Identifier: GPL-3.0-or-later
// The accounting over the kernel's own tables while links restart, wrap and
// churn: veth pairs between network namespaces the test makes and removes
// itself, traffic only inside them. Needs root; exits 77 (skipped) otherwise.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QtTest>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "interfaces/iphelper.h"
#include "interfaces/linux/netlink_tables.h"
#include "interfaces/table_source.h"
#include "monitor/accounting.h"
#include "monitor/memory_display.h"
#include "monitor/rate_figures.h"
#include "support/netns.h"
#include "support/scoped_overrides.h"

using namespace vorn;
using test::DeleteNamespace;
using test::EnterNamespace;
using test::HomeNamespace;
using test::RemoveStaleNamespaces;
using test::RunQuiet;
using test::ScopedTableSource;

namespace {

const std::string kPrefix = "vorn-kr-";
const std::string kPid = std::to_string(getpid());
const std::string kNsA = kPrefix + kPid + "-a";  // the tables are read here
const std::string kNsB = kPrefix + kPid + "-b";  // the far ends
const std::string kNsC = kPrefix + kPid + "-c";  // where a moved link comes from
const std::string kIpA = "ip -n " + kNsA + " ";
const std::string kIpB = "ip -n " + kNsB + " ";
const std::string kIpC = "ip -n " + kNsC + " ";
constexpr uint16_t kPort = 41000;
constexpr const char* kMacA = "02:00:00:00:0a:01";
constexpr const char* kMacB = "02:00:00:00:0a:03";

std::string Capture(const std::string& cmd) {
  std::string out;
  if (FILE* f = popen((cmd + " 2>/dev/null").c_str(), "r")) {
    char buf[256];
    while (std::fgets(buf, sizeof buf, f)) out += buf;
    pclose(f);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// The kernel's own 64-bit counter, through sysfs as namespace ns sees it.
uint64_t Sysfs(const std::string& ns, const std::string& dev, const char* which) {
  const std::string text =
      Capture("ip netns exec " + ns + " cat /sys/class/net/" + dev + "/statistics/" + which);
  return text.empty() ? 0 : std::stoull(text);
}

// A UDP socket made in namespace ns (the calling thread returns to A):
// bound to any address at kPort, or unbound for sending.
int UdpSocketIn(const std::string& ns, bool bound) {
  if (!EnterNamespace(ns)) return -1;
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd >= 0 && bound) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(kPort);
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      close(fd);
      fd = -1;
    }
  }
  if (!EnterNamespace(kNsA)) {
    if (fd >= 0) close(fd);
    return -1;
  }
  return fd;
}

bool Send(int fd, const char* to, int count, std::size_t payload) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(kPort);
  inet_pton(AF_INET, to, &a.sin_addr);
  const std::string data(payload, 'r');
  for (int i = 0; i < count; ++i)
    if (sendto(fd, data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a) !=
        static_cast<ssize_t>(payload))
      return false;
  return true;
}

// Waits until count datagrams arrived: the kernel has counted them.
bool Receive(int fd, int count) {
  std::string buf(65536, '\0');
  for (int got = 0; got < count; ++got) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 3000) != 1) return false;
    if (recv(fd, buf.data(), buf.size(), 0) < 0) return false;
  }
  return true;
}

// A datagram of 1208 bytes is 1250 bytes on the wire: 10 per pass are 100 kbps.
constexpr std::size_t kPayload = 1208;
constexpr uint64_t kFrame = kPayload + 42;

int GridRowOf(const MemoryDisplay& d, const std::string& name) {
  for (int32_t r = 1; r < d.RowCount(); ++r)
    if (d.Cell(colAdapter, r) == name) return r;
  return -1;
}

// Puts a veth end in A (10.10.0.1) and its peer in B (10.10.0.3) on the
// air: addresses, up, static neighbours (no ARP), and waits for both to be up.
bool Wire(const std::string& devA, const std::string& devB) {
  const std::string steps[] = {
      kIpA + "link set dev " + devA + " address " + kMacA,
      kIpB + "link set dev " + devB + " address " + kMacB,
      kIpA + "addr add 10.10.0.1/24 dev " + devA,
      kIpB + "addr add 10.10.0.3/24 dev " + devB,
      kIpA + "link set " + devA + " up",
      kIpB + "link set " + devB + " up",
      kIpA + "neigh replace 10.10.0.3 lladdr " + kMacB + " dev " + devA + " nud permanent",
      kIpB + "neigh replace 10.10.0.1 lladdr " + kMacA + " dev " + devB + " nud permanent",
  };
  for (const auto& s : steps)
    if (RunQuiet(s) != 0) return false;
  for (int i = 0; i < 100; ++i) {
    if (Capture(kIpA + "-o link show " + devA).find("state UP") != std::string::npos &&
        Capture(kIpB + "-o link show " + devB).find("state UP") != std::string::npos)
      return true;
    usleep(50 * 1000);
  }
  return false;
}

// Answers every call through the kernel's reader, with hooks between them.
struct HookedSource : ITableSource {
  NetlinkTableSource& kernel;
  std::function<void()> afterSizeQuery;  // once
  int failFills = 0;                     // so many fills answer an error
  int fills = 0, grown = 0;
  explicit HookedSource(NetlinkTableSource& k) : kernel(k) {}
  uint32_t GetIfTable(void* table, uint32_t* size, bool order) override {
    if (table == nullptr) {
      const uint32_t status = kernel.GetIfTable(table, size, order);
      if (afterSizeQuery) std::exchange(afterSizeQuery, nullptr)();
      return status;
    }
    ++fills;
    if (failFills > 0) {
      --failFills;
      return ERROR_INVALID_DATA;
    }
    const uint32_t status = kernel.GetIfTable(table, size, order);
    if (status == ERROR_INSUFFICIENT_BUFFER) ++grown;
    return status;
  }
  uint32_t GetIpAddrTable(void* table, uint32_t* size, bool order) override {
    return kernel.GetIpAddrTable(table, size, order);
  }
};

struct Namespaces {
  bool made = false;
  bool unsupported = false;
  std::string why;

  bool Make() {
    RemoveStaleNamespaces(kPrefix);
    if (RunQuiet("ip netns add " + kNsA) != 0) {
      why = "cannot create a network namespace (ip netns add failed)";
      unsupported = true;
      return false;
    }
    made = true;
    for (const auto& ns : {kNsB, kNsC})
      if (RunQuiet("ip netns add " + ns) != 0) {
        why = "cannot create namespace " + ns;
        return false;
      }
    // No IPv6 chatter: the links carry only what the test sends.
    for (const auto& ns : {kNsA, kNsB, kNsC}) {
      RunQuiet("ip netns exec " + ns + " sysctl -qw net.ipv6.conf.default.disable_ipv6=1");
      RunQuiet("ip netns exec " + ns + " sysctl -qw net.ipv6.conf.all.disable_ipv6=1");
    }
    if (RunQuiet(kIpA + "link set lo up") != 0) {
      why = "lo in namespace A";
      return false;
    }
    return true;
  }
  ~Namespaces() {
    if (!made) return;
    for (const auto& ns : {kNsA, kNsB, kNsC}) DeleteNamespace(ns);
  }
};

}  // namespace

class TestCounterRestartsKernel : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void cleanupTestCase();
  void init();
  void restartedLinkCountsNothing_data();
  void restartedLinkCountsNothing();
  void lowBitsWrapExactly();
  void grownTableIsFetchedAgain();
  void failedReadIsSpread();
  void churnNeverDoublesARate();

 private:
  HomeNamespace home_;  // the namespace the test started in
  int sender_ = -1;    // B, unbound
  int receiver_ = -1;  // A, any address, kPort
  std::unique_ptr<NetlinkTableSource> kernel_;
};

void TestCounterRestartsKernel::initTestCase() {
  QVERIFY(home_.Valid());
  QVERIFY(EnterNamespace(kNsA));
  sender_ = UdpSocketIn(kNsB, false);
  receiver_ = UdpSocketIn(kNsA, true);
  QVERIFY(sender_ >= 0 && receiver_ >= 0);
  kernel_ = std::make_unique<NetlinkTableSource>();
  SetTableSource(kernel_.get());
}

void TestCounterRestartsKernel::cleanupTestCase() {
  SetTableSource(nullptr);
  kernel_.reset();
  if (sender_ >= 0) close(sender_);
  if (receiver_ >= 0) close(receiver_);
  home_.Return();
}

void TestCounterRestartsKernel::init() {
  SetTableSource(kernel_.get());
  SelectedNIC = 0;
  // What an earlier test left queued would crowd out this one's datagrams.
  char buf[65536];
  while (recv(receiver_, buf, sizeof buf, MSG_DONTWAIT) >= 0) {
  }
}

// A veth with traffic, then in one interval the link behind its index
// becomes another: the same index re-created with fewer bytes than the old
// link had (its counters fell) or more (they rose), or a link moved in from
// another namespace keeping the index, its counters full of traffic it
// carried there before monitoring started. The pass over that interval
// shows no more than the real traffic, counts nothing it cannot tell, and
// leaves peak and average; the pass after counts exactly again.
void TestCounterRestartsKernel::restartedLinkCountsNothing_data() {
  QTest::addColumn<QString>("change");
  QTest::addColumn<int>("oldCount");  // datagrams over the old link before monitoring
  QTest::addColumn<int>("newCount");  // over the new link within the interval
  QTest::newRow("re-created, fewer bytes") << "recreate" << 60 << 2;
  QTest::newRow("re-created, more bytes") << "recreate" << 1 << 40;
  QTest::newRow("moved in keeping its index") << "move" << 1 << 0;
}

void TestCounterRestartsKernel::restartedLinkCountsNothing() {
  QFETCH(QString, change);
  QFETCH(int, oldCount);
  QFETCH(int, newCount);
  static int run = 0;
  const std::string index = std::to_string(4000 + run++);
  struct Cleanup {
    ~Cleanup() {
      RunQuiet(kIpA + "link del vr0");
      RunQuiet(kIpA + "link del vm0");
      RunQuiet(kIpC + "link del vm0");
    }
  } cleanup;

  QCOMPARE(
      RunQuiet(kIpA + "link add vr0 index " + index + " type veth peer name vr1 netns " + kNsB), 0);
  QVERIFY(Wire("vr0", "vr1"));
  QVERIFY(Send(sender_, "10.10.0.1", oldCount, kPayload));
  QVERIFY(Receive(receiver_, oldCount));
  if (change == "move") {
    // The link to move in, with the same index in its own namespace and
    // much traffic there: more than the old link ever had.
    QCOMPARE(
        RunQuiet(kIpC + "link add vm0 index " + index + " type veth peer name vm1 netns " + kNsB),
        0);
    const std::string steps[] = {
        kIpC + "link set vm0 address 02:00:00:00:0c:01", kIpC + "link set vm0 up",
        kIpB + "addr add 10.12.0.3/24 dev vm1", kIpB + "link set vm1 up",
        kIpB + "neigh replace 10.12.0.1 lladdr 02:00:00:00:0c:01 dev vm1 nud permanent"};
    for (const auto& s : steps) QCOMPARE(RunQuiet(s), 0);
    for (int i = 0; i < 100 && Sysfs(kNsC, "vm0", "rx_bytes") < 100 * kFrame; ++i) {
      Send(sender_, "10.12.0.1", 20, kPayload);
      usleep(20 * 1000);
    }
    QVERIFY(Sysfs(kNsC, "vm0", "rx_bytes") >= 100 * kFrame);
  }

  MemoryDisplay display;
  RefreshAdapters(display, true);
  const int row = GridRowOf(display, "vr0");
  QVERIFY(row > 0);
  SelectedNIC = row;
  RestartStatistics(display);
  QVERIFY(Send(sender_, "10.10.0.1", 10, kPayload));
  QVERIFY(Receive(receiver_, 10));
  uint64_t lastIn = Sysfs(kNsA, "vr0", "rx_bytes"), lastOut = Sysfs(kNsA, "vr0", "tx_bytes");
  RefreshAdapters(display, false);
  QCOMPARE(display.Cell(colKbpsIn, row), std::string("100"));
  QCOMPARE(display.Cell(colPeakIn, row), std::string("100"));

  // The interval in which the link behind the index changes. What really
  // moved in it: the old link's last bytes, and the new one's since it
  // appeared here.
  const uint64_t oldIn = Sysfs(kNsA, "vr0", "rx_bytes") - lastIn;
  const uint64_t oldOut = Sysfs(kNsA, "vr0", "tx_bytes") - lastOut;
  QCOMPARE(RunQuiet(kIpA + "link del vr0"), 0);
  std::string dev = "vr0", peer = "vr1";
  if (change == "recreate") {
    QCOMPARE(
        RunQuiet(kIpA + "link add vr0 index " + index + " type veth peer name vr1 netns " + kNsB),
        0);
  } else {
    QCOMPARE(RunQuiet(kIpB + "addr flush dev vm1"), 0);
    QCOMPARE(RunQuiet(kIpC + "link set vm0 netns " + kNsA), 0);
    dev = "vm0";
    peer = "vm1";
  }
  QCOMPARE(Capture("ip netns exec " + kNsA + " cat /sys/class/net/" + dev + "/ifindex"), index);
  const uint64_t joinedIn = Sysfs(kNsA, dev, "rx_bytes"), joinedOut = Sysfs(kNsA, dev, "tx_bytes");
  QVERIFY(Wire(dev, peer));
  QVERIFY(Send(sender_, "10.10.0.1", newCount, kPayload));
  QVERIFY(Receive(receiver_, newCount));
  const uint64_t newIn = Sysfs(kNsA, dev, "rx_bytes") - joinedIn;
  const uint64_t newOut = Sysfs(kNsA, dev, "tx_bytes") - joinedOut;
  lastIn = Sysfs(kNsA, dev, "rx_bytes");
  lastOut = Sysfs(kNsA, dev, "tx_bytes");
  RefreshAdapters(display, false);

  const TStatRec& rec = AdapterStats[row - 1];
  qInfo("restart pass: in %u (real %llu), out %u (real %llu)", rec.DeltaIn,
        static_cast<unsigned long long>(oldIn + newIn), rec.DeltaOut,
        static_cast<unsigned long long>(oldOut + newOut));
  QVERIFY(rec.DeltaIn <= oldIn + newIn);
  QVERIFY(rec.DeltaOut <= oldOut + newOut);
  QCOMPARE(display.Cell(colPeakIn, row), std::string("100"));
  QCOMPARE(display.Cell(colAvgIn, row), std::string("100"));
  QCOMPARE(display.Cell(colPeakOut, row), RateFigure(rec.PeakOut));
  QVERIFY(rec.PeakOut <= std::max<uint64_t>(oldOut, 1000));  // nothing was sent A to B
  QCOMPARE(display.GaugeValues(TGaugeId::In).max, 100);

  // From the new link's first reading on, every byte counts again.
  QVERIFY(Send(sender_, "10.10.0.1", 5, kPayload));
  QVERIFY(Receive(receiver_, 5));
  const uint64_t in = Sysfs(kNsA, dev, "rx_bytes") - lastIn;
  RefreshAdapters(display, false);
  QCOMPARE(in, 5 * kFrame);
  QCOMPARE(display.Cell(colKbpsIn, row), std::string("50"));
  QCOMPARE(display.Cell(colPeakIn, row), std::string("100"));
  QCOMPARE(display.Cell(colAvgIn, row), std::string("75"));
  SelectedNIC = 0;
}

// More than 4 GiB through a veth while the accounting runs: the low 32 bits
// of the counter wrap, and every pass still shows what the kernel counted.
void TestCounterRestartsKernel::lowBitsWrapExactly() {
  struct Cleanup {
    ~Cleanup() { RunQuiet(kIpA + "link del vw0"); }
  } cleanup;
  QCOMPARE(
      RunQuiet(kIpA + "link add vw0 mtu 65535 type veth peer name vw1 mtu 65535 netns " + kNsB), 0);
  QVERIFY(Wire("vw0", "vw1"));
  MemoryDisplay display;
  RestartStatistics(display);
  const int row = GridRowOf(display, "vw0");
  QVERIFY(row > 0);

  constexpr std::size_t kBig = 65000;  // one frame each at this MTU
  constexpr int kPerPass = 12000;      // about 780 MB a pass
  const uint64_t start = Sysfs(kNsA, "vw0", "rx_bytes");
  uint64_t last = start;
  int wrapped = 0;
  for (int pass = 0; pass < 8; ++pass) {
    QVERIFY(Send(sender_, "10.10.0.1", kPerPass, kBig));
    const uint64_t now = Sysfs(kNsA, "vw0", "rx_bytes");
    RefreshAdapters(display, false);
    QCOMPARE(Sysfs(kNsA, "vw0", "rx_bytes"), now);  // nothing moved during the pass
    QCOMPARE(uint64_t(AdapterStats[row - 1].DeltaIn), now - last);
    QCOMPARE(display.Cell(colKbpsIn, row), RateFigure(now - last));
    if ((now >> 32) != (last >> 32)) ++wrapped;
    last = now;
  }
  QVERIFY2(wrapped > 0, "the low 32 bits never wrapped");
  QCOMPARE(AdapterStats[row - 1].SumIn, last - start);
  QCOMPARE(display.Cell(colPeakIn, row), RateFigure(AdapterStats[row - 1].PeakIn));
}

// A link added between the size query and the fill: the fetch asks again
// at once and gives the grown table.
void TestCounterRestartsKernel::grownTableIsFetchedAgain() {
  struct Cleanup {
    ~Cleanup() { RunQuiet(kIpA + "link del vg0"); }
  } cleanup;
  HookedSource hooked(*kernel_);
  const ScopedTableSource use(hooked);
  const std::size_t before = FetchInterfaceTable().size();
  hooked.afterSizeQuery = [] { RunQuiet(kIpA + "link add vg0 type ifb"); };
  hooked.fills = hooked.grown = 0;
  const TMIBIfArray table = FetchInterfaceTable();
  QCOMPARE(hooked.grown, 1);
  QCOMPARE(hooked.fills, 2);
  QCOMPARE(table.size(), before + 1);
  QVERIFY(std::any_of(table.begin(), table.end(),
                      [](const MIB_IFROW& r) { return AdapterName(r) == "vg0"; }));
}

// A reading that fails between two good ones, with steady traffic: the
// pass after it shows one interval's share of the two, not both.
void TestCounterRestartsKernel::failedReadIsSpread() {
  struct Cleanup {
    ~Cleanup() { RunQuiet(kIpA + "link del vf0"); }
  } cleanup;
  QCOMPARE(RunQuiet(kIpA + "link add vf0 type veth peer name vf1 netns " + kNsB), 0);
  QVERIFY(Wire("vf0", "vf1"));
  HookedSource hooked(*kernel_);
  const ScopedTableSource use(hooked);
  MemoryDisplay display;
  RestartStatistics(display);
  const int row = GridRowOf(display, "vf0");
  QVERIFY(row > 0);
  for (int pass = 0; pass < 4; ++pass) {
    QVERIFY(Send(sender_, "10.10.0.1", 10, kPayload));
    QVERIFY(Receive(receiver_, 10));
    hooked.failFills = pass == 1 ? 1 : 0;
    RefreshAdapters(display, false);
    if (pass == 1) continue;  // nothing shown: the figures of pass 0 stay
    QCOMPARE(display.Cell(colKbpsIn, row), std::string("100"));
    QCOMPARE(display.Cell(colPeakIn, row), std::string("100"));
    QCOMPARE(display.Cell(colAvgIn, row), std::string("100"));
  }
  QCOMPARE(AdapterStats[row - 1].SumIn, 4 * 10 * kFrame);
}

// Links added and deleted without pause while a veth carries steady
// traffic: no pass shows more than 1.1 times what really moved in it.
void TestCounterRestartsKernel::churnNeverDoublesARate() {
  struct Cleanup {
    pid_t churn = -1;
    ~Cleanup() {
      if (churn > 0) {
        kill(churn, SIGKILL);
        waitpid(churn, nullptr, 0);
      }
      RunQuiet(kIpA + "link del vc0");
      const std::string batch = "/tmp/" + kNsA + ".churn";
      std::remove(batch.c_str());
      for (int i = 0; i < 8; ++i) RunQuiet(kIpA + "link del c" + std::to_string(i));
    }
  } cleanup;
  QCOMPARE(RunQuiet(kIpA + "link add vc0 type veth peer name vc1 netns " + kNsB), 0);
  QVERIFY(Wire("vc0", "vc1"));

  const std::string batch = "/tmp/" + kNsA + ".churn";
  {
    std::ofstream f(batch);
    for (int round = 0; round < 20000; ++round)
      for (int i = 0; i < 8; ++i)
        f << "link " << (round % 2 ? "del c" : "add c") << i << (round % 2 ? "\n" : " type ifb\n");
  }
  cleanup.churn = fork();
  QVERIFY(cleanup.churn >= 0);
  if (cleanup.churn == 0) {
    execlp("ip", "ip", "-force", "-n", kNsA.c_str(), "-batch", batch.c_str(), nullptr);
    _exit(127);
  }

  HookedSource hooked(*kernel_);
  const ScopedTableSource use(hooked);
  MemoryDisplay display;
  RestartStatistics(display);
  const int row = GridRowOf(display, "vc0");
  QVERIFY(row > 0);
  const uint64_t linkDumps = kernel_->LinkDumps();
  int passes = 0, above = 0, empty = 0;
  uint64_t last = Sysfs(kNsA, "vc0", "rx_bytes");
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < 15000 && waitpid(cleanup.churn, nullptr, WNOHANG) == 0) {
    QVERIFY(Send(sender_, "10.10.0.1", 10, kPayload));
    QVERIFY(Receive(receiver_, 10));
    const uint64_t now = Sysfs(kNsA, "vc0", "rx_bytes");
    const TMIBIfArray table = FetchInterfaceTable();
    if (table.empty()) ++empty;
    UpdateAdapterRows(display, table);
    const uint32_t delta = AdapterStats[row - 1].DeltaIn;
    if (delta * 10ull > (now - last) * 11ull) {
      ++above;
      qWarning("pass %d: %u bytes against %llu", passes, delta,
               static_cast<unsigned long long>(now - last));
    }
    last = now;
    ++passes;
  }
  qInfo("%d passes under churn, %llu link dumps, %d fills grew, %d readings failed, %d above 1.1x",
        passes, static_cast<unsigned long long>(kernel_->LinkDumps() - linkDumps), hooked.grown,
        empty, above);
  QVERIFY(passes >= 100);
  QVERIFY(kernel_->LinkDumps() - linkDumps > 10);  // the links did change under it
  QCOMPARE(above, 0);
}

int main(int argc, char** argv) {
  if (geteuid() != 0) {
    std::fprintf(stderr, "SKIP: needs root to create network namespaces and veth links\n");
    return 77;
  }
  Namespaces ns;
  if (!ns.Make()) {
    std::fprintf(stderr, "%s: %s\n", ns.unsupported ? "SKIP" : "FAIL", ns.why.c_str());
    return ns.unsupported ? 77 : 1;
  }
  QCoreApplication app(argc, argv);
  TestCounterRestartsKernel test;
  return QTest::qExec(&test, argc, argv);
}

#include "test_counter_restarts_kernel.moc"
