/*
 * Tests FilterBand, a band that keeps one RBJ biquad section per response type and per channel,
 * designs them when marked dirty, and runs them in place over the channel buffers. ProbeBand
 * exposes the protected section table, channel count, dirty flag and stored gain, so tests can
 * compare coefficients and history directly. The helpers configure bands at 48000 Hz and run mono
 * by passing one buffer twice while setChannels(1) restricts processing to the first. They measure
 * gain as the steady-state peak of a sine, or the last sample at DC or Nyquist. The tests cover
 * the pass-through cases, design gains, change thresholds, redesign rules, channel limits,
 * stability, allocation and concurrent setters.
 */
#include "learner/FilterBand.h"

#include "AllocationCounter.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

namespace
{
constexpr int kRate = 48000;

double dbToGain(double db) { return std::pow(10.0, db / 20.0); }

// Opens the band's sections and stored parameters to the tests.
class ProbeBand : public FilterBand
{
public:
  // Finds the slot as type / 2 (integer division) and then the channel; the result is null when no
  // section exists there.
  const RBJ::BiquadFilter* section(int type, int channel) const { return mSections[type / 2][channel].get(); }
  int channels() const { return mChannels; }
  bool dirty() const { return mDirty; }
  // Changes the stored gain without setting the dirty flag, so a test can show that an unmarked
  // value is never designed.
  void writeGainWithoutMarking(double gainDb) { mGainDb = gainDb; }
};

// Enable comes last, after every design parameter, at the fixed test rate.
void configure(FilterBand& band, int type, int frequency, double gainDb, double q)
{
  band.setSampleRate(kRate);
  band.setType(type);
  band.setFrequency(frequency);
  band.setGain(gainDb);
  band.setQ(q);
  band.setEnabled(true);
}

void processMono(FilterBand& band, std::vector<double>& samples)
{
  // Both pointers alias one buffer; setChannels(1) keeps the band to channel 0, so the alias is
  // never filtered twice.
  double* pointers[] = {samples.data(), samples.data()};
  band.setChannels(1);
  band.process(pointers, static_cast<int>(samples.size()));
}

// Steady-state gain for a sine of the given frequency (after the filter has settled).
double sineGain(FilterBand& band, double frequency)
{
  // One second of sine at amplitude 1; the tail is the last 12000 samples, so its peak is the
  // steady-state gain.
  auto samples = Sine(kRate, frequency / kRate, 1.0);
  processMono(band, samples);
  const std::vector<double> tail(samples.end() - kRate / 4, samples.end());
  return Peak(tail);
}

// Steady-state gain at 0 Hz or at half the sample rate.
double edgeGain(FilterBand& band, bool nyquist)
{
  // DC is all +1; Nyquist alternates +1 and -1. After 48000 samples, the size of the last sample
  // is the gain at that edge.
  std::vector<double> samples(kRate);
  for (std::size_t i = 0; i < samples.size(); ++i)
    samples[i] = nyquist && i % 2 == 1 ? -1.0 : 1.0;
  processMono(band, samples);
  return std::abs(samples.back());
}

bool sameCoefficients(const RBJ::BiquadFilter& a, const RBJ::BiquadFilter& b)
{
  // Compares only the coefficients, not the x and y history, so redesign and history can be
  // checked separately.
  return a.b0 == b.b0 && a.b1 == b.b1 && a.b2 == b.b2 && a.a1 == b.a1 && a.a2 == b.a2;
}
} // namespace

TEST(FilterBand, PassesAudioUnchangedUnlessEnabledAndNotBypassed)
{
  Noise noise(1);
  const auto input = noise.Block(1024);

  FilterBand fresh;
  auto untouched = input;
  processMono(fresh, untouched);
  // A default band must be disabled and leave samples bit-identical.
  EXPECT_EQ(untouched, input) << "a new band is disabled";

  // Enabled at the defaults (peaking, 0 dB) the band is the identity.
  FilterBand flat;
  flat.setEnabled(true);
  auto flatOut = input;
  processMono(flat, flatOut);
  for (std::size_t i = 0; i < input.size(); ++i)
    ASSERT_NEAR(flatOut[i], input[i], 1e-12) << i;

  FilterBand bypassed;
  // Even a 12 dB peak has no effect once bypassed.
  configure(bypassed, kPeaking, 1000, 12.0, 1.0);
  bypassed.setBypass(true);
  auto bypassedOut = input;
  processMono(bypassed, bypassedOut);
  EXPECT_EQ(bypassedOut, input);
  EXPECT_TRUE(bypassed.isBypassed());
}

TEST(FilterBand, ResponsesMatchTheirDesignGains)
{
  struct Case
  {
    const char* name;
    int type;
    double gainDb;
    double q;
    double probeHz; // 0: DC, -1: half the sample rate
    double expected;
  };
  const Case cases[] = {
      {"peaking boost at centre", kPeaking, 6.0, 1.0, 1000.0, dbToGain(6.0)},
      {"peaking cut at centre", kPeaking, -12.0, 2.0, 1000.0, dbToGain(-12.0)},
      {"peaking far from centre", kPeaking, 12.0, 2.0, 0.0, 1.0},
      {"band-pass peak equals Q", kBandPass, 0.0, 2.0, 1000.0, 2.0},
      {"low-pass at corner equals Q", kLowPass, 0.0, 0.707, 1000.0, 0.707},
      {"low-pass passes DC", kLowPass, 0.0, 0.707, 0.0, 1.0},
      {"high-pass at corner equals Q", kHighPass, 0.0, 0.707, 1000.0, 0.707},
      {"high-pass passes Nyquist", kHighPass, 0.0, 0.707, -1.0, 1.0},
      {"low shelf at DC", kLowShelf, 6.0, 0.707, 0.0, dbToGain(6.0)},
      {"low shelf leaves Nyquist", kLowShelf, 6.0, 0.707, -1.0, 1.0},
      {"high shelf at Nyquist", kHighShelf, -9.0, 0.707, -1.0, dbToGain(-9.0)},
      {"high shelf leaves DC", kHighShelf, -9.0, 0.707, 0.0, 1.0},
  };
  for (const Case& c : cases)
  {
    FilterBand band;
    configure(band, c.type, 1000, c.gainDb, c.q);
    // Positive probes use a sine; 0 and -1 select the DC or Nyquist measurement.
    const double measured = c.probeHz > 0.0 ? sineGain(band, c.probeHz) : edgeGain(band, c.probeHz < 0.0);
    // The tolerance is 0.5 % of the expected gain.
    EXPECT_NEAR(measured, c.expected, 0.005 * c.expected) << c.name;
  }
}

// A 0.0009 change in gain or Q leaves the stored values and the coefficients exactly as they were,
// while 0.0011 dB is accepted and redesigns, so the threshold lies between the two.
TEST(FilterBand, SmallGainAndQChangesAreIgnored)
{
  ProbeBand band;
  configure(band, kPeaking, 1000, 6.0, 1.0);
  const RBJ::BiquadFilter before = *band.section(kPeaking, 0);

  band.setGain(6.0009);
  band.setQ(0.9991);
  EXPECT_EQ(band.getGain(), 6.0);
  EXPECT_EQ(band.getQ(), 1.0);
  EXPECT_TRUE(sameCoefficients(*band.section(kPeaking, 0), before));

  band.setGain(6.0011);
  EXPECT_EQ(band.getGain(), 6.0011);
  EXPECT_FALSE(sameCoefficients(*band.section(kPeaking, 0), before));
}

TEST(FilterBand, RedesignsOnlyWhenDirty)
{
  ProbeBand band;
  configure(band, kPeaking, 1000, 0.0, 1.0);
  EXPECT_FALSE(band.dirty());
  const RBJ::BiquadFilter flat = *band.section(kPeaking, 0);

  // A stored value that nobody marked is not designed, neither directly nor by process.
  band.writeGainWithoutMarking(12.0);
  // Neither a direct updateCoefficients nor process may pick up the unmarked 12 dB.
  band.updateCoefficients();
  std::vector<double> samples(64, 0.0);
  processMono(band, samples);
  EXPECT_TRUE(sameCoefficients(*band.section(kPeaking, 0), flat));

  band.markDirty();
  EXPECT_TRUE(band.dirty());
  // After an explicit markDirty, one update designs the 12 dB peak and clears the flag.
  band.updateCoefficients();
  EXPECT_FALSE(band.dirty());
  EXPECT_NEAR(sineGain(band, 1000.0), dbToGain(12.0), 0.005 * dbToGain(12.0));
}

TEST(FilterBand, ChannelCountLimitsWhatIsProcessed)
{
  Noise noise(2);
  const auto input = noise.Block(256);
  ProbeBand band;
  configure(band, kLowPass, 500, 0.0, 0.707);

  // A request for 5 channels is clamped to 2, so a third buffer passed to process is ignored.
  band.setChannels(5);
  EXPECT_EQ(band.channels(), 2);
  auto a = input, b = input, c = input;
  double* three[] = {a.data(), b.data(), c.data()};
  band.process(three, 256);
  EXPECT_NE(a, input);
  EXPECT_EQ(a, b) << "both channels use the same design";
  EXPECT_EQ(c, input) << "a third buffer is never touched";

  // With one channel only buffer a is filtered, yet both channel sections still hold equal
  // coefficients.
  band.setChannels(1);
  a = input, b = input;
  band.process(three, 256);
  EXPECT_NE(a, input);
  EXPECT_EQ(b, input);
  EXPECT_TRUE(sameCoefficients(*band.section(kLowPass, 0), *band.section(kLowPass, 1)));

  // Zero and negative counts process nothing.
  for (int channels : {0, -3})
  {
    band.setChannels(channels);
    a = input, b = input;
    band.process(three, 256);
    EXPECT_EQ(a, input) << channels;
    EXPECT_EQ(b, input) << channels;
  }
}

TEST(FilterBand, UndesignableTypeIsStoredButDoesNothing)
{
  ProbeBand band;
  band.setEnabled(true);
  // Type 3 is stored and reported but marks nothing dirty and creates no section in any slot.
  band.setType(3);
  EXPECT_EQ(band.getType(), 3);
  EXPECT_FALSE(band.dirty());
  for (int type : {kLowPass, kHighPass, kLowShelf, kHighShelf, kBandPass})
    EXPECT_EQ(band.section(type, 0), nullptr) << type;

  Noise noise(3);
  const auto input = noise.Block(256);
  // Types 3, 12 and -2 all pass audio through bit for bit.
  for (int type : {3, 12, -2})
  {
    band.setType(type);
    auto samples = input;
    processMono(band, samples);
    EXPECT_EQ(samples, input) << type;
  }
}

TEST(FilterBand, ShelvesClampQButOtherResponsesDoNot)
{
  Noise noise(4);
  const auto input = noise.Block(2048);
  auto run = [&](int type, double q) {
    FilterBand band;
    configure(band, type, 2000, 6.0, q);
    auto samples = input;
    processMono(band, samples);
    return samples;
  };
  // Exact equality shows the shelves clamp Q to the range 0.1 to 10: Q 20 designs the same as 10
  // and Q 0.05 the same as 0.1. The peaking response is not clamped.
  EXPECT_EQ(run(kLowShelf, 20.0), run(kLowShelf, 10.0));
  EXPECT_EQ(run(kLowShelf, 0.05), run(kLowShelf, 0.1));
  EXPECT_EQ(run(kHighShelf, 20.0), run(kHighShelf, 10.0));
  EXPECT_NE(run(kPeaking, 20.0), run(kPeaking, 10.0));
}

TEST(FilterBand, RedesignKeepsHistory)
{
  // Changing the frequency mid-stream continues from the previous samples.
  ProbeBand band;
  configure(band, kPeaking, 1000, 6.0, 1.0);
  auto samples = Sine(512, 1000.0 / kRate, 0.5);
  processMono(band, samples);
  const RBJ::BiquadFilter before = *band.section(kPeaking, 0);
  // setFrequency redesigns at once, without a process call. The x1, x2, y1 and y2 history must
  // survive while the coefficients change.
  band.setFrequency(1100);
  const RBJ::BiquadFilter& after = *band.section(kPeaking, 0);
  EXPECT_EQ(after.x1, before.x1);
  EXPECT_EQ(after.x2, before.x2);
  EXPECT_EQ(after.y1, before.y1);
  EXPECT_EQ(after.y2, before.y2);
  EXPECT_FALSE(sameCoefficients(after, before));
}

// Each response type keeps its own section and history, so processing through the low-pass leaves
// the peaking section's state frozen until it is selected again.
TEST(FilterBand, EachResponseResumesItsOwnHistory)
{
  Noise noise(5);
  const auto first = noise.Block(300), between = noise.Block(300), last = noise.Block(300);

  // Peaking, low-pass, peaking again ...
  FilterBand switched;
  configure(switched, kPeaking, 1000, 6.0, 1.0);
  auto a1 = first, a2 = between, a3 = last;
  processMono(switched, a1);
  switched.setType(kLowPass);
  processMono(switched, a2);
  switched.setType(kPeaking);
  processMono(switched, a3);

  // ... ends like a band that saw only the peaking blocks.
  FilterBand straight;
  configure(straight, kPeaking, 1000, 6.0, 1.0);
  auto b1 = first, b3 = last;
  processMono(straight, b1);
  processMono(straight, b3);
  // Exact equality: the switched band's final block must match that of a band that never left
  // peaking.
  EXPECT_EQ(a3, b3);
}

TEST(FilterBand, RecoversFromNonFiniteInput)
{
  FilterBand band;
  configure(band, kPeaking, 1000, 6.0, 1.0);
  auto poisoned = Sine(256, 1000.0 / kRate, 0.5);
  poisoned[10] = std::numeric_limits<double>::quiet_NaN();
  poisoned[20] = std::numeric_limits<double>::infinity();
  // NaN at sample 10 and infinity at sample 20, with no reset afterwards.
  processMono(band, poisoned);

  auto next = Sine(256, 1000.0 / kRate, 0.5);
  // The very next block must come out finite, so the band clears the bad state by itself.
  processMono(band, next);
  for (double y : next)
    ASSERT_TRUE(std::isfinite(y));
}

TEST(FilterBand, EveryResponseStaysBoundedAtEveryRate)
{
  // The learned EQ's band frequencies, a corner beyond half of every rate but the highest
  // ones, and corners at and below 0 Hz: none may design an unstable section.
  const int frequencies[] = {200, 400, 800, 1600, 3200, 6400, 30000, 0, -100};
  const int types[] = {kLowPass, kHighPass, kPeaking, kLowShelf, kHighShelf, kBandPass};
  for (int rate : kStabilityRates)
  {
    // The sweep lasts a quarter second at each rate from kStabilityRates and starts at 20 Hz.
    const auto sweep = LogSweep(static_cast<std::size_t>(rate / 4), 20.0 / rate, 0.5, 1.0);
    for (int type : types)
      for (int frequency : frequencies)
        for (double gainDb : {-12.0, 12.0})
        {
          FilterBand band;
          band.setSampleRate(rate);
          band.setType(type);
          band.setFrequency(frequency);
          band.setGain(gainDb);
          band.setQ(0.7);
          band.setEnabled(true);
          auto samples = sweep;
          processMono(band, samples);
          // +12 dB is a factor of 4; anything far beyond it is a filter running away.
          ASSERT_TRUE(AllFinite(samples) && Peak(samples) < 6.0)
              << "type " << type << " at " << frequency << " Hz, " << gainDb << " dB, rate " << rate << ": peak "
              << Peak(samples);
        }
  }
}

TEST(FilterBand, CornerAboveTheRangeIsDesignedJustBelowHalfTheRate)
{
  // A low-pass far above half the rate passes the audible band unchanged, as one just below it.
  EXPECT_FALSE(FilterBand::fitsSampleRate(30000, 44100));
  EXPECT_FALSE(FilterBand::fitsSampleRate(6400, 11025));
  EXPECT_TRUE(FilterBand::fitsSampleRate(3200, 8000));
  EXPECT_FALSE(FilterBand::fitsSampleRate(0, 44100));
  auto run = [](int frequency) {
    FilterBand band;
    band.setSampleRate(44100);
    band.setType(kLowPass);
    band.setFrequency(frequency);
    band.setEnabled(true);
    auto samples = Sine(44100, 1000.0 / 44100, 1.0);
    double* pointers[] = {samples.data(), samples.data()};
    band.setChannels(1);
    band.process(pointers, static_cast<int>(samples.size()));
    return samples;
  };
  // A 30000 Hz corner must give the same samples as one just above kMaxDesignRatio times the rate,
  // so both are designed at the same clamped corner.
  EXPECT_EQ(run(30000), run(static_cast<int>(FilterBand::kMaxDesignRatio * 44100) + 1));
  // That clamped low-pass passes 1000 Hz at unity to within 0.01.
  EXPECT_NEAR(Peak(run(30000)), 1.0, 0.01);
}

TEST(FilterBand, SettingsWithNoStableDesignPassAudioUnchanged)
{
  // No sample rate, or a Q of 0 or below, has no usable section: the audio passes as it is.
  struct Case
  {
    int rate;
    double q;
  };
  // Rate 0, Q 0 and Q -1 must each leave the audio bit-identical, despite 6 dB of gain.
  for (const Case& c : {Case{0, 0.7}, Case{44100, 0.0}, Case{44100, -1.0}})
    for (int type : {kLowPass, kHighPass, kPeaking, kBandPass})
    {
      FilterBand band;
      band.setSampleRate(c.rate);
      band.setType(type);
      band.setGain(6.0);
      band.setQ(c.q);
      band.setEnabled(true);
      const auto input = Noise(7).Block(1024);
      auto samples = input;
      processMono(band, samples);
      EXPECT_EQ(samples, input) << "rate " << c.rate << ", Q " << c.q << ", type " << type;
    }
}

TEST(FilterBand, ProcessDoesNotAllocateOnceDesigned)
{
  FilterBand band;
  configure(band, kHighShelf, 3000, 4.0, 0.7);
  Noise noise(6);
  auto left = noise.Block(512), right = noise.Block(512);
  double* pointers[] = {left.data(), right.data()};
  // The first process designs the high shelf outside the counted scope.
  band.process(pointers, 512);
  AllocationScope scope;
  // Redesigning a response that already has a section must allocate nothing, and neither may the
  // ten process calls that follow.
  band.setGain(-3.0); // redesign of an existing response
  for (int i = 0; i < 10; ++i)
    band.process(pointers, 512);
  EXPECT_EQ(scope.Count(), 0u);
}

TEST(FilterBand, SettersFromAnotherThreadWhileProcessing)
{
  // Run under ThreadSanitizer: setters and process may meet on different threads.
  FilterBand band;
  configure(band, kPeaking, 1000, 0.0, 1.0);
  // The atomic flag lets the main thread stop the audio loop without a data race on the flag
  // itself.
  std::atomic<bool> stop = false;
  std::thread audio([&] {
    std::vector<double> left(256, 0.25), right(256, 0.25);
    double* pointers[] = {left.data(), right.data()};
    while (!stop)
      band.process(pointers, 256);
  });
  // 2000 rounds alternate the gain, switch to a low shelf on every third round, and move the
  // frequency between 900 and 1099 Hz while process runs.
  for (int i = 0; i < 2000; ++i)
  {
    band.setGain(i % 2 == 0 ? 6.0 : -6.0);
    band.setType(i % 3 == 0 ? kLowShelf : kPeaking);
    band.setFrequency(900 + i % 200);
  }
  stop = true;
  audio.join();

  // The last settings are the ones designed.
  band.setChannels(1);
  band.setFrequency(1000);
  band.setType(kPeaking);
  band.setQ(1.0);
  EXPECT_NEAR(sineGain(band, 1000.0), dbToGain(band.getGain()), 0.005 * dbToGain(band.getGain()));
}
