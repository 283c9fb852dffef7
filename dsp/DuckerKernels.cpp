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

DRAVELUNE_VECTOR_KERNEL(void, Accumulate, (const double* __restrict x, double* __restrict sum, int n), (x, sum, n))
{
  for (int j = 0; j < n; ++j)
    sum[j] += x[j];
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

template <class T> [[gnu::always_inline]] inline T Sqrt(const T& x)
{
  T r;
  for (int lane = 0; lane < static_cast<int>(sizeof(T) / sizeof(double)); ++lane)
    r[lane] = __builtin_sqrt(x[lane]);
  return r;
}

template <class T> [[gnu::always_inline]] inline T Clamp01(const T& x)
{
  const T zero = {};
  const T one = zero + 1.0;
  const T low = x < 0.0 ? zero : x;
  return 1.0 < low ? one : low;
}

// Exponent of the gain law on squared magnitudes, term for term as the plain
// definition (magnitude floors, both levels, coverages, dominance).
template <class T> [[gnu::always_inline]] inline T GeneralExponents(const T& keyPower, const T& mainPower, double scale)
{
  const T floor = T{} + 1e-9;
  T key = Sqrt(keyPower) + 1e-12;
  key = key < 1e-9 ? floor : key;
  T level = Sqrt(mainPower) + 1e-12;
  level = level < 1e-9 ? floor : level;
  T logKey, logLevel;
  vector_math::LogPair(key, level, logKey, logLevel);
  const T s = kDbPerNeper * logKey;
  const T m = kDbPerNeper * logLevel;
  // Reciprocal products keep the sign, so the clamps to 0 stay exact.
  const T keyCoverage = Clamp01((s + 90.0) * (1.0 / 60.0));
  const T mainCoverage = Clamp01((m + 96.0) * (1.0 / 72.0));
  const T dominance = Clamp01((s - m + 6.0) * (1.0 / 24.0));
  return scale * dominance * Sqrt(keyCoverage * mainCoverage) * kNeperPerDb;
}

// The law where both coverages are surely 1: only the level difference S - M
// counts, one logarithm of the power ratio. The +1e-12 on each magnitude adds
// ln(1 + 1e-12 / |X|) ~ 1e-12 / |X|, below 3.2e-11 here: kept to first order
// (to within 1e-13). Saturated bins come out at the full-range exponent exactly.
template <class T>
[[gnu::always_inline]] inline T FullCoverageExponents(const T& keyPower, const T& mainPower, double scale)
{
  const T offset = 1e-12 * (vector_math::RoughReciprocalSqrt(keyPower) - vector_math::RoughReciprocalSqrt(mainPower));
  const T difference = kDbPerNeper * (0.5 * vector_math::Log(keyPower / mainPower) + offset);
  const T dominance = Clamp01((difference + 6.0) * (1.0 / 24.0));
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

// Lanes where a clamp surely makes the plain definition's gain exactly 1: either level
// below its coverage edge, or the key 6 dB or more under the main signal.
[[gnu::always_inline]] inline LaneMask Unreduced(const Lanes& mainPower, const Lanes& keyPower)
{
  return (keyPower <= kKeyZero) | (mainPower <= kMainZero) | (keyPower <= kNoDominance * mainPower);
}

// True when every lane of the mask is set: its halves, then their lanes.
[[gnu::always_inline]] inline bool AllLanes(const LaneMask& mask)
{
  const LaneMask pairs = mask & __builtin_shufflevector(mask, mask, 2, 3, 0, 1);
  return (pairs[0] & pairs[1]) != 0;
}

// Running sums of the lanes, (x0, x0 + x1, x0 + x1 + x2, x0 + x1 + x2 + x3), added in a tree.
// Lanes with equal sums come out equal, so a stretch of zeros leaves a sum exactly unchanged.
[[gnu::always_inline]] inline Lanes LaneSums(const Lanes& x)
{
  const Lanes zero = {};
  const Lanes pairs = x + __builtin_shufflevector(x, zero, 4, 0, 1, 2);
  return pairs + __builtin_shufflevector(pairs, zero, 4, 5, 0, 1);
}

// Running sums over groups of four: the lanes' sums plus the total of the groups before.
// The total moves on by one addition per group (the same value as the last lane's sum), so
// the chain from group to group is a single addition.
struct RunningSum
{
  Lanes total = {};

  [[gnu::always_inline]] inline Lanes Next(const Lanes& x)
  {
    const Lanes sums = LaneSums(x);
    const Lanes result = sums + total;
    total = total + __builtin_shufflevector(sums, sums, 3, 3, 3, 3);
    return result;
  }
};

template <class T> [[gnu::always_inline]] inline T LoadAt(const double* p)
{
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <class T> [[gnu::always_inline]] inline void StoreAt(double* p, const T& v) { std::memcpy(p, &v, sizeof v); }

// The powers of four bins, added into powerSum, which they turn infinite or NaN if any value
// is not finite (powers of a finite spectrum are far from overflowing their sum).
[[gnu::always_inline]] inline void Powers(const double* mainRe, const double* mainIm, const double* keyRe,
                                          const double* keyIm, Lanes& mainPower, Lanes& keyPower, Lanes& powerSum)
{
  const Lanes mr = LoadAt<Lanes>(mainRe), mi = LoadAt<Lanes>(mainIm);
  const Lanes kr = LoadAt<Lanes>(keyRe), ki = LoadAt<Lanes>(keyIm);
  mainPower = mr * mr + mi * mi;
  keyPower = kr * kr + ki * ki;
  powerSum += mainPower + keyPower;
}

// The law's exponents for two groups of four bins given as powers, worked on together so that
// the processor overlaps their long chains of dependent steps: 0 where a clamp surely leaves a
// bin alone, from one logarithm of the level ratio where both levels surely cover fully (most
// bins of dense material), from both levels otherwise.
[[gnu::always_inline]] inline void LawExponents(const Lanes& mainA, const Lanes& keyA, const LaneMask& unreducedA,
                                                const Lanes& mainB, const Lanes& keyB, const LaneMask& unreducedB,
                                                double scale, Lanes& exponentA, Lanes& exponentB)
{
  const LaneMask coveredA = unreducedA | ((keyA >= kKeyFull) & (mainA >= kMainFull));
  const LaneMask coveredB = unreducedB | ((keyB >= kKeyFull) & (mainB >= kMainFull));
  if (AllLanes(coveredA & coveredB))
  {
    exponentA = FullCoverageExponents(keyA, mainA, scale);
    exponentB = FullCoverageExponents(keyB, mainB, scale);
  }
  else
  {
    exponentA = GeneralExponents(keyA, mainA, scale);
    exponentB = GeneralExponents(keyB, mainB, scale);
  }
  const Lanes zero = {};
  exponentA = unreducedA ? zero : exponentA;
  exponentB = unreducedB ? zero : exponentB;
}

constexpr int kBlock = 2 * kLanes;

// First pass, a block of eight bins at a time: the exponents, and whether the block has any
// (1) or the law surely leaves all its bins alone (0; most of a sparse spectrum, and then the
// exponents are not written). Which way a block goes changes only where the spectrum goes from
// sparse to dense, so the branch is well predicted on real material. Each block's work depends
// on no other block's, so the processor overlaps several.
[[gnu::always_inline]] inline void ExponentBlock(const double* mainRe, const double* mainIm, const double* keyRe,
                                                 const double* keyIm, double scale, double* exponent, double& reduces,
                                                 Lanes& powerSum)
{
  Lanes mainA, keyA, mainB, keyB;
  Powers(mainRe, mainIm, keyRe, keyIm, mainA, keyA, powerSum);
  Powers(mainRe + kLanes, mainIm + kLanes, keyRe + kLanes, keyIm + kLanes, mainB, keyB, powerSum);
  const LaneMask unreducedA = Unreduced(mainA, keyA);
  const LaneMask unreducedB = Unreduced(mainB, keyB);
  if (AllLanes(unreducedA & unreducedB))
  {
    reduces = 0.0;
    return;
  }
  Lanes exponentA, exponentB;
  LawExponents(mainA, keyA, unreducedA, mainB, keyB, unreducedB, scale, exponentA, exponentB);
  StoreAt(exponent, exponentA);
  StoreAt(exponent + kLanes, exponentB);
  reduces = 1.0;
}

DRAVELUNE_VECTOR_KERNEL(void, ExponentPass,
                        (const double* __restrict mainRe, const double* __restrict mainIm,
                         const double* __restrict keyRe, const double* __restrict keyIm, double scale,
                         double* __restrict exponent, double* __restrict reduces, int n, bool& allFinite),
                        (mainRe, mainIm, keyRe, keyIm, scale, exponent, reduces, n, allFinite))
{
  Lanes powerSum = {};
  int k = 0;
  for (; k + kBlock <= n; k += kBlock)
    ExponentBlock(mainRe + k, mainIm + k, keyRe + k, keyIm + k, scale, exponent + k, reduces[k / kBlock], powerSum);
  if (k < n)
  {
    // The last bins padded with zeros, whose powers of zero give exponents of 0.
    double mr[kBlock] = {}, mi[kBlock] = {}, kr[kBlock] = {}, ki[kBlock] = {};
    const auto bytes = sizeof(double) * static_cast<std::size_t>(n - k);
    std::memcpy(mr, mainRe + k, bytes);
    std::memcpy(mi, mainIm + k, bytes);
    std::memcpy(kr, keyRe + k, bytes);
    std::memcpy(ki, keyIm + k, bytes);
    ExponentBlock(mr, mi, kr, ki, scale, exponent + k, reduces[k / kBlock], powerSum);
  }
  // x * 0 is 0 for finite x and NaN otherwise.
  const Lanes zeros = powerSum * 0.0;
  allFinite = AllLanes(zeros == 0.0);
}

// Second pass, over whole blocks (padding included): the gains and the running sums of the
// reductions (sums[i] for bin i). Blocks without exponents keep gains of exactly 1 without an
// exponential; lanes of exponent 0 in the others come out at exactly 1 too.
DRAVELUNE_VECTOR_KERNEL(void, GainPass,
                        (const double* __restrict exponent, const double* __restrict reduces, double* __restrict gain,
                         double* __restrict sums, int n, LaneBits& differsBits),
                        (exponent, reduces, gain, sums, n, differsBits))
{
  const Lanes one = Lanes{} + 1.0;
  LaneBits differs = {};
  RunningSum running;
  int k = 0;
  for (; k + kBlock <= n; k += kBlock)
  {
    if (reduces[k / kBlock] == 0.0)
    {
      StoreAt(gain + k, one);
      StoreAt(gain + k + kLanes, one);
      StoreAt(sums + k, running.total);
      StoreAt(sums + k + kLanes, running.total);
      continue;
    }
    for (int group = k; group < k + kBlock; group += kLanes)
    {
      const Lanes g = vector_math::Exp(LoadAt<Lanes>(exponent + group));
      differs |= vector_math::detail::BitCast<LaneBits>(g) ^ vector_math::detail::BitCast<LaneBits>(one);
      StoreAt(gain + group, g);
      StoreAt(sums + group, running.Next(one - g));
    }
  }
  if (k < n)
  {
    const bool any = reduces[k / kBlock] != 0.0;
    for (int group = k; group < n; group += kLanes)
    {
      const Lanes g = any ? vector_math::Exp(LoadAt<Lanes>(exponent + group)) : one;
      const Lanes groupSums = running.Next(one - g);
      for (int lane = 0; lane < kLanes && group + lane < n; ++lane)
      {
        differs[0] |=
            vector_math::detail::BitCast<std::uint64_t>(g[lane]) ^ vector_math::detail::BitCast<std::uint64_t>(1.0);
        gain[group + lane] = g[lane];
        sums[group + lane] = groupSums[lane];
      }
    }
  }
  differsBits = differs;
}
} // namespace

GainLawSummary GainLaw(const double* mainRe, const double* mainIm, const double* keyRe, const double* keyIm,
                       double scale, double* work, double* gain, double* reductionSums, int n)
{
  double* exponent = work;
  double* reduces = work + GainLawBlocks(n) * kBlock;
  bool allFinite = false;
  ExponentPass(mainRe, mainIm, keyRe, keyIm, scale, exponent, reduces, n, allFinite);
  if (!allFinite)
    return {false, true};
  LaneBits differs;
  reductionSums[0] = 0.0;
  GainPass(exponent, reduces, gain, reductionSums + 1, n, differs);
  return {true, Any(differs)};
}

namespace
{
// Running sums of in[i + offset] - in[i] (offset 0: of in[i] itself), four lanes at a time.
template <bool Differences>
[[gnu::always_inline]] inline void PrefixSumBody(const double* __restrict in, int offset, double* __restrict out, int n)
{
  RunningSum running;
  out[0] = 0.0;
  int i = 0;
  for (; i + kLanes <= n; i += kLanes)
  {
    Lanes x;
    std::memcpy(&x, in + i, sizeof x);
    if constexpr (Differences)
    {
      Lanes ahead;
      std::memcpy(&ahead, in + i + offset, sizeof ahead);
      x = ahead - x;
    }
    const Lanes sums = running.Next(x);
    std::memcpy(out + i + 1, &sums, sizeof sums);
  }
  for (; i < n; ++i)
    out[i + 1] = out[i] + (Differences ? in[i + offset] - in[i] : in[i]);
}
} // namespace

DRAVELUNE_VECTOR_KERNEL(void, PrefixSum, (const double* __restrict in, double* __restrict out, int n), (in, out, n))
{
  PrefixSumBody<false>(in, 0, out, n);
}

DRAVELUNE_VECTOR_KERNEL(void, PrefixSumOfDifferences,
                        (const double* __restrict in, int offset, double* __restrict out, int n), (in, offset, out, n))
{
  PrefixSumBody<true>(in, offset, out, n);
}

// The next gain of a bin: one-pole smoothing toward the smoothed gain, with the attack
// coefficient when it falls; a non-finite result, which would stick forever through the
// recursion, taken as 1.
template <class T>
[[gnu::always_inline]] inline T NextGain(const T& smoothed, const T& gain, double attackCoef, double releaseCoef)
{
  const auto falling = smoothed < gain;
  const T c = falling ? attackCoef : releaseCoef;
  const T keep = 1.0 - c; // keepAttack or keepRelease, made the same way
  const T value = c * gain + keep * smoothed;
  const T one = T{} + 1.0;
  return value - value == 0.0 ? value : one;
}

// Where the smoothed gains come from: an array, or the triangle average of the reductions
// from their box prefix sums (then also stored in the array).
struct SmoothedFromArray
{
  const double* smoothed;
  template <class T> [[gnu::always_inline]] inline T At(int k) const
  {
    T s;
    std::memcpy(&s, smoothed + k, sizeof s);
    return s;
  }
};

struct SmoothedFromBoxPrefix
{
  const double* boxPrefix;
  int offset;
  const double* inverseWeightSums;
  double* smoothed;
  template <class T> [[gnu::always_inline]] inline T At(int k) const
  {
    T ahead, here, inverse;
    std::memcpy(&ahead, boxPrefix + k + offset, sizeof ahead);
    std::memcpy(&here, boxPrefix + k, sizeof here);
    std::memcpy(&inverse, inverseWeightSums + k, sizeof inverse);
    const T s = 1.0 - (ahead - here) * inverse;
    std::memcpy(smoothed + k, &s, sizeof s);
    return s;
  }
};

template <class Source>
[[gnu::always_inline]] inline double SmoothOverTimeBody(const Source& source, double* __restrict gain,
                                                        double attackCoef, double releaseCoef, int n)
{
  Lanes lowest = Lanes{} + 1.0;
  int k = 0;
  for (; k + kLanes <= n; k += kLanes)
  {
    Lanes g;
    const Lanes s = source.template At<Lanes>(k);
    std::memcpy(&g, gain + k, sizeof g);
    const Lanes v = NextGain(s, g, attackCoef, releaseCoef);
    lowest = v < lowest ? v : lowest;
    std::memcpy(gain + k, &v, sizeof v);
  }
  double least = lowest[0] < lowest[1] ? lowest[0] : lowest[1];
  least = lowest[2] < least ? lowest[2] : least;
  least = lowest[3] < least ? lowest[3] : least;
  for (; k < n; ++k)
  {
    const double v = NextGain(source.template At<double>(k), gain[k], attackCoef, releaseCoef);
    least = v < least ? v : least;
    gain[k] = v;
  }
  return least;
}

DRAVELUNE_VECTOR_KERNEL(double, SmoothOverTime,
                        (const double* __restrict smoothed, double* __restrict gain, double attackCoef,
                         double releaseCoef, int n),
                        (smoothed, gain, attackCoef, releaseCoef, n))
{
  return SmoothOverTimeBody(SmoothedFromArray{smoothed}, gain, attackCoef, releaseCoef, n);
}

DRAVELUNE_VECTOR_KERNEL(double, TriangleAverageOverTime,
                        (const double* __restrict boxPrefix, int offset, const double* __restrict inverseWeightSums,
                         double* __restrict smoothed, double* __restrict gain, double attackCoef, double releaseCoef,
                         int n),
                        (boxPrefix, offset, inverseWeightSums, smoothed, gain, attackCoef, releaseCoef, n))
{
  return SmoothOverTimeBody(SmoothedFromBoxPrefix{boxPrefix, offset, inverseWeightSums, smoothed}, gain, attackCoef,
                            releaseCoef, n);
}

DRAVELUNE_VECTOR_KERNEL(void, SplitPairs,
                        (const double* __restrict x, int pairs, double* __restrict even, double* __restrict odd,
                         int copyOffset),
                        (x, pairs, even, odd, copyOffset))
{
  for (int j = 0; j < pairs; ++j)
  {
    even[j] = x[2 * j];
    odd[j] = x[2 * j + 1];
  }
  for (int j = 0; j < pairs; ++j)
  {
    even[j + copyOffset] = x[2 * j];
    odd[j + copyOffset] = x[2 * j + 1];
  }
}

void AddWeights(const double* squaredWindow, double* weight, int start, int size)
{
  const int first = size - start;
  Accumulate(squaredWindow, weight + start, first);
  Accumulate(squaredWindow + first, weight, start);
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
