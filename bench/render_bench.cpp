#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <numbers>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "plugin/BrenixDravelune.h"

namespace
{
constexpr double kSampleRate = 48000.0;

std::unique_ptr<BrenixDravelune> PreparedPlugin(int blockSize)
{
  auto plugin = std::make_unique<BrenixDravelune>(InstanceInfo{});
  plugin->SetProcessingSetup(kSampleRate, blockSize);
  plugin->SetBusConnections(2, 2, 2);
  plugin->PrepareEngines();
  return plugin;
}

// Main left and right: two tones each; key left and right: a tone under a 3 Hz swell.
std::vector<std::vector<double>> TonesAndKey(int frames)
{
  std::vector<std::vector<double>> in(4, std::vector<double>(static_cast<size_t>(frames)));
  for (int i = 0; i < frames; ++i)
  {
    const double t = i / kSampleRate;
    const double envelope = 0.5 + 0.5 * std::sin(2 * std::numbers::pi * 3 * t);
    in[0][static_cast<size_t>(i)] =
        0.3 * std::sin(2 * std::numbers::pi * 220 * t) + 0.2 * std::sin(2 * std::numbers::pi * 1375 * t);
    in[1][static_cast<size_t>(i)] =
        0.3 * std::sin(2 * std::numbers::pi * 330 * t) + 0.2 * std::sin(2 * std::numbers::pi * 2750 * t);
    in[2][static_cast<size_t>(i)] = envelope * 0.5 * std::sin(2 * std::numbers::pi * 1375 * t);
    in[3][static_cast<size_t>(i)] = envelope * 0.5 * std::sin(2 * std::numbers::pi * 440 * t);
  }
  return in;
}

// Stereo main plus stereo sidechain at 48 kHz with the ducker working: a dense main signal
// and a key loud enough to duck it, Auto Time on.
void BM_RenderBlock(benchmark::State& state)
{
  const int blockSize = static_cast<int>(state.range(0));
  auto plugin = PreparedPlugin(blockSize);
  const int frames = blockSize * 64;
  auto in = TonesAndKey(frames);
  std::vector<double> outL(static_cast<size_t>(blockSize)), outR(static_cast<size_t>(blockSize));
  double* outputs[] = {outL.data(), outR.data()};

  int offset = 0;
  for (auto _ : state)
  {
    double* inputs[] = {in[0].data() + offset, in[1].data() + offset, in[2].data() + offset, in[3].data() + offset};
    plugin->ProcessBlock(inputs, 4, outputs, 2, blockSize);
    benchmark::DoNotOptimize(outL.data());
    offset = (offset + blockSize) % frames;
  }
  // Seconds of audio processed per second of CPU time.
  state.counters["realtime_factor"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * blockSize / kSampleRate, benchmark::Counter::kIsRate);
}

double Median(std::vector<double> x)
{
  if (x.empty())
    return 0.0;
  std::nth_element(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(x.size() / 2), x.end());
  return x[x.size() / 2];
}

// With the editor open the audio thread also feeds the display. Each block is timed on its
// own. The display's work recurs with its analysis hop (2048 samples), so the blocks are
// grouped by their phase in that cycle: "worst_phase_us" is the median of the costliest
// phase and "worst_over_median" sets it against the median block. Medians per phase keep a
// loaded machine's interruptions out of the figure; "p999_us" shows them. Meanwhile a UI
// thread builds the chart's curves every 50 ms, as the idle tick does.
void BM_RenderBlockEditorOpen(benchmark::State& state)
{
  const int blockSize = static_cast<int>(state.range(0));
  auto plugin = PreparedPlugin(blockSize);
  plugin->mEditorOpen = true;
  const int frames = blockSize * 1024;
  auto in = TonesAndKey(frames);
  std::vector<double> outL(static_cast<size_t>(blockSize)), outR(static_cast<size_t>(blockSize));
  double* outputs[] = {outL.data(), outR.data()};

  std::atomic<bool> stop{false};
  std::thread ui([&] {
    while (!stop.load())
    {
      DisplayCurves curves;
      plugin->BuildDisplayCurves(curves);
      benchmark::DoNotOptimize(curves.gr.data());
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });

  std::vector<double> micros;
  micros.reserve(static_cast<size_t>(state.max_iterations));
  int offset = 0;
  for (auto _ : state)
  {
    double* inputs[] = {in[0].data() + offset, in[1].data() + offset, in[2].data() + offset, in[3].data() + offset};
    const auto t0 = std::chrono::steady_clock::now();
    plugin->ProcessBlock(inputs, 4, outputs, 2, blockSize);
    const auto t1 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(outL.data());
    const double us = std::chrono::duration<double, std::micro>(t1 - t0).count();
    state.SetIterationTime(us * 1e-6);
    micros.push_back(us);
    offset = (offset + blockSize) % frames;
  }
  stop = true;
  ui.join();

  const int period = std::max(1, 2048 / blockSize);
  double worstPhase = 0.0;
  for (int phase = 0; phase < period; ++phase)
  {
    std::vector<double> group;
    for (size_t i = static_cast<size_t>(phase); i < micros.size(); i += static_cast<size_t>(period))
      group.push_back(micros[i]);
    worstPhase = std::max(worstPhase, Median(group));
  }
  const double median = Median(micros);
  std::vector<double> sorted = micros;
  std::sort(sorted.begin(), sorted.end());
  state.counters["median_us"] = median;
  state.counters["worst_phase_us"] = worstPhase;
  state.counters["worst_over_median"] = median > 0.0 ? worstPhase / median : 0.0;
  state.counters["p999_us"] = sorted.empty() ? 0.0 : sorted[sorted.size() * 999 / 1000];
}
} // namespace

// 4097: blocks above the largest engine hop, which the FIFO cuts into hops of 1024.
BENCHMARK(BM_RenderBlock)
    ->Arg(32)
    ->Arg(64)
    ->Arg(128)
    ->Arg(256)
    ->Arg(512)
    ->Arg(1024)
    ->Arg(4097)
    ->Unit(benchmark::kMicrosecond);

// 16 blocks of 128 make one display hop; 8000 blocks give each phase 500 samples.
BENCHMARK(BM_RenderBlockEditorOpen)
    ->ArgName("block")
    ->Arg(128)
    ->Arg(32)
    ->Iterations(8000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
