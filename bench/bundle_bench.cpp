// The plug-in's cost as a host sees it: blocks of 32-bit samples through the built VST3
// bundle (stereo main, stereo key, default settings, 48 kHz), one process call timed at a
// time, with FFTW's floor for the same block (4 real forward and 2 real inverse 2048-point
// transforms) timed right after each call, so that both see the same machine load.
//
// Counters: "floor_us" FFTW's block timed right after each plug-in block (the same cache
// and load conditions), "x_floor" the plug-in's time over it; "warm_floor_us" FFTW's block
// run alone many times over (the median), "x_warm_floor" the plug-in's time over that;
// "x_realtime" seconds of audio per second of processing. Another bundle can be measured with the same
// program through DRAVELUNE_BENCH_BUNDLE (a bundle folder or its binary).
#include "FftwFloor.h"
#include "TestSignals.h"
#include "tools/host/BlockRunner.h"
#include "tools/host/PluginInstance.h"
#include "tools/host/Vst3Module.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;

Vst3Module* BenchBundle()
{
  static std::unique_ptr<Vst3Module> module = [] {
    const char* path = std::getenv("DRAVELUNE_BENCH_BUNDLE");
    std::string error;
    auto opened = Vst3Module::Open(path && *path ? path : DRAVELUNE_VST3_BUNDLE_PATH, error);
    if (!opened)
      std::fprintf(stderr, "cannot open the bundle: %s\n", error.c_str());
    return opened;
  }();
  return module.get();
}

enum Material
{
  kTonal = 0, // tones under a gated tone key: most bins sit at a clamp of the law
  kDense = 1, // noise under a noise key at the same level: most bins between the clamps
};

// Four channels (main L, R, key L, R) of a few seconds, looped.
std::vector<std::vector<float>> MakeSignals(Material material, int frames)
{
  std::vector<std::vector<float>> x(4, std::vector<float>(static_cast<std::size_t>(frames)));
  Noise noise(77);
  for (int i = 0; i < frames; ++i)
  {
    const double t = i / kRate;
    const auto at = static_cast<std::size_t>(i);
    if (material == kTonal)
    {
      const double envelope = 0.5 + 0.5 * std::sin(2 * std::numbers::pi * 3 * t);
      x[0][at] = static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * 220 * t) +
                                    0.2 * std::sin(2 * std::numbers::pi * 1375 * t));
      x[1][at] = static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * 330 * t) +
                                    0.2 * std::sin(2 * std::numbers::pi * 2750 * t));
      x[2][at] = static_cast<float>(envelope * 0.5 * std::sin(2 * std::numbers::pi * 1375 * t));
      x[3][at] = static_cast<float>(envelope * 0.5 * std::sin(2 * std::numbers::pi * 440 * t));
    }
    else
    {
      for (auto& channel : x)
        channel[at] = static_cast<float>(0.3 * noise.Next());
    }
  }
  return x;
}

// An instance of the bundle started at 48 kHz, stereo with a stereo key; none (and the
// benchmark skipped) when that fails.
std::unique_ptr<PluginInstance> StartedInstance(benchmark::State& state, int block)
{
  Vst3Module* module = BenchBundle();
  if (!module)
  {
    state.SkipWithError("no bundle");
    return nullptr;
  }
  const auto classes = module->Classes();
  const Vst3ClassEntry* effect = Vst3Module::FindAudioEffect(classes);
  std::string error;
  auto instance = effect ? PluginInstance::Create(*module, effect->cid, error) : nullptr;
  if (!instance || !instance->SetLayout(2, 2, 2) || !instance->Start(kRate, block, false))
  {
    state.SkipWithError("cannot start an instance");
    return nullptr;
  }
  return instance;
}

using Clock = std::chrono::steady_clock;
double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Arg 0: block size, arg 1: material.
void BM_Bundle(benchmark::State& state)
{
  const int block = static_cast<int>(state.range(0));
  const auto material = static_cast<Material>(state.range(1));
  auto instance = StartedInstance(state, block);
  if (!instance)
    return;
  BlockRunner runner(block, 2, 2, 2, false);
  FftwRealTransforms floor(FftwRealTransforms::kFrameSize, FftwRealTransforms::kBlockForwards,
                           FftwRealTransforms::kBlockInverses);

  const int frames = (4 * static_cast<int>(kRate) / block) * block;
  const auto signals = MakeSignals(material, frames);
  // A second of audio first, so the gains and automatic times have settled.
  int offset = 0;
  const auto fill = [&] {
    for (int ch = 0; ch < 2; ++ch)
    {
      std::copy_n(signals[static_cast<std::size_t>(ch)].data() + offset, block, runner.Input32(0, ch));
      std::copy_n(signals[static_cast<std::size_t>(2 + ch)].data() + offset, block, runner.Input32(1, ch));
    }
    offset = (offset + block) % frames;
  };
  for (int b = 0; b < static_cast<int>(kRate) / block; ++b)
  {
    fill();
    runner.Process(instance->Processor(), block);
  }

  double pluginSeconds = 0.0, floorSeconds = 0.0;
  for (auto _ : state)
  {
    fill();
    const auto t0 = Clock::now();
    runner.Process(instance->Processor(), block);
    const auto t1 = Clock::now();
    floor.Run();
    const auto t2 = Clock::now();
    state.SetIterationTime(Seconds(t1 - t0));
    pluginSeconds += Seconds(t1 - t0);
    floorSeconds += Seconds(t2 - t1);
  }
  instance->Stop();
  std::vector<double> warm(501);
  for (double& seconds : warm)
  {
    const auto t0 = Clock::now();
    floor.Run();
    seconds = Seconds(Clock::now() - t0);
  }
  std::nth_element(warm.begin(), warm.begin() + 250, warm.end());
  const double blocks = static_cast<double>(state.iterations());
  state.counters["floor_us"] = 1e6 * floorSeconds / blocks;
  state.counters["x_floor"] = pluginSeconds / floorSeconds;
  state.counters["warm_floor_us"] = 1e6 * warm[250];
  state.counters["x_warm_floor"] = pluginSeconds / blocks / warm[250];
  state.counters["x_realtime"] = blocks * block / kRate / pluginSeconds;
}
} // namespace

BENCHMARK(BM_Bundle)
    ->ArgNames({"block", "dense"})
    ->Args({128, kTonal})
    ->Args({128, kDense})
    ->Args({32, kTonal})
    ->Args({32, kDense})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

namespace
{
enum class SecondSetup
{
  kNone = 0,          // the set-up a host normally gives, alone
  kZeroMaxBlock = 1,  // then one announcing a maximum block of 0
  kZeroRate = 2,      // then one with a sample rate of 0
  kNotANumberRate = 3 // then one with a sample rate that is no number
};

// What a set-up a host got wrong costs afterwards: the instance is started at 48 kHz with
// blocks of 512, then (arg) handed a second, bad set-up, and blocks of 512 are timed. Set it
// against arg 0, the normal render, in the same run.
void BM_BundleAfterBadSetup(benchmark::State& state)
{
  constexpr int kBlockSize = 512;
  const auto second = static_cast<SecondSetup>(state.range(0));
  auto instance = StartedInstance(state, kBlockSize);
  if (!instance)
    return;
  Steinberg::Vst::ProcessSetup setup{Steinberg::Vst::kRealtime, Steinberg::Vst::kSample32, kBlockSize, kRate};
  if (second == SecondSetup::kZeroMaxBlock)
    setup.maxSamplesPerBlock = 0;
  else if (second == SecondSetup::kZeroRate)
    setup.sampleRate = 0.0;
  else if (second == SecondSetup::kNotANumberRate)
    setup.sampleRate = std::nan("");
  if (second != SecondSetup::kNone)
    state.counters["accepted"] = instance->Processor()->setupProcessing(setup) == Steinberg::kResultOk ? 1.0 : 0.0;

  BlockRunner runner(kBlockSize, 2, 2, 2, false);
  const auto signals = MakeSignals(kDense, kBlockSize);
  for (int ch = 0; ch < 2; ++ch)
  {
    std::copy_n(signals[static_cast<std::size_t>(ch)].data(), kBlockSize, runner.Input32(0, ch));
    std::copy_n(signals[static_cast<std::size_t>(2 + ch)].data(), kBlockSize, runner.Input32(1, ch));
  }
  for (auto _ : state)
    runner.Process(instance->Processor(), kBlockSize);
  instance->Stop();
}
} // namespace

BENCHMARK(BM_BundleAfterBadSetup)->ArgName("second")->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);
