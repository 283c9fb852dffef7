/*
 * Tests eqBand, an equaliser band, through its setters, through process() on planar buffers that
 * it changes in place, and through getMagnitude(). Block holds owned channel vectors next to the
 * raw pointer array that process() takes. Settle runs enough silence for parameter glides to
 * finish, and MakeSettledBand applies a fixed call order: channels, then prepare, then the design
 * setters, then enable, then settle. Closed-form Butterworth magnitudes and RMS ratios serve as
 * the reference values. The tests cover clamping, getter rules, solo and stereo modes, saturation,
 * dynamic mode, eighth-order stability, allocation-free processing, and recovery from non-finite
 * samples and design values.
 */
#include "learner/EqBand.h"

#include "AllocationCounter.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <vector>

namespace
{

// Converts a linear magnitude to decibels, so a magnitude of 2.0 gives about 6.02 dB.
double Db(double magnitude) { return 20.0 * std::log10(magnitude); }

// A stereo (or mono) block the band can process in place.
struct Block
{
  // Each inner vector is one channel's samples, and all channels are expected to have the same
  // length.
  std::vector<std::vector<double>> channels;
  // Holds data() of each channel vector in the same order, which is the array that eqBand::process
  // expects.
  std::vector<double*> pointers;

  // Copies the same samples into every channel, so a stereo block built this way carries identical
  // left and right signals.
  Block(int channelCount, std::vector<double> samples) : channels(channelCount, std::move(samples))
  {
    for (auto& c : channels)
      pointers.push_back(c.data());
  }
  // Builds a two-channel block with different left and right contents, which the stereo and side
  // tests need.
  Block(std::vector<double> left, std::vector<double> right) : channels{std::move(left), std::move(right)}
  {
    for (auto& c : channels)
      pointers.push_back(c.data());
  }
  // Takes the frame count from channel 0 alone.
  int Frames() const { return static_cast<int>(channels[0].size()); }
  void ProcessWith(eqBand& band) { band.process(pointers.data(), Frames()); }
};

// Runs silence long enough for every parameter glide (100 ms) to land.
void Settle(eqBand& band, int rate, int channels = 2)
{
  // rate / 10 frames is the 100 ms glide, and 16 more frames give a margin; at 48000 Hz this is
  // 4816 frames.
  Block silence(channels, std::vector<double>(rate / 10 + 16, 0.0));
  silence.ProcessWith(band);
}

// The band is prepared after setChannels and before the design setters, then enabled and settled,
// so probes see the final design and not a glide in progress.
std::unique_ptr<eqBand> MakeSettledBand(int rate, int kind, int hz, double q, double gainDb, int channels = 2)
{
  auto band = std::make_unique<eqBand>();
  band->setChannels(channels);
  band->prepare(rate);
  band->setType(kind);
  band->setFrequency(hz);
  band->setQ(q);
  band->setGain(gainDb);
  band->setEnabled(true);
  // A rate of 0 goes to prepare unchanged, and the tests treat it as 44100, so the settle length
  // uses 44100 too; rate / 10 of 0 would give only 16 frames.
  Settle(*band, rate == 0 ? 44100 : rate, channels);
  return band;
}

// Butterworth low-pass magnitude after the bilinear transform with a pre-warped corner.
double ButterworthLowPassDb(double hz, double cornerHz, double rate, int order)
{
  // Both frequencies are pre-warped with tan(pi f / rate). At 48000 Hz with a 2000 Hz corner and a
  // 4000 Hz probe, the ratio is 0.2679 / 0.1317 ≈ 2.035, and order 4 gives -10 log10(1 + 2.035^8)
  // ≈ -24.7 dB.
  const double ratio = std::tan(std::numbers::pi * hz / rate) / std::tan(std::numbers::pi * cornerHz / rate);
  // At the corner the ratio is 1, so every order gives -10 log10(2) ≈ -3.0103 dB.
  return -10.0 * std::log10(1.0 + std::pow(ratio, 2 * order));
}

double ButterworthHighPassDb(double hz, double cornerHz, double rate, int order)
{
  // Inverts the low-pass ratio, so probes below the corner are the attenuated side.
  const double ratio = std::tan(std::numbers::pi * cornerHz / rate) / std::tan(std::numbers::pi * hz / rate);
  return -10.0 * std::log10(1.0 + std::pow(ratio, 2 * order));
}

double Rms(const std::vector<double>& x, std::size_t from)
{
  double sum = 0.0;
  for (std::size_t i = from; i < x.size(); ++i)
    sum += x[i] * x[i];
  // The mean runs over the frames from `from` to the end, so `from` must be less than the vector's
  // size.
  return std::sqrt(sum / static_cast<double>(x.size() - from));
}

// A new band is expected to be disabled. Once enabled, bypass must still pass audio bit for bit,
// and the magnitude must be exactly 1.0 even at 0 Hz and above any Nyquist frequency.
TEST(EqBand, LeavesAudioAloneUntilEnabledAndWhileBypassed)
{
  eqBand band;
  Noise noise(7);
  const Block input(noise.Block(512), noise.Block(512));

  Block block = input;
  block.ProcessWith(band);
  EXPECT_EQ(block.channels, input.channels);
  for (double hz : {0.0, 1.0, 20.0, 1000.0, 20000.0, 1e6})
    EXPECT_EQ(band.getMagnitude(hz), 1.0) << hz;

  band.setType(0);
  band.setEnabled(true);
  band.setBypass(true);
  block = input;
  block.ProcessWith(band);
  EXPECT_EQ(block.channels, input.channels);
  EXPECT_EQ(band.getMagnitude(1000.0), 1.0);
}

// The bell jumps to 1000 Hz at once but glides its gain and bandwidth over 100 ms from the
// built state (-6 dB, one octave) to 0 dB; after that it is transparent.
TEST(EqBand, DefaultBellGlidesFromBuiltStateToTransparent)
{
  // No prepare or setType is called, so the band's defaults decide the rate and the kind.
  eqBand band;
  band.setEnabled(true);
  // Before any processing, the response is still the built state of -6 dB at 1000 Hz.
  EXPECT_NEAR(band.getMagnitude(1000.0), std::pow(10.0, -6.0 / 20.0), 2e-3);

  // 2205 frames is 50 ms at 44100 Hz, half of the glide, so the gain is expected halfway, at -3
  // dB.
  Block half(2, std::vector<double>(2205, 0.0));
  half.ProcessWith(band);
  EXPECT_NEAR(band.getMagnitude(1000.0), std::pow(10.0, -3.0 / 20.0), 2e-3);

  // The second 50 ms completes the glide, and the 1e-9 tolerance requires an exactly flat
  // response.
  half.ProcessWith(band);
  for (double hz : {20.0, 500.0, 1000.0, 2000.0, 20000.0})
    EXPECT_NEAR(band.getMagnitude(hz), 1.0, 1e-9) << hz;

  Noise noise(3);
  const Block input(noise.Block(1024), noise.Block(1024));
  Block block = input;
  // With the glide finished, processing must reproduce the noise to within 1e-12 on both channels.
  block.ProcessWith(band);
  for (int c = 0; c < 2; ++c)
    for (int i = 0; i < block.Frames(); ++i)
      ASSERT_NEAR(block.channels[c][i], input.channels[c][i], 1e-12);
}

TEST(EqBand, MagnitudeMatchesAnalyticValues)
{
  constexpr int kRate = 48000;
  constexpr int kHz = 2000;
  // The band-pass width in octaves is derived from Q = 1.
  const double bandPassOctaves = std::log2(1.0 + 1.0 / 18.0 + std::sqrt(1.0 / 18.0));
  // The edges sit at centre times and divided by this factor, which places them symmetrically in
  // log frequency.
  const double bandPassEdge = std::exp2(bandPassOctaves / 2.0);
  struct Case
  {
    const char* what;
    int kind;
    double q;
    double gainDb;
    double probeHz;
    double expectedDb;
    double toleranceDb;
  };
  const Case cases[] = {
      {"RBJ low-pass peaks at Q", 0, 2.0, 0.0, kHz, Db(2.0), 1e-6},
      {"RBJ high-pass peaks at Q", 2, 2.0, 0.0, kHz, Db(2.0), 1e-6},
      {"Q 3.5 gives a 4th-order low-pass", 1, 3.5, 0.0, 2 * kHz, ButterworthLowPassDb(2 * kHz, kHz, kRate, 4), 1e-6},
      {"Butterworth corner", 1, 3.5, 0.0, kHz, -3.0103, 1e-3},
      {"Q 2.4 gives order 2", 1, 2.4, 0.0, 2 * kHz, ButterworthLowPassDb(2 * kHz, kHz, kRate, 2), 1e-6},
      {"Q 0.3 gives order 1", 1, 0.3, 0.0, 2 * kHz, ButterworthLowPassDb(2 * kHz, kHz, kRate, 1), 1e-6},
      {"Q 20 gives order 8", 3, 20.0, 0.0, kHz / 2, ButterworthHighPassDb(kHz / 2, kHz, kRate, 8), 1e-6},
      {"bell centre", 4, 1.0, 6.0, kHz, 6.0, 0.01},
      // The band sets the width to f, so the shelf is centred at f / sqrt(0.75).
      {"Butterworth band shelf centre", 5, 2.0, 6.0, kHz / std::sqrt(0.75), 6.0, 1e-6},
      {"RBJ low shelf at the low end", 6, 1.0, 6.0, 20, 6.0, 0.01},
      {"RBJ low shelf at the high end", 6, 1.0, 6.0, 20000, 0.0, 0.01},
      {"Butterworth low shelf corner at half gain", 7, 2.0, 6.0, kHz, 3.0, 1e-6},
      {"RBJ high shelf at the high end", 8, 1.0, -6.0, 20000, -6.0, 0.01},
      {"Butterworth high shelf corner at half gain", 9, 2.0, -6.0, kHz, -3.0, 1e-6},
      {"RBJ band-pass: 0 dB at the centre", 10, 1.0, 0.0, kHz, 0.0, 1e-6},
      {"RBJ band-pass: -3 dB at the Q-derived edges", 10, 1.0, 0.0, kHz * bandPassEdge, -3.0103, 0.01},
      {"RBJ band-pass: -3 dB at the lower edge", 10, 1.0, 0.0, kHz / bandPassEdge, -3.0103, 0.01},
      {"Butterworth band-pass centre", 11, 2.0, 0.0, kHz, 0.0, 1e-6},
      {"band-stop notch", 12, 1.0, 0.0, kHz, -200.0, 100.0},
      {"all-pass", 13, 1.0, 0.0, 5000, 0.0, 1e-9},
      {"tilt: -gain at the low end", 14, 1.0, 6.0, 20, -6.0, 0.05},
      {"tilt: +gain at the high end", 14, 1.0, 6.0, 20000, 6.0, 0.05},
  };
  // Each case uses a fresh band at 48000 Hz and 2000 Hz, so no case inherits glide state from
  // another.
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    auto band = MakeSettledBand(kRate, c.kind, kHz, c.q, c.gainDb);
    EXPECT_NEAR(Db(band->getMagnitude(c.probeHz)), c.expectedDb, c.toleranceDb);
  }
}

// getMagnitude reports what process() plays, solo and tilt scaling included.
TEST(EqBand, MagnitudeAgreesWithProcessedSine)
{
  constexpr int kRate = 48000;
  constexpr double kProbeHz = 1500.0; // 32 samples a period
  // Every kind up to kKinds is tried both plain and soloed, at 1000 Hz, Q 2 and +6 dB.
  for (int kind = 0; kind < eqBand::kKinds; ++kind)
    for (bool solo : {false, true})
    {
      SCOPED_TRACE(::testing::Message() << "kind " << kind << (solo ? " solo" : ""));
      auto band = MakeSettledBand(kRate, kind, 1000, 2.0, 6.0);
      band->setSolo(solo);
      // Settles again after setSolo so that any glide the solo change starts has landed before
      // measuring.
      Settle(*band, kRate);

      // One second of sine at amplitude 0.5; the frequency argument is in cycles per sample.
      const auto input = Sine(kRate, kProbeHz / kRate, 0.5);
      Block block(2, input);
      block.ProcessWith(*band);
      // The tail is the last 9600 frames, 200 ms, which is exactly 300 periods of 32 samples, so
      // the RMS ratio is free of partial-period error and of the start transient.
      const std::size_t tail = kRate - 9600;
      const double measured = Rms(block.channels[0], tail) / Rms(input, tail);
      // The tolerance grows with the measured gain, so large boosts are held to a relative error
      // near 1e-4.
      EXPECT_NEAR(measured, band->getMagnitude(kProbeHz), 1e-4 * (1.0 + measured));
    }
}

// The cases show the frequency clamped to the range 20 Hz to 20 kHz, and to half the rate less 1
// Hz, which is 15999 at 32000. Q is clamped to the range 0.1 to 8.
TEST(EqBand, FrequencyAndQAreLimited)
{
  // An RBJ low-pass has magnitude Q at its corner, so the probe shows where the corner went.
  struct Case
  {
    const char* what;
    int rate;
    int hz;
    double q;
    double probeHz;
    double expected;
  };
  const Case cases[] = {
      {"below 20 Hz", 44100, 10, 2.0, 20.0, 2.0},
      {"above 20 kHz at 44100", 44100, 30000, 2.0, 20000.0, 2.0},
      {"rate 0 means 44100", 0, 30000, 2.0, 20000.0, 2.0},
      {"half the rate less 1 Hz at 32000", 32000, 20000, 2.0, 15999.0, 2.0},
      {"Q 20 acts as 8", 44100, 1000, 20.0, 1000.0, 8.0},
      {"Q 0.01 acts as 0.1", 44100, 1000, 0.01, 1000.0, 0.1},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    // Kind 0 with 0 dB gain is used for every case, so only the corner frequency and Q affect the
    // probe.
    auto band = MakeSettledBand(c.rate, 0, c.hz, c.q, 0.0);
    // The tolerance is relative, so the Q 0.1 case is held to 1e-7.
    EXPECT_NEAR(band->getMagnitude(c.probeHz), c.expected, 1e-6 * c.expected);
  }
}

// Getters return eqBand::kNotUsed for a parameter the current kind ignores. One band is reused
// across kinds, so 1.5 and 3.0 reappearing after kind 1 shows that the stored values survive kinds
// that hide them.
TEST(EqBand, GettersReportParametersTheKindDoesNotTake)
{
  struct Case
  {
    int kind;
    bool takesQ;
    bool takesGain;
  };
  // Kind 1 takes its order from Q but has no Q of its own; kind 15 does not exist.
  const Case cases[] = {{0, true, false}, {1, false, false}, {4, true, true},   {5, true, true},  {6, true, true},
                        {7, false, true}, {11, true, false}, {13, true, false}, {14, true, true}, {15, false, false}};
  eqBand band;
  band.setQ(1.5);
  band.setGain(3.0);
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.kind);
    band.setType(c.kind);
    EXPECT_EQ(band.getQ(), c.takesQ ? 1.5 : eqBand::kNotUsed);
    EXPECT_EQ(band.getGain(), c.takesGain ? 3.0 : eqBand::kNotUsed);
  }
}

// Soloing the 1000 Hz low-pass plays the complementary region: below -40 dB at 50 Hz and near
// unity at 15 kHz.
TEST(EqBand, SoloPlaysTheCompanionDesign)
{
  constexpr int kRate = 48000;
  auto lowPass = MakeSettledBand(kRate, 0, 1000, 0.707, 0.0);
  lowPass->setSolo(true);
  EXPECT_LT(Db(lowPass->getMagnitude(50.0)), -40.0);
  EXPECT_NEAR(lowPass->getMagnitude(15000.0), 1.0, 0.01);

  // The tilt's solo is a high-pass for a positive gain and a low-pass otherwise.
  auto tilt = MakeSettledBand(kRate, 14, 1000, 1.0, 6.0);
  tilt->setSolo(true);
  EXPECT_LT(Db(tilt->getMagnitude(50.0)), -30.0);
  EXPECT_NEAR(tilt->getMagnitude(15000.0), 1.0, 0.01);
  // The magnitudes after setGain(-6.0) are probed with no processing in between, so the solo
  // design is expected to follow the sign of the gain at once.
  tilt->setGain(-6.0);
  EXPECT_NEAR(tilt->getMagnitude(50.0), 1.0, 0.01);
  EXPECT_LT(Db(tilt->getMagnitude(15000.0)), -30.0);
}

TEST(EqBand, SideSoloPutsTheFilteredSideOnBothOutputs)
{
  constexpr int kRate = 48000;
  // Both bands are band-pass kind 10 at 1000 Hz; the mono one filters a precomputed side signal
  // and serves as the reference.
  auto stereo = MakeSettledBand(kRate, 10, 1000, 1.0, 0.0);
  auto mono = MakeSettledBand(kRate, 10, 1000, 1.0, 0.0, 1);
  stereo->setStereoMode(2);
  for (eqBand* band : {stereo.get(), mono.get()})
    band->setSolo(true);

  Noise noise(11);
  Block block(noise.Block(4096), noise.Block(4096));
  std::vector<double> side(4096);
  for (int i = 0; i < 4096; ++i)
    side[i] = (block.channels[0][i] - block.channels[1][i]) * 0.5;
  Block reference(1, side);

  block.ProcessWith(*stereo);
  reference.ProcessWith(*mono);
  for (int i = 0; i < 4096; ++i)
  {
    ASSERT_NEAR(block.channels[0][i], reference.channels[0][i], 1e-12) << i;
    // Exact equality: both outputs must carry the same filtered side sample.
    ASSERT_EQ(block.channels[1][i], block.channels[0][i]) << i;
  }
}

TEST(EqBand, MidOnlyLeavesTheSideAlone)
{
  // A 200 Hz low-pass in mode 1 must change the mid signal while leaving left minus right
  // untouched to within 1e-12.
  auto band = MakeSettledBand(48000, 0, 200, 0.707, 0.0);
  band->setStereoMode(1);
  Noise noise(5);
  const Block input(noise.Block(2048), noise.Block(2048));
  Block block = input;
  block.ProcessWith(*band);

  double midChange = 0.0;
  for (int i = 0; i < block.Frames(); ++i)
  {
    const double sideIn = input.channels[0][i] - input.channels[1][i];
    const double sideOut = block.channels[0][i] - block.channels[1][i];
    ASSERT_NEAR(sideOut, sideIn, 1e-12) << i;
    midChange +=
        std::abs((block.channels[0][i] + block.channels[1][i]) - (input.channels[0][i] + input.channels[1][i]));
  }
  // The summed absolute change in left plus right over 2048 frames must exceed 1.0, which shows
  // the mid was actually filtered.
  EXPECT_GT(midChange, 1.0);
}

TEST(EqBand, SaturationIsUnityForSmallSignalsAndBounded)
{
  // Gain 0 on a bell makes the filter transparent, so any change comes from saturation.
  auto band = MakeSettledBand(44100, 4, 1000, 0.707, 0.0); // transparent bell
  band->setSaturation(true);

  // 1024 samples at 0.01 cycles per sample, which is 100 samples a period, at amplitude 1e-3.
  const auto quiet = Sine(1024, 0.01, 1e-3);
  Block small(2, quiet);
  small.ProcessWith(*band);
  for (int i = 0; i < small.Frames(); ++i)
    ASSERT_NEAR(small.channels[0][i], quiet[i], 1e-9);

  // Amplitude 1000 drives the saturator hard.
  Block loud(2, Sine(1024, 0.01, 1000.0));
  loud.ProcessWith(*band);
  const double limit = 7.94325339772664;
  EXPECT_LE(Peak(loud.channels[0]), limit);
  // The peak must both stay at or below the limit and reach it to within 1e-9, so the curve is
  // expected to flatten exactly at this level.
  EXPECT_NEAR(Peak(loud.channels[0]), limit, 1e-9);
}

TEST(EqBand, DynamicModeRaisesTheFrequencyWithLevel)
{
  auto band = MakeSettledBand(44100, 0, 1000, 0.707, 0.0);
  band->setDynamic(true);
  Settle(*band, 44100);
  // Baseline magnitude at the corner after silence, with the level follower at rest.
  const double quiet = band->getMagnitude(1000.0);

  Noise noise(9);
  Block loud(2, noise.Block(512));
  loud.ProcessWith(*band);
  // A higher low-pass corner lets more of 1000 Hz through.
  EXPECT_GT(band->getMagnitude(1000.0), quiet + 0.005);

  // The follower releases at once, so quiet blocks bring the corner back.
  Settle(*band, 44100);
  // The extra settle brings the magnitude back to within 1e-6 of the quiet baseline.
  EXPECT_NEAR(band->getMagnitude(1000.0), quiet, 1e-6);
}

TEST(EqBand, ButterworthEighthOrderStaysStableAtTheRangeEnds)
{
  constexpr int kRate = 44100;
  // The odd kinds are the Butterworth designs. Q 8 selects eighth order, and 12 dB of gain is
  // applied at both ends of the frequency range.
  for (int kind : {1, 3, 5, 7, 9, 11})
    for (int hz : {20, 20000})
    {
      SCOPED_TRACE(::testing::Message() << "kind " << kind << " at " << hz << " Hz");
      auto band = MakeSettledBand(kRate, kind, hz, 8.0, 12.0);
      Noise noise(kind);
      // One second of noise at amplitude 0.5; the output must stay finite with a peak below 20.
      Block block(2, noise.Block(kRate, 0.5));
      block.ProcessWith(*band);
      for (double x : block.channels[0])
        ASSERT_TRUE(std::isfinite(x));
      EXPECT_LT(Peak(block.channels[0]), 20.0);
      if (kind == 5)
      {
        // The band shelf is centred at f / sqrt(0.75), past Nyquist for 20 kHz.
        if (hz == 20)
        {
          EXPECT_NEAR(Db(band->getMagnitude(hz / std::sqrt(0.75))), 12.0, 1e-3);
        }
        continue;
      }
      const double atCorner = band->getMagnitude(hz);
      // At the corner, low-pass and high-pass expect -3.0103 dB, the band-pass 0 dB, and the
      // shelves half of the 12 dB gain, which is +6 dB.
      const double expectedDb = kind == 1 || kind == 3 ? -3.0103 : kind == 11 ? 0.0 : 6.0;
      EXPECT_NEAR(Db(atCorner), expectedDb, 1e-3);
    }
}

TEST(EqBand, ProcessAllocatesNothing)
{
  eqBand band;
  band.prepare(48000);
  band.setEnabled(true);
  band.setDynamic(true);
  band.setSaturation(true);
  Noise noise(1);
  Block block(noise.Block(256), noise.Block(256));

  // AllocationScope counts allocations inside its lifetime. The setters, processing and
  // getMagnitude calls below must make none.
  AllocationScope scope;
  for (int kind = 0; kind < eqBand::kKinds; ++kind)
  {
    band.setType(kind);
    // Kind k gets k - 7 dB, Q 0.5 + 0.5 k and 100 + 500 k Hz; kind 13, for example, gets +6 dB, Q
    // 7 and 6600 Hz.
    band.setGain(kind - 7.0);
    band.setQ(0.5 + kind * 0.5);
    band.setFrequency(100 + kind * 500);
    // Cycles the stereo mode through 0, 1 and 2, and turns solo on for odd kinds.
    band.setStereoMode(kind % 3);
    band.setSolo(kind % 2 == 1);
    for (int i = 0; i < 4; ++i)
      block.ProcessWith(band);
    band.getMagnitude(1000.0);
  }
  EXPECT_EQ(scope.Count(), 0u);
}

TEST(EqBand, EveryKindRecoversWithinOneBlockFromANonFiniteSample)
{
  Noise noise(11);
  for (int kind = 0; kind < eqBand::kKinds; ++kind)
    for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()})
      for (bool dynamic : {false, true})
      {
        SCOPED_TRACE(::testing::Message() << "kind " << kind << ", sample " << bad << ", dynamic " << dynamic);
        auto band = MakeSettledBand(44100, kind, 1000, 0.707, 6.0);
        band->setDynamic(dynamic);
        Block poisoned(noise.Block(4096, 0.5), noise.Block(4096, 0.5));
        // The bad value goes into frame 10 of both channels, with no resetFilters afterwards.
        poisoned.channels[0][10] = bad;
        poisoned.channels[1][10] = bad;
        poisoned.ProcessWith(*band);
        Block next(noise.Block(4096, 0.5), noise.Block(4096, 0.5));
        next.ProcessWith(*band);
        // The next full 4096-frame block must be finite, so each kind is expected to clear the bad
        // state by itself.
        ASSERT_TRUE(AllFinite(next.channels[0]) && AllFinite(next.channels[1]));
        EXPECT_TRUE(std::isfinite(band->getMagnitude(1000.0)));
      }
}

TEST(EqBand, NonFiniteDesignValuesAreRefused)
{
  auto band = MakeSettledBand(44100, 4, 1000, 1.0, 6.0);
  const double before = band->getMagnitude(1000.0);
  // Both non-finite gains must be ignored, leaving the stored 6 dB and the response unchanged.
  band->setGain(std::numeric_limits<double>::quiet_NaN());
  band->setGain(std::numeric_limits<double>::infinity());
  EXPECT_EQ(band->getGain(), 6.0);
  EXPECT_EQ(band->getMagnitude(1000.0), before);

  // The design layer refuses them too, whole sets included.
  filters::SmoothedDesign design(filters::DesignType::RbjBandShelf, 0);
  filters::FilterParams params = design.GetDefaultFilterParams();
  design.SetParams(params);
  design.WriteFilterParam(filters::ParamId::GainDb, std::numeric_limits<double>::quiet_NaN());
  filters::FilterParams withInfiniteRate = params;
  // Only element 0 is made infinite; SetParams must reject the whole set, so GetParams still
  // equals the earlier params.
  withInfiniteRate[0] = std::numeric_limits<double>::infinity();
  design.SetParams(withInfiniteRate);
  EXPECT_EQ(design.GetParams(), params);
  // The response probe must stay finite after both rejected writes.
  EXPECT_TRUE(std::isfinite(std::abs(design.Response(0.1))));
}

TEST(EqBand, BadInputNeverCrashes)
{
  auto band = MakeSettledBand(44100, 4, 1000, 1.0, 6.0);

  // A non-finite block poisons the history; resetFilters clears it.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Every channel mixes NaN and both infinities with finite samples.
  Block bad(std::vector<double>{nan, inf, -inf, 1.0}, std::vector<double>{inf, nan, 0.0, 1.0});
  bad.ProcessWith(*band);
  // Here recovery relies on resetFilters rather than the band clearing itself.
  band->resetFilters();
  Block after(2, std::vector<double>(64, 0.25));
  after.ProcessWith(*band);
  for (const auto& channel : after.channels)
    for (double x : channel)
      ASSERT_TRUE(std::isfinite(x));
  band->setDynamic(true);
  bad.ProcessWith(*band);
  // Even a NaN probe frequency must yield a finite magnitude in dynamic mode.
  EXPECT_TRUE(std::isfinite(band->getMagnitude(nan)));

  // A kind outside the table plays nothing and reports a flat response.
  auto unknown = MakeSettledBand(44100, 15, 1000, 1.0, 6.0);
  Noise noise(2);
  const Block input(noise.Block(256), noise.Block(256));
  Block block = input;
  block.ProcessWith(*unknown);
  EXPECT_EQ(block.channels, input.channels);
  EXPECT_EQ(unknown->getMagnitude(1000.0), 1.0);

  // More channels than the designs cover: the first two are filtered, the rest left alone.
  auto wide = MakeSettledBand(44100, 4, 1000, 1.0, 6.0, 5);
  // All five channels start with the same noise, so channel 0 changing while channel 4 matches the
  // original shows which channels are filtered.
  Block five(5, noise.Block(256));
  const auto original = five.channels[4];
  five.ProcessWith(*wide);
  EXPECT_EQ(five.channels[4], original);
  EXPECT_NE(five.channels[0], original);
}

} // namespace
