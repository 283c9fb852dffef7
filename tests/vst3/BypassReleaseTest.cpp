#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "BundleTestSupport.h"
#include "tools/host/BlockRunner.h"

// Letting go of bypass: while bypassed the processing path stops with the audio it held when
// bypass began. None of that may reach the output after the release, and the output may have
// no gap: the pass-through goes on until the path has caught up, then hands over.
using namespace Steinberg;
using namespace Steinberg::Vst;

namespace
{
constexpr double kRate = 48000.0;

struct Lcg
{
  uint32_t state;
  uint32_t Next(uint32_t below)
  {
    state = state * 1664525u + 1013904223u;
    return (state >> 8) % below;
  }
};

struct Render
{
  std::vector<double> input[2];
  std::vector<double> output[2];
  std::vector<size_t> releases; // first sample after each release
};

// Renders `total` samples in random block lengths up to `announced`, 64-bit. `mainAt` and
// `keyAt` give the samples; `bypassAt(sample)` says whether bypass is on from the block that
// starts there (sent through `bypassId` when it changes).
template <typename Main, typename Key, typename BypassAt>
Render RenderToggling(PluginInstance& instance, int announced, size_t total, uint32_t seed, ParamID bypassId,
                      Main mainAt, Key keyAt, BypassAt bypassAt)
{
  BlockRunner runner(announced, 2, 2, 2, true);
  Render render;
  Lcg lengths{seed};
  bool bypassed = false;
  for (size_t start = 0; start < total;)
  {
    const int n = static_cast<int>(std::min<size_t>(total - start, 1 + lengths.Next(static_cast<uint32_t>(announced))));
    const bool wanted = bypassAt(start);
    if (wanted != bypassed)
    {
      runner.Changes().Add(bypassId, 0, wanted ? 1.0 : 0.0);
      if (!wanted)
        render.releases.push_back(start);
      bypassed = wanted;
    }
    for (int ch = 0; ch < 2; ++ch)
      for (int i = 0; i < n; ++i)
      {
        const double x = mainAt(ch, start + static_cast<size_t>(i));
        runner.SetInput(BlockRunner::kMainBus, ch, i, x);
        runner.SetInput(BlockRunner::kSidechainBus, ch, i, keyAt(ch, start + static_cast<size_t>(i)));
        render.input[ch].push_back(x);
      }
    EXPECT_EQ(runner.Process(instance.Processor(), n), kResultOk);
    for (int ch = 0; ch < 2; ++ch)
      for (int i = 0; i < n; ++i)
        render.output[ch].push_back(runner.Output(ch, i));
    start += static_cast<size_t>(n);
  }
  return render;
}

struct Case
{
  const char* name;
  int announced;
  bool hostBypass;
};
const Case kCases[] = {
    {"plug-in Bypass, blocks up to 64", 64, false},
    {"host bypass, blocks up to 512", 512, true},
    {"plug-in Bypass, blocks up to 1024", 1024, false},
    {"host bypass, blocks up to 4096", 4096, true},
};

std::unique_ptr<PluginInstance> Started(int announced)
{
  auto instance = NewInstance();
  EXPECT_TRUE(instance->SetLayout(2, 2, 2));
  EXPECT_TRUE(instance->Start(kRate, announced, true));
  return instance;
}

double Noise(uint32_t x)
{
  x ^= x >> 16;
  x *= 0x7feb352du;
  x ^= x >> 15;
  x *= 0x846ca68bu;
  x ^= x >> 16;
  return static_cast<double>(x) / 4294967296.0 - 0.5;
}
} // namespace

// With no key the plug-in is transparent: through any sequence of toggles, in any block
// lengths, the output is the input delayed by the latency.
TEST(BypassRelease, WithoutAKeyTheOutputIsTheDelayedInputThroughAnyToggles)
{
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    auto instance = Started(c.announced);
    const uint32 latency = instance->Processor()->getLatencySamples();
    const ParamID bypassId = c.hostBypass ? HostBypassId(*instance) : TestParams::kBypass;
    // Toggles every 1 to 6000 samples, so that releases land inside the hold, the crossfade
    // and long after, and bypass spells are both shorter and longer than the latency.
    Lcg toggles{static_cast<uint32_t>(c.announced)};
    std::vector<size_t> switchAt;
    for (size_t at = 0; at < 120000;)
      switchAt.push_back(at += 1 + toggles.Next(6000));
    const Render render = RenderToggling(
        *instance, c.announced, 120000, 99, bypassId,
        [](int ch, size_t i) { return Noise(static_cast<uint32_t>(i * 2 + static_cast<size_t>(ch))); },
        [](int, size_t) { return 0.0; },
        [&](size_t at) {
          return (std::upper_bound(switchAt.begin(), switchAt.end(), at) - switchAt.begin()) % 2 == 1;
        });
    ASSERT_GE(render.releases.size(), 5u);
    for (int ch = 0; ch < 2; ++ch)
    {
      size_t wrong = 0;
      for (size_t i = 0; i < render.output[ch].size(); ++i)
      {
        const double expected = i >= latency ? render.input[ch][i - latency] : 0.0;
        if (std::fabs(render.output[ch][i] - expected) > 1e-9 * 0.5)
          ++wrong;
      }
      EXPECT_EQ(wrong, 0u) << "channel " << ch;
    }
  }
}

// With a key the engines duck, so their frames spread what they hold across a whole frame: a
// loud main signal until bypass begins and silence from then on must give silence from the
// release on, however soon after the pass-through fell silent the release comes.
TEST(BypassRelease, NothingFromBeforeTheBypassIsHeardAfterTheRelease)
{
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    auto instance = Started(c.announced);
    const size_t latency = instance->Processor()->getLatencySamples();
    const ParamID bypassId = c.hostBypass ? HostBypassId(*instance) : TestParams::kBypass;
    const size_t bypassFrom = 30000;
    for (const size_t spell : {latency, latency + 1000, latency + 20000})
    {
      SCOPED_TRACE(spell);
      const size_t releaseFrom = bypassFrom + spell;
      const Render render = RenderToggling(
          *instance, c.announced, releaseFrom + 20000, 5, bypassId,
          [&](int ch, size_t i) {
            return i < bypassFrom ? Noise(static_cast<uint32_t>(i * 2 + static_cast<size_t>(ch))) : 0.0;
          },
          [](int ch, size_t i) { return Noise(static_cast<uint32_t>(7000001 + i * 2 + static_cast<size_t>(ch))); },
          [&](size_t at) { return at >= bypassFrom && at < releaseFrom; });
      ASSERT_FALSE(render.releases.empty());
      const size_t released = render.releases.back(); // the block that starts at or after releaseFrom
      for (int ch = 0; ch < 2; ++ch)
      {
        double loudest = 0.0;
        size_t at = 0;
        for (size_t i = released; i < render.output[ch].size(); ++i)
          if (std::fabs(render.output[ch][i]) > loudest)
          {
            loudest = std::fabs(render.output[ch][i]);
            at = i - released;
          }
        EXPECT_LE(loudest, 1e-9 * 0.5) << "channel " << ch << ", " << at << " samples after the release";
      }
    }
  }
}
