#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

// One peak of a magnitude spectrum: its bin, its width in bins and the held magnitude.
struct PeakRecord
{
  std::int32_t bin = 0;
  std::int32_t width = 0;
  double value = 0.0;
};

// Finds resonant peaks in successive magnitude spectra: it holds the per-bin maximum, and on
// request keeps the significant local maxima that lie off the harmonic grid of the strongest
// bin, widens them to a minimum width and merges overlapping ones. Analysis runs only during
// a time window that opens with the first analysis. Not synchronised: one thread uses it.
class PeakAnalyser
{
public:
  using Clock = std::chrono::steady_clock;
  // Source of the current time; replaceable so the time window can be tested.
  using NowFunction = Clock::time_point (*)();

  static constexpr int kMaxHarmonics = 256;

  explicit PeakAnalyser(std::int32_t bins, NowFunction now = &Clock::now);

  // spectrum holds the analyser's bin count of magnitudes. One pass, no allocation.
  void accumulate(const double* spectrum);
  void analyse();
  void reset();

  double getThreshold() const { return mThreshold; }
  void setThreshold(double threshold) { mThreshold = threshold; }
  // The grid holds at most kMaxHarmonics points; a larger count is used as kMaxHarmonics.
  void setHarmonicCount(std::int32_t count) { mHarmonics = count; }
  void setMaxQ(double maxQ) { mMaxQ = maxQ; }

  // Output of the last analysis, strongest first.
  const std::vector<PeakRecord>& getResults() const { return mResults; }
  std::int32_t getResultCount() const { return mResultCount; }
  // Every peak found since construction or reset, with its stored width.
  const std::vector<PeakRecord>& getCandidates() const { return mCandidates; }

  // Zeroes every bin that is not strictly above both neighbours, the two end bins included.
  static void keepLocalMaxima(double* spectrum, std::int32_t n);

private:
  std::int32_t minimumWidth(std::int32_t bin) const;
  void findCandidates(const double* grid, int gridPoints);
  void mergeCandidates();

  std::vector<PeakRecord> mCandidates;
  std::vector<PeakRecord> mResults;
  std::int32_t mBins;
  std::int32_t mHarmonics = 5;
  std::int32_t mResultCount = 0;
  double mMaxQ = 48.0;
  bool mTimeLimitEnabled = true;
  std::int32_t mTimeLimitSeconds = 30;
  Clock::time_point mStartTime{};
  bool mStarted = false;
  std::vector<double> mMaxHold;
  std::vector<double> mWork;
  double mThreshold = 0.0;
  NowFunction mNow;
};
