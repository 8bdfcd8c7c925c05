// SPDX-License-Identifier: GPL-3.0-or-later
// vorn-bench-usage: the recorder's per-second work (a table read and the
// accumulator's pass) at 3 and 1000 interfaces next to the bare counters
// sampler (one RTM_GETSTATS dump walked message by message) of the same
// namespace, in one run; heap allocations per pass; the write of one
// minute; and, with --year, the database size a simulated year of
// continuous traffic leaves per interface, written through the store; with
// --rss, the recorder's resident memory at 3 and 1000 interfaces.
//
// The kernel cases need root (namespaces of ifb links, as vorn-bench makes
// them); without it only the write and the year run.

#include <benchmark/benchmark.h>
#include <libmnl/libmnl.h>
#include <linux/if_link.h>
#include <linux/rtnetlink.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "counting_new.h"
#include "interfaces/iphelper.h"
#include "interfaces/linux/netlink_tables.h"
#include "interfaces/table_source.h"
#include "support/netns.h"
#include "usage/recorder/minute_accumulator.h"
#include "usage/store/usage_store.h"

using namespace vorn;
using namespace vorn::usage;

namespace {

constexpr int kSizes[] = {3, 1000};

void RemoveFolder(const std::string& folder) {
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

std::string NamespaceName(int n) {
  return "vorn-bench-usage-" + std::to_string(getpid()) + "-" + std::to_string(n);
}

const test::HomeNamespace& Home() {
  static const test::HomeNamespace home;
  return home;
}

struct InNamespace {
  bool ok;
  explicit InNamespace(int n) : ok(test::EnterNamespace(NamespaceName(n))) {}
  ~InNamespace() { Home().Return(); }
};

int64_t IterationsFor(int n) {
  return n <= 3 ? 4000 : 40;
}

// The yardstick: one RTM_GETSTATS dump of the 64-bit counters, received
// and walked message by message, no rows built.
void BareStatsDump(benchmark::State& state, int n) {
  InNamespace ns(n);
  mnl_socket* sock = ns.ok ? mnl_socket_open(NETLINK_ROUTE) : nullptr;
  if (!sock || mnl_socket_bind(sock, 0, MNL_SOCKET_AUTOPID) < 0) {
    state.SkipWithError("no netlink socket");
    if (sock) mnl_socket_close(sock);
    return;
  }
  const uint32_t portid = mnl_socket_get_portid(sock);
  std::vector<uint32_t> buf(32 * 1024 / 4);
  uint32_t seq = 0;
  std::size_t messages = 0;
  const auto dump = [&] {
    alignas(nlmsghdr) char req[MNL_NLMSG_HDRLEN + 64];
    nlmsghdr* nlh = mnl_nlmsg_put_header(req);
    nlh->nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    nlh->nlmsg_seq = ++seq;
    nlh->nlmsg_type = RTM_GETSTATS;
    auto* ifs = static_cast<if_stats_msg*>(mnl_nlmsg_put_extra_header(nlh, sizeof(if_stats_msg)));
    ifs->family = AF_UNSPEC;
    ifs->filter_mask = IFLA_STATS_FILTER_BIT(IFLA_STATS_LINK_64);
    if (mnl_socket_sendto(sock, nlh, nlh->nlmsg_len) < 0) return false;
    for (;;) {
      const ssize_t got = mnl_socket_recvfrom(sock, buf.data(), buf.size() * 4);
      if (got <= 0) return false;
      const int rc = mnl_cb_run(
          buf.data(), static_cast<std::size_t>(got), seq, portid,
          [](const nlmsghdr*, void* c) {
            ++*static_cast<std::size_t*>(c);
            return MNL_CB_OK;
          },
          &messages);
      if (rc == MNL_CB_STOP) return true;
      if (rc < 0) return false;
    }
  };
  dump();
  const uint64_t news = CountedNews();
  for (auto _ : state)
    if (!dump()) {
      state.SkipWithError("dump failed");
      break;
    }
  state.counters["allocs"] =
      static_cast<double>(CountedNews() - news) / static_cast<double>(state.iterations());
  mnl_socket_close(sock);
}

// What vorn-recorder does each second: the table read and the pass of
// the accumulator, the clocks one second on each time, so a minute closes
// every 60 passes (its rows are taken as the write would take them; the
// write itself is MinuteWrite below).
void RecorderPass(benchmark::State& state, int n) {
  InNamespace ns(n);
  // A source of this namespace's own (the default one keeps the namespace
  // of its first use).
  NetlinkTableSource source;
  SetTableSource(&source);
  struct Restore {
    ~Restore() { SetTableSource(nullptr); }
  } restore;
  TIfTableReader reader;
  int64_t nextId = 0;
  MinuteAccumulator acc(
      "bench", StoredState{},
      [](const MIB_IFROW& row, std::string_view) {
        return LinkFacts{MacText(row.bPhysAddr, row.dwPhysAddrLen), "virtual", 0};
      },
      [&nextId](const std::string&, const std::string&, const std::string&, int64_t,
                std::span<const int64_t>) { return ++nextId; });
  PassClock clock{1'767'225'600'000, 1'000'000, 1'000'000};
  const auto pass = [&] {
    const auto rows = reader.Fetch();
    acc.Pass(rows, clock);
    if (acc.MinuteClosed()) acc.ClearPending();
    clock.wallMs += 1000, clock.monoMs += 1000, clock.bootMs += 1000;
    return rows.size();
  };
  // Two minutes first: every buffer at its steady size.
  for (int i = 0; i < 121; ++i) pass();
  if (acc.Links() != static_cast<std::size_t>(n)) {
    state.SkipWithError(("table has " + std::to_string(acc.Links()) + " links").c_str());
    return;
  }
  const uint64_t news = CountedNews();
  for (auto _ : state) benchmark::DoNotOptimize(pass());
  state.counters["allocs"] =
      static_cast<double>(CountedNews() - news) / static_cast<double>(state.iterations());
}

std::string TempFolder(const char* what) {
  const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  return std::string(base) + "/vorn-bench-usage-" + std::to_string(getpid()) + "-" + what;
}

// The once-a-minute write: one finished minute of n interfaces, with their
// counters, in one transaction (synchronous=FULL, in the folder given).
void MinuteWrite(benchmark::State& state, int n) {
  const std::string folder = TempFolder(("write-" + std::to_string(n)).c_str());
  auto store = UsageStore::Open(folder + "/usage.sqlite3", UsageStore::Mode::Write);
  std::vector<UsageRow> rows;
  std::vector<CounterRow> counters;
  for (int i = 0; i < n; ++i) {
    const int64_t id = store->FindOrAddInterface("if" + std::to_string(i), "", "virtual", 0);
    rows.push_back({id, 0, 60, 12'345'678, 1'234'567, 9000, 800, 0, 0});
    counters.push_back({id, static_cast<uint32_t>(i + 1), 0, 0, 0});
  }
  int64_t minute = 1'767'225'600;
  for (auto _ : state) {
    for (UsageRow& r : rows) r.startUtc = minute;
    store->WriteBatch(rows, counters, "bench", minute);
    minute += 60;
  }
  store.reset();
  RemoveFolder(folder);
}

// Where the file's pages go: per table, its pages and the bytes of rows on
// them (SQLite's dbstat), and the packed minute rows.
void PrintPages(const std::string& path) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return;
  }
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db,
                         "SELECT name, count(*), sum(payload), sum(pgsize), "
                         "(SELECT count(*) FROM minute) FROM dbstat GROUP BY name "
                         "ORDER BY sum(pgsize) DESC",
                         -1, &s, nullptr) == SQLITE_OK) {
    std::printf("  pages:");
    long long rows = 0;
    while (sqlite3_step(s) == SQLITE_ROW) {
      std::printf(" %s %lld (%.0f %% rows)", sqlite3_column_text(s, 0), sqlite3_column_int64(s, 1),
                  100.0 * static_cast<double>(sqlite3_column_int64(s, 2)) /
                      static_cast<double>(sqlite3_column_int64(s, 3)));
      rows = sqlite3_column_int64(s, 4);
    }
    std::printf("; %lld rows in the minute table\n", rows);
  }
  sqlite3_finalize(s);
  sqlite3_close(db);
}

// A year of one-minute rows for `interfaces` links, every minute with
// traffic, written an hour per transaction through the store (its tiers
// and expiry as the recorder has them), then the file measured.
int SimulatedYear(int interfaces, uint64_t maxPerMinute) {
  const std::string folder = TempFolder("year");
  const std::string path = folder + "/usage.sqlite3";
  RemoveFolder(folder);
  auto store = UsageStore::Open(path, UsageStore::Mode::Write);
  std::vector<int64_t> ids;
  for (int i = 0; i < interfaces; ++i)
    ids.push_back(store->FindOrAddInterface("eth" + std::to_string(i),
                                            "02:00:00:00:00:0" + std::to_string(i), "physical", 0));
  std::mt19937_64 random(42);
  // Every minute busy: a uniform byte count up to maxPerMinute, peaks to match.
  std::uniform_int_distribution<uint64_t> bytes(maxPerMinute / 100, maxPerMinute);
  const int64_t start = 1'767'225'600;  // 2026-01-01 00:00 UTC
  std::vector<UsageRow> hour;
  const auto t0 = std::chrono::steady_clock::now();
  for (int64_t h = 0; h < 365 * 24; ++h) {
    hour.clear();
    for (int m = 0; m < 60; ++m)
      for (int64_t id : ids) {
        const uint64_t rx = bytes(random), tx = bytes(random) / 8;
        hour.push_back(
            {id, start + (h * 60 + m) * 60, 60, rx, tx, rx / 7500 * 2, tx / 7500 * 2, 0, 0});
      }
    store->WriteBatch(hour, {}, "bench", start + (h + 1) * 3600);
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const std::size_t minutes = store->Rows(Tier::Minute, 0, INT64_MAX / 2).size();
  const std::size_t hours = store->Rows(Tier::Hour, 0, INT64_MAX / 2).size();
  const std::size_t days = store->Rows(Tier::Day, 0, INT64_MAX / 2).size();
  store.reset();  // closing checkpoints the WAL into the file
  if (std::getenv("VORN_BENCH_KEEP")) std::printf("kept %s\n", path.c_str());
  struct stat st {};
  stat(path.c_str(), &st);
  std::printf(
      "SimulatedYear: up to %llu bytes a minute in, an eighth out; %d interfaces, 365 days of "
      "minutes with traffic written an hour per "
      "transaction through UsageStore::WriteBatch in %.1f s; kept %zu minutes, %zu hours, %zu "
      "days; file %lld bytes = %.3f MiB per interface (page_size 4096, after the "
      "closing checkpoint, no VACUUM)\n",
      static_cast<unsigned long long>(maxPerMinute), interfaces, seconds, minutes, hours, days,
      static_cast<long long>(st.st_size),
      static_cast<double>(st.st_size) / interfaces / (1024.0 * 1024.0));
  PrintPages(path);
  if (!std::getenv("VORN_BENCH_KEEP")) RemoveFolder(folder);
  return 0;
}

// --rss: vorn-recorder itself in a namespace of n interfaces, its resident
// memory once it has written its first minute (VmRSS and VmHWM of
// /proc/PID/status), then stopped with SIGTERM.
long StatusKb(pid_t pid, const char* key) {
  FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
  if (!f) return -1;
  char line[256];
  long kb = -1;
  while (std::fgets(line, sizeof line, f))
    if (std::strncmp(line, key, std::strlen(key)) == 0) kb = std::atol(line + std::strlen(key) + 1);
  std::fclose(f);
  return kb;
}

int RecorderRss() {
  if (geteuid() != 0) {
    std::fprintf(stderr, "vorn-bench-usage --rss: needs root for the namespaces\n");
    return 1;
  }
  test::RemoveStaleNamespaces("vorn-bench-usage-");
  for (int n : kSizes) {
    if (!test::MakeIfbNamespace(NamespaceName(n), n - 1)) return 1;
    const std::string folder = TempFolder(("rss-" + std::to_string(n)).c_str());
    const std::string db = folder + "/usage.sqlite3";
    const std::string ns = NamespaceName(n);  // the parent's pid in it
    const pid_t pid = fork();
    if (pid == 0) {
      if (!test::EnterNamespace(ns)) {
        std::perror("vorn-bench-usage: entering the namespace");
        _exit(99);
      }
      const std::string arg = "--db=" + db;
      execl(VORN_RECORDER_BIN, "vorn-recorder", arg.c_str(), static_cast<char*>(nullptr));
      std::perror("vorn-bench-usage: " VORN_RECORDER_BIN);
      _exit(98);
    }
    // The first write holds every interface; then 65 s for a minute's
    // records filled and written.
    for (int i = 0; i < 600; ++i) {
      try {
        if (UsageStore::Open(db, UsageStore::Mode::Read)->Interfaces().size() ==
            static_cast<std::size_t>(n))
          break;
      } catch (const UsageStoreError&) {
      }
      usleep(100000);
    }
    sleep(65);
    std::printf(
        "RecorderRss/%d: VmRSS %ld kB, VmHWM %ld kB (vorn-recorder in a namespace of %d "
        "interfaces, after its first minute)\n",
        n, StatusKb(pid, "VmRSS:"), StatusKb(pid, "VmHWM:"), n);
    std::fflush(stdout);
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    test::DeleteNamespace(NamespaceName(n));
    RemoveFolder(folder);
  }
  return 0;
}

bool HasFlag(int argc, char** argv, const char* flag) {
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], flag, std::strlen(flag)) == 0) return true;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (HasFlag(argc, argv, "--year")) {
    int n = 1;
    for (int i = 1; i < argc; ++i)
      if (std::strncmp(argv[i], "--year=", 7) == 0) n = std::atoi(argv[i] + 7);
    // About 1 Gbit/s and about 10 Mbit/s at their busiest.
    for (uint64_t max : {7'500'000'000ULL, 75'000'000ULL}) SimulatedYear(n > 0 ? n : 1, max);
    return 0;
  }
  if (HasFlag(argc, argv, "--rss")) return RecorderRss();
  const bool repsGiven = HasFlag(argc, argv, "--benchmark_repetitions");
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const auto setup = [&](benchmark::internal::Benchmark* b, int n) {
    b->Iterations(IterationsFor(n))->UseRealTime()->Unit(benchmark::kMicrosecond);
    if (!repsGiven) b->Repetitions(15);
    b->DisplayAggregatesOnly(true);
  };
  std::vector<int> made;
  if (geteuid() != 0) {
    std::fprintf(stderr, "vorn-bench-usage: not root, skipping the kernel cases\n");
  } else {
    test::RemoveStaleNamespaces("vorn-bench-usage-");
    Home();
    for (int n : kSizes) {
      if (!test::MakeIfbNamespace(NamespaceName(n), n - 1)) {
        test::DeleteNamespace(NamespaceName(n));
        continue;
      }
      made.push_back(n);
    }
    // Interleaved per size, so a noisy moment hits both sides alike.
    for (int n : made) {
      const std::string s = std::string("/").append(std::to_string(n));
      setup(benchmark::RegisterBenchmark(("BareStatsDump" + s).c_str(), BareStatsDump, n), n);
      setup(benchmark::RegisterBenchmark(("RecorderPass" + s).c_str(), RecorderPass, n), n);
    }
  }
  for (int n : kSizes)
    benchmark::RegisterBenchmark(("MinuteWrite/" + std::to_string(n)).c_str(), MinuteWrite, n)
        ->Iterations(n <= 3 ? 200 : 20)
        ->Repetitions(repsGiven ? 1 : 5)
        ->UseRealTime()
        ->Unit(benchmark::kMicrosecond)
        ->DisplayAggregatesOnly(true);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (int n : made) test::DeleteNamespace(NamespaceName(n));
  return 0;
}
