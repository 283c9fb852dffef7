#include "dsp/DuckerKernels.h"

#include "dsp/VectorClones.h"
#include "dsp/VectorMath.h"

#include <bit>
#include <cmath>
#include <cstring>

// Every function here that takes or returns 32-byte vectors by value is
// inlined into the clone that uses it, so no such call crosses between the
// baseline and AVX2 builds (whose calling conventions for them differ). The
// compiler's note on that convention is reported at the end of the file, so it
// is silenced for the whole file.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

namespace ducker_kernels
{
namespace
{
constexpr double kDbPerNeper = 8.685889638065037; // 20 / ln 10
constexpr double kNeperPerDb = 0.1151292546497;   // ln 10 / 20

DRAVELUNE_VECTOR_KERNEL(void, MultiplyInto,
                        (const double* __restrict a, const double* __restrict b, double* __restrict out, int n),
                        (a, b, out, n))
{
  for (int i = 0; i < n; ++i)
    out[i] = a[i] * b[i];
}

DRAVELUNE_VECTOR_KERNEL(void, AccumulateWindowed,
                        (const double* __restrict frame, const double* __restrict window, double* __restrict sum,
                         double* __restrict weight, int n),
                        (frame, window, sum, weight, n))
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
using vector_math::LaneBits;
using vector_math::LaneMask;
using vector_math::Lanes;

[[gnu::always_inline]] inline bool Any(const LaneBits& b) { return (b[0] | b[1] | b[2] | b[3]) != 0; }

constexpr int kLanes = 4;

[[gnu::always_inline]] inline Lanes Sqrt(const Lanes& x)
{
  Lanes r;
  for (int lane = 0; lane < kLanes; ++lane)
    r[lane] = __builtin_sqrt(x[lane]);
  return r;
}

[[gnu::always_inline]] inline Lanes Clamp01(const Lanes& x)
{
  const Lanes zero = {};
  const Lanes one = zero + 1.0;
  const Lanes low = x < 0.0 ? zero : x;
  return 1.0 < low ? one : low;
}

// Exponent of the gain law on squared magnitudes, term for term as the plain
// definition (magnitude floors, both levels, coverages, dominance).
[[gnu::always_inline]] inline Lanes GeneralExponents(const Lanes& keyPower, const Lanes& mainPower, double scale)
{
  const Lanes floor = Lanes{} + 1e-9;
  Lanes key = Sqrt(keyPower) + 1e-12;
  key = key < 1e-9 ? floor : key;
  Lanes level = Sqrt(mainPower) + 1e-12;
  level = level < 1e-9 ? floor : level;
  Lanes logKey, logLevel;
  vector_math::LogPair(key, level, logKey, logLevel);
  const Lanes s = kDbPerNeper * logKey;
  const Lanes m = kDbPerNeper * logLevel;
  // Reciprocal products keep the sign, so the clamps to 0 stay exact.
  const Lanes keyCoverage = Clamp01((s + 90.0) * (1.0 / 60.0));
  const Lanes mainCoverage = Clamp01((m + 96.0) * (1.0 / 72.0));
  const Lanes dominance = Clamp01((s - m + 6.0) * (1.0 / 24.0));
  return scale * dominance * Sqrt(keyCoverage * mainCoverage) * kNeperPerDb;
}

// The law where both coverages are surely 1: only the level difference S - M
// counts, one logarithm of the power ratio. The +1e-12 on each magnitude adds
// ln(1 + 1e-12 / |X|) ~ 1e-12 / |X|, below 3.2e-11 here: kept to first order
// (to within 1e-13). Saturated bins come out at the full-range exponent exactly.
[[gnu::always_inline]] inline Lanes FullCoverageExponents(const Lanes& keyPower, const Lanes& mainPower, double scale)
{
  const Lanes offset =
      1e-12 * (vector_math::RoughReciprocalSqrt(keyPower) - vector_math::RoughReciprocalSqrt(mainPower));
  const Lanes difference = kDbPerNeper * (0.5 * vector_math::Log(keyPower / mainPower) + offset);
  const Lanes dominance = Clamp01((difference + 6.0) * (1.0 / 24.0));
  return scale * dominance * kNeperPerDb;
}

// Edges of the law's clamps in squared magnitude, each a relative 1e-9 (1e-6
// for the ratios, which also absorb the 1e-12 offsets) on the side where the
// plain definition surely lands on exactly 0 or 1, far beyond any rounding.
constexpr double Squared(double x) { return x * x; }
constexpr double kKeyZero = Squared(3.1622776601683795e-05 * (1.0 - 1e-9) - 1e-12);  // |key| <= 10^(-90/20)
constexpr double kMainZero = Squared(1.5848931924611134e-05 * (1.0 - 1e-9) - 1e-12); // |main| <= 10^(-96/20)
constexpr double kKeyFull = Squared(3.1622776601683794e-02 * (1.0 + 1e-9));          // |key| >= 10^(-30/20)
constexpr double kMainFull = Squared(6.3095734448019331e-02 * (1.0 + 1e-9));         // |main| >= 10^(-24/20)
constexpr double kNoDominance = Squared(0.50118723362727224 * (1.0 - 1e-6));         // key/main <= 10^(-6/20)

// Bins k .. k + 3 (zero past n) of the two spectra as powers.
[[gnu::always_inline]] inline void LoadPowers(const double* mainRe, const double* mainIm, const double* keyRe,
                                              const double* keyIm, int k, int n, Lanes& mainPower, Lanes& keyPower)
{
  Lanes mr = {}, mi = {}, kr = {}, ki = {};
  if (k + kLanes <= n)
  {
    std::memcpy(&mr, mainRe + k, sizeof mr);
    std::memcpy(&mi, mainIm + k, sizeof mi);
    std::memcpy(&kr, keyRe + k, sizeof kr);
    std::memcpy(&ki, keyIm + k, sizeof ki);
  }
  else
  {
    for (int lane = 0; k + lane < n; ++lane)
    {
      mr[lane] = mainRe[k + lane];
      mi[lane] = mainIm[k + lane];
      kr[lane] = keyRe[k + lane];
      ki[lane] = keyIm[k + lane];
    }
  }
  mainPower = mr * mr + mi * mi;
  keyPower = kr * kr + ki * ki;
}

// Lanes where a clamp surely makes the plain definition's gain exactly 1: either level
// below its coverage edge, or the key 6 dB or more under the main signal.
[[gnu::always_inline]] inline LaneMask Unreduced(const Lanes& mainPower, const Lanes& keyPower)
{
  return (keyPower <= kKeyZero) | (mainPower <= kMainZero) | (keyPower <= kNoDominance * mainPower);
}

[[gnu::always_inline]] inline void StoreGroup(double* x, int k, int n, const Lanes& v)
{
  if (k + kLanes <= n)
    std::memcpy(x + k, &v, sizeof v);
  else
    for (int lane = 0; k + lane < n; ++lane)
      x[k + lane] = v[lane];
}

// Sorts one group of four bins (see ClassifyGroups) and keeps its powers.
[[gnu::always_inline]] inline void ClassifyGroup(int k, const Lanes& mainPower, const Lanes& keyPower,
                                                 double* mainPowers, double* keyPowers, int* ratioGroups,
                                                 int* generalGroups, int& ratio, int& general, LaneBits& nonFinite)
{
  std::memcpy(mainPowers + k, &mainPower, sizeof mainPower);
  std::memcpy(keyPowers + k, &keyPower, sizeof keyPower);
  // x * 0 is +0 for finite x and NaN otherwise.
  nonFinite |=
      vector_math::detail::BitCast<LaneBits>(mainPower * 0.0) | vector_math::detail::BitCast<LaneBits>(keyPower * 0.0);
  const LaneMask unreduced = Unreduced(mainPower, keyPower);
  const LaneMask covered = unreduced | ((keyPower >= kKeyFull) & (mainPower >= kMainFull));
  // All lanes of a mask at once: its halves, then their lanes.
  const LaneMask unreducedPairs = unreduced & __builtin_shufflevector(unreduced, unreduced, 2, 3, 0, 1);
  const LaneMask coveredPairs = covered & __builtin_shufflevector(covered, covered, 2, 3, 0, 1);
  const long long allUnreduced = unreducedPairs[0] & unreducedPairs[1];
  const long long allCovered = coveredPairs[0] & coveredPairs[1];
  ratioGroups[ratio] = k;
  ratio += static_cast<int>(allCovered & ~allUnreduced & 1);
  generalGroups[general] = k;
  general += static_cast<int>(~allCovered & 1);
}

// First pass: the powers of both spectra kept for the second, every gain 1, and each
// group of four bins that the law may reduce noted in one of two lists: groups whose
// other lanes all cover fully (one logarithm of the level ratio serves them, which is most
// bins of dense material) and the rest (both levels). Whether any value is not finite is
// found on the way. No branch depends on the data, so the mix of groups along a spectrum
// costs no mispredictions.
DRAVELUNE_VECTOR_KERNEL(void, ClassifyGroups,
                        (const double* __restrict mainRe, const double* __restrict mainIm,
                         const double* __restrict keyRe, const double* __restrict keyIm, double* __restrict mainPowers,
                         double* __restrict keyPowers, double* __restrict gain, double* __restrict reduction,
                         int* __restrict ratioGroups, int* __restrict generalGroups, int n, int& ratioCount,
                         int& generalCount, LaneBits& nonFiniteBits),
                        (mainRe, mainIm, keyRe, keyIm, mainPowers, keyPowers, gain, reduction, ratioGroups,
                         generalGroups, n, ratioCount, generalCount, nonFiniteBits))
{
  LaneBits nonFinite = {};
  int ratio = 0;
  int general = 0;
  int k = 0;
  for (; k + kLanes <= n; k += kLanes)
  {
    Lanes mr, mi, kr, ki;
    std::memcpy(&mr, mainRe + k, sizeof mr);
    std::memcpy(&mi, mainIm + k, sizeof mi);
    std::memcpy(&kr, keyRe + k, sizeof kr);
    std::memcpy(&ki, keyIm + k, sizeof ki);
    ClassifyGroup(k, mr * mr + mi * mi, kr * kr + ki * ki, mainPowers, keyPowers, ratioGroups, generalGroups, ratio,
                  general, nonFinite);
  }
  if (k < n)
  {
    Lanes mainPower, keyPower;
    LoadPowers(mainRe, mainIm, keyRe, keyIm, k, n, mainPower, keyPower);
    ClassifyGroup(k, mainPower, keyPower, mainPowers, keyPowers, ratioGroups, generalGroups, ratio, general, nonFinite);
  }
  for (int i = 0; i < n; ++i)
  {
    gain[i] = 1.0;
    reduction[i] = 0.0;
  }
  ratioCount = ratio;
  generalCount = general;
  nonFiniteBits = nonFinite;
}

// Second passes, over the noted groups only: the exponent of every lane that may be reduced.
DRAVELUNE_VECTOR_KERNEL(void, RatioGroups,
                        (const double* __restrict mainPowers, const double* __restrict keyPowers, double scale,
                         const int* __restrict groups, int count, double* __restrict exponent, int n),
                        (mainPowers, keyPowers, scale, groups, count, exponent, n))
{
  const Lanes zero = {};
  for (int i = 0; i < count; ++i)
  {
    const int k = groups[i];
    Lanes mainPower, keyPower;
    std::memcpy(&mainPower, mainPowers + k, sizeof mainPower);
    std::memcpy(&keyPower, keyPowers + k, sizeof keyPower);
    StoreGroup(exponent, k, n,
               Unreduced(mainPower, keyPower) ? zero : FullCoverageExponents(keyPower, mainPower, scale));
  }
}

DRAVELUNE_VECTOR_KERNEL(void, GeneralGroups,
                        (const double* __restrict mainPowers, const double* __restrict keyPowers, double scale,
                         const int* __restrict groups, int count, double* __restrict exponent, int n),
                        (mainPowers, keyPowers, scale, groups, count, exponent, n))
{
  const Lanes zero = {};
  for (int i = 0; i < count; ++i)
  {
    const int k = groups[i];
    Lanes mainPower, keyPower;
    std::memcpy(&mainPower, mainPowers + k, sizeof mainPower);
    std::memcpy(&keyPower, keyPowers + k, sizeof keyPower);
    StoreGroup(exponent, k, n, Unreduced(mainPower, keyPower) ? zero : GeneralExponents(keyPower, mainPower, scale));
  }
}

// A separate short pass over the noted groups: the processor overlaps their exponentials,
// which it cannot behind the long chains of the exponents. Returns lanes whose gain is not
// exactly 1 as nonzero bits.
DRAVELUNE_VECTOR_KERNEL(void, ExpGroups,
                        (const double* __restrict exponent, const int* __restrict groups, int count,
                         double* __restrict gain, double* __restrict reduction, int n, LaneBits& differsBits),
                        (exponent, groups, count, gain, reduction, n, differsBits))
{
  const Lanes one = Lanes{} + 1.0;
  LaneBits differs = {};
  for (int i = 0; i < count; ++i)
  {
    const int k = groups[i];
    Lanes e;
    std::memcpy(&e, exponent + k, sizeof e);
    const Lanes g = vector_math::Exp(e);
    StoreGroup(gain, k, n, g);
    StoreGroup(reduction, k, n, 1.0 - g);
    differs |= vector_math::detail::BitCast<LaneBits>(g) ^ vector_math::detail::BitCast<LaneBits>(one);
  }
  differsBits = differs;
}
} // namespace

GainLawSummary GainLaw(const double* mainRe, const double* mainIm, const double* keyRe, const double* keyIm,
                       double scale, double* work, double* gain, double* reduction, int* groups, int n)
{
  const int groupCount = (n + kLanes - 1) / kLanes;
  const int padded = groupCount * kLanes;
  double* mainPowers = work;
  double* keyPowers = work + padded;
  double* exponent = work + 2 * padded; // whole groups, padding lanes included
  int* ratioGroups = groups;
  int* generalGroups = groups + groupCount;
  LaneBits nonFinite;
  int ratioCount = 0;
  int generalCount = 0;
  ClassifyGroups(mainRe, mainIm, keyRe, keyIm, mainPowers, keyPowers, gain, reduction, ratioGroups, generalGroups, n,
                 ratioCount, generalCount, nonFinite);
  if (Any(nonFinite))
    return {false, true};
  RatioGroups(mainPowers, keyPowers, scale, ratioGroups, ratioCount, exponent, padded);
  GeneralGroups(mainPowers, keyPowers, scale, generalGroups, generalCount, exponent, padded);
  LaneBits ratioDiffers, generalDiffers;
  ExpGroups(exponent, ratioGroups, ratioCount, gain, reduction, n, ratioDiffers);
  ExpGroups(exponent, generalGroups, generalCount, gain, reduction, n, generalDiffers);
  return {true, Any(ratioDiffers | generalDiffers)};
}

namespace
{
// Four interleaved chains hide the add latency; each quarter is then offset
// by the totals before it. in(i) is the i-th input term.
template <class Input> [[gnu::always_inline]] inline void PrefixSumBody(Input in, double* __restrict out, int n)
{
  const int quarter = n / 4;
  double acc0 = 0.0, acc1 = 0.0, acc2 = 0.0, acc3 = 0.0;
  out[0] = 0.0;
  for (int i = 0; i < quarter; ++i)
  {
    acc0 += in(i);
    acc1 += in(quarter + i);
    acc2 += in(2 * quarter + i);
    acc3 += in(3 * quarter + i);
    out[i + 1] = acc0;
    out[quarter + i + 1] = acc1;
    out[2 * quarter + i + 1] = acc2;
    out[3 * quarter + i + 1] = acc3;
  }
  for (int i = 4 * quarter; i < n; ++i)
  {
    acc3 += in(i);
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
} // namespace

DRAVELUNE_VECTOR_KERNEL(void, PrefixSum, (const double* __restrict in, double* __restrict out, int n), (in, out, n))
{
  PrefixSumBody([in](int i) { return in[i]; }, out, n);
}

DRAVELUNE_VECTOR_KERNEL(void, PrefixSumOfDifferences,
                        (const double* __restrict in, int offset, double* __restrict out, int n), (in, offset, out, n))
{
  PrefixSumBody([in, offset](int i) { return in[i + offset] - in[i]; }, out, n);
}

DRAVELUNE_VECTOR_KERNEL(void, TriangleAverage,
                        (const double* __restrict boxPrefix, int offset, const double* __restrict inverseWeightSums,
                         double* __restrict smoothed, int n),
                        (boxPrefix, offset, inverseWeightSums, smoothed, n))
{
  for (int k = 0; k < n; ++k)
    smoothed[k] = 1.0 - (boxPrefix[k + offset] - boxPrefix[k]) * inverseWeightSums[k];
}

// The next gain of a bin: one-pole smoothing toward the smoothed gain, with the attack
// coefficient when it falls; a non-finite result, which would stick forever through the
// recursion, taken as 1.
template <class T>
[[gnu::always_inline]] inline T NextGain(const T& smoothed, const T& gain, double attackCoef, double releaseCoef,
                                         double keepAttack, double keepRelease)
{
  const auto falling = smoothed < gain;
  const T c = falling ? attackCoef : releaseCoef;
  const T keep = falling ? keepAttack : keepRelease;
  const T value = c * gain + keep * smoothed;
  const T one = T{} + 1.0;
  return value - value == 0.0 ? value : one;
}

DRAVELUNE_VECTOR_KERNEL(double, SmoothOverTimeAndApply,
                        (const double* __restrict smoothed, double* __restrict gain, double* __restrict re,
                         double* __restrict im, double attackCoef, double releaseCoef, int n),
                        (smoothed, gain, re, im, attackCoef, releaseCoef, n))
{
  const double keepAttack = 1.0 - attackCoef;
  const double keepRelease = 1.0 - releaseCoef;
  Lanes lowest = Lanes{} + 1.0;
  int k = 0;
  for (; k + kLanes <= n; k += kLanes)
  {
    Lanes s, g, r, i;
    std::memcpy(&s, smoothed + k, sizeof s);
    std::memcpy(&g, gain + k, sizeof g);
    std::memcpy(&r, re + k, sizeof r);
    std::memcpy(&i, im + k, sizeof i);
    const Lanes v = NextGain(s, g, attackCoef, releaseCoef, keepAttack, keepRelease);
    lowest = v < lowest ? v : lowest;
    r *= v;
    i *= v;
    std::memcpy(gain + k, &v, sizeof v);
    std::memcpy(re + k, &r, sizeof r);
    std::memcpy(im + k, &i, sizeof i);
  }
  double least = lowest[0] < lowest[1] ? lowest[0] : lowest[1];
  least = lowest[2] < least ? lowest[2] : least;
  least = lowest[3] < least ? lowest[3] : least;
  for (; k < n; ++k)
  {
    const double v = NextGain(smoothed[k], gain[k], attackCoef, releaseCoef, keepAttack, keepRelease);
    least = v < least ? v : least;
    gain[k] = v;
    re[k] *= v;
    im[k] *= v;
  }
  return least;
}

void OverlapAdd(const double* frame, const double* window, double* sum, double* weight, int start, int size)
{
  const int first = size - start;
  AccumulateWindowed(frame, window, sum + start, weight + start, first);
  AccumulateWindowed(frame + first, window + first, sum, weight, start);
}

DRAVELUNE_VECTOR_KERNEL(void, ReadNormalised,
                        (double* __restrict sum, double* __restrict weight, double* __restrict out, int n),
                        (sum, weight, out, n))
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

DRAVELUNE_VECTOR_KERNEL(void, ReductionDb, (const double* __restrict gain, double* __restrict out, int n),
                        (gain, out, n))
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
