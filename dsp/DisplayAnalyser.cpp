#include "dsp/DisplayAnalyser.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace
{

constexpr int kN = DisplayAnalyser::kFrameSize;
constexpr int kMags = DisplayAnalyser::kNumMagnitudes;
constexpr int kBinsOut = kN / 2 + 1;
// Half the window's sum (0.35875 * 8192 / 2): a full-scale sine on a bin reads 1.
constexpr double kMagnitudeScale = 1469.44;
constexpr double kDbPerNeper = 8.685889638065037;

// Scratch layout: two windowed frames, then both spectra split re/im.
constexpr std::size_t kFrameIn = 0;
constexpr std::size_t kFrameOut = kFrameIn + kN;
constexpr std::size_t kInRe = kFrameOut + kN;
constexpr std::size_t kInIm = kInRe + kBinsOut;
constexpr std::size_t kOutRe = kInIm + kBinsOut;
constexpr std::size_t kOutIm = kOutRe + kBinsOut;
constexpr std::size_t kScratchSize = kOutIm + kBinsOut;

struct Anchor
{
  int point;
  double value;
};

// Linear between the nearest anchors on both sides, held beyond the ends.
double Evaluate(const std::vector<Anchor>& anchors, int point, double fallback)
{
  if (anchors.empty())
    return fallback;
  const auto above =
      std::lower_bound(anchors.begin(), anchors.end(), point, [](const Anchor& a, int p) { return a.point < p; });
  if (above != anchors.end() && above->point == point)
    return above->value;
  if (above == anchors.begin())
    return above->value;
  const Anchor& below = *(above - 1);
  if (above == anchors.end())
    return below.value;
  const double t = static_cast<double>(point - below.point) / static_cast<double>(above->point - below.point);
  return below.value + (above->value - below.value) * t;
}

// The bins each chart point owns: from just after the previous owner's last
// bin up to the point's own bin. first > last means none.
struct BinRange
{
  int first;
  int last;
};

void AssignBins(const std::vector<double>& freqs, double binsPerHz, int topBin, std::vector<BinRange>& ranges)
{
  int start = 0;
  for (std::size_t i = 0; i < freqs.size(); ++i)
  {
    const double rounded = std::round(freqs[i] * binsPerHz);
    const int bin = static_cast<int>(std::min(rounded, static_cast<double>(topBin)));
    if (bin >= start)
    {
      ranges[i] = {start, bin};
      start = bin + 1;
    }
    else
    {
      ranges[i] = {1, 0};
    }
  }
}

} // namespace

void DisplayAnalyser::Reset()
{
  if (mDisplayRingIn.empty())
  {
    mDisplayRingIn.assign(kN, 0.0);
    mDisplayRingOut.assign(kN, 0.0);
    mDisplayWindow.resize(kN);
    mDisplayMagIn.assign(kMags, 0.0);
    mDisplayMagOut.assign(kMags, 0.0);
    {
      std::lock_guard<std::mutex> lock(mSpectrumMutex);
      mDisplaySharedIn.assign(kMags, 0.0);
      mDisplaySharedOut.assign(kMags, 0.0);
    }
    for (int n = 0; n < kN; ++n)
    {
      const double x = 2.0 * std::numbers::pi * static_cast<double>(n) / (kN - 1);
      mDisplayWindow[static_cast<std::size_t>(n)] =
          0.35875 - 0.48829 * std::cos(x) + 0.14128 * std::cos(2.0 * x) - 0.01168 * std::cos(3.0 * x);
    }
    mFft.Prepare(kN);
    mScratch.assign(kScratchSize, 0.0);
  }
  else
  {
    std::fill(mDisplayRingIn.begin(), mDisplayRingIn.end(), 0.0);
    std::fill(mDisplayRingOut.begin(), mDisplayRingOut.end(), 0.0);
    std::fill(mDisplayMagIn.begin(), mDisplayMagIn.end(), 0.0);
    std::fill(mDisplayMagOut.begin(), mDisplayMagOut.end(), 0.0);
    // A reset may run on the audio thread, which never waits for the UI: when the curve
    // builder holds the lock the old copy stays, and mSpectrumReady (cleared below) says
    // there is nothing new to show.
    std::unique_lock<std::mutex> lock(mSpectrumMutex, std::try_to_lock);
    if (lock.owns_lock())
    {
      std::fill(mDisplaySharedIn.begin(), mDisplaySharedIn.end(), 0.0);
      std::fill(mDisplaySharedOut.begin(), mDisplaySharedOut.end(), 0.0);
    }
  }
  mDisplayWriteIndex = 0;
  mDisplaySampleCount = 0;
  mStep = -1;
  mBlocksLeft = 0;
  mSpectrumReady.store(false);
}

void DisplayAnalyser::Update(int numFrames)
{
  if (mDisplayRingIn.empty())
    return;
  const int n = std::max(numFrames, 0);
  const std::int64_t count = static_cast<std::int64_t>(mDisplaySampleCount) + n;
  if (count >= kHop)
  {
    // A frame still unfinished (blocks of uneven length) is finished now, so that every
    // hop publishes; one that finds the UI holding the lock gives way to the newer frame.
    while (mStep >= 0 && mStep < StepCount() && RunStep(mStep))
      ++mStep;
    TakeFrame();
    // Spread over the blocks before the next frame falls due, this one included.
    mStep = 0;
    mBlocksLeft = std::max(1, kHop / std::max(n, 1));
    mDisplaySampleCount = static_cast<int>(count % kHop);
  }
  else
  {
    mDisplaySampleCount = static_cast<int>(count);
  }
  if (mStep < 0)
    return;

  const int steps = StepCount();
  const int share = (steps - mStep + mBlocksLeft - 1) / std::max(mBlocksLeft, 1);
  for (int done = 0; done < share && mStep < steps; ++done)
  {
    if (!RunStep(mStep))
      break; // the UI holds the lock: publish with the next block
    ++mStep;
  }
  if (mStep >= steps)
    mStep = -1;
  mBlocksLeft = std::max(1, mBlocksLeft - 1);
}

void DisplayAnalyser::TakeFrame()
{
  // Windowed, oldest sample first.
  double* frameIn = mScratch.data() + kFrameIn;
  double* frameOut = mScratch.data() + kFrameOut;
  const int first = kN - mDisplayWriteIndex;
  const double* w = mDisplayWindow.data();
  for (int j = 0; j < first; ++j)
  {
    frameIn[j] = w[j] * mDisplayRingIn[static_cast<std::size_t>(mDisplayWriteIndex + j)];
    frameOut[j] = w[j] * mDisplayRingOut[static_cast<std::size_t>(mDisplayWriteIndex + j)];
  }
  for (int j = first; j < kN; ++j)
  {
    frameIn[j] = w[j] * mDisplayRingIn[static_cast<std::size_t>(j - first)];
    frameOut[j] = w[j] * mDisplayRingOut[static_cast<std::size_t>(j - first)];
  }
}

bool DisplayAnalyser::RunStep(int step)
{
  const int passes = mFft.ForwardRealPassCount();
  double* scratch = mScratch.data();
  if (step < passes)
  {
    mFft.ForwardRealPass(step, scratch + kFrameIn, scratch + kInRe, scratch + kInIm);
    return true;
  }
  if (step < 2 * passes)
  {
    mFft.ForwardRealPass(step - passes, scratch + kFrameOut, scratch + kOutRe, scratch + kOutIm);
    return true;
  }
  if (step < 2 * passes + kMagnitudeSteps)
  {
    // Magnitudes in parts: each part half of one spectrum.
    const int part = step - 2 * passes;
    const bool input = part < kMagnitudeSteps / 2;
    const double* re = scratch + (input ? kInRe : kOutRe);
    const double* im = scratch + (input ? kInIm : kOutIm);
    std::vector<double>& magnitudes = input ? mDisplayMagIn : mDisplayMagOut;
    const int length = kMags / (kMagnitudeSteps / 2);
    const int from = (part % (kMagnitudeSteps / 2)) * length;
    for (int k = from; k < from + length; ++k)
      magnitudes[static_cast<std::size_t>(k)] = std::sqrt(re[k] * re[k] + im[k] * im[k]) / kMagnitudeScale;
    return true;
  }
  // The audio thread never waits for the UI: while the curve builder copies, the frame is
  // published by the next block instead.
  std::unique_lock<std::mutex> lock(mSpectrumMutex, std::try_to_lock);
  if (!lock.owns_lock())
    return false;
  std::copy(mDisplayMagIn.begin(), mDisplayMagIn.end(), mDisplaySharedIn.begin());
  std::copy(mDisplayMagOut.begin(), mDisplayMagOut.end(), mDisplaySharedOut.begin());
  lock.unlock();
  mSpectrumReady.store(true);
  return true;
}

void BuildDisplayCurves(const DisplayAnalyser& analyser, double sampleRate, std::mutex& grMutex,
                        const double (&grBins)[2][1025], const std::atomic<bool>& grReady, DisplayCurves& curves)
{
  constexpr int kPoints = DisplayCurves::kNumPoints;
  constexpr int kGrBins = 1025;
  curves = DisplayCurves{};

  std::vector<double> levelsIn;
  std::vector<double> levelsOut;
  {
    std::lock_guard<std::mutex> lock(analyser.mSpectrumMutex);
    levelsIn = analyser.mDisplaySharedIn;
    levelsOut = analyser.mDisplaySharedOut;
  }
  // A rate that is not a positive number places no point on any bin.
  if (levelsIn.empty() || levelsOut.empty() || !(sampleRate > 0.0) || !std::isfinite(sampleRate))
    return;

  std::vector<double> reduction(2 * kGrBins);
  bool haveReduction = false;
  {
    std::lock_guard<std::mutex> lock(grMutex);
    std::copy(&grBins[0][0], &grBins[0][0] + kGrBins, reduction.begin());
    std::copy(&grBins[1][0], &grBins[1][0] + kGrBins, reduction.begin() + kGrBins);
    haveReduction = grReady.load();
  }

  std::vector<double> freqs(kPoints);
  for (int i = 0; i < kPoints; ++i)
    freqs[static_cast<std::size_t>(i)] =
        std::floor(10.0 * std::pow(10.0, 1.3010299956639813 + i * 0.011764705882352941)) / 10.0;

  std::vector<BinRange> levelBins(kPoints);
  std::vector<BinRange> grBinRanges(kPoints);
  const int topLevelBin = static_cast<int>(std::min(levelsIn.size(), levelsOut.size())) - 1;
  AssignBins(freqs, kN / sampleRate, std::min(topLevelBin, kMags - 1), levelBins);
  AssignBins(freqs, 2048.0 / sampleRate, kGrBins - 1, grBinRanges);

  std::vector<Anchor> inputAnchors;
  std::vector<Anchor> outputAnchors;
  std::vector<Anchor> grAnchors;
  for (int i = 0; i < kPoints; ++i)
  {
    const BinRange range = levelBins[static_cast<std::size_t>(i)];
    if (range.first > range.last)
      continue;
    double a = 0.0;
    double o = 0.0;
    for (int b = range.first; b <= range.last; ++b)
    {
      a = std::max(a, levelsIn[static_cast<std::size_t>(b)]);
      o = std::max(o, levelsOut[static_cast<std::size_t>(b)]);
    }
    if (a > 1e-10)
      inputAnchors.push_back({i, kDbPerNeper * std::log(std::max(a, 1e-9))});
    if (o > 1e-10)
      outputAnchors.push_back({i, kDbPerNeper * std::log(std::max(o, 1e-9))});
  }
  if (haveReduction)
  {
    for (int i = 0; i < kPoints; ++i)
    {
      const BinRange range = grBinRanges[static_cast<std::size_t>(i)];
      if (range.first > range.last)
        continue;
      double m = 0.0;
      for (int b = range.first; b <= range.last; ++b)
      {
        m = std::max(m, reduction[static_cast<std::size_t>(b)]);
        m = std::max(m, reduction[static_cast<std::size_t>(kGrBins + b)]);
      }
      grAnchors.push_back({i, std::clamp(m, 0.0, 24.0)});
    }
  }

  for (int i = 0; i < kPoints; ++i)
  {
    const auto at = static_cast<std::size_t>(i);
    curves.freqs[at] = freqs[at];
    curves.input[at] = std::clamp(Evaluate(inputAnchors, i, -120.0), -120.0, 0.0);
    curves.output[at] = std::clamp(Evaluate(outputAnchors, i, -120.0), -120.0, 0.0);
    curves.gr[at] = Evaluate(grAnchors, i, 0.0);
  }
}
