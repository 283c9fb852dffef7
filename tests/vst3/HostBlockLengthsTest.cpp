#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "BundleTestSupport.h"
#include "tools/host/BlockRunner.h"

// A host may pass any block length up to the maximum it announced, and real ones do: the
// device's buffer below the announced maximum, cycles split at automation and loop points,
// a short last block, lengths that change on every call. Through the real VST3 processor,
// the output for each such pattern is the output with every block at the announced size,
// and every path leaves at the latency the plug-in reported at set-up.
using namespace Steinberg;
using namespace Steinberg::Vst;

namespace
{
constexpr double kRate = 48000.0;
constexpr uint32 kExpectedLatency = 2047 + 240; // engine path plus 5 ms of lookahead at 48 kHz

using Signal = std::vector<double>;

// The length of call k of a pattern (at most the announced maximum).
using LengthPattern = std::function<int(int call)>;

struct Pattern
{
  const char* name;
  int announced;
  LengthPattern length;
};

LengthPattern Constant(int n)
{
  return [n](int) { return n; };
}

LengthPattern Cycle(std::vector<int> lengths)
{
  return [lengths](int call) { return lengths[static_cast<size_t>(call) % lengths.size()]; };
}

// Lengths 1..maxLength from a fixed seed, the same for every render.
LengthPattern Random(int maxLength, uint32_t seed)
{
  auto lengths = std::make_shared<std::vector<int>>();
  uint32_t state = seed;
  for (int i = 0; i < 4096; ++i)
  {
    state = state * 1664525u + 1013904223u;
    lengths->push_back(1 + static_cast<int>((state >> 8) % static_cast<uint32_t>(maxLength)));
  }
  return [lengths](int call) { return (*lengths)[static_cast<size_t>(call) % lengths->size()]; };
}

const Pattern kPatterns[] = {
    {"announced 1024, device blocks of 512", 1024, Constant(512)},
    {"one short block among full ones", 1024, Cycle({1024, 1024, 1024, 511, 1024, 1024, 1024, 1024, 1024})},
    {"cycles split at automation points", 512, Cycle({512, 300, 212, 512, 17, 495})},
    {"random lengths 1..1024", 1024, Random(1024, 7)},
    {"random lengths 1..64", 64, Random(64, 11)},
    {"one frame per call", 1024, Constant(1)},
    {"lengths above 1024", 4096, Cycle({4096, 1500, 3001, 2047, 4096, 1025, 4095})},
};

// Stereo noise under a few tones for the main input, and a key gated on and off at 3 Hz
// (a tone on the left, noise on the right) so the gains keep moving.
struct Input
{
  Signal main[2];
  Signal key[2];
};

Input TestInput(int frames)
{
  Input in;
  uint32_t seed = 99;
  const auto noise = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<double>(seed >> 8) / 8388608.0 - 1.0;
  };
  for (int ch = 0; ch < 2; ++ch)
  {
    in.main[ch].resize(static_cast<size_t>(frames));
    in.key[ch].resize(static_cast<size_t>(frames));
  }
  for (int i = 0; i < frames; ++i)
  {
    const auto at = static_cast<size_t>(i);
    const bool open = std::sin(2.0 * std::numbers::pi * 3.0 * i / kRate) > 0.0;
    for (int ch = 0; ch < 2; ++ch)
      in.main[ch][at] = 0.1 * noise() + 0.2 * std::sin(0.05 * (ch + 1) * i) + 0.1 * std::sin(0.31 * i);
    in.key[0][at] = open ? 0.8 * std::sin(0.05 * i) : 0.0;
    in.key[1][at] = open ? 0.3 * noise() : 0.0;
  }
  return in;
}

// Normalized values sent with the first call.
struct Settings
{
  std::vector<std::pair<ParamID, double>> values;
};

constexpr ParamID kAutoTime = 8;

// Renders the input through a fresh instance in calls of the pattern's lengths.
Signal Render(const Input& in, int announced, const LengthPattern& length, const Settings& settings,
              uint32& latency)
{
  auto instance = NewInstance();
  EXPECT_TRUE(instance->SetLayout(2, 2, 2));
  EXPECT_TRUE(instance->Start(kRate, announced, true));
  latency = instance->Processor()->getLatencySamples();
  BlockRunner runner(announced, 2, 2, 2, true);
  const int frames = static_cast<int>(in.main[0].size());
  Signal out(2 * static_cast<size_t>(frames));
  for (int offset = 0, call = 0; offset < frames; ++call)
  {
    const int n = std::min({length(call), announced, frames - offset});
    for (int ch = 0; ch < 2; ++ch)
      for (int i = 0; i < n; ++i)
      {
        runner.SetInput(BlockRunner::kMainBus, ch, i, in.main[ch][static_cast<size_t>(offset + i)]);
        runner.SetInput(BlockRunner::kSidechainBus, ch, i, in.key[ch][static_cast<size_t>(offset + i)]);
      }
    if (call == 0)
      for (const auto& [id, value] : settings.values)
        runner.Changes().Add(id, 0, value);
    EXPECT_EQ(runner.Process(instance->Processor(), n), kResultOk);
    for (int ch = 0; ch < 2; ++ch)
      for (int i = 0; i < n; ++i)
        out[static_cast<size_t>(ch * frames + offset + i)] = runner.Output(ch, i);
    offset += n;
  }
  EXPECT_EQ(instance->Processor()->getLatencySamples(), latency) << "the latency never changes while playing";
  return out;
}

double Rms(const Signal& x)
{
  double sum = 0.0;
  for (double v : x)
    sum += v * v;
  return std::sqrt(sum / static_cast<double>(x.size()));
}

double Peak(const Signal& x)
{
  double peak = 0.0;
  for (double v : x)
    peak = std::max(peak, std::fabs(v));
  return peak;
}

size_t LargestDifferenceAt(const Signal& a, const Signal& b, double& difference)
{
  size_t at = 0;
  difference = 0.0;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::fabs(a[i] - b[i]) > difference)
    {
      difference = std::fabs(a[i] - b[i]);
      at = i;
    }
  return at;
}

int Frames(const Pattern& pattern)
{
  return pattern.announced > 1024 ? 4 * 48000 / 3 : 48000;
}

} // namespace

// Ducking with Auto Time on and off, the detector's corners gliding from their defaults to
// the values set with the first call: every pattern gives the render with all blocks at the
// announced size, within 1e-9 of the output's peak.
TEST(HostBlockLengths, TheSoundDoesNotDependOnHowTheHostCutsItsCycles)
{
  for (const bool autoTime : {true, false})
  {
    const Settings settings{{{TestParams::kAmount, 0.9},
                             {TestParams::kMix, 1.0},
                             {TestParams::kHpDetector, 0.3},
                             {TestParams::kLpDetector, 0.5},
                             {kAutoTime, autoTime ? 1.0 : 0.0}}};
    for (const Pattern& pattern : kPatterns)
    {
      SCOPED_TRACE(std::string(pattern.name) + (autoTime ? ", Auto Time on" : ", Auto Time off"));
      const Input in = TestInput(Frames(pattern));
      uint32 referenceLatency = 0, latency = 0;
      const Signal reference = Render(in, pattern.announced, Constant(pattern.announced), settings, referenceLatency);
      const Signal out = Render(in, pattern.announced, pattern.length, settings, latency);
      EXPECT_EQ(latency, kExpectedLatency);
      EXPECT_EQ(referenceLatency, kExpectedLatency);
      double difference = 0.0;
      const size_t at = LargestDifferenceAt(out, reference, difference);
      EXPECT_LE(difference, 1e-9 * Peak(reference)) << "largest at " << at % in.main[0].size();
      // It did duck.
      Signal input = in.main[0];
      input.insert(input.end(), in.main[1].begin(), in.main[1].end());
      EXPECT_LT(Rms(reference), 0.9 * Rms(input));
    }
  }
}

// An impulse on the main input leaves at exactly the reported latency, through the dry path
// (Mix 0) and the resynthesised path (Mix 100, nothing to duck), for every pattern.
TEST(HostBlockLengths, AnImpulseLeavesAtTheReportedLatency)
{
  constexpr int kImpulseAt = 3001;
  for (const double mix : {0.0, 1.0})
    for (const Pattern& pattern : kPatterns)
    {
      SCOPED_TRACE(std::string(pattern.name) + (mix > 0 ? ", Mix 100" : ", Mix 0"));
      const int frames = kImpulseAt + 2 * static_cast<int>(kExpectedLatency) + 2 * pattern.announced;
      Input in = TestInput(frames);
      for (int ch = 0; ch < 2; ++ch)
      {
        std::fill(in.main[ch].begin(), in.main[ch].end(), 0.0);
        std::fill(in.key[ch].begin(), in.key[ch].end(), 0.0);
        in.main[ch][kImpulseAt] = 1.0;
      }
      uint32 latency = 0;
      const Signal out = Render(in, pattern.announced, pattern.length, Settings{{{TestParams::kMix, mix}}}, latency);
      ASSERT_EQ(latency, kExpectedLatency);
      for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < frames; ++i)
        {
          const double expected = i == kImpulseAt + static_cast<int>(latency) ? 1.0 : 0.0;
          ASSERT_NEAR(out[static_cast<size_t>(ch * frames + i)], expected, 1e-12) << "channel " << ch << " sample " << i;
        }
    }
}

// Bypass delays the main input by the reported latency: the same as the processed path with
// nothing to duck, for every pattern.
TEST(HostBlockLengths, BypassLinesUpWithTheProcessedPath)
{
  for (const Pattern& pattern : kPatterns)
  {
    SCOPED_TRACE(pattern.name);
    const Input in = TestInput(24000);
    uint32 latency = 0;
    const Signal bypassed = Render(in, pattern.announced, pattern.length, Settings{{{TestParams::kBypass, 1.0}}}, latency);
    const Signal processed =
        Render(in, pattern.announced, pattern.length, Settings{{{TestParams::kAmount, 0.0}}}, latency);
    double difference = 0.0;
    const size_t at = LargestDifferenceAt(bypassed, processed, difference);
    EXPECT_LE(difference, 1e-9 * Peak(processed)) << "largest at " << at;
    const size_t frames = in.main[0].size();
    for (int ch = 0; ch < 2; ++ch)
      for (size_t i = 0; i < frames; ++i)
        ASSERT_EQ(bypassed[ch * frames + i], i >= latency ? in.main[ch][i - latency] : 0.0) << "sample " << i;
  }
}
