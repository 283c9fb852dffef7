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
// (to within 1e-13).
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
constexpr double kFullDominance = Squared(7.9432823472428150 * (1.0 + 1e-6));        // key/main >= 10^(18/20)

// Exponents of the law for kLanes bins: exactly 0 where a clamp surely makes
// the plain definition's gain exactly 1, the full-range exponent where all
// clamps surely saturate. The logarithms run only where a bin of the group
// lies between the clamps. Padding lanes have powers of 0 (exponent 0).
[[gnu::always_inline]] inline void ExponentLanes(const Lanes& mr, const Lanes& mi, const Lanes& kr, const Lanes& ki,
                                                 double scale, Lanes& exponent, LaneBits& nonFinite)
{
  const Lanes zero = {};
  const Lanes mainPower = mr * mr + mi * mi;
  const Lanes keyPower = kr * kr + ki * ki;
  // x * 0 is +0 for finite x and NaN otherwise.
  nonFinite |=
      vector_math::detail::BitCast<LaneBits>(mainPower * 0.0) | vector_math::detail::BitCast<LaneBits>(keyPower * 0.0);

  const LaneMask unreduced = (keyPower <= kKeyZero) | (mainPower <= kMainZero) | (keyPower <= kNoDominance * mainPower);
  const LaneMask fullCoverage = (keyPower >= kKeyFull) & (mainPower >= kMainFull);
  const LaneMask saturated = fullCoverage & (keyPower >= kFullDominance * mainPower);
  // One reduction across the lanes for the three questions about the group.
  const LaneMask bits = (unreduced & 1) | ((unreduced | saturated) & 2) | ((unreduced | fullCoverage) & 4);
  const long long group = bits[0] & bits[1] & bits[2] & bits[3];
  // Written as the general form's product with dominance and coverage 1.
  const Lanes full = zero + scale * 1.0 * 1.0 * kNeperPerDb;
  if (group & 1)
    exponent = zero;
  else if (group & 2)
    exponent = saturated ? full : zero;
  else if (group & 4)
    exponent = unreduced ? zero : FullCoverageExponents(keyPower, mainPower, scale);
  else
    exponent = unreduced ? zero : GeneralExponents(keyPower, mainPower, scale);
}

DRAVELUNE_VECTOR_KERNEL(void, GainLawExponents,
                        (const double* __restrict mainRe, const double* __restrict mainIm,
                         const double* __restrict keyRe, const double* __restrict keyIm, double scale,
                         double* __restrict exponent, int n, LaneBits& nonFiniteBits),
                        (mainRe, mainIm, keyRe, keyIm, scale, exponent, n, nonFiniteBits))
{
  LaneBits nonFinite = {};
  Lanes mr, mi, kr, ki, e;
  int k = 0;
  for (; k + kLanes <= n; k += kLanes)
  {
    std::memcpy(&mr, mainRe + k, sizeof mr);
    std::memcpy(&mi, mainIm + k, sizeof mi);
    std::memcpy(&kr, keyRe + k, sizeof kr);
    std::memcpy(&ki, keyIm + k, sizeof ki);
    ExponentLanes(mr, mi, kr, ki, scale, e, nonFinite);
    std::memcpy(exponent + k, &e, sizeof e);
  }
  for (; k < n; ++k)
  {
    const Lanes zero = {};
    mr = zero;
    mi = zero;
    kr = zero;
    ki = zero;
    mr[0] = mainRe[k];
    mi[0] = mainIm[k];
    kr[0] = keyRe[k];
    ki[0] = keyIm[k];
    ExponentLanes(mr, mi, kr, ki, scale, e, nonFinite);
    exponent[k] = e[0];
  }
  nonFiniteBits = nonFinite;
}

// A separate short pass: the processor overlaps its exponentials across bins,
// which it cannot behind the long chain of the exponents.
DRAVELUNE_VECTOR_KERNEL(std::uint64_t, ExpGains,
                        (const double* __restrict exponent, double* __restrict gain, double* __restrict reduction,
                         int n),
                        (exponent, gain, reduction, n))
{
  std::uint64_t differs = 0;
  for (int k = 0; k < n; ++k)
  {
    const double g = vector_math::Exp(exponent[k]);
    gain[k] = g;
    reduction[k] = 1.0 - g;
    differs |= std::bit_cast<std::uint64_t>(g) ^ std::bit_cast<std::uint64_t>(1.0);
  }
  return differs;
}
} // namespace

GainLawSummary GainLaw(const double* mainRe, const double* mainIm, const double* keyRe, const double* keyIm,
                       double scale, double* exponent, double* gain, double* reduction, int n)
{
  LaneBits nonFinite;
  GainLawExponents(mainRe, mainIm, keyRe, keyIm, scale, exponent, n, nonFinite);
  if (Any(nonFinite))
    return {false, true};
  return {true, ExpGains(exponent, gain, reduction, n) != 0};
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

DRAVELUNE_VECTOR_KERNEL(void, SmoothOverTimeAndApply,
                        (const double* __restrict smoothed, double* __restrict gain, double* __restrict re,
                         double* __restrict im, double attackCoef, double releaseCoef, int n),
                        (smoothed, gain, re, im, attackCoef, releaseCoef, n))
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

DRAVELUNE_VECTOR_KERNEL(double, Minimum, (const double* __restrict x, int n), (x, n))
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
