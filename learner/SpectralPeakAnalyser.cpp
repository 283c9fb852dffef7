/*
 * Holds the per-bin maximum of successive magnitude spectra and, on analysis, reduces it to strong
 * isolated peaks lying between harmonics of the strongest bin. accumulate raises the hold and a
 * threshold that never falls; analyse filters the hold into mWork, adds the peaks it finds to
 * mCandidates, which persist until reset, and merges all of them into mResults.
 */
#include "learner/SpectralPeakAnalyser.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>

namespace
{
struct PeakInterval
{
  std::int64_t lo;
  std::int64_t hi;
  PeakRecord record;
};
} // namespace

// A negative bin count becomes 0, and a null clock falls back to steady_clock::now.
PeakAnalyser::PeakAnalyser(std::int32_t bins, NowFunction now)
    : mBins(std::max<std::int32_t>(bins, 0)), mMaxHold(static_cast<std::size_t>(mBins), 0.0),
      mWork(static_cast<std::size_t>(mBins), 0.0), mNow(now != nullptr ? now : &Clock::now)
{}

void PeakAnalyser::accumulate(const double* spectrum)
{
  if (spectrum == nullptr)
    return;
  double sum = 0.0;
  for (std::int32_t i = 0; i < mBins; ++i)
  {
    // Written as a strict comparison so a NaN magnitude never enters the hold.
    if (spectrum[i] > mMaxHold[i])
      mMaxHold[i] = spectrum[i];
    sum += mMaxHold[i];
  }
  if (mBins > 0)
    mThreshold = std::max(0.3 * sum / mBins, mThreshold);
}

void PeakAnalyser::analyse()
{
  const Clock::time_point now = mNow();
  if (!mStarted)
  {
    mStartTime = now;
    mStarted = true;
  }
  // The first analysis opens the window; elapsed time is truncated to whole seconds, so a 30 s
  // limit ends analysis after 30 full seconds, leaving the results as they were.
  if (mTimeLimitEnabled &&
      std::chrono::duration_cast<std::chrono::seconds>(now - mStartTime).count() >= mTimeLimitSeconds)
    return;
  // A zero or NaN threshold leaves the earlier results untouched.
  if (mThreshold == 0.0 || std::isnan(mThreshold))
    return;

  double largest = 0.0;
  std::int32_t strongestBin = -1;
  for (std::int32_t i = 0; i < mBins; ++i)
  {
    mWork[i] = mMaxHold[i] < mThreshold ? 0.0 : mMaxHold[i];
    if (mWork[i] > largest)
    {
      largest = mWork[i];
      strongestBin = i;
    }
  }

  std::array<double, kMaxHarmonics> grid{};
  int gridPoints = 0;
  if (largest > 0.0)
  {
    // Grid points are multiples of the strongest bin: bin 40 with 5 harmonics gives 40, 80, 120,
    // 160, 200.
    gridPoints = std::clamp<std::int32_t>(mHarmonics, 0, kMaxHarmonics);
    for (int k = 0; k < gridPoints; ++k)
      grid[k] = static_cast<double>(k + 1) * strongestBin;
  }

  if (mBins > 0)
  {
    double mean = 0.0;
    for (double x : mWork)
      mean += x;
    mean /= mBins;
    double variance = 0.0;
    for (double x : mWork)
      variance += (x - mean) * (x - mean);
    const double cut = mean + 3.0 * std::sqrt(variance / mBins);
    for (double& x : mWork)
      if (x < cut)
        x = 0.0;
  }

  keepLocalMaxima(mWork.data(), mBins);

  // One interval needs two points; without them, earlier candidates are still merged below.
  if (gridPoints >= 2)
    findCandidates(grid.data(), gridPoints);

  if (mCandidates.empty())
  {
    mResults.clear();
    mResultCount = 0;
    return;
  }
  mergeCandidates();
}

void PeakAnalyser::findCandidates(const double* grid, int gridPoints)
{
  for (int k = 0; k + 1 < gridPoints; ++k)
  {
    const auto lower = static_cast<std::int64_t>(grid[k]);
    const auto upper = static_cast<std::int64_t>(grid[k + 1]);
    // Grid points themselves are skipped, and bins past the end are not read.
    const std::int64_t last = std::min<std::int64_t>(upper - 1, std::int64_t{mBins} - 1);
    for (std::int64_t i = lower + 1; i <= last; ++i)
    {
      if (mWork[i] == 0.0)
        continue;
      // The distance to the nearest positive bin, or to the grid points around it, sets the width.
      std::int64_t left = i - 1;
      while (left > lower && !(mWork[left] > 0.0))
        --left;
      std::int64_t right = i + 1;
      while (right < mBins && right < upper && !(mWork[right] > 0.0))
        ++right;
      // Twice the nearer gap: bin 10 between grid points 5 and 20, with no other positive bin,
      // gives gaps 5 and 10 and width 10.
      const auto width = static_cast<std::int32_t>(2 * std::min(right - i, i - left));
      const auto bin = static_cast<std::int32_t>(i);

      auto known = std::find_if(mCandidates.begin(), mCandidates.end(),
                                [bin](const PeakRecord& record) { return record.bin == bin; });
      if (known != mCandidates.end())
        known->width = std::min(known->width, width);
      else
        mCandidates.push_back({bin, width, mWork[i]});
    }
  }
}

std::int32_t PeakAnalyser::minimumWidth(std::int32_t bin) const
{
  // Width in bins of a peak at the maximum Q: bin 100 with Q 48 gives ceil(2.08) = 3.
  const double width = std::ceil(bin / mMaxQ);
  // A maximum Q of 0 or below, or NaN, gives no finite minimum: keep the result an int.
  if (!(width > 0.0))
    return 0;
  if (width >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
    return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(width);
}

void PeakAnalyser::mergeCandidates()
{
  std::vector<PeakInterval> intervals;
  intervals.reserve(mCandidates.size());
  for (PeakRecord& candidate : mCandidates)
  {
    // The widening is written back into mCandidates, so stored widths never fall below the minimum
    // for the current maximum Q.
    candidate.width = std::max(candidate.width, minimumWidth(candidate.bin));
    const std::int64_t half = candidate.width / 2;
    intervals.push_back({std::int64_t{candidate.bin} - half, std::int64_t{candidate.bin} + half, candidate});
  }
  // Sorted by start, with wider intervals first on equal starts; the sweep below relies on this
  // order.
  std::stable_sort(intervals.begin(), intervals.end(), [](const PeakInterval& a, const PeakInterval& b) {
    return a.lo != b.lo ? a.lo < b.lo : a.hi > b.hi;
  });

  mResults.clear();
  PeakRecord best = intervals.front().record;
  std::int64_t clusterEnd = intervals.front().hi;
  for (std::size_t n = 1; n < intervals.size(); ++n)
  {
    const PeakInterval& interval = intervals[n];
    // With Q 48, bins 100 and 102 widened to 3 span 99..101 and 101..103; distance 2 is below 3 +
    // 3, so they merge and the stronger one is kept.
    const std::int64_t distance = std::abs(std::int64_t{interval.record.bin} - best.bin);
    const std::int64_t closeness = std::int64_t{minimumWidth(interval.record.bin)} + minimumWidth(best.bin);
    if (distance < closeness && interval.lo <= clusterEnd)
    {
      if (interval.record.value > best.value)
        best = interval.record;
      clusterEnd = std::max(clusterEnd, interval.hi);
    }
    else if (interval.lo > clusterEnd)
    {
      // A gap after the cluster closes it and emits its strongest peak.
      mResults.push_back(best);
      best = interval.record;
      clusterEnd = interval.hi;
    }
    else if (interval.hi > clusterEnd)
    {
      // An overlapping peak that is too far to merge extends the cluster only when it reaches past
      // the cluster's end; one lying wholly inside is dropped.
      if (interval.record.value > best.value)
        best = interval.record;
      clusterEnd = interval.hi;
    }
  }
  mResults.push_back(best);

  std::stable_sort(mResults.begin(), mResults.end(),
                   [](const PeakRecord& a, const PeakRecord& b) { return a.value > b.value; });
  mResultCount = static_cast<std::int32_t>(mResults.size());
}

void PeakAnalyser::reset()
{
  mCandidates.clear();
  mResults.clear();
  mStarted = false;
  std::fill(mMaxHold.begin(), mMaxHold.end(), 0.0);
  std::fill(mWork.begin(), mWork.end(), 0.0);
  mThreshold = 0.0;
  mResultCount = 0;
}

void PeakAnalyser::keepLocalMaxima(double* spectrum, std::int32_t n)
{
  if (n < 3)
  {
    for (std::int32_t i = 0; i < n; ++i)
      spectrum[i] = 0.0;
    return;
  }
  // Compare against the original left neighbour, which the pass has already overwritten.
  double previous = spectrum[0];
  spectrum[0] = 0.0;
  for (std::int32_t i = 1; i + 1 < n; ++i)
  {
    const double current = spectrum[i];
    // NaN or equal neighbours fail the strict test, so a plateau such as 1, 3, 3, 1 loses both
    // tops.
    if (!(previous < current && current > spectrum[i + 1]))
      spectrum[i] = 0.0;
    previous = current;
  }
  spectrum[n - 1] = 0.0;
}
