// Redraw time of the graph control: 32 plots of 1,000 points, and one plot of
// 10,000,000 points. Each figure is printed in milliseconds per redraw and as
// a ratio to one pass over the plot data (summing it), the memory-bandwidth
// limit of any drawing that looks at every point. The aim for the large plot
// is a redraw within 3 passes. Both sides count their best run.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include "platform/ui/graph/graph_render.h"

namespace {

using Clock = std::chrono::steady_clock;
using ui_graph::Graph;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// One pass over the data: the bandwidth limit.
double PassSeconds(const std::vector<double>& data) {
  const auto t0 = Clock::now();
  // Independent sums, so the pass is limited by memory, not by the latency
  // of one chain of additions.
  double sum[4] = {0, 0, 0, 0};
  std::size_t i = 0;
  for (; i + 4 <= data.size(); i += 4)
    for (int k = 0; k < 4; ++k) sum[k] += data[i + k];
  for (; i < data.size(); ++i) sum[0] += data[i];
  benchmark::DoNotOptimize(sum);
  return Seconds(Clock::now() - t0);
}

Graph MakeGraph() {
  Graph g;
  g.width = 1000;
  g.height = 400;
  g.axes[0].grid = g.axes[1].grid = true;
  return g;
}

// The machine is shared: a pass and a redraw take turns, and each side's
// figure is its best run, so both meet the same luck.
void RunRedraws(benchmark::State& state, const Graph& g, const std::vector<double>& data) {
  QImage image(g.width, g.height, QImage::Format_RGB32);
  std::vector<double> times;
  double pass = 1e9;
  for (auto _ : state) {
    state.PauseTiming();
    pass = std::min(pass, PassSeconds(data));
    state.ResumeTiming();
    const auto t0 = Clock::now();
    QPainter painter(&image);
    ui_graph::RenderGraph(g, painter);
    painter.end();
    times.push_back(Seconds(Clock::now() - t0));
  }
  std::sort(times.begin(), times.end());
  const double best = times.front(), median = times[times.size() / 2];
  state.counters["ms_per_redraw"] = best * 1e3;
  state.counters["median_ms"] = median * 1e3;
  state.counters["data_pass_ms"] = pass * 1e3;
  state.counters["ratio"] = best / pass;
}

void BM_Redraw32PlotsOf1000(benchmark::State& state) {
  Graph g = MakeGraph();
  std::vector<double> all;
  std::vector<double> xs(1000), ys(1000);
  for (std::size_t i = 0; i < xs.size(); ++i) xs[i] = static_cast<double>(i) * 0.001;
  for (int p = 0; p < 32; ++p) {
    for (std::size_t i = 0; i < ys.size(); ++i) ys[i] = p + std::sin(static_cast<double>(i) * 0.05 + p);
    ui_graph::PlotLook look;
    look.color = static_cast<ui_graph::Rgb>(0x102030 * (p + 1)) & 0xFFFFFF;
    ui_graph::PlotXY(g, xs, ys, look);
    all.insert(all.end(), xs.begin(), xs.end());
    all.insert(all.end(), ys.begin(), ys.end());
  }
  RunRedraws(state, g, all);
}

void BM_RedrawOnePlotOf10M(benchmark::State& state) {
  Graph g = MakeGraph();
  std::vector<double> ys(10'000'000);
  for (std::size_t i = 0; i < ys.size(); ++i) ys[i] = std::sin(static_cast<double>(i) * 1e-4) + ((i % 9973) == 0 ? 3.0 : 0.0);
  ui_graph::PlotWaveform(g, ys, 0.0, 1e-6, {});
  RunRedraws(state, g, g.plots.front().ys);
}

BENCHMARK(BM_Redraw32PlotsOf1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RedrawOnePlotOf10M)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  int qt_argc = 1;
  QApplication app(qt_argc, argv);  // fonts for the axis labels
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
