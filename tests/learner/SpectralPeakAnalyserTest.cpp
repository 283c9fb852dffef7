#include "learner/SpectralPeakAnalyser.h"

#include "AllocationCounter.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace
{
using namespace std::chrono_literals;

PeakAnalyser::Clock::time_point gFakeNow{};
PeakAnalyser::Clock::time_point FakeNow() { return gFakeNow; }

constexpr int kBins = 1024;

// A spectrum of zeros with the given peaks.
std::vector<double> Spectrum(std::initializer_list<std::pair<int, double>> peaks, int bins = kBins)
{
  std::vector<double> spectrum(bins, 0.0);
  for (auto [bin, value] : peaks)
    spectrum[bin] = value;
  return spectrum;
}

// Magnitudes of bins 0..n/2 of a real signal (direct transform, so it checks itself).
std::vector<double> MagnitudeSpectrum(const std::vector<double>& x)
{
  const std::size_t n = x.size();
  std::vector<double> cosines(n), sines(n);
  for (std::size_t i = 0; i < n; ++i)
  {
    cosines[i] = std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n));
    sines[i] = std::sin(2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n));
  }
  std::vector<double> magnitudes(n / 2 + 1);
  for (std::size_t k = 0; k <= n / 2; ++k)
  {
    double re = 0.0;
    double im = 0.0;
    for (std::size_t i = 0; i < n; ++i)
    {
      re += x[i] * cosines[(k * i) % n];
      im -= x[i] * sines[(k * i) % n];
    }
    magnitudes[k] = std::hypot(re, im);
  }
  return magnitudes;
}

class PeakAnalyserTest : public ::testing::Test
{
protected:
  void SetUp() override { gFakeNow = PeakAnalyser::Clock::time_point{} + 1000s; }

  PeakAnalyser analyser{kBins, &FakeNow};
};

TEST_F(PeakAnalyserTest, FindsOffGridSinesAtTheirBinsAndHeldLevels)
{
  constexpr std::size_t n = 2048;
  constexpr double binsPerSample = 1.0 / n;
  PeakAnalyser spectral(n / 2 + 1, &FakeNow);
  // Dominant sine at bin 100, its second harmonic at 200 (on the grid, so never a result),
  // two resonances off the grid, and a partial at 450 that clears the detection threshold but
  // is not significant (below mean + 3 deviations). The second frame is quieter: the hold keeps
  // the first.
  for (double scale : {1.0, 0.5})
  {
    std::vector<double> x = Sine(n, 100 * binsPerSample, 1.0);
    const std::pair<int, double> partials[] = {{150, 0.4}, {200, 0.5}, {330, 0.3}, {450, 0.05}};
    for (auto [bin, amplitude] : partials)
    {
      const std::vector<double> partial = Sine(n, bin * binsPerSample, amplitude * scale);
      for (std::size_t i = 0; i < n; ++i)
        x[i] += partial[i];
    }
    const std::vector<double> magnitudes = MagnitudeSpectrum(x);
    spectral.accumulate(magnitudes.data());
  }
  spectral.analyse();

  ASSERT_EQ(spectral.getResultCount(), 2);
  const std::vector<PeakRecord>& peaks = spectral.getResults();
  EXPECT_EQ(peaks[0].bin, 150);
  EXPECT_NEAR(peaks[0].value, 0.4 * n / 2, 1e-6);
  EXPECT_EQ(peaks[0].width, 100); // halfway to the grid points 100 and 200
  EXPECT_EQ(peaks[1].bin, 330);
  EXPECT_NEAR(peaks[1].value, 0.3 * n / 2, 1e-6);
  EXPECT_EQ(peaks[1].width, 60); // 30 bins to the grid point 300
}

TEST_F(PeakAnalyserTest, OnlyPeaksBetweenGridPointsAboveTheStrongestBinAreCandidates)
{
  // Strongest bin 100 and 5 grid points: 101..199, 201..299, 301..399, 401..499.
  const struct
  {
    int bin;
    bool found;
  } cases[] = {{60, false},  {102, true}, {199, true}, {200, false}, {201, true},
               {300, false}, {401, true}, {499, true}, {500, false}, {520, false}};
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.bin);
    PeakAnalyser probe(kBins, &FakeNow);
    const std::vector<double> spectrum = Spectrum({{100, 10.0}, {c.bin, 5.0}});
    probe.accumulate(spectrum.data());
    probe.analyse();
    ASSERT_EQ(probe.getResultCount(), c.found ? 1 : 0);
    if (c.found)
    {
      EXPECT_EQ(probe.getResults()[0].bin, c.bin);
      EXPECT_EQ(probe.getResults()[0].value, 5.0);
    }
  }
}

TEST_F(PeakAnalyserTest, TheLowestOfEquallyStrongBinsSetsTheGrid)
{
  // With 100 as the strongest bin, 250 lies off its grid; were 250 the strongest, nothing would.
  const std::vector<double> spectrum = Spectrum({{100, 10.0}, {250, 10.0}});
  analyser.accumulate(spectrum.data());
  analyser.analyse();
  ASSERT_EQ(analyser.getResultCount(), 1);
  EXPECT_EQ(analyser.getResults()[0].bin, 250);
}

TEST_F(PeakAnalyserTest, MinimumWidthWidensAndMergesCloseOverlappingPeaks)
{
  // 300 and 303 are each found 6 bins wide and widened to ceil(300 / 48) = 7: the intervals
  // 297..303 and 300..306 overlap and the bins differ by less than 7 + 7.
  const std::vector<double> spectrum = Spectrum({{250, 10.0}, {300, 5.0}, {303, 4.0}});
  analyser.accumulate(spectrum.data());
  analyser.analyse();

  ASSERT_EQ(analyser.getCandidates().size(), 2u);
  for (const PeakRecord& candidate : analyser.getCandidates())
    EXPECT_EQ(candidate.width, 7) << candidate.bin;
  ASSERT_EQ(analyser.getResultCount(), 1);
  EXPECT_EQ(analyser.getResults()[0].bin, 300);
  EXPECT_EQ(analyser.getResults()[0].value, 5.0);
  EXPECT_EQ(analyser.getResults()[0].width, 7);
}

TEST_F(PeakAnalyserTest, MinimumWidthFollowsMaxQ)
{
  // Peaks at 200 with neighbours 2 bins away are found 4 wide; the minimum is ceil(200 / maxQ).
  const struct
  {
    double maxQ;
    int width;
  } cases[] = {{48.0, 5}, {100.0, 4}, {10.0, 20}};
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.maxQ);
    PeakAnalyser probe(kBins, &FakeNow);
    probe.setMaxQ(c.maxQ);
    const std::vector<double> spectrum = Spectrum({{150, 10.0}, {198, 2.0}, {200, 5.0}, {202, 2.0}});
    probe.accumulate(spectrum.data());
    probe.analyse();
    bool seen = false;
    for (const PeakRecord& candidate : probe.getCandidates())
      if (candidate.bin == 200)
      {
        EXPECT_EQ(candidate.width, c.width);
        seen = true;
      }
    EXPECT_TRUE(seen);
  }
}

TEST_F(PeakAnalyserTest, CandidatesPersistAndOnlyNarrow)
{
  const std::vector<double> first = Spectrum({{100, 10.0}, {150, 5.0}});
  analyser.accumulate(first.data());
  analyser.analyse();
  ASSERT_EQ(analyser.getCandidates().size(), 1u);
  EXPECT_EQ(analyser.getCandidates()[0].width, 100);

  // A louder 150 and a new neighbour at 160: 150 narrows to 20 but keeps its first value.
  const std::vector<double> second = Spectrum({{100, 10.0}, {150, 8.0}, {160, 3.0}});
  analyser.accumulate(second.data());
  analyser.analyse();
  ASSERT_EQ(analyser.getCandidates().size(), 2u);
  EXPECT_EQ(analyser.getCandidates()[0].bin, 150);
  EXPECT_EQ(analyser.getCandidates()[0].width, 20);
  EXPECT_EQ(analyser.getCandidates()[0].value, 5.0);
  EXPECT_EQ(analyser.getCandidates()[1].bin, 160);

  analyser.reset();
  EXPECT_TRUE(analyser.getCandidates().empty());
  EXPECT_TRUE(analyser.getResults().empty());
  EXPECT_EQ(analyser.getResultCount(), 0);
  EXPECT_EQ(analyser.getThreshold(), 0.0);
}

TEST_F(PeakAnalyserTest, ThresholdFollowsTheHeldLevelAndNeverFalls)
{
  const std::vector<double> ones(kBins, 1.0);
  const std::vector<double> zeros(kBins, 0.0);
  analyser.accumulate(ones.data());
  EXPECT_DOUBLE_EQ(analyser.getThreshold(), 0.3);
  analyser.accumulate(zeros.data());
  EXPECT_DOUBLE_EQ(analyser.getThreshold(), 0.3);
  analyser.setThreshold(5.0);
  analyser.accumulate(ones.data());
  EXPECT_EQ(analyser.getThreshold(), 5.0);
}

TEST_F(PeakAnalyserTest, TimeWindowOpensAtTheFirstAnalysisEvenWithoutData)
{
  analyser.analyse(); // threshold 0: nothing to do, but the window opens now
  EXPECT_EQ(analyser.getResultCount(), 0);

  gFakeNow += 29s + 999ms; // 29 whole seconds: still open
  const std::vector<double> first = Spectrum({{100, 10.0}, {150, 5.0}});
  analyser.accumulate(first.data());
  analyser.analyse();
  ASSERT_EQ(analyser.getResultCount(), 1);

  gFakeNow += 1ms; // 30 whole seconds: closed
  const std::vector<double> second = Spectrum({{100, 10.0}, {330, 6.0}});
  analyser.accumulate(second.data());
  analyser.analyse();
  ASSERT_EQ(analyser.getResultCount(), 1);
  EXPECT_EQ(analyser.getResults()[0].bin, 150);

  // A reset opens a new window at the next analysis.
  analyser.reset();
  analyser.accumulate(second.data());
  analyser.analyse();
  ASSERT_EQ(analyser.getResultCount(), 1);
  EXPECT_EQ(analyser.getResults()[0].bin, 330);
}

TEST_F(PeakAnalyserTest, KeepLocalMaximaKeepsOnlyStrictInteriorPeaks)
{
  const struct
  {
    std::vector<double> in;
    std::vector<double> out;
  } cases[] = {
      {{0, 2, 1, 3, 0}, {0, 2, 0, 3, 0}},
      {{1, 3, 3, 1}, {0, 0, 0, 0}},
      {{5, 1, 5}, {0, 0, 0}},
      {{4, 2}, {0, 0}},
      {{7}, {0}},
  };
  for (const auto& c : cases)
  {
    std::vector<double> spectrum = c.in;
    PeakAnalyser::keepLocalMaxima(spectrum.data(), static_cast<std::int32_t>(spectrum.size()));
    EXPECT_EQ(spectrum, c.out);
  }
}

TEST_F(PeakAnalyserTest, NonFiniteMagnitudesAndBadSettingsAreSafe)
{
  // NaN magnitudes never enter the hold: the result equals the clean spectrum's.
  std::vector<double> spectrum = Spectrum({{100, 10.0}, {150, 5.0}});
  spectrum[400] = std::numeric_limits<double>::quiet_NaN();
  analyser.accumulate(spectrum.data());
  analyser.analyse();
  ASSERT_EQ(analyser.getResultCount(), 1);
  EXPECT_EQ(analyser.getResults()[0].bin, 150);

  // More harmonics than the grid holds: the grid stops at 256 points (strongest 2 -> 512).
  PeakAnalyser manyHarmonics(kBins, &FakeNow);
  manyHarmonics.setHarmonicCount(1000);
  const std::vector<double> dense = Spectrum({{2, 10.0}, {511, 5.0}, {601, 6.0}});
  manyHarmonics.accumulate(dense.data());
  manyHarmonics.analyse();
  ASSERT_EQ(manyHarmonics.getResultCount(), 1);
  EXPECT_EQ(manyHarmonics.getResults()[0].bin, 511);

  // Max Q 0 makes every minimum width unbounded: all peaks merge into the strongest.
  PeakAnalyser noMaxQ(kBins, &FakeNow);
  noMaxQ.setMaxQ(0.0);
  const std::vector<double> twoPeaks = Spectrum({{100, 10.0}, {150, 5.0}, {330, 6.0}});
  noMaxQ.accumulate(twoPeaks.data());
  noMaxQ.analyse();
  ASSERT_EQ(noMaxQ.getResultCount(), 1);
  EXPECT_EQ(noMaxQ.getResults()[0].bin, 330);

  // Infinite magnitudes and a NaN threshold do not crash; NaN means nothing to analyse.
  PeakAnalyser infinite(kBins, &FakeNow);
  const std::vector<double> loud = Spectrum({{100, std::numeric_limits<double>::infinity()}, {150, 5.0}});
  infinite.accumulate(loud.data());
  infinite.analyse();
  infinite.setThreshold(std::numeric_limits<double>::quiet_NaN());
  infinite.analyse();
  infinite.accumulate(nullptr);

  PeakAnalyser empty(0, &FakeNow);
  empty.accumulate(spectrum.data());
  empty.analyse();
  EXPECT_EQ(empty.getResultCount(), 0);
}

TEST_F(PeakAnalyserTest, AccumulateDoesNotAllocate)
{
  const std::vector<double> spectrum = Noise(7).Block(kBins);
  AllocationScope allocations;
  for (int i = 0; i < 10; ++i)
    analyser.accumulate(spectrum.data());
  EXPECT_EQ(allocations.Count(), 0u);
}
} // namespace
