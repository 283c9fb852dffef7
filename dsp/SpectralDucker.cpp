#include "dsp/SpectralDucker.h"

#include "dsp/DuckerKernels.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>

namespace
{

constexpr int kN = SpectralDucker::kFrameSize;
constexpr int kBins = SpectralDucker::kNumBins;
constexpr double kDbPerNeper = 8.685889638065037; // 20 / ln 10
constexpr double kNeperPerDb = 0.1151292546497;   // ln 10 / 20

double BlackmanHarris(int n, int size)
{
  const double x = 2.0 * std::numbers::pi * static_cast<double>(n) / static_cast<double>(size - 1);
  return 0.35875 - 0.48829 * std::cos(x) + 0.14128 * std::cos(2.0 * x) - 0.01168 * std::cos(3.0 * x);
}

// The gain law of one bin, exactly as defined on the two magnitudes.
double GainLaw(double mainMagnitude, double detectorMagnitude, double amount, double rangeDb)
{
  const double s = kDbPerNeper * std::log(std::max(std::abs(detectorMagnitude + 1e-12), 1e-9));
  const double m = kDbPerNeper * std::log(std::max(std::abs(mainMagnitude + 1e-12), 1e-9));
  const double keyCoverage = std::clamp((s + 90.0) / 60.0, 0.0, 1.0);
  const double mainCoverage = std::clamp((m + 96.0) / 72.0, 0.0, 1.0);
  const double dominance = std::clamp((s - m + 6.0) / 24.0, 0.0, 1.0);
  return std::exp(-amount * rangeDb * dominance * std::sqrt(keyCoverage * mainCoverage) * kNeperPerDb);
}

double NewGain(double smoothed, double previous, double attackCoef, double releaseCoef)
{
  const double c = smoothed < previous ? attackCoef : releaseCoef;
  const double next = c * previous + (1.0 - c) * smoothed;
  // A non-finite gain would stick forever through the recursion.
  return std::isfinite(next) ? next : 1.0;
}

double ReductionDb(double gain)
{
  const double g = gain < 1e-12 ? 1e-12 : std::abs(gain);
  return -kDbPerNeper * std::log(std::max(g, 1e-9));
}

// Sum of the integer triangle weights (W + 1 - |j - k|) over the bins that the
// cut triangle of half-width W covers around bin k.
double TriangleWeightSum(int k, int width)
{
  const long long w1 = width + 1;
  const long long left = std::min(k, width);
  const long long right = std::min(kBins - 1 - k, width);
  const long long sum = w1 + left * w1 - left * (left + 1) / 2 + right * w1 - right * (right + 1) / 2;
  return static_cast<double>(sum);
}

// Scratch layout of the fast path (doubles).
constexpr std::size_t kMaxW = SpectralDucker::kMaxWidth;
// Each array starts on a cache line.
constexpr std::size_t kBinLines = WholeCacheLines(kBins);
constexpr std::size_t kMainRe = 0;
constexpr std::size_t kMainIm = kMainRe + kBinLines;
constexpr std::size_t kDetRe = kMainIm + kBinLines;
constexpr std::size_t kDetIm = kDetRe + kBinLines;
constexpr std::size_t kReduction = kDetIm + kBinLines;  // 1 - raw gain
constexpr std::size_t kPrefix = kReduction + kBinLines; // padded prefix sums
constexpr std::size_t kBoxPrefix = kPrefix + WholeCacheLines(kBins + 1 + 2 * kMaxW);
constexpr std::size_t kWeightSums =
    kBoxPrefix + WholeCacheLines(kBins + kMaxW + 1); // 1 / sum per bin, for mCachedWidth
constexpr std::size_t kLawWork = kWeightSums + kBinLines;
constexpr std::size_t kScratchSize = kLawWork + WholeCacheLines(ducker_kernels::GainLawWorkSize(kBins));

constexpr int kHalf = kN / 2;

// The fast path's window tables, the same for every engine: made once, then only read.
struct WindowTables
{
  AlignedDoubles even;      // window[2j]
  AlignedDoubles odd;       // window[2j + 1]
  AlignedDoubles forOutput; // window[j] / kN: the inverse's scale, a power of two, folded in exactly
  AlignedDoubles squared;   // window[j]^2, the overlap-add weights
};

const WindowTables& Windows()
{
  static const WindowTables tables = [] {
    WindowTables t;
    t.even.resize(kHalf);
    t.odd.resize(kHalf);
    t.forOutput.resize(kN);
    t.squared.resize(kN);
    for (int n = 0; n < kN; ++n)
    {
      const double w = BlackmanHarris(n, kN);
      (n % 2 == 0 ? t.even : t.odd)[static_cast<std::size_t>(n / 2)] = w;
      t.forOutput[static_cast<std::size_t>(n)] = w * (1.0 / kN);
      t.squared[static_cast<std::size_t>(n)] = w * w;
    }
    return t;
  }();
  return tables;
}

// The overlap-add ring holds kN values and scratch after them for the inverse's last run.
constexpr std::size_t kOverlapAddSize = kN + 8;

// Ring samples pos .. pos + n - 1 (mod kN) into the half rings, each value at both of its
// places: an odd sample or two one at a time, the pairs between them split a run at a time.
void PushHalves(AlignedDoubles& even, AlignedDoubles& odd, int pos, const double* x, int n)
{
  double* halves[2] = {even.data(), odd.data()};
  auto pushOne = [&](int t, double value) {
    double* half = halves[t & 1];
    half[t >> 1] = value;
    half[(t >> 1) + kHalf] = value;
  };
  int i = 0;
  while (i < n)
  {
    const int t = (pos + i) & (kN - 1);
    if ((t & 1) != 0 || i + 1 == n)
    {
      pushOne(t, x[i]);
      ++i;
      continue;
    }
    // Pairs from an even t up to the end of the ring or of the block.
    const int pairs = std::min((kN - t) / 2, (n - i) / 2);
    ducker_kernels::SplitPairs(x + i, pairs, even.data() + t / 2, odd.data() + t / 2, kHalf);
    i += 2 * pairs;
  }
}

} // namespace

void SpectralDucker::Prepare(int fftSize, int numBins, DuckerPath path)
{
  const auto frame = static_cast<std::size_t>(std::max(fftSize, 0));
  const auto bins = static_cast<std::size_t>(std::max(numBins, 0));
  mainRing.assign(frame, 0.0);
  detectorRing.assign(frame, 0.0);
  ringPos = 0;
  olaSum.assign(std::max(frame, kOverlapAddSize), 0.0);
  olaWeight.assign(frame, 0.0);
  readPos = 0;
  writePos = 0;
  windowedFrame.assign(frame, 0.0);
  frameOut.assign(frame, 0.0);
  rawGain.assign(bins, 1.0);
  smoothedGain.assign(bins, 1.0);
  gain.assign(bins, 1.0);
  mainMag.assign(bins, 0.0);
  detectorMag.assign(bins, 0.0);
  mainSpectrum.assign(frame, {0.0, 0.0});
  detectorSpectrum.assign(frame, {0.0, 0.0});
  window.resize(frame);
  for (std::size_t n = 0; n < frame; ++n)
    window[n] = BlackmanHarris(static_cast<int>(n), static_cast<int>(frame));
  maxGrDb = 0.0;

  mPath = path;
  mPushedSinceClear = 0;
  if (mFft.Size() != kN)
    mFft.Prepare(kN);
  for (auto* ring : {&mMainEven, &mMainOdd, &mDetectorEven, &mDetectorOdd})
    ring->assign(kN, 0.0);
  Windows(); // made here, not on a later call's time
  mScratch.assign(kScratchSize, 0.0);
  mCachedWidth = -1;
}

bool SpectralDucker::Prepared() const
{
  return mainRing.size() == kN && gain.size() == kBins && mScratch.size() == kScratchSize && mMainEven.size() == kN &&
         olaSum.size() == kOverlapAddSize && window.size() == kN;
}

void SpectralDucker::Clear()
{
  std::fill(mainRing.begin(), mainRing.end(), 0.0);
  std::fill(detectorRing.begin(), detectorRing.end(), 0.0);
  std::fill(olaSum.begin(), olaSum.end(), 0.0);
  std::fill(olaWeight.begin(), olaWeight.end(), 0.0);
  std::fill(gain.begin(), gain.end(), 1.0);
  for (auto* ring : {&mMainEven, &mMainOdd, &mDetectorEven, &mDetectorOdd})
    std::fill(ring->begin(), ring->end(), 0.0);
  ringPos = 0;
  readPos = 0;
  writePos = 0;
  maxGrDb = 0.0;
  mPushedSinceClear = 0;
}

void SpectralDucker::ProcessFrame(const double* main, const double* detector, double* out, int numFrames,
                                  bool keyPresent, double amount, double rangeDb, int width, double attackCoef,
                                  double releaseCoef)
{
  Push(main, detector, numFrames);
  double* detectorRe = nullptr;
  double* detectorIm = nullptr;
  if (Prepared() && mPath == DuckerPath::Fast && keyPresent && amount > 0.0)
  {
    detectorRe = mScratch.data() + kDetRe;
    detectorIm = mScratch.data() + kDetIm;
    TransformDetector(detectorRe, detectorIm);
  }
  RunFrame(out, numFrames, keyPresent, amount, rangeDb, width, attackCoef, releaseCoef, detectorRe, detectorIm);
}

void SpectralDucker::RunFrame(double* out, int numFrames, bool keyPresent, double amount, double rangeDb, int width,
                              double attackCoef, double releaseCoef, const double* detectorRe, const double* detectorIm,
                              FastFft* transforms)
{
  // An engine that was never prepared has nothing to run on.
  if (!Prepared())
  {
    for (int i = 0; i < numFrames; ++i)
      out[i] = 0.0;
    return;
  }
  const int n = std::max(numFrames, 0);
  const bool active = keyPresent && amount > 0.0 && (mPath == DuckerPath::Reference || detectorRe != nullptr);
  width = std::clamp(width, 0, kMaxWidth);

  if (mPath == DuckerPath::Reference)
    ProcessReference(active, amount, rangeDb, width, attackCoef, releaseCoef);
  else
    ProcessFast(active, amount, rangeDb, width, attackCoef, releaseCoef, detectorRe, detectorIm,
                transforms ? *transforms : mFft);
  OverlapAddAndReadOut(out, n);
  SilenceTheTimeBeforeTheFirstSample(out, n);
}

void SpectralDucker::SilenceTheTimeBeforeTheFirstSample(double* out, int numFrames)
{
  if (mPushedSinceClear >= kN)
    return;
  mPushedSinceClear = static_cast<int>(std::min<long long>(kN, static_cast<long long>(mPushedSinceClear) + numFrames));
  // Output i of this call is the input of time T - kN + i, T counting the samples pushed.
  const int silent = std::min(numFrames, kN - mPushedSinceClear);
  std::fill(out, out + std::max(silent, 0), 0.0);
}

void SpectralDucker::Push(const double* main, const double* detector, int numFrames)
{
  if (!Prepared() || numFrames <= 0)
    return;
  if (mPath == DuckerPath::Reference)
  {
    for (int i = 0; i < numFrames; ++i)
    {
      mainRing[ringPos] = main[i];
      detectorRing[ringPos] = detector[i];
      ringPos = (ringPos + 1) % kN;
    }
    return;
  }
  // Only the last kN samples of a long block survive in the rings.
  const int skip = std::max(numFrames - kN, 0);
  const int pos = (ringPos + skip) % kN;
  const int count = numFrames - skip;
  PushHalves(mMainEven, mMainOdd, pos, main + skip, count);
  PushHalves(mDetectorEven, mDetectorOdd, pos, detector + skip, count);
  ringPos = (pos + count) % kN;
}

void SpectralDucker::FrameHalves(const AlignedDoubles& evenRing, const AlignedDoubles& oddRing, const double*& even,
                                 const double*& odd) const
{
  // Frame sample j is ring sample ringPos + j.
  if (ringPos % 2 == 0)
  {
    even = evenRing.data() + ringPos / 2;
    odd = oddRing.data() + ringPos / 2;
  }
  else
  {
    even = oddRing.data() + ringPos / 2;
    odd = evenRing.data() + ringPos / 2 + 1;
  }
}

void SpectralDucker::TransformDetector(double* re, double* im, FastFft* transforms)
{
  if (!Prepared())
    return;
  const double* even;
  const double* odd;
  FrameHalves(mDetectorEven, mDetectorOdd, even, odd);
  const WindowTables& w = Windows();
  (transforms ? *transforms : mFft).ForwardRealWindowed(even, odd, w.even.data(), w.odd.data(), re, im);
}

void SpectralDucker::OverlapAddAndReadOut(double* out, int numFrames)
{
  if (mPath == DuckerPath::Reference)
  {
    for (int j = 0; j < kN; ++j)
    {
      const int slot = (writePos + j) % kN;
      frameOut[j] = mainSpectrum[j].real();
      olaSum[slot] += frameOut[j] * window[j];
      olaWeight[slot] += window[j] * window[j];
    }
    for (int i = 0; i < numFrames; ++i)
    {
      const int slot = readPos;
      const double weight = olaWeight[slot];
      out[i] = weight > 1e-12 ? olaSum[slot] / weight : 0.0;
      olaSum[slot] = 0.0;
      olaWeight[slot] = 0.0;
      readPos = (readPos + 1) % kN;
    }
    writePos = (writePos + numFrames) % kN;
    return;
  }

  // Fast path: the inverse transform has added the windowed frame into olaSum.
  ducker_kernels::AddWeights(Windows().squared.data(), olaWeight.data(), writePos, kN);
  int remaining = numFrames;
  double* o = out;
  while (remaining > 0)
  {
    const int chunk = std::min(remaining, kN - readPos);
    ducker_kernels::ReadNormalised(olaSum.data() + readPos, olaWeight.data() + readPos, o, chunk);
    o += chunk;
    remaining -= chunk;
    readPos = (readPos + chunk) % kN;
  }
  writePos = (writePos + numFrames) % kN;
}

void SpectralDucker::ProcessReference(bool active, double amount, double rangeDb, int width, double attackCoef,
                                      double releaseCoef)
{
  for (int j = 0; j < kN; ++j)
  {
    const int p = (ringPos + j) % kN;
    windowedFrame[j] = mainRing[p] * window[j];
    mainSpectrum[j] = {mainRing[p] * window[j], 0.0};
    detectorSpectrum[j] = {detectorRing[p] * window[j], 0.0};
  }
  ComputeFft(mainSpectrum, false);
  ComputeFft(detectorSpectrum, false);

  for (int k = 0; k < kBins; ++k)
  {
    mainMag[k] = std::hypot(mainSpectrum[k].real(), mainSpectrum[k].imag());
    detectorMag[k] = std::hypot(detectorSpectrum[k].real(), detectorSpectrum[k].imag());
    rawGain[k] = active ? GainLaw(mainMag[k], detectorMag[k], amount, rangeDb) : 1.0;
  }

  for (int k = 0; k < kBins; ++k)
  {
    const int lo = std::max(k - width, 0);
    const int hi = std::min(k + width, kBins - 1);
    double weighted = 0.0;
    double weightSum = 0.0;
    for (int j = lo; j <= hi; ++j)
    {
      const double v = 1.0 - std::abs(j - k) / static_cast<double>(width + 1);
      weighted += v * rawGain[j];
      weightSum += v;
    }
    smoothedGain[k] = weightSum > 0.0 ? weighted / weightSum : 1.0;
  }

  double largest = 0.0;
  for (int k = 0; k < kBins; ++k)
  {
    gain[k] = NewGain(smoothedGain[k], gain[k], attackCoef, releaseCoef);
    largest = std::max(largest, ReductionDb(gain[k]));
    mainSpectrum[k] *= gain[k];
    if (k > 0 && k < kBins - 1)
      mainSpectrum[kN - k] *= gain[k];
  }
  maxGrDb = active ? largest : 0.0;

  ComputeFft(mainSpectrum, true);
}

bool SpectralDucker::ComputeRawGainsFast(double amount, double rangeDb, int width, const double* detectorRe,
                                         const double* detectorIm)
{
  double* scratch = mScratch.data();
  double* raw = rawGain.data();
  // The running sums of the reductions go where the smoothing across frequency pads them.
  double* reductionSums = scratch + kPrefix + width;
  const double scale = -amount * rangeDb;
  if (std::abs(scale * kNeperPerDb) <= 700.0)
  {
    const auto summary = ducker_kernels::GainLaw(scratch + kMainRe, scratch + kMainIm, detectorRe, detectorIm, scale,
                                                 scratch + kLawWork, raw, reductionSums, kBins);
    if (summary.allFinite)
      return summary.anyReduced;
  }
  // Non-finite spectra and exponents beyond the fast kernels' range take the
  // plain per-bin definition.
  double* reduction = scratch + kReduction;
  bool reduced = false;
  for (int k = 0; k < kBins; ++k)
  {
    mainMag[k] = std::hypot(scratch[kMainRe + k], scratch[kMainIm + k]);
    detectorMag[k] = std::hypot(detectorRe[k], detectorIm[k]);
    raw[k] = GainLaw(mainMag[k], detectorMag[k], amount, rangeDb);
    reduction[k] = 1.0 - raw[k];
    reduced = reduced || raw[k] != 1.0;
  }
  ducker_kernels::PrefixSum(reduction, reductionSums, kBins);
  return reduced;
}

double SpectralDucker::SmoothFast(bool anyReduced, int width, double attackCoef, double releaseCoef)
{
  double* smoothed = smoothedGain.data();
  if (!anyReduced || width == 0)
  {
    if (anyReduced)
      std::memcpy(smoothed, rawGain.data(), sizeof(double) * kBins);
    else
      std::fill(smoothedGain.begin(), smoothedGain.end(), 1.0);
    return ducker_kernels::SmoothOverTime(smoothed, gain.data(), attackCoef, releaseCoef, kBins);
  }
  double* inverseWeightSums = mScratch.data() + kWeightSums;
  if (width != mCachedWidth)
  {
    for (int k = 0; k < kBins; ++k)
      inverseWeightSums[k] = 1.0 / TriangleWeightSum(k, width);
    mCachedWidth = width;
  }

  // Triangle = two boxes of W + 1 bins: smooth the reductions 1 - g (zero
  // outside the spectrum, so the triangle is cut, not mirrored) through
  // prefix sums, then divide by the integer weight sum of the cut triangle.
  // padded[t] = prefix[clamp(t - W, 0, kBins)], so the box sum over bins
  // i - W .. i is padded[i + 1 + W] - padded[i]; the gain law wrote the prefix
  // sums from padded[W] on.
  double* padded = mScratch.data() + kPrefix;
  std::fill(padded, padded + width, 0.0);
  std::fill(padded + width + kBins + 1, padded + kBins + 2 * width + 1, padded[width + kBins]);

  double* boxPrefix = mScratch.data() + kBoxPrefix;
  ducker_kernels::PrefixSumOfDifferences(padded, width + 1, boxPrefix, kBins + width);
  return ducker_kernels::TriangleAverageOverTime(boxPrefix, width + 1, inverseWeightSums, smoothed, gain.data(),
                                                 attackCoef, releaseCoef, kBins);
}

void SpectralDucker::ProcessFast(bool active, double amount, double rangeDb, int width, double attackCoef,
                                 double releaseCoef, const double* detectorRe, const double* detectorIm, FastFft& fft)
{
  double* scratch = mScratch.data();
  double* mRe = scratch + kMainRe;
  double* mIm = scratch + kMainIm;

  const double* even;
  const double* odd;
  FrameHalves(mMainEven, mMainOdd, even, odd);
  const WindowTables& w = Windows();
  fft.ForwardRealWindowed(even, odd, w.even.data(), w.odd.data(), mRe, mIm);
  bool anyReduced = false;
  if (active)
    anyReduced = ComputeRawGainsFast(amount, rangeDb, width, detectorRe, detectorIm);
  else
    std::fill(rawGain.begin(), rawGain.end(), 1.0);

  // The reduction in dB falls as the gain rises, so the largest is that of the
  // smallest gain.
  const double smallest = SmoothFast(anyReduced, width, attackCoef, releaseCoef);
  maxGrDb = active ? std::max(0.0, ReductionDb(smallest)) : 0.0;

  // The new gains are applied to the spectrum inside the inverse transform.
  fft.InverseRealAddWindowed(mRe, mIm, gain.data(), w.forOutput.data(), olaSum.data(), writePos);
}

int FrequencySmoothingWidth(double sharpnessPercent)
{
  double s = sharpnessPercent / 100.0;
  s = std::isnan(s) ? 0.0 : std::clamp(s, 0.0, 1.0);
  return static_cast<int>(std::lround(std::pow(1.0 - s, 1.5) * 30.0));
}

EngineTimeCoefficients ComputeEngineTimeCoefficients(double effAttackMs, double effReleaseMs, int numFrames,
                                                     double sampleRate)
{
  EngineTimeCoefficients result;
  const double a = std::max(effAttackMs, 0.1);
  const double m = static_cast<double>(std::max(numFrames, 1));
  if (sampleRate > 0.0)
    result.attack = std::exp(-1.0 / std::max(1e-6, a * 0.001 * sampleRate / m));
  const double r = std::max(effReleaseMs, a + 0.1);
  if (r > 0.0 && sampleRate > 0.0)
    result.release = std::exp(-1.0 / std::max(1e-6, r * 0.001 * sampleRate / m));
  return result;
}

double GainReductionDb(double gain)
{
  const double g = gain < 1e-12 ? 1e-12 : std::abs(gain);
  return std::max(0.0, -20.0 * std::log10(std::max(g, 1e-9)));
}

void GainReductionDbBins(const double* gain, int size, double* out, int count)
{
  const int n = std::min(count, size);
  if (n > 0)
    ducker_kernels::ReductionDb(gain, out, n);
}
