#include "dsp/SpectralDucker.h"
#include "dsp/DuckerBank.h"

#include "AllocationCounter.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

namespace
{

constexpr int kN = SpectralDucker::kFrameSize;
constexpr int kBins = SpectralDucker::kNumBins;

struct Settings
{
  bool key = true;
  double amount = 1.0;
  double rangeDb = 24.0;
  int width = 0;
  double attack = 0.0; // 0: the gain follows the smoothed gain at once
  double release = 0.0;
};

SpectralDucker MakeEngine(DuckerPath path)
{
  SpectralDucker engine;
  engine.Prepare(kN, kBins, path);
  return engine;
}

// Runs whole blocks of `block` samples; the tail shorter than a block is dropped.
std::vector<double> RunBlocks(SpectralDucker& engine, const std::vector<double>& main,
                              const std::vector<double>& detector, int block, const Settings& s)
{
  std::vector<double> out(main.size(), 0.0);
  for (std::size_t start = 0; start + static_cast<std::size_t>(block) <= main.size();
       start += static_cast<std::size_t>(block))
    engine.ProcessFrame(main.data() + start, detector.data() + start, out.data() + start, block, s.key, s.amount,
                        s.rangeDb, s.width, s.attack, s.release);
  return out;
}

std::string PathName(DuckerPath path) { return path == DuckerPath::Fast ? "Fast" : "Reference"; }

const double kFullReduction = std::exp(-24.0 * 0.1151292546497); // 24 dB

// Unnormalised magnitude of a bin-centred sine of amplitude a in the 2048-point
// Blackman-Harris frame: a times half the window's sum.
double BinCentredMagnitude(double amplitude)
{
  double sum = 0.0;
  for (int n = 0; n < kN; ++n)
  {
    const double x = 2.0 * std::numbers::pi * n / (kN - 1);
    sum += 0.35875 - 0.48829 * std::cos(x) + 0.14128 * std::cos(2 * x) - 0.01168 * std::cos(3 * x);
  }
  return amplitude * sum / 2.0;
}

class EnginePaths : public ::testing::TestWithParam<DuckerPath>
{};

INSTANTIATE_TEST_SUITE_P(BothPaths, EnginePaths, ::testing::Values(DuckerPath::Fast, DuckerPath::Reference),
                         [](const auto& info) { return PathName(info.param); });

// --- Resynthesis with the gain law inactive ---------------------------------

class Reconstruction : public ::testing::TestWithParam<std::tuple<DuckerPath, int>>
{};

TEST_P(Reconstruction, SilenceThenInputDelayedByFrameMinusBlock)
{
  const auto [path, n] = GetParam();
  auto engine = MakeEngine(path);
  const int lag = kN - n;
  const std::size_t length = static_cast<std::size_t>(((2 * kN + n - 1) / n) * n);
  Noise noise(static_cast<std::uint64_t>(n));
  const auto main = noise.Block(length);
  const auto detector = noise.Block(length);
  Settings inactive;
  inactive.key = false;
  const auto out = RunBlocks(engine, main, detector, n, inactive);

  // "Silence" and "reconstruction" hold to rounding: the transforms' rounding
  // noise is divided by the overlap-add weight, which at the frame edges is
  // as small as the window's end value squared (3.6e-9); the reference
  // transform's recurrence twiddles make its noise the larger.
  const double tolerance = 1e-9 * Peak(main);
  for (int t = 0; t < lag; ++t)
    ASSERT_LE(std::abs(out[static_cast<std::size_t>(t)]), tolerance) << "t=" << t;
  for (std::size_t t = static_cast<std::size_t>(lag); t < length; ++t)
    ASSERT_NEAR(out[t], main[t - static_cast<std::size_t>(lag)], tolerance) << "t=" << t;
  EXPECT_EQ(engine.maxGrDb, 0.0);
}

INSTANTIATE_TEST_SUITE_P(BlockSizes, Reconstruction,
                         ::testing::Combine(::testing::Values(DuckerPath::Fast, DuckerPath::Reference),
                                            ::testing::Values(1, 128, 480, 2048)),
                         [](const auto& info) {
                           return PathName(std::get<0>(info.param)) + "_n" + std::to_string(std::get<1>(info.param));
                         });

TEST_P(EnginePaths, BlockLongerThanFrameKeepsItsLastFrameAndZeroes)
{
  auto engine = MakeEngine(GetParam());
  const int n = 3000;
  Noise noise(1);
  const auto main = noise.Block(n);
  const auto detector = noise.Block(n);
  std::vector<double> out(n, 1.0);
  engine.ProcessFrame(main.data(), detector.data(), out.data(), n, false, 1.0, 24.0, 18, 0.5, 0.9);
  for (int i = 0; i < kN; ++i)
    ASSERT_NEAR(out[static_cast<std::size_t>(i)], main[static_cast<std::size_t>(n - kN + i)], 1e-9) << i;
  for (int i = kN; i < n; ++i)
    ASSERT_EQ(out[static_cast<std::size_t>(i)], 0.0) << i;
}

// --- Gain law ---------------------------------------------------------------

TEST_P(EnginePaths, SilenceGivesRawGainsOfExactlyOne)
{
  auto engine = MakeEngine(GetParam());
  const std::vector<double> silence(4096, 0.0);
  Settings active;
  active.width = 18;
  const auto out = RunBlocks(engine, silence, silence, 256, active);
  for (int k = 0; k < kBins; ++k)
  {
    ASSERT_EQ(engine.rawGain[static_cast<std::size_t>(k)], 1.0) << k;
    ASSERT_EQ(engine.gain[static_cast<std::size_t>(k)], 1.0) << k;
  }
  EXPECT_EQ(engine.maxGrDb, 0.0);
  for (double v : out)
    ASSERT_EQ(v, 0.0);
}

TEST_P(EnginePaths, DominantKeyReducesByFullRange)
{
  // Key 20 dB over the main signal on the same bin-centred tone: the lobe's
  // bins take the whole 24 dB and the tone comes out 24 dB lower.
  auto engine = MakeEngine(GetParam());
  const int bin = 100;
  const std::size_t length = 16384;
  const auto main = Sine(length, static_cast<double>(bin) / kN, 0.1);
  const auto detector = Sine(length, static_cast<double>(bin) / kN, 1.0);
  const auto out = RunBlocks(engine, main, detector, 512, Settings{});

  for (int k = bin - 2; k <= bin + 2; ++k)
    EXPECT_NEAR(engine.rawGain[static_cast<std::size_t>(k)], kFullReduction, 1e-15) << k;
  EXPECT_NEAR(engine.maxGrDb, 24.0, 1e-9);

  double inEnergy = 0.0, outEnergy = 0.0;
  const std::size_t lag = kN - 512;
  for (std::size_t t = length - 4096; t < length; ++t)
  {
    inEnergy += main[t - lag] * main[t - lag];
    outEnergy += out[t] * out[t];
  }
  EXPECT_NEAR(10.0 * std::log10(outEnergy / inEnergy), -24.0, 1e-3);
}

struct GainLawCase
{
  double mainAmplitude;
  double keyAmplitude;
  double amount;
};

class GainLawAtBinCentre : public ::testing::TestWithParam<std::tuple<DuckerPath, GainLawCase>>
{};

TEST_P(GainLawAtBinCentre, ReductionFollowsLevelsAndDominance)
{
  const auto [path, c] = GetParam();
  auto engine = MakeEngine(path);
  const int bin = 300;
  const std::size_t length = 4096;
  const auto main = Sine(length, static_cast<double>(bin) / kN, c.mainAmplitude);
  const auto detector = Sine(length, static_cast<double>(bin) / kN, c.keyAmplitude);
  Settings s;
  s.amount = c.amount;
  RunBlocks(engine, main, detector, 1024, s);

  // Levels in dB of the unnormalised transform; law applied independently here.
  const double keyDb = 20.0 * std::log10(BinCentredMagnitude(c.keyAmplitude));
  const double mainDb = 20.0 * std::log10(BinCentredMagnitude(c.mainAmplitude));
  const double keyCover = std::clamp((keyDb + 90.0) / 60.0, 0.0, 1.0);
  const double mainCover = std::clamp((mainDb + 96.0) / 72.0, 0.0, 1.0);
  const double dominance = std::clamp((keyDb - mainDb + 6.0) / 24.0, 0.0, 1.0);
  const double expectedDb = c.amount * 24.0 * dominance * std::sqrt(keyCover * mainCover);
  const double gotDb = -20.0 * std::log10(engine.rawGain[bin]);
  EXPECT_NEAR(gotDb, expectedDb, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Cases, GainLawAtBinCentre,
                         ::testing::Combine(::testing::Values(DuckerPath::Fast, DuckerPath::Reference),
                                            ::testing::Values(GainLawCase{0.5, 1.0,
                                                                          1.0}, // key 6 dB over: half dominance
                                                              GainLawCase{1.0, 1.0, 1.0},   // equal: quarter dominance
                                                              GainLawCase{1.0, 0.25, 1.0},  // key 12 dB under: none
                                                              GainLawCase{1e-6, 1e-5, 1.0}, // both coverages partial
                                                              GainLawCase{0.01, 1.0, 0.5}))); // half amount

TEST_P(EnginePaths, DcAndNyquistBinsAreScaledOnce)
{
  // Energy only at DC and at half the sample rate, key 26 dB over the main
  // signal: everything is reduced by 24 dB, so the output is the delayed
  // input times the full-range gain. A bin scaled twice (or a mirror bin
  // missed) leaves a visible error at that frequency.
  auto engine = MakeEngine(GetParam());
  const std::size_t length = 12288;
  std::vector<double> main(length), detector(length);
  for (std::size_t t = 0; t < length; ++t)
  {
    const double alternating = (t % 2 == 0) ? 1.0 : -1.0;
    main[t] = 0.05 + 0.02 * alternating;
    detector[t] = 1.0 + 0.4 * alternating;
  }
  const auto out = RunBlocks(engine, main, detector, 256, Settings{});
  const std::size_t lag = kN - 256;
  for (std::size_t t = length - 2048; t < length; ++t)
    ASSERT_NEAR(out[t], kFullReduction * main[t - lag], 1e-4 * 0.07) << t;
}

TEST_P(EnginePaths, AmountZeroRelaxesGainsWithReleaseAndReportsNoReduction)
{
  auto engine = MakeEngine(GetParam());
  const std::size_t length = 8192;
  Noise noise(4);
  const auto main = noise.Block(length, 0.1);
  const auto detector = noise.Block(length, 1.0);
  RunBlocks(engine, main, detector, 512, Settings{});
  ASSERT_GT(engine.maxGrDb, 1.0);

  const auto before = engine.gain;
  const double release = 0.75;
  std::vector<double> out(512);
  engine.ProcessFrame(main.data(), detector.data(), out.data(), 512, true, 0.0, 24.0, 5, 0.2, release);
  EXPECT_EQ(engine.maxGrDb, 0.0);
  for (int k = 0; k < kBins; ++k)
    ASSERT_DOUBLE_EQ(engine.gain[k], release * before[k] + (1.0 - release) * 1.0) << k;
}

TEST_P(EnginePaths, SmoothingWidensTheDuckedRegionByTheWidth)
{
  // A key tone whose lobe covers bins 96..104 at 18 dB or more over the main
  // noise floor; with width W the reduction reaches W bins further and no more.
  for (int width : {0, 5, 30})
  {
    auto engine = MakeEngine(GetParam());
    const std::size_t length = 4096;
    const auto detector = Sine(length, 100.0 / kN, 1.0);
    Noise noise(8);
    const auto main = noise.Block(length, 1e-3);
    Settings s;
    s.width = width;
    RunBlocks(engine, main, detector, 2048, s);
    // Within W of a clearly reduced bin the smoothed gain is reduced; beyond W
    // of every reduced bin it is exactly 1.
    auto within = [&](int k, double below) {
      for (int j = std::max(k - width, 0); j <= std::min(k + width, kBins - 1); ++j)
        if (engine.rawGain[static_cast<std::size_t>(j)] < below)
          return true;
      return false;
    };
    ASSERT_LT(engine.rawGain[100], 0.5);
    for (int k = 0; k < kBins; ++k)
    {
      const double smoothed = engine.smoothedGain[static_cast<std::size_t>(k)];
      if (within(k, 1.0 - 1e-6))
      {
        EXPECT_LT(smoothed, 1.0) << "width " << width << " bin " << k;
      }
      if (!within(k, 1.0))
      {
        EXPECT_EQ(smoothed, 1.0) << "width " << width << " bin " << k;
      }
    }
  }
}

// --- Fast path against the plain definition ---------------------------------

TEST(SpectralDuckerFastPath, MatchesReferenceWithinRounding)
{
  // Level-modulated noise sweeps every bin through each regime of the law:
  // below the floors, saturated, and in between; blocks toggle the law.
  std::size_t skipped = 0, saturated = 0, partial = 0;
  for (int block : {32, 128, 480, 1024, 2048})
  {
    const std::size_t length = 6 * kN;
    Noise noise(static_cast<std::uint64_t>(block));
    std::vector<double> main(length), detector(length);
    for (std::size_t t = 0; t < length; ++t)
    {
      const double phase = static_cast<double>(t) / static_cast<double>(length);
      const double mainDb = -110.0 + 110.0 * (0.5 + 0.5 * std::sin(2.0 * std::numbers::pi * 3.0 * phase));
      const double keyDb = -110.0 + 110.0 * (0.5 + 0.5 * std::cos(2.0 * std::numbers::pi * 2.0 * phase));
      main[t] = std::pow(10.0, mainDb / 20.0) * noise.Next();
      detector[t] = std::pow(10.0, keyDb / 20.0) * noise.Next() + 0.3 * std::sin(0.05 * static_cast<double>(t));
    }
    // Exact silence too, of the main signal and of the key.
    std::fill(main.begin() + 5000, main.begin() + 9000, 0.0);
    std::fill(detector.begin() + 7000, detector.begin() + 11000, 0.0);

    auto fast = MakeEngine(DuckerPath::Fast);
    auto reference = MakeEngine(DuckerPath::Reference);
    std::vector<double> outFast(length), outRef(length);
    int frame = 0;
    for (std::size_t start = 0; start + static_cast<std::size_t>(block) <= length;
         start += static_cast<std::size_t>(block), ++frame)
    {
      const bool key = frame % 7 != 3;
      const double amount = (frame % 11 == 5) ? 0.0 : 0.4 + 0.6 * ((frame % 3) / 2.0);
      const int width = std::vector<int>{0, 1, 5, 11, 18, 30}[static_cast<std::size_t>(frame % 6)];
      const double attack = 0.3, release = 0.8;
      fast.ProcessFrame(main.data() + start, detector.data() + start, outFast.data() + start, block, key, amount, 24.0,
                        width, attack, release);
      reference.ProcessFrame(main.data() + start, detector.data() + start, outRef.data() + start, block, key, amount,
                             24.0, width, attack, release);
      for (int k = 0; k < kBins; ++k)
        ASSERT_NEAR(fast.gain[k], reference.gain[k], 1e-9) << "block " << block << " bin " << k;
      ASSERT_NEAR(fast.maxGrDb, reference.maxGrDb, 1e-9);

      if (key && amount > 0.0)
      {
        const double full = std::exp(-amount * 24.0 * 0.1151292546497);
        for (double g : fast.rawGain)
          (g == 1.0 ? skipped : g == full ? saturated : partial)++;
      }
    }
    // Relative to the larger of the input's and the output's peak: with blocks
    // near the frame length the window-squared normaliser divides the frame
    // edges by tiny weights, so the output can exceed the input by far.
    const double peak = std::max(Peak(main), Peak(outRef));
    for (std::size_t i = 0; i < length; ++i)
      ASSERT_NEAR(outFast[i], outRef[i], 1e-9 * peak) << "block " << block << " sample " << i;
  }
  // The comparison is only worth something if every regime occurred.
  EXPECT_GT(skipped, 1000u);
  EXPECT_GT(saturated, 1000u);
  EXPECT_GT(partial, 1000u);
}

// --- Faults and state -------------------------------------------------------

TEST_P(EnginePaths, NonFiniteInputsNeverLeaveNonFiniteGains)
{
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const std::size_t length = 16384, badAt = 3000;
  Noise noise(12);
  const auto main = noise.Block(length, 0.1);
  const auto detector = noise.Block(length, 1.0);

  auto clean = MakeEngine(GetParam());
  const auto cleanOut = RunBlocks(clean, main, detector, 256, Settings{});

  struct Case
  {
    bool inMain;
    double value;
  };
  for (const Case c : {Case{false, nan}, Case{false, inf}, Case{true, nan}, Case{true, inf}})
  {
    auto m = main;
    auto d = detector;
    (c.inMain ? m : d)[badAt] = c.value;
    auto engine = MakeEngine(GetParam());
    std::vector<double> out(length);
    for (std::size_t start = 0; start < length; start += 256)
    {
      engine.ProcessFrame(m.data() + start, d.data() + start, out.data() + start, 256, true, 1.0, 24.0, 0, 0.0, 0.0);
      for (double g : engine.gain)
        ASSERT_TRUE(std::isfinite(g));
      ASSERT_TRUE(std::isfinite(engine.maxGrDb));
    }
    if (!c.inMain)
    {
      for (double v : out)
        ASSERT_TRUE(std::isfinite(v));
    }
    // Once the bad sample has left the ring and the overlap-add, all is as before.
    for (std::size_t t = badAt + 2 * kN + 512; t < length; ++t)
      ASSERT_NEAR(out[t], cleanOut[t], 1e-12) << "main=" << c.inMain << " t=" << t;
  }
}

// Ducking the first frames after a start must not blow up the empty stretch in front of the
// signal: before the first sample there is nothing to hear, whatever the gains do.
TEST_P(EnginePaths, OutputBeforeTheFirstSampleIsSilentWhileDucking)
{
  Noise noise(31);
  const auto main = noise.Block(6 * kN, 0.3);
  std::vector<double> key(main.size());
  for (std::size_t t = 0; t < key.size(); ++t)
    key[t] = 0.9 * std::sin(0.09 * static_cast<double>(t)) + 0.2 * noise.Next();
  for (int block : {1024, 700, 64})
  {
    auto engine = MakeEngine(GetParam());
    for (int start = 0; start < 2; ++start) // after Prepare, then after Clear
    {
      const auto out = RunBlocks(engine, main, key, block, Settings{});
      const auto lag = static_cast<std::size_t>(kN - block);
      for (std::size_t t = 0; t < lag; ++t)
        ASSERT_EQ(out[t], 0.0) << "block " << block << " t=" << t;
      EXPECT_LT(Peak(out), 2.0 * Peak(main)) << "block " << block;
      engine.Clear();
    }
  }
}

TEST_P(EnginePaths, ClearAndPrepareForgetEverything)
{
  Noise noise(21);
  const auto warmMain = noise.Block(6000, 0.2);
  const auto warmKey = noise.Block(6000, 1.0);
  const auto main = noise.Block(6144, 0.2);
  const auto key = noise.Block(6144, 1.0);
  Settings s;
  s.width = 11;
  s.attack = 0.4;
  s.release = 0.9;

  auto fresh = MakeEngine(GetParam());
  const auto expected = RunBlocks(fresh, main, key, 384, s);

  auto cleared = MakeEngine(GetParam());
  RunBlocks(cleared, warmMain, warmKey, 500, s);
  cleared.Clear();
  EXPECT_EQ(RunBlocks(cleared, main, key, 384, s), expected);

  auto reprepared = MakeEngine(GetParam());
  RunBlocks(reprepared, warmMain, warmKey, 500, s);
  reprepared.Prepare(kN, kBins, GetParam());
  EXPECT_EQ(RunBlocks(reprepared, main, key, 384, s), expected);
}

TEST_P(EnginePaths, ProcessFrameAllocatesNothing)
{
  auto engine = MakeEngine(GetParam());
  Noise noise(2);
  const auto main = noise.Block(3000, 0.3);
  const auto detector = noise.Block(3000, 1.0);
  std::vector<double> out(3000);
  AllocationScope scope;
  for (int n : {1, 128, 2048, 3000})
    for (bool key : {true, false})
      engine.ProcessFrame(main.data(), detector.data(), out.data(), n, key, 1.0, 24.0, 18, 0.5, 0.9);
  EXPECT_EQ(scope.Count(), 0u);
}

// Both engines follow one detector: the bank transforms it once and hands the spectrum to
// both. Each engine's output, gains and meter are exactly those of the engine on its own,
// whichever engines duck, with the key coming and going and the block length changing.
TEST(DuckerBank, SharedDetectorTransformChangesNothing)
{
  DuckerBank bank;
  bank.ResizeBuffers(512);
  SpectralDucker alone[2];
  for (int e = 0; e < 2; ++e)
  {
    bank.engines[e].Prepare(kN, kBins);
    alone[e].Prepare(kN, kBins);
  }
  Noise noise(41);
  const std::size_t length = 24 * 512;
  const auto mid = noise.Block(length, 0.3);
  const auto side = noise.Block(length, 0.05);
  auto key = noise.Block(length, 0.4);
  for (std::size_t t = 0; t < length; ++t)
    key[t] += 0.5 * std::sin(0.07 * static_cast<double>(t));
  std::vector<double> out[2] = {std::vector<double>(512), std::vector<double>(512)};
  std::vector<double> expected(512);
  std::size_t start = 0;
  for (int frame = 0; start + 512 <= length; ++frame)
  {
    const int n = frame % 5 == 4 ? 100 : 512;
    const bool keyPresent = frame % 9 != 7;
    const double amounts[2] = {frame % 3 == 1 ? 0.0 : 0.8, frame % 3 == 2 ? 0.0 : 1.0};
    const double* mains[2] = {mid.data() + start, side.data() + start};
    double* outs[2] = {out[0].data(), out[1].data()};
    bank.ProcessFrames(mains, key.data() + start, outs, n, keyPresent, amounts, 24.0, 11, 0.3, 0.8);
    for (int e = 0; e < 2; ++e)
    {
      alone[e].ProcessFrame(mains[e], key.data() + start, expected.data(), n, keyPresent, amounts[e], 24.0, 11, 0.3,
                            0.8);
      ASSERT_TRUE(std::equal(expected.begin(), expected.begin() + n, out[e].begin())) << "frame " << frame;
      ASSERT_EQ(bank.engines[e].gain, alone[e].gain) << "frame " << frame;
      ASSERT_EQ(bank.engines[e].maxGrDb, alone[e].maxGrDb) << "frame " << frame;
    }
    start += static_cast<std::size_t>(n);
  }

  AllocationScope scope;
  const double* mains[2] = {mid.data(), side.data()};
  double* outs[2] = {out[0].data(), out[1].data()};
  const double amounts[2] = {1.0, 1.0};
  bank.ProcessFrames(mains, key.data(), outs, 512, true, amounts, 24.0, 11, 0.3, 0.8);
  EXPECT_EQ(scope.Count(), 0u);
}

TEST(SpectralDucker, UnpreparedEngineOutputsSilence)
{
  SpectralDucker engine;
  std::vector<double> in(64, 1.0), out(64, 5.0);
  engine.ProcessFrame(in.data(), in.data(), out.data(), 64, true, 1.0, 24.0, 3, 0.5, 0.5);
  for (double v : out)
    EXPECT_EQ(v, 0.0);
}

// --- Caller helpers ---------------------------------------------------------

TEST(FrequencySmoothingWidth, FollowsSharpness)
{
  const std::pair<double, int> cases[] = {{0, 30}, {30, 18}, {50, 11},  {70, 5}, {90, 1},
                                          {95, 0}, {100, 0}, {-20, 30}, {250, 0}};
  for (const auto& [sharpness, width] : cases)
    EXPECT_EQ(FrequencySmoothingWidth(sharpness), width) << sharpness;
  const int nanWidth = FrequencySmoothingWidth(std::numeric_limits<double>::quiet_NaN());
  EXPECT_GE(nanWidth, 0);
  EXPECT_LE(nanWidth, 30);
}

TEST(EngineTimeCoefficients, ConvertMillisecondsToFramesOfTheBlock)
{
  // 8 ms at 48 kHz in blocks of 128 is 3 frames.
  auto c = ComputeEngineTimeCoefficients(8.0, 90.0, 128, 48000.0);
  EXPECT_DOUBLE_EQ(c.attack, std::exp(-1.0 / 3.0));
  EXPECT_DOUBLE_EQ(c.release, std::exp(-1.0 / 33.75));
  // Release never shorter than attack + 0.1 ms; attack at least 0.1 ms.
  c = ComputeEngineTimeCoefficients(0.0, 0.0, 48, 48000.0);
  EXPECT_DOUBLE_EQ(c.attack, std::exp(-1.0 / 0.1));
  EXPECT_DOUBLE_EQ(c.release, std::exp(-1.0 / 0.2));
  // Empty block counts as one frame; no rate gives no smoothing.
  c = ComputeEngineTimeCoefficients(10.0, 20.0, 0, 1000.0);
  EXPECT_DOUBLE_EQ(c.attack, std::exp(-1.0 / 10.0));
  c = ComputeEngineTimeCoefficients(10.0, 20.0, 128, 0.0);
  EXPECT_EQ(c.attack, 0.0);
  EXPECT_EQ(c.release, 0.0);
}

TEST(GainReductionDb, DecibelsOfReductionWithFloors)
{
  EXPECT_EQ(GainReductionDb(1.0), 0.0);
  EXPECT_EQ(GainReductionDb(1.5), 0.0);
  EXPECT_NEAR(GainReductionDb(0.5), 6.020599913279624, 1e-12);
  EXPECT_NEAR(GainReductionDb(0.0), 180.0, 1e-9);
  EXPECT_NEAR(GainReductionDb(-0.5), 180.0, 1e-9);
  EXPECT_NEAR(GainReductionDb(1e-10), 180.0, 1e-9);
  EXPECT_EQ(GainReductionDb(std::numeric_limits<double>::quiet_NaN()), 0.0);

  const std::vector<double> gains{
      1.0, 0.5, 2.0, 1e-3, 0.999999, 0.0, -3.0, 1e-11, std::numeric_limits<double>::quiet_NaN(), 0.0631};
  std::vector<double> out(gains.size() + 1, -1.0);
  GainReductionDbBins(gains, out.data(), static_cast<int>(out.size())); // at most the vector's length
  for (std::size_t k = 0; k < gains.size(); ++k)
    EXPECT_NEAR(out[k], GainReductionDb(gains[k]), 1e-12) << k;
  EXPECT_EQ(out[0], 0.0);
  EXPECT_EQ(out.back(), -1.0);
}

} // namespace
