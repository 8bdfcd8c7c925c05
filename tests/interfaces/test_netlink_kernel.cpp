// SPDX-License-Identifier: GPL-3.0-or-later
// The kernel reader against real links: two network namespaces joined by a
// veth pair, built and removed by the test itself. Needs root; exits 77
// (skipped) otherwise.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QtTest>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "interfaces/iphelper.h"
#include "interfaces/linux/netlink_tables.h"
#include "interfaces/table_source.h"
#include "monitor/accounting.h"
#include "monitor/memory_display.h"
#include "monitor/rate_figures.h"
#include "support/netns.h"

using namespace vorn;
using test::DeleteNamespace;
using test::EnterNamespace;
using test::HomeNamespace;
using test::RemoveStaleNamespaces;
using test::RunQuiet;

namespace {

const std::string kPid = std::to_string(getpid());
const std::string kNsA = "vorn-kt-" + kPid + "-a";  // the tables are read here
const std::string kNsB = "vorn-kt-" + kPid + "-b";  // the far end of the veth
constexpr const char* kMacA = "02:00:00:00:09:01";
constexpr const char* kMacB = "02:00:00:00:09:03";
constexpr uint16_t kPort = 40999;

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

// The kernel's own counter, read through sysfs as mounted inside namespace A.
uint64_t SysfsCounter(const std::string& dev, const char* which) {
  const std::string text =
      Capture("ip netns exec " + kNsA + " cat /sys/class/net/" + dev + "/statistics/" + which);
  return std::stoull(text.empty() ? "0" : text);
}

std::string SysfsText(const std::string& dev, const char* file) {
  return Capture("ip netns exec " + kNsA + " cat /sys/class/net/" + dev + "/" + file);
}

// "c6:71:..." -> "C6-71-..."
std::string MacText(std::string mac) {
  for (char& c : mac) c = c == ':' ? '-' : static_cast<char>(std::toupper(c));
  return mac;
}

int UdpSocket(const char* bindAddr) {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(kPort);
  inet_pton(AF_INET, bindAddr, &a.sin_addr);
  if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return fd;
  if (fd >= 0) close(fd);
  return -1;
}

bool SendDatagrams(int fd, const char* to, int count, std::size_t payload) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(kPort);
  inet_pton(AF_INET, to, &a.sin_addr);
  const std::string data(payload, 'v');
  for (int i = 0; i < count; ++i)
    if (sendto(fd, data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a) !=
        static_cast<ssize_t>(payload))
      return false;
  return true;
}

// Waits until count datagrams of payload bytes arrived: then the kernel has
// counted them on both ends.
bool ReceiveDatagrams(int fd, int count, std::size_t payload) {
  std::string buf(65536, '\0');
  for (int got = 0; got < count; ++got) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 3000) != 1) return false;
    if (recv(fd, buf.data(), buf.size(), 0) != static_cast<ssize_t>(payload)) return false;
  }
  return true;
}

// The links of namespace A as sysfs lists them.
std::vector<std::string> SysfsLinks() {
  std::vector<std::string> names;
  std::string text = Capture("ip netns exec " + kNsA + " ls /sys/class/net");
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find_first_of(" \n", at);
    const std::string name = text.substr(at, end == std::string::npos ? end : end - at);
    if (!name.empty()) names.push_back(name);
    if (end == std::string::npos) break;
    at = end + 1;
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Size query and fill through one source, in the kernel's order.
TMIBIfArray ReadTableWith(ITableSource& src) {
  uint32_t size = 0;
  if (src.GetIfTable(nullptr, &size, false) != ERROR_INSUFFICIENT_BUFFER) return {};
  std::vector<uint8_t> buffer(size);
  if (src.GetIfTable(buffer.data(), &size, false) != NO_ERROR) return {};
  uint32_t entries = 0;
  std::memcpy(&entries, buffer.data(), sizeof entries);
  TMIBIfArray rows(entries);
  if (entries > 0) std::memcpy(rows.data(), buffer.data() + 4, entries * sizeof(MIB_IFROW));
  return rows;
}

int GridRowOf(const MemoryDisplay& d, const std::string& name) {
  for (int32_t r = 1; r < d.RowCount(); ++r)
    if (d.Cell(colAdapter, r) == name) return r;
  return -1;
}

const MIB_IFROW* RowNamed(const TMIBIfArray& t, const std::string& name) {
  for (const auto& r : t)
    if (AdapterName(r) == name) return &r;
  return nullptr;
}

// Creates both namespaces and removes them again however the test ends.
struct Namespaces {
  bool made = false;
  bool unsupported = false;  // no namespaces here at all: skip, not fail
  std::string why;

  bool Make() {
    // What a killed earlier run left behind: its pid follows the prefix.
    RemoveStaleNamespaces("vorn-kt-");
    if (RunQuiet("ip netns add " + kNsA) != 0) {
      why = "cannot create a network namespace (ip netns add failed)";
      unsupported = true;
      return false;
    }
    made = true;
    if (RunQuiet("ip netns add " + kNsB) != 0) {
      why = "cannot create a second network namespace";
      return false;
    }
    // No IPv6 (router solicitations, MLD) and static neighbours (no ARP):
    // the veth then carries only the datagrams the test sends.
    for (const auto& ns : {kNsA, kNsB}) {
      RunQuiet("ip netns exec " + ns + " sysctl -qw net.ipv6.conf.default.disable_ipv6=1");
      RunQuiet("ip netns exec " + ns + " sysctl -qw net.ipv6.conf.all.disable_ipv6=1");
    }
    const std::string a = "ip -n " + kNsA + " ", b = "ip -n " + kNsB + " ";
    const std::string steps[] = {
        a + "link add vt0 address " + kMacA + " type veth peer name vt1 address " + kMacB +
            " netns " + kNsB,
        a + "addr add 10.9.0.2/24 dev vt0",  // the primary, listed first by the kernel
        a + "addr add 10.9.0.1/24 dev vt0",
        a + "link add vifb0 type ifb",
        b + "addr add 10.9.0.3/24 dev vt1",
        a + "link set lo up",
        a + "link set vt0 up",
        b + "link set vt1 up",
        a + "neigh replace 10.9.0.3 lladdr " + kMacB + " dev vt0 nud permanent",
        b + "neigh replace 10.9.0.1 lladdr " + kMacA + " dev vt1 nud permanent",
    };
    for (const auto& s : steps)
      if (RunQuiet(s) != 0) {
        why = "setting up the namespaces failed at: " + s;
        return false;
      }
    // Until the link is reported up its queue discards what is sent.
    for (int i = 0; i < 100; ++i) {
      if (Capture(a + "-o link show vt0").find("state UP") != std::string::npos &&
          Capture(b + "-o link show vt1").find("state UP") != std::string::npos)
        return true;
      usleep(50 * 1000);
    }
    why = "the veth pair did not come up";
    return false;
  }

  ~Namespaces() {
    if (!made) return;
    DeleteNamespace(kNsA);
    DeleteNamespace(kNsB);
  }
};

}  // namespace

class TestNetlinkKernel : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void cleanupTestCase();
  void interfaceRows();
  void adapterGrid();
  void sizeProtocol();
  void tableGrewBetweenCalls();
  void trafficInRateFigures();
  void linkChangesBetweenFetches_data();
  void linkChangesBetweenFetches();
  void staleNamespacesOnlyOfEndedRuns();

 private:
  HomeNamespace home_;  // the namespace the test started in
  int socketA_ = -1;  // 10.9.0.1, namespace A
  int socketB_ = -1;  // 10.9.0.3, namespace B
  std::unique_ptr<NetlinkTableSource> source_;
  // Kept from row to row, as the program keeps its own: its fills after the
  // first may write only the counters into the rows it already holds.
  TIfTableReader reader_;
};

void TestNetlinkKernel::initTestCase() {
  QVERIFY(home_.Valid());
  // A socket belongs to the namespace it was made in: make B's, then A's.
  QVERIFY(EnterNamespace(kNsB));
  socketB_ = UdpSocket("10.9.0.3");
  QVERIFY(EnterNamespace(kNsA));
  socketA_ = UdpSocket("10.9.0.1");
  QVERIFY(socketA_ >= 0 && socketB_ >= 0);
  source_ = std::make_unique<NetlinkTableSource>();
  SetTableSource(source_.get());
}

void TestNetlinkKernel::cleanupTestCase() {
  SetTableSource(nullptr);
  source_.reset();
  if (socketA_ >= 0) close(socketA_);
  if (socketB_ >= 0) close(socketB_);
  home_.Return();
}

void TestNetlinkKernel::interfaceRows() {
  // Traffic first, over the veth both ways and over lo (A to its own
  // address), so the counters compared below are not all zero.
  QVERIFY(SendDatagrams(socketB_, "10.9.0.1", 3, 100));
  QVERIFY(SendDatagrams(socketA_, "10.9.0.1", 1, 100));
  QVERIFY(SendDatagrams(socketA_, "10.9.0.3", 2, 200));
  QVERIFY(ReceiveDatagrams(socketA_, 4, 100));
  QVERIFY(ReceiveDatagrams(socketB_, 2, 200));

  const TMIBIfArray table = FetchInterfaceTable();
  QCOMPARE(table.size(), std::size_t{3});  // lo, vt0, vifb0 and nothing of the host
  for (const char* name : {"lo", "vt0", "vifb0"}) {
    const MIB_IFROW* row = RowNamed(table, name);
    QVERIFY2(row, name);
    QCOMPARE(row->dwIndex, uint32_t(std::stoul(SysfsText(name, "ifindex"))));
    QCOMPARE(row->dwDescrLen, uint32_t(std::strlen(name) + 1));
    QCOMPARE(row->bDescr[row->dwDescrLen - 1], uint8_t{0});
    QCOMPARE(FormatPhysAddress(row->bPhysAddr, row->dwPhysAddrLen),
             MacText(SysfsText(name, "address")));
    QCOMPARE(row->dwInOctets, uint32_t(SysfsCounter(name, "rx_bytes")));
    QCOMPARE(row->dwOutOctets, uint32_t(SysfsCounter(name, "tx_bytes")));
  }
  QCOMPARE(RowNamed(table, "vt0")->dwPhysAddrLen, 6u);
  QVERIFY(RowNamed(table, "vt0")->dwInOctets >= 3 * 142);
  QVERIFY(RowNamed(table, "vt0")->dwOutOctets >= 2 * 242);
  QVERIFY(RowNamed(table, "lo")->dwInOctets > 0);

  const TMibIPAddrArray addrs = FetchAddressTable();
  QStringList dotted;
  for (const auto& a : addrs) dotted << QString::fromStdString(FormatIPv4Address(a.dwAddr));
  QCOMPARE(dotted, (QStringList{" 10.  9.  0.  1", " 10.  9.  0.  2", "127.  0.  0.  1"}));
}

void TestNetlinkKernel::adapterGrid() {
  MemoryDisplay display;
  SelectedNIC = 0;
  RefreshAdapters(display, true);
  QCOMPARE(display.RowCount(), 4);

  const int vt0 = GridRowOf(display, "vt0"), ifb = GridRowOf(display, "vifb0"),
            lo = GridRowOf(display, "lo");
  QVERIFY(vt0 > 0 && ifb > 0 && lo > 0);
  QCOMPARE(display.Cell(colMAC, vt0), std::string("02-00-00-00-09-01"));
  QCOMPARE(display.Cell(colIP, vt0), std::string(" 10.  9.  0.  1"));  // the lower of two
  QCOMPARE(display.Cell(colMAC, ifb), MacText(SysfsText("vifb0", "address")));
  QCOMPARE(display.Cell(colIP, ifb), std::string("!not_found!"));
  QCOMPARE(display.Cell(colMAC, lo), std::string("00-00-00-00-00-00"));
  QCOMPARE(display.Cell(colIP, lo), std::string("127.  0.  0.  1"));
}

void TestNetlinkKernel::sizeProtocol() {
  NetlinkTableSource& src = *source_;
  const uint32_t full = 4 + 3 * 860;

  uint32_t size = 0;
  QCOMPARE(src.GetIfTable(nullptr, &size, false), ERROR_INSUFFICIENT_BUFFER);
  QCOMPARE(size, full);
  size = 1u << 20;
  QCOMPARE(src.GetIfTable(nullptr, &size, false), ERROR_INSUFFICIENT_BUFFER);
  QCOMPARE(size, full);
  QCOMPARE(src.GetIfTable(nullptr, nullptr, false), ERROR_INVALID_PARAMETER);

  std::vector<uint8_t> buffer(full + 860, 0xCC);
  size = full - 1;
  QCOMPARE(src.GetIfTable(buffer.data(), &size, false), ERROR_INSUFFICIENT_BUFFER);
  QCOMPARE(size, full);
  QCOMPARE(buffer[0], uint8_t{0xCC});
  size = 2;  // below the header: a size query
  QCOMPARE(src.GetIfTable(buffer.data(), &size, false), ERROR_INSUFFICIENT_BUFFER);
  QCOMPARE(size, full);

  size = full;
  QCOMPARE(src.GetIfTable(buffer.data(), &size, true), NO_ERROR);
  uint32_t entries = 0;
  std::memcpy(&entries, buffer.data(), 4);
  QCOMPARE(entries, 3u);
  uint32_t previous = 0;
  for (uint32_t i = 0; i < entries; ++i) {
    MIB_IFROW row;
    std::memcpy(&row, buffer.data() + 4 + i * sizeof row, sizeof row);
    QVERIFY(row.dwIndex > previous);  // bOrder: ascending by index
    previous = row.dwIndex;
  }
  QCOMPARE(buffer[full], uint8_t{0xCC});

  const uint32_t addrFull = 4 + 3 * 24;
  size = 0;
  QCOMPARE(src.GetIpAddrTable(nullptr, &size, true), ERROR_INSUFFICIENT_BUFFER);
  QCOMPARE(size, addrFull);
  std::vector<uint8_t> abuf(addrFull);
  QCOMPARE(src.GetIpAddrTable(abuf.data(), &size, false), NO_ERROR);
  std::memcpy(&entries, abuf.data(), 4);
  QCOMPARE(entries, 3u);
}

void TestNetlinkKernel::tableGrewBetweenCalls() {
  NetlinkTableSource& src = *source_;
  uint32_t size = 0;
  QCOMPARE(src.GetIfTable(nullptr, &size, false), ERROR_INSUFFICIENT_BUFFER);
  const uint32_t before = size;
  QCOMPARE(RunQuiet("ip -n " + kNsA + " link add vifb1 type ifb"), 0);
  std::vector<uint8_t> buffer(before);
  const uint32_t status = src.GetIfTable(buffer.data(), &size, false);
  const uint32_t after = size;
  const std::size_t rows = FetchInterfaceTable().size();
  RunQuiet("ip -n " + kNsA + " link del vifb1");
  QCOMPARE(status, ERROR_INSUFFICIENT_BUFFER);
  QCOMPARE(after, before + 860);
  QCOMPARE(rows, std::size_t{4});
  QCOMPARE(FetchInterfaceTable().size(), std::size_t{3});
}

void TestNetlinkKernel::trafficInRateFigures() {
  MemoryDisplay display;
  RefreshAdapters(display, true);
  const int vt0 = GridRowOf(display, "vt0");
  const int ifb = GridRowOf(display, "vifb0");
  QVERIFY(vt0 > 0 && ifb > 0);
  SelectedNIC = vt0;

  // Each round: datagrams both ways, then one update pass. In: B -> A,
  // 10 x 1208 payload bytes = 12500 frame bytes (100 kbps); out: A -> B,
  // 4 x 583 = 2500 (20 kbps). The second round moves half as much inbound
  // and nothing outbound.
  struct Round {
    int inCount;
    std::size_t inPayload;
    int outCount;
    std::size_t outPayload;
    const char *kbpsIn, *peakIn, *avgIn, *kbpsOut, *peakOut, *avgOut;
  };
  const Round rounds[] = {
      {10, 1208, 4, 583, "100", "100", "100", "20", "20", "20"},
      {5, 1208, 0, 0, "50", "100", "75", "0", "20", "20"},
  };

  uint64_t rx = SysfsCounter("vt0", "rx_bytes"), tx = SysfsCounter("vt0", "tx_bytes");
  RestartStatistics(display);
  QCOMPARE(display.Cell(colKbpsIn, vt0), std::string("0"));
  QCOMPARE(display.Cell(colAvgIn, vt0), std::string("  --  "));

  for (const Round& r : rounds) {
    QVERIFY(SendDatagrams(socketB_, "10.9.0.1", r.inCount, r.inPayload));
    QVERIFY(SendDatagrams(socketA_, "10.9.0.3", r.outCount, r.outPayload));
    QVERIFY(ReceiveDatagrams(socketA_, r.inCount, r.inPayload));
    QVERIFY(ReceiveDatagrams(socketB_, r.outCount, r.outPayload));

    const uint64_t rx1 = SysfsCounter("vt0", "rx_bytes"), tx1 = SysfsCounter("vt0", "tx_bytes");
    RefreshAdapters(display, false);
    // Nothing else moved while the pass read the table.
    QCOMPARE(SysfsCounter("vt0", "rx_bytes"), rx1);
    QCOMPARE(SysfsCounter("vt0", "tx_bytes"), tx1);

    // The figures are what the kernel counted, in the right direction ...
    QCOMPARE(display.Cell(colKbpsIn, vt0), RateFigure(rx1 - rx));
    QCOMPARE(display.Cell(colKbpsOut, vt0), RateFigure(tx1 - tx));
    // ... and what was sent: a datagram of L bytes is L + 42 on the wire.
    QCOMPARE(rx1 - rx, uint64_t(r.inCount) * (r.inPayload + 42));
    QCOMPARE(tx1 - tx, uint64_t(r.outCount) * (r.outPayload + 42));
    QCOMPARE(display.Cell(colKbpsIn, vt0), std::string(r.kbpsIn));
    QCOMPARE(display.Cell(colPeakIn, vt0), std::string(r.peakIn));
    QCOMPARE(display.Cell(colAvgIn, vt0), std::string(r.avgIn));
    QCOMPARE(display.Cell(colKbpsOut, vt0), std::string(r.kbpsOut));
    QCOMPARE(display.Cell(colPeakOut, vt0), std::string(r.peakOut));
    QCOMPARE(display.Cell(colAvgOut, vt0), std::string(r.avgOut));
    QCOMPARE(display.Label(TLabelId::CurrentIn), std::string(r.kbpsIn) + " ");
    QCOMPARE(display.Label(TLabelId::CurrentOut), std::string(r.kbpsOut) + " ");
    QCOMPARE(display.GaugeValues(TGaugeId::In).progress, std::stoi(r.kbpsIn));
    QCOMPARE(display.GaugeValues(TGaugeId::In).max, std::stoi(r.peakIn));
    QCOMPARE(display.Cell(colKbpsIn, ifb), std::string("0"));
    QCOMPARE(display.Cell(colKbpsOut, ifb), std::string("0"));
    rx = rx1;
    tx = tx1;
  }
  SelectedNIC = 0;
}

void TestNetlinkKernel::linkChangesBetweenFetches_data() {
  QTest::addColumn<QString>("setup");   // before the fetch that fills the kept links
  QTest::addColumn<QString>("change");  // between that fetch and the one checked
  QTest::addColumn<QString>("undo");
  QTest::addColumn<QString>("present");  // a link the checked fetch must show ...
  QTest::addColumn<QString>("absent");   // ... and one it must not
  QTest::addColumn<QString>("mac");      // the present link's address, when changed

  // ifb links are never set up here, so vifb0 is down and may be renamed.
  QTest::newRow("nothing changed") << ""
                                   << ""
                                   << ""
                                   << "vifb0"
                                   << ""
                                   << "";
  QTest::newRow("rename") << ""
                          << "link set dev vifb0 name vifbr"
                          << "link set dev vifbr name vifb0"
                          << "vifbr"
                          << "vifb0"
                          << "";
  // ifb takes no new address; a veth pair of its own does.
  QTest::newRow("new MAC") << "link add vtm0 address 02:00:00:00:09:75 type veth peer name vtm1"
                           << "link set dev vtm0 address 02:00:00:00:09:77"
                           << "link del vtm0"
                           << "vtm0"
                           << ""
                           << "02-00-00-00-09-77";
  QTest::newRow("link added") << ""
                              << "link add vifb2 type ifb"
                              << "link del vifb2"
                              << "vifb2"
                              << ""
                              << "";
  QTest::newRow("link deleted") << "link add vifb3 type ifb"
                                << "link del vifb3"
                                << ""
                                << "vifb0"
                                << "vifb3"
                                << "";
}

void TestNetlinkKernel::linkChangesBetweenFetches() {
  QFETCH(QString, setup);
  QFETCH(QString, change);
  QFETCH(QString, undo);
  QFETCH(QString, present);
  QFETCH(QString, absent);
  QFETCH(QString, mac);
  const std::string ip = "ip -n " + kNsA + " ";
  struct Undo {
    std::string cmd;
    ~Undo() {
      if (!cmd.empty()) RunQuiet(cmd);
    }
  } undoLater{undo.isEmpty() ? "" : ip + undo.toStdString()};

  if (!setup.isEmpty()) QCOMPARE(RunQuiet(ip + setup.toStdString()), 0);
  FetchInterfaceTable();  // whatever came before is heard and dumped here
  const uint64_t before = source_->LinkDumps();
  QCOMPARE(FetchInterfaceTable().size(), SysfsLinks().size());
  QCOMPARE(source_->LinkDumps(), before);  // quiet: the kept links serve
  // Two reads into the reader's buffer: the second writes only the counters,
  // and the change below comes after it.
  QVERIFY(!reader_.Fetch().empty());
  QVERIFY(!reader_.Fetch().empty());

  if (!change.isEmpty()) QCOMPARE(RunQuiet(ip + change.toStdString()), 0);
  // Traffic as well, so the counters of a fill that kept its links move.
  QVERIFY(SendDatagrams(socketB_, "10.9.0.1", 3, 300));
  QVERIFY(SendDatagrams(socketA_, "10.9.0.3", 2, 100));
  QVERIFY(ReceiveDatagrams(socketA_, 3, 300));
  QVERIFY(ReceiveDatagrams(socketB_, 2, 100));

  for (int fetch = 0; fetch < 2; ++fetch) {
    const uint64_t dumps = source_->LinkDumps();
    const uint64_t allDumps = source_->Dumps();
    const std::span<const MIB_IFROW> read = reader_.Fetch();
    const TMIBIfArray table(read.begin(), read.end());
    // The first fetch after a change dumps the links again, once; the one
    // after it, and any fetch with nothing changed, keeps them.
    const uint64_t expected = fetch == 0 && !change.isEmpty() ? 1 : 0;
    QCOMPARE(source_->LinkDumps() - dumps, expected);
    // Kept links also answer the size query: the counters are then the
    // only dump. After a change the count is a dump of its own again.
    QCOMPARE(source_->Dumps() - allDumps, expected == 1 ? uint64_t{3} : uint64_t{1});

    // Every link sysfs lists, as sysfs describes it, and nothing else.
    std::vector<std::string> names;
    for (const auto& row : table) names.push_back(AdapterName(row));
    std::sort(names.begin(), names.end());
    QCOMPARE(names, SysfsLinks());
    QVERIFY(RowNamed(table, present.toStdString()));
    if (!absent.isEmpty()) QVERIFY(!RowNamed(table, absent.toStdString()));
    for (const auto& row : table) {
      const std::string name = AdapterName(row);
      QCOMPARE(row.dwIndex, uint32_t(std::stoul(SysfsText(name, "ifindex"))));
      QCOMPARE(FormatPhysAddress(row.bPhysAddr, row.dwPhysAddrLen),
               MacText(SysfsText(name, "address")));
      QCOMPARE(row.dwInOctets, uint32_t(SysfsCounter(name, "rx_bytes")));
      QCOMPARE(row.dwOutOctets, uint32_t(SysfsCounter(name, "tx_bytes")));
    }
    if (!mac.isEmpty()) {
      const MIB_IFROW* row = RowNamed(table, present.toStdString());
      QCOMPARE(FormatPhysAddress(row->bPhysAddr, row->dwPhysAddrLen), mac.toStdString());
    }
    // Byte for byte what a reader without kept links gives, but for the
    // link generations, which each reader counts for itself.
    NetlinkTableSource fresh;
    TMIBIfArray expectedRows = ReadTableWith(fresh);
    TMIBIfArray got = table;
    for (TMIBIfArray* rows : {&got, &expectedRows})
      for (auto& row : *rows) {
        QVERIFY(row.dwLinkGeneration != 0);
        row.dwLinkGeneration = 0;
      }
    QCOMPARE(got.size(), expectedRows.size());
    QVERIFY(std::memcmp(got.data(), expectedRows.data(), got.size() * sizeof(MIB_IFROW)) == 0);
  }
}

// What a killed run left behind is removed; a running one's namespaces,
// and names not made the helper's way, stay.
void TestNetlinkKernel::staleNamespacesOnlyOfEndedRuns() {
  const pid_t ended = fork();
  if (ended == 0) _exit(0);
  QVERIFY(ended > 0);
  waitpid(ended, nullptr, 0);
  const std::string prefix = "vorn-kt-";
  const std::string names[] = {
      prefix + std::to_string(ended) + "-gone",  // removed
      prefix + std::to_string(ended),            // removed
      prefix + "1-running",                      // pid 1 runs: stays
      prefix + std::to_string(ended) + "x",      // not a name of ours
      prefix + "x" + std::to_string(ended),
  };
  for (const auto& n : names) QCOMPARE(RunQuiet("ip netns add " + n), 0);
  RemoveStaleNamespaces(prefix);
  std::vector<bool> left;
  for (const auto& n : names) {
    left.push_back(access(("/var/run/netns/" + n).c_str(), F_OK) == 0);
    DeleteNamespace(n);
  }
  QCOMPARE(left, (std::vector<bool>{false, false, true, true, true}));
  // This run's own namespaces are still there.
  QVERIFY(access(("/var/run/netns/" + kNsA).c_str(), F_OK) == 0);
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
  TestNetlinkKernel test;
  return QTest::qExec(&test, argc, argv);
}

#include "test_netlink_kernel.moc"
