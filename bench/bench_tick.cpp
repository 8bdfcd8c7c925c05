// SPDX-License-Identifier: GPL-3.0-or-later
// vorn-bench-tick: one tick of the main window with 1000 interfaces, in the
// compact view (argument 0) and the full view (1), measured whole: the timer
// handler (table reading, update pass, grid cells, labels, gauges) and the
// event-loop work it leaves behind (the grid's change notice and the repaint
// of what the window shows).
//
// As root the interfaces are the kernel's: the process moves into a network
// namespace of its own with lo and 999 ifb links, one IPv4 address each
// (made with ip -batch, removed at the end). Their counters stand still, so
// a tick there rewrites no cell text; the fake-table cases change every
// counter on every tick, the grid's worst case. The "Cold" case evicts the
// processor's caches before each tick, as a second of other work does for
// the running program. Without root only the fake cases run. The
// accounting pass alone over a window-less display is measured beside them
// for comparison.
//
// Every case reports the heap allocations per tick: allocs counts C++
// operator new, mallocs every malloc, calloc and realloc of the process
// (Qt's strings and containers allocate with malloc), operator new included.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <QTemporaryDir>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "app/app_setup.h"
#include "counting_new.h"
#include "components/error_box.h"
#include "monitor/accounting.h"
#include "monitor/memory_display.h"
#include "monitor/tipform.h"
#include "settings/settings_path.h"
#include "support/fake_tables.h"
#include "support/netns.h"

using namespace vorn;

namespace {
std::atomic<uint64_t> g_mallocs{0};
}  // namespace

// glibc's own entry points: the process's malloc family is replaced by
// counting wrappers around them.
extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void __libc_free(void*);

void* malloc(std::size_t n) {
  g_mallocs.fetch_add(1, std::memory_order_relaxed);
  return __libc_malloc(n);
}
void* calloc(std::size_t n, std::size_t size) {
  g_mallocs.fetch_add(1, std::memory_order_relaxed);
  return __libc_calloc(n, size);
}
void* realloc(void* p, std::size_t n) {
  g_mallocs.fetch_add(1, std::memory_order_relaxed);
  return __libc_realloc(p, n);
}
void* aligned_alloc(std::size_t align, std::size_t n) {
  g_mallocs.fetch_add(1, std::memory_order_relaxed);
  return __libc_memalign(align, n);
}
void free(void* p) {
  __libc_free(p);
}
}


namespace {

// Allocations per iteration of the loop that ran since construction.
struct Allocations {
  uint64_t news = CountedNews();
  uint64_t mallocs = g_mallocs.load();
  void Report(benchmark::State& state) const {
    const auto per = [&](uint64_t v) {
      return static_cast<double>(v) / static_cast<double>(state.iterations());
    };
    state.counters["allocs"] = per(CountedNews() - news);
    state.counters["mallocs"] = per(g_mallocs.load() - mallocs);
  }
};

// Writes over more memory than the processor's caches hold.
void EvictCaches() {
  static std::vector<char> junk(64 << 20);
  static char round = 0;
  ++round;
  for (std::size_t i = 0; i < junk.size(); i += 64) junk[i] = round;
  benchmark::DoNotOptimize(junk.data());
}

constexpr int kInterfaces = 1000;

const std::string kNamespace = "vorn-bench-tick-" + std::to_string(getpid());
bool g_kernel = false;

bool EnterNamespaceWithLinks() {
  if (geteuid() != 0) return false;
  return test::MakeIfbNamespace(kNamespace, kInterfaces - 1) && test::EnterNamespace(kNamespace);
}

void FillFake(test::FakeTableSource& t) {
  t.ifRows.clear();
  t.addrRows.clear();
  for (int i = 0; i < kInterfaces; ++i) {
    t.ifRows.push_back(test::MakeIfRow(i + 1, "if" + std::to_string(i), 1000u * i, 500u * i,
                                       {0x02, 0, 0, 0, uint8_t(i >> 8), uint8_t(i)}));
    t.addrRows.push_back(
        test::MakeAddrRow("10." + std::to_string(i / 250) + "." + std::to_string(i % 250) + ".1",
                          static_cast<uint32_t>(i + 1)));
  }
}

// Every counter moves by a different amount each tick, so every figure cell
// of every row gets a new text.
void MoveCounters(test::FakeTableSource& t, int round) {
  for (std::size_t i = 0; i < t.ifRows.size(); ++i) {
    t.ifRows[i].dwInOctets += 1000u + 125u * ((round + i) % 97);
    t.ifRows[i].dwOutOctets += 500u + 125u * ((round * 7 + i) % 89);
  }
}

struct Window {
  QTemporaryDir dir;
  ErrorBoxRecorder errors;
  std::unique_ptr<TIPForm> form;
  explicit Window(bool full) {
    SetSettingsPathOverride(dir.path().toStdString() + "/vorn.ini");
    SelectedNIC = 2;
    form = std::make_unique<TIPForm>();
    if (full) form->AdapterView1Click();
    form->btnStopClick();  // ticks come from the benchmark, not the timer
    form->show();
    QApplication::processEvents();
  }
  ~Window() { SetSettingsPathOverride(std::nullopt); }
  // One tick (its reading on the reading thread, the pass when it arrives)
  // and what the event loop then does for it.
  void Tick() {
    form->Timer1Timer();
    while (form->ReadingInFlight()) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    form->Timer1->stop();
    QApplication::processEvents();
    QApplication::processEvents();
  }
};

// The first ticks after the window shows settle its caches and buffers;
// what a case measures is the steady state after them.
void Settle(Window& w) {
  for (int i = 0; i < 3; ++i) w.Tick();
}

void BM_TickKernel(benchmark::State& state) {
  if (!g_kernel) {
    state.SkipWithError("needs root: kernel tables with 1000 interfaces");
    return;
  }
  Window w(state.range(0) != 0);
  Settle(w);
  state.counters["rows"] = w.form->RowCount() - 1;
  const Allocations allocations;
  for (auto _ : state) w.Tick();
  allocations.Report(state);
}

void BM_TickKernelCold(benchmark::State& state) {
  if (!g_kernel) {
    state.SkipWithError("needs root: kernel tables with 1000 interfaces");
    return;
  }
  Window w(state.range(0) != 0);
  Settle(w);
  EvictCaches();  // its buffer allocated before the count starts
  const Allocations allocations;
  for (auto _ : state) {
    state.PauseTiming();
    EvictCaches();
    state.ResumeTiming();
    w.Tick();
  }
  allocations.Report(state);
}

void BM_TickFakeChanging(benchmark::State& state) {
  test::FakeTableSource tables;
  FillFake(tables);
  Window w(state.range(0) != 0);
  int round = 0;
  for (int i = 0; i < 3; ++i) {
    MoveCounters(tables, ++round);
    w.Tick();
  }
  const Allocations allocations;
  for (auto _ : state) {
    state.PauseTiming();
    MoveCounters(tables, ++round);
    state.ResumeTiming();
    w.Tick();
  }
  allocations.Report(state);
  state.counters["rows"] = w.form->RowCount() - 1;
}

void BM_PassOnlyFakeChanging(benchmark::State& state) {
  test::FakeTableSource tables;
  FillFake(tables);
  MemoryDisplay display;
  SelectedNIC = 2;
  RefreshAdapters(display, true);
  int round = 0;
  MoveCounters(tables, ++round);
  RefreshAdapters(display, false);
  const Allocations allocations;
  for (auto _ : state) {
    state.PauseTiming();
    MoveCounters(tables, ++round);
    state.ResumeTiming();
    RefreshAdapters(display, false);
  }
  allocations.Report(state);
}

void BM_PassOnlyKernel(benchmark::State& state) {
  if (!g_kernel) {
    state.SkipWithError("needs root");
    return;
  }
  MemoryDisplay display;
  RefreshAdapters(display, true);
  RefreshAdapters(display, false);
  const Allocations allocations;
  for (auto _ : state) RefreshAdapters(display, false);
  allocations.Report(state);
}

}  // namespace

BENCHMARK(BM_TickKernel)
    ->ArgName("full")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(200)
    ->Repetitions(5)
    ->UseRealTime();
BENCHMARK(BM_TickKernelCold)
    ->ArgName("full")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(100)
    ->Repetitions(5)
    ->UseRealTime();
BENCHMARK(BM_PassOnlyKernel)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(200)
    ->Repetitions(5)
    ->UseRealTime();
BENCHMARK(BM_TickFakeChanging)
    ->ArgName("full")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(200)
    ->Repetitions(5)
    ->UseRealTime();
BENCHMARK(BM_PassOnlyFakeChanging)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(200)
    ->Repetitions(5)
    ->UseRealTime();

int main(int argc, char** argv) {
  // Into the namespace before any table is read and before Qt starts threads.
  g_kernel = EnterNamespaceWithLinks();
  if (!g_kernel)
    std::fprintf(stderr, geteuid() == 0 ? "could not build the namespace; fake tables only\n"
                                        : "not root: fake tables only\n");
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  SetUpApplication(app);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (geteuid() == 0) test::DeleteNamespace(kNamespace);
  return 0;
}
