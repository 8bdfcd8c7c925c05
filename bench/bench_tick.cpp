// vorn-bench-tick: one tick of the main window in the full view with 1000
// interfaces, measured whole: the timer handler (table reading, update pass,
// grid cells, labels, gauges) and the event-loop work it leaves behind (the
// grid's change notice and the repaint of what the window shows).
//
// As root the interfaces are the kernel's: the process moves into a network
// namespace of its own with lo and 999 ifb links, one IPv4 address each
// (made with ip -batch, removed at the end). Their counters stand still, so
// a tick there rewrites no cell text; the fake-table cases change every
// counter on every tick, the grid's worst case. Without root only the fake
// cases run. The accounting pass alone over a window-less display is
// measured beside them for comparison.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>
#include <string>

#include "app/app_setup.h"
#include "components/error_box.h"
#include "monitor/accounting.h"
#include "monitor/memory_display.h"
#include "monitor/tipform.h"
#include "settings/settings_path.h"
#include "support/fake_tables.h"
#include "support/netns.h"

using namespace vorn;

namespace {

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
  Window() {
    SetSettingsPathOverride(dir.path().toStdString() + "/vorn.ini");
    SelectedNIC = 2;
    form = std::make_unique<TIPForm>();
    form->AdapterView1Click();
    form->btnStopClick();  // ticks come from the benchmark, not the timer
    form->show();
    QApplication::processEvents();
  }
  ~Window() { SetSettingsPathOverride(std::nullopt); }
  // One tick and what the event loop then does for it.
  void Tick() {
    form->Timer1Timer();
    form->Timer1->stop();
    QApplication::processEvents();
    QApplication::processEvents();
  }
};

void BM_TickKernel(benchmark::State& state) {
  if (!g_kernel) {
    state.SkipWithError("needs root: kernel tables with 1000 interfaces");
    return;
  }
  Window w;
  state.counters["rows"] = w.form->RowCount() - 1;
  for (auto _ : state) w.Tick();
}

void BM_TickFakeChanging(benchmark::State& state) {
  test::FakeTableSource tables;
  FillFake(tables);
  Window w;
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    MoveCounters(tables, ++round);
    state.ResumeTiming();
    w.Tick();
  }
  state.counters["rows"] = w.form->RowCount() - 1;
}

void BM_PassOnlyFakeChanging(benchmark::State& state) {
  test::FakeTableSource tables;
  FillFake(tables);
  MemoryDisplay display;
  SelectedNIC = 2;
  RefreshAdapters(display, true);
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    MoveCounters(tables, ++round);
    state.ResumeTiming();
    RefreshAdapters(display, false);
  }
}

void BM_PassOnlyKernel(benchmark::State& state) {
  if (!g_kernel) {
    state.SkipWithError("needs root");
    return;
  }
  MemoryDisplay display;
  RefreshAdapters(display, true);
  for (auto _ : state) RefreshAdapters(display, false);
}

}  // namespace

BENCHMARK(BM_TickKernel)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(200)
    ->Repetitions(5)
    ->UseRealTime();
BENCHMARK(BM_PassOnlyKernel)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(200)
    ->Repetitions(5)
    ->UseRealTime();
BENCHMARK(BM_TickFakeChanging)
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
