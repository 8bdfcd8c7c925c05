// SPDX-License-Identifier: GPL-3.0-or-later
// vorn-bench-usage-window: switching the usage window's graph to a range over a
// database (VORN_BENCH_USAGE_DB; tools/make-usage-db.py writes one): the
// rows read through the store, the series built and the graph painted,
// offscreen. Also the totals read again (Reload) as the window does every
// 30 s.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "usage/window/sqlite_usage_source.h"
#include "usage/window/usage_graph.h"
#include "usage/window/usage_window.h"

namespace {

std::unique_ptr<vorn::usage::UsageWindow> g_window;

void BM_SwitchRange(benchmark::State& state) {
  const auto range = static_cast<vorn::usage::GraphRange>(state.range(0));
  // From another range each time, so every switch reads and draws anew.
  const auto from = range == vorn::usage::GraphRange::Day ? vorn::usage::GraphRange::Month
                                                          : vorn::usage::GraphRange::Day;
  QImage image(g_window->Graph()->size(), QImage::Format_RGB32);
  for (auto _ : state) {
    state.PauseTiming();
    g_window->SetRange(from);
    state.ResumeTiming();
    g_window->SetRange(range);
    g_window->Graph()->render(&image);
  }
  state.SetLabel(vorn::usage::ShapeOf(range).name);
  state.counters["points"] = static_cast<double>(g_window->Graph()->Series().points.size());
}
BENCHMARK(BM_SwitchRange)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

void BM_ReloadTotals(benchmark::State& state) {
  QImage image(g_window->size(), QImage::Format_RGB32);
  for (auto _ : state) {
    g_window->Reload();
    g_window->render(&image);
  }
}
BENCHMARK(BM_ReloadTotals)->Unit(benchmark::kMillisecond);

// The live range's repaint once a second: 600 seconds of in and out.
void BM_PaintLiveRange(benchmark::State& state) {
  vorn::usage::UsageGraph graph;
  graph.resize(960, 400);
  graph.show();
  const int64_t now = 1797595200;
  std::vector<vorn::usage::LiveSample> live;
  for (int64_t t = now - 600; t < now; ++t)
    live.push_back({t, t + 1, static_cast<uint64_t>(100'000 + (t % 37) * 9'000),
                    static_cast<uint64_t>(20'000 + (t % 11) * 3'000)});
  const auto series = vorn::usage::BuildSeries(vorn::usage::GraphRange::TenMinutes, now, {}, live);
  QImage image(graph.size(), QImage::Format_RGB32);
  for (auto _ : state) {
    graph.SetSeries(series, QStringLiteral("eth0"));
    graph.render(&image);
  }
}
BENCHMARK(BM_PaintLiveRange)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  const char* db = std::getenv("VORN_BENCH_USAGE_DB");
  if (!db) {
    std::fprintf(stderr,
                 "VORN_BENCH_USAGE_DB=PATH: a usage database (tools/make-usage-db.py PATH)\n");
    return 2;
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  vorn::usage::UsageWindowOptions o;
  o.stateFolder = "/nonexistent";
  o.quotaIniPath = "/nonexistent/usage.ini";
  o.liveSampling = false;
  g_window = std::make_unique<vorn::usage::UsageWindow>(
      std::make_unique<vorn::usage::SqliteUsageSource>(db), o);
  g_window->resize(1000, 640);
  g_window->show();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  g_window.reset();
  return 0;
}
