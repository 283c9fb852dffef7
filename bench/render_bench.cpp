#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include <benchmark/benchmark.h>

#include "plugin/BrenixDravelune.h"

namespace
{
// Stereo main plus stereo sidechain at 48 kHz with the ducker working: a dense main signal
// and a key loud enough to duck it, Auto Time on.
void BM_RenderBlock(benchmark::State& state)
{
  const int blockSize = static_cast<int>(state.range(0));
  constexpr double kSampleRate = 48000.0;
  auto plugin = std::make_unique<BrenixDravelune>(InstanceInfo{});
  plugin->SetProcessingSetup(kSampleRate, blockSize);
  plugin->SetBusConnections(2, 2, 2);
  plugin->PrepareEngines();

  const int frames = blockSize * 64;
  std::vector<std::vector<double>> in(4, std::vector<double>(static_cast<size_t>(frames)));
  for (int i = 0; i < frames; ++i)
  {
    const double t = i / kSampleRate;
    in[0][static_cast<size_t>(i)] =
        0.3 * std::sin(2 * std::numbers::pi * 220 * t) + 0.2 * std::sin(2 * std::numbers::pi * 1375 * t);
    in[1][static_cast<size_t>(i)] =
        0.3 * std::sin(2 * std::numbers::pi * 330 * t) + 0.2 * std::sin(2 * std::numbers::pi * 2750 * t);
    const double envelope = 0.5 + 0.5 * std::sin(2 * std::numbers::pi * 3 * t);
    in[2][static_cast<size_t>(i)] = envelope * 0.5 * std::sin(2 * std::numbers::pi * 1375 * t);
    in[3][static_cast<size_t>(i)] = envelope * 0.5 * std::sin(2 * std::numbers::pi * 440 * t);
  }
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
} // namespace

// 4097 has no equal split: the engines run behind their fixed-hop FIFO.
BENCHMARK(BM_RenderBlock)
    ->Arg(32)
    ->Arg(64)
    ->Arg(128)
    ->Arg(256)
    ->Arg(512)
    ->Arg(1024)
    ->Arg(4097)
    ->Unit(benchmark::kMicrosecond);
