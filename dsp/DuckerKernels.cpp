#include "dsp/DuckerKernels.h"

#include "dsp/VectorClones.h"
#include "dsp/VectorMath.h"

#include <bit>
#include <cmath>

namespace ducker_kernels
{
namespace
{
constexpr double kDbPerNeper = 8.685889638065037; // 20 / ln 10
constexpr double kNeperPerDb = 0.1151292546497;   // ln 10 / 20

DRAVELUNE_VECTOR_CLONES
void MultiplyInto(const double* __restrict a, const double* __restrict b, double* __restrict out, int n)
{
  for (int i = 0; i < n; ++i)
    out[i] = a[i] * b[i];
}

DRAVELUNE_VECTOR_CLONES
void AccumulateWindowed(const double* __restrict frame, const double* __restrict window, double* __restrict sum,
                        double* __restrict weight, int n)
{
  for (int j = 0; j < n; ++j)
  {
    sum[j] += frame[j] * window[j];
    weight[j] += window[j] * window[j];
  }
}
} // namespace

void WindowRing(const double* ring, int start, const double* window, double* out, int size)
{
  const int first = size - start;
  MultiplyInto(ring + start, window, out, first);
  MultiplyInto(ring, window + first, out + first, start);
}

namespace
{
struct MagnitudeBits
{
  std::uint64_t nonFinite;
  std::uint64_t mainAbove;
  std::uint64_t keyAbove;
};

DRAVELUNE_VECTOR_CLONES
MagnitudeBits MagnitudesAndBits(const double* __restrict mainRe, const double* __restrict mainIm,
                                const double* __restrict keyRe, const double* __restrict keyIm,
                                double* __restrict mainMag, double* __restrict keyMag, int n, double mainLimit,
                                double keyLimit)
{
  // Flags gathered as bit patterns keep the loop vectorisable where a boolean
  // reduction would not be: x * 0 is +0 for finite x and NaN otherwise, and
  // limit - x has its sign bit set when x exceeds the limit.
  MagnitudeBits bits{0, 0, 0};
  for (int k = 0; k < n; ++k)
  {
    const double m = std::sqrt(mainRe[k] * mainRe[k] + mainIm[k] * mainIm[k]);
    const double d = std::sqrt(keyRe[k] * keyRe[k] + keyIm[k] * keyIm[k]);
    mainMag[k] = m;
    keyMag[k] = d;
    bits.nonFinite |= std::bit_cast<std::uint64_t>(m * 0.0) | std::bit_cast<std::uint64_t>(d * 0.0);
    bits.mainAbove |= std::bit_cast<std::uint64_t>(mainLimit - m);
    bits.keyAbove |= std::bit_cast<std::uint64_t>(keyLimit - d);
  }
  return bits;
}
} // namespace

MagnitudeSummary Magnitudes(const double* mainRe, const double* mainIm, const double* keyRe, const double* keyIm,
                            double* mainMag, double* keyMag, int n, double mainLimit, double keyLimit)
{
  constexpr std::uint64_t kSign = 0x8000000000000000ull;
  const MagnitudeBits bits = MagnitudesAndBits(mainRe, mainIm, keyRe, keyIm, mainMag, keyMag, n, mainLimit, keyLimit);
  const bool allFinite = bits.nonFinite == 0;
  return {allFinite, !allFinite || (bits.mainAbove & kSign) != 0, !allFinite || (bits.keyAbove & kSign) != 0};
}

DRAVELUNE_VECTOR_CLONES
void LevelsDb(const double* __restrict mainMag, const double* __restrict keyMag, double* __restrict mainDb,
              double* __restrict keyDb, int n)
{
  for (int k = 0; k < n; ++k)
  {
    double key = keyMag[k] + 1e-12;
    key = key < 1e-9 ? 1e-9 : key;
    double level = mainMag[k] + 1e-12;
    level = level < 1e-9 ? 1e-9 : level;
    double logKey, logLevel;
    vector_math::LogPair(key, level, logKey, logLevel);
    keyDb[k] = kDbPerNeper * logKey;
    mainDb[k] = kDbPerNeper * logLevel;
  }
}

DRAVELUNE_VECTOR_CLONES
void GainExponents(const double* __restrict keyDb, const double* __restrict mainDb, double scale,
                   double* __restrict exponent, int n)
{
  for (int k = 0; k < n; ++k)
  {
    const double s = keyDb[k];
    const double m = mainDb[k];
    // Reciprocal products keep the sign, so the clamps to 0 stay exact.
    double keyCoverage = (s + 90.0) * (1.0 / 60.0);
    keyCoverage = keyCoverage < 0.0 ? 0.0 : (1.0 < keyCoverage ? 1.0 : keyCoverage);
    double mainCoverage = (m + 96.0) * (1.0 / 72.0);
    mainCoverage = mainCoverage < 0.0 ? 0.0 : (1.0 < mainCoverage ? 1.0 : mainCoverage);
    double dominance = (s - m + 6.0) * (1.0 / 24.0);
    dominance = dominance < 0.0 ? 0.0 : (1.0 < dominance ? 1.0 : dominance);
    exponent[k] = scale * dominance * std::sqrt(keyCoverage * mainCoverage) * kNeperPerDb;
  }
}

DRAVELUNE_VECTOR_CLONES
std::uint64_t ExpGains(const double* __restrict exponent, double* __restrict gain, int n)
{
  std::uint64_t differs = 0;
  for (int k = 0; k < n; ++k)
  {
    gain[k] = vector_math::Exp(exponent[k]);
    differs |= std::bit_cast<std::uint64_t>(gain[k]) ^ std::bit_cast<std::uint64_t>(1.0);
  }
  return differs;
}

DRAVELUNE_VECTOR_CLONES
void OneMinus(const double* __restrict in, double* __restrict out, int n)
{
  for (int i = 0; i < n; ++i)
    out[i] = 1.0 - in[i];
}

DRAVELUNE_VECTOR_CLONES
void PrefixSum(const double* __restrict in, double* __restrict out, int n)
{
  // Four interleaved chains hide the add latency; each quarter is then
  // offset by the totals before it.
  const int quarter = n / 4;
  double acc0 = 0.0, acc1 = 0.0, acc2 = 0.0, acc3 = 0.0;
  out[0] = 0.0;
  for (int i = 0; i < quarter; ++i)
  {
    acc0 += in[i];
    acc1 += in[quarter + i];
    acc2 += in[2 * quarter + i];
    acc3 += in[3 * quarter + i];
    out[i + 1] = acc0;
    out[quarter + i + 1] = acc1;
    out[2 * quarter + i + 1] = acc2;
    out[3 * quarter + i + 1] = acc3;
  }
  for (int i = 4 * quarter; i < n; ++i)
  {
    acc3 += in[i];
    out[i + 1] = acc3;
  }
  const double offset1 = acc0;
  const double offset2 = acc0 + acc1;
  const double offset3 = acc0 + acc1 + acc2;
  for (int i = quarter + 1; i <= 2 * quarter; ++i)
    out[i] += offset1;
  for (int i = 2 * quarter + 1; i <= 3 * quarter; ++i)
    out[i] += offset2;
  for (int i = 3 * quarter + 1; i <= n; ++i)
    out[i] += offset3;
}

DRAVELUNE_VECTOR_CLONES
void Differences(const double* __restrict in, int offset, double* __restrict out, int n)
{
  for (int i = 0; i < n; ++i)
    out[i] = in[i + offset] - in[i];
}

DRAVELUNE_VECTOR_CLONES
void TriangleAverage(const double* __restrict boxPrefix, int offset, const double* __restrict weightSums,
                     double* __restrict smoothed, int n)
{
  for (int k = 0; k < n; ++k)
    smoothed[k] = 1.0 - (boxPrefix[k + offset] - boxPrefix[k]) / weightSums[k];
}

DRAVELUNE_VECTOR_CLONES
void SmoothOverTimeAndApply(const double* __restrict smoothed, double* __restrict gain, double* __restrict re,
                            double* __restrict im, double attackCoef, double releaseCoef, int n)
{
  const double keepAttack = 1.0 - attackCoef;
  const double keepRelease = 1.0 - releaseCoef;
  for (int k = 0; k < n; ++k)
  {
    const bool falling = smoothed[k] < gain[k];
    const double c = falling ? attackCoef : releaseCoef;
    const double keep = falling ? keepAttack : keepRelease;
    double next = c * gain[k] + keep * smoothed[k];
    // A non-finite gain would stick forever through the recursion.
    next = (next - next == 0.0) ? next : 1.0;
    gain[k] = next;
    re[k] *= next;
    im[k] *= next;
  }
}

DRAVELUNE_VECTOR_CLONES
double Minimum(const double* __restrict x, int n)
{
  double lowest[4] = {x[0], x[0], x[0], x[0]};
  int k = 0;
  for (; k + 3 < n; k += 4)
    for (int lane = 0; lane < 4; ++lane)
      lowest[lane] = x[k + lane] < lowest[lane] ? x[k + lane] : lowest[lane];
  for (; k < n; ++k)
    lowest[0] = x[k] < lowest[0] ? x[k] : lowest[0];
  const double a = lowest[0] < lowest[1] ? lowest[0] : lowest[1];
  const double b = lowest[2] < lowest[3] ? lowest[2] : lowest[3];
  return a < b ? a : b;
}

void OverlapAdd(const double* frame, const double* window, double* sum, double* weight, int start, int size)
{
  const int first = size - start;
  AccumulateWindowed(frame, window, sum + start, weight + start, first);
  AccumulateWindowed(frame + first, window + first, sum, weight, start);
}

DRAVELUNE_VECTOR_CLONES
void ReadNormalised(double* __restrict sum, double* __restrict weight, double* __restrict out, int n)
{
  for (int i = 0; i < n; ++i)
  {
    const double w = weight[i];
    const double quotient = sum[i] / (w > 1e-12 ? w : 1.0);
    out[i] = w > 1e-12 ? quotient : 0.0;
    sum[i] = 0.0;
    weight[i] = 0.0;
  }
}

DRAVELUNE_VECTOR_CLONES
void ReductionDb(const double* __restrict gain, double* __restrict out, int n)
{
  for (int k = 0; k < n; ++k)
  {
    // Gains below 1e-12 (negative ones included) count as 1e-9, those of 1 or
    // more (and NaN) as 1, which reads 0 dB; the rest are used as they are.
    const double g = gain[k];
    double x = g < 1.0 ? g : 1.0;
    x = x < 1e-9 ? 1e-9 : x;
    const double reduction = -kDbPerNeper * vector_math::Log(x);
    out[k] = reduction > 0.0 ? reduction : 0.0;
  }
}

} // namespace ducker_kernels
