// SPDX-License-Identifier: GPL-3.0-or-later
// vorn-bench: the cost of one update pass and one initialisation pass over
// the kernel's tables with 3, 100 and 1000 interfaces, next to the floor of
// one bare RTM_GETLINK dump of the same table, and the accounting alone over
// fake tables of the same sizes.
//
// The kernel cases need root: they build one network namespace per size
// (ifb links with one IPv4 address each, made with ip -batch) and remove
// them at the end. Without root only the fake-table cases run.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <libmnl/libmnl.h>
#include <linux/if_link.h>
#include <linux/rtnetlink.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "counting_new.h"
#include "interfaces/iphelper.h"
#include "interfaces/linux/netlink_tables.h"
#include "interfaces/linux/rtnl_reply.h"
#include "interfaces/table_source.h"
#include "monitor/accounting.h"
#include "monitor/memory_display.h"
#include "support/fake_tables.h"
#include "support/netns.h"

using namespace vorn;

// Every C++ allocation of the process is counted (counting_new.cpp), so a
// case can report how many its loop made. (libmnl allocates with malloc,
// but only when a socket is opened.)
namespace {

long MinorFaults() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_minflt;
}

// Per iteration of the loop that ran between the two snapshots: heap
// allocations (allocs), minor page faults (minflt) and, for a kernel case,
// every dump asked of the kernel (dumps) and the link dumps among them.
struct PassCosts {
  const NetlinkTableSource* source;
  uint64_t allocations = CountedNews();
  long faults = MinorFaults();
  uint64_t dumps = source ? source->Dumps() : 0;
  uint64_t linkDumps = source ? source->LinkDumps() : 0;

  explicit PassCosts(const NetlinkTableSource* s) : source(s) {}
  void Report(benchmark::State& state) const {
    const auto per = [&](double v) { return v / static_cast<double>(state.iterations()); };
    state.counters["allocs"] = per(static_cast<double>(CountedNews() - allocations));
    state.counters["minflt"] = per(static_cast<double>(MinorFaults() - faults));
    if (!source) return;
    state.counters["dumps"] = per(static_cast<double>(source->Dumps() - dumps));
    state.counters["link_dumps"] = per(static_cast<double>(source->LinkDumps() - linkDumps));
  }
};

constexpr int kSizes[] = {3, 100, 1000};

// Iterations per repetition: about 50-100 ms of work each, fixed so every
// repetition of a case does the same work.
int64_t IterationsFor(int n) {
  return n <= 3 ? 4000 : n <= 100 ? 400 : 40;
}

std::string NamespaceName(int n) {
  return "vorn-bench-" + std::to_string(getpid()) + "-" + std::to_string(n);
}

// Where the process started; taken before any case enters a namespace.
const test::HomeNamespace& Home() {
  static const test::HomeNamespace home;
  return home;
}

// Moves the calling thread into a namespace for the length of one case.
class InNamespace {
 public:
  explicit InNamespace(int n) : ok_(test::EnterNamespace(NamespaceName(n))) {}
  ~InNamespace() { Home().Return(); }
  bool ok() const { return ok_; }

 private:
  bool ok_ = false;
};

// A netlink source that belongs to the namespace, installed for one case.
struct KernelCase {
  InNamespace ns;
  std::unique_ptr<NetlinkTableSource> source;
  explicit KernelCase(int n) : ns(n) {
    if (!ns.ok()) return;
    source = std::make_unique<NetlinkTableSource>();
    SetTableSource(source.get());
  }
  ~KernelCase() { SetTableSource(nullptr); }
};

bool CheckSize(benchmark::State& state, int n) {
  const std::size_t rows = FetchInterfaceTable().size();
  if (rows == static_cast<std::size_t>(n)) return true;
  state.SkipWithError(
      ("table has " + std::to_string(rows) + " rows, not " + std::to_string(n)).c_str());
  return false;
}

// The floor: one RTM_GETLINK dump, received and walked message by message
// (libmnl's header checks only), no rows built. The same for the two dumps
// the fill is made of, for comparison: the link dump without any statistics
// (IFLA_EXT_MASK = RTEXT_FILTER_SKIP_STATS) and the RTM_GETSTATS dump of the
// 64-bit counters alone. With keep, the datagrams of the last dump are kept
// for the parsing cases.
enum class DumpKind { FullLinks, LinksWithoutStats, Counters64 };

struct KeptDump {
  std::vector<std::vector<uint32_t>> datagrams;
  std::vector<std::size_t> lengths;
  uint32_t seq = 0, portid = 0;
};

void BareDump(benchmark::State& state, int n, DumpKind kind, KeptDump* keep) {
  InNamespace ns(n);
  mnl_socket* sock = ns.ok() ? mnl_socket_open(NETLINK_ROUTE) : nullptr;
  if (!sock || mnl_socket_bind(sock, 0, MNL_SOCKET_AUTOPID) < 0) {
    state.SkipWithError("no netlink socket");
    if (sock) mnl_socket_close(sock);
    return;
  }
  const uint32_t portid = mnl_socket_get_portid(sock);
  std::vector<uint32_t> buf(32 * 1024 / 4);
  uint32_t seq = 0;
  std::size_t messages = 0, datagrams = 0, bytes = 0;
  auto dump = [&]() -> bool {
    alignas(nlmsghdr) char req[MNL_NLMSG_HDRLEN + 64];
    nlmsghdr* nlh = mnl_nlmsg_put_header(req);
    nlh->nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    nlh->nlmsg_seq = ++seq;
    if (kind == DumpKind::Counters64) {
      nlh->nlmsg_type = RTM_GETSTATS;
      auto* ifs = static_cast<if_stats_msg*>(mnl_nlmsg_put_extra_header(nlh, sizeof(if_stats_msg)));
      ifs->family = AF_UNSPEC;
      ifs->filter_mask = IFLA_STATS_FILTER_BIT(IFLA_STATS_LINK_64);
    } else {
      nlh->nlmsg_type = RTM_GETLINK;
      auto* ifi = static_cast<ifinfomsg*>(mnl_nlmsg_put_extra_header(nlh, sizeof(ifinfomsg)));
      ifi->ifi_family = AF_UNSPEC;
      if (kind == DumpKind::LinksWithoutStats)
        mnl_attr_put_u32(nlh, IFLA_EXT_MASK, RTEXT_FILTER_SKIP_STATS);
    }
    if (mnl_socket_sendto(sock, nlh, nlh->nlmsg_len) < 0) return false;
    for (;;) {
      const ssize_t got = mnl_socket_recvfrom(sock, buf.data(), buf.size() * 4);
      if (got <= 0) return false;
      ++datagrams;
      bytes += static_cast<std::size_t>(got);
      if (keep) {
        keep->datagrams.emplace_back(buf.begin(), buf.begin() + (got + 3) / 4);
        keep->lengths.push_back(static_cast<std::size_t>(got));
      }
      const int rc = mnl_cb_run(
          buf.data(), static_cast<std::size_t>(got), seq, portid,
          [](const nlmsghdr*, void* count) {
            ++*static_cast<std::size_t*>(count);
            return MNL_CB_OK;
          },
          &messages);
      if (rc == MNL_CB_STOP) return true;
      if (rc < 0) return false;
    }
  };
  dump();  // warm
  if (keep) {
    *keep = KeptDump{};
    keep->seq = seq + 1;
    keep->portid = portid;
    dump();
    mnl_socket_close(sock);
    return;
  }
  for (auto _ : state) {
    if (!dump()) {
      state.SkipWithError("dump failed");
      break;
    }
  }
  const double dumps = static_cast<double>(state.iterations() + 1);
  state.counters["links"] = static_cast<double>(messages) / dumps;
  state.counters["datagrams"] = static_cast<double>(datagrams) / dumps;
  state.counters["bytes"] = static_cast<double>(bytes) / dumps;
  mnl_socket_close(sock);
}

// Turning one dump's datagrams into rows, without the system calls.
void ParseLinkDump(benchmark::State& state, int n) {
  KeptDump kept;
  BareDump(state, n, DumpKind::FullLinks, &kept);
  TMIBIfArray rows;
  for (auto _ : state) {
    rows.clear();
    for (std::size_t i = 0; i < kept.datagrams.size(); ++i)
      rtnl::ParseLinkReply(kept.datagrams[i].data(), kept.lengths[i], {kept.seq, kept.portid},
                           rows);
    benchmark::DoNotOptimize(rows.data());
  }
  if (rows.size() != static_cast<std::size_t>(n))
    state.SkipWithError("parse did not give every row");
}

// One update pass after the first, as the program's tick makes it: the
// links never change here, so every pass after the first keeps them.
void UpdatePass(benchmark::State& state, int n) {
  KernelCase k(n);
  if (!k.source || !CheckSize(state, n)) return;
  MemoryDisplay display;
  SelectedNIC = 1;
  RefreshAdapters(display, true);
  RefreshAdapters(display, false);
  const PassCosts costs(k.source.get());
  for (auto _ : state) RefreshAdapters(display, false);
  costs.Report(state);
  SelectedNIC = 0;
}

void InitPass(benchmark::State& state, int n) {
  KernelCase k(n);
  if (!k.source || !CheckSize(state, n)) return;
  MemoryDisplay display;
  RefreshAdapters(display, true);
  for (auto _ : state) RefreshAdapters(display, true);
  if (display.Cell(colIP, n) == kAddressNotFound) state.SkipWithError("last row without address");
}

void FetchInterfaces(benchmark::State& state, int n) {
  KernelCase k(n);
  if (!k.source || !CheckSize(state, n)) return;
  FetchInterfaceTable();
  const PassCosts costs(k.source.get());
  for (auto _ : state) benchmark::DoNotOptimize(FetchInterfaceTable());
  costs.Report(state);
}

void SizeQuery(benchmark::State& state, int n) {
  KernelCase k(n);
  if (!k.source || !CheckSize(state, n)) return;
  for (auto _ : state) {
    uint32_t size = 0;
    benchmark::DoNotOptimize(GetIfTable(nullptr, &size, false));
  }
}

TMIBIfArray FakeInterfaces(int n) {
  TMIBIfArray rows;
  for (int i = 0; i < n; ++i)
    rows.push_back(test::MakeIfRow(i + 1, std::string("b").append(std::to_string(i)), 1000u * i,
                                   2000u * i,
                                   {0x02, 0, 0, uint8_t(i >> 16), uint8_t(i >> 8), uint8_t(i)}));
  return rows;
}

// The accounting of one update pass over a table already in memory; every
// counter moves each pass, so every figure is recomputed.
void FakeUpdate(benchmark::State& state, int n) {
  TMIBIfArray table = FakeInterfaces(n);
  MemoryDisplay display;
  SelectedNIC = 1;
  InitAdapterRows(display, table);
  const PassCosts costs(nullptr);
  for (auto _ : state) {
    for (auto& r : table) {
      r.dwInOctets += 12500;
      r.dwOutOctets += 625;
    }
    UpdateAdapterRows(display, table);
  }
  costs.Report(state);
  SelectedNIC = 0;
}

// The accounting of one initialisation pass, with its address snapshot
// served by a fake source.
void FakeInit(benchmark::State& state, int n) {
  const TMIBIfArray table = FakeInterfaces(n);
  MemoryDisplay display;
  test::FakeTableSource fake;
  for (int i = 0; i < n; ++i)
    fake.addrRows.push_back(test::MakeAddrRow(
        "10." + std::to_string(i / 250) + "." + std::to_string(i % 250) + ".1", i + 1));
  for (auto _ : state) InitAdapterRows(display, table);
}

std::string CpuModel() {
  std::ifstream f("/proc/cpuinfo");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind("model name", 0) == 0) return line.substr(line.find(':') + 2);
  return "unknown";
}

bool HasFlag(int argc, char** argv, const char* flag) {
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], flag, std::strlen(flag)) == 0) return true;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  const bool repsGiven = HasFlag(argc, argv, "--benchmark_repetitions");
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::AddCustomContext("cpu_model", CpuModel());
  benchmark::AddCustomContext("nproc", std::to_string(sysconf(_SC_NPROCESSORS_ONLN)));

  const auto setup = [&](benchmark::internal::Benchmark* b, int n) {
    b->Iterations(IterationsFor(n))->UseRealTime()->Unit(benchmark::kMicrosecond);
    if (!repsGiven) b->Repetitions(15);
    b->DisplayAggregatesOnly(true);
  };

  std::vector<int> made;
  if (geteuid() != 0) {
    std::fprintf(stderr,
                 "vorn-bench: not root, skipping the kernel cases (they need network "
                 "namespaces); running the fake-table cases only\n");
  } else {
    test::RemoveStaleNamespaces("vorn-bench-");  // left by a killed run
    Home();
    for (int n : kSizes) {
      // n interfaces in all: lo and n - 1 ifb links.
      if (!test::MakeIfbNamespace(NamespaceName(n), n - 1)) {
        std::fprintf(stderr,
                     "vorn-bench: could not build the namespace with %d interfaces; "
                     "skipping its kernel cases\n",
                     n);
        test::DeleteNamespace(NamespaceName(n));
        continue;
      }
      made.push_back(n);
    }
    for (int n : made) {
      const std::string s = std::string("/").append(std::to_string(n));
      setup(benchmark::RegisterBenchmark(("BareLinkDump" + s).c_str(), BareDump, n,
                                         DumpKind::FullLinks, nullptr),
            n);
      setup(benchmark::RegisterBenchmark(("BareLinkDumpSkipStats" + s).c_str(), BareDump, n,
                                         DumpKind::LinksWithoutStats, nullptr),
            n);
      setup(benchmark::RegisterBenchmark(("BareStatsDump" + s).c_str(), BareDump, n,
                                         DumpKind::Counters64, nullptr),
            n);
      setup(benchmark::RegisterBenchmark(("ParseLinkDump" + s).c_str(), ParseLinkDump, n), n);
      setup(benchmark::RegisterBenchmark(("UpdatePass" + s).c_str(), UpdatePass, n), n);
      setup(benchmark::RegisterBenchmark(("InitPass" + s).c_str(), InitPass, n), n);
      setup(benchmark::RegisterBenchmark(("FetchInterfaceTable" + s).c_str(), FetchInterfaces, n),
            n);
      setup(benchmark::RegisterBenchmark(("SizeQuery" + s).c_str(), SizeQuery, n), n);
    }
  }
  for (int n : kSizes) {
    const std::string s = std::string("/").append(std::to_string(n));
    setup(benchmark::RegisterBenchmark(("FakeAccountingUpdate" + s).c_str(), FakeUpdate, n), n);
    setup(benchmark::RegisterBenchmark(("FakeAccountingInit" + s).c_str(), FakeInit, n), n);
  }

  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (int n : made) test::DeleteNamespace(NamespaceName(n));
  return 0;
}
