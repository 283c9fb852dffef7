#pragma once

#include <cstdint>

// Vectorisable loops of the engine's fast path (internal to the dsp library).
// Each is built for the baseline instruction set and for AVX2 with identical
// results (see VectorClones.h). Arrays of one call never overlap.
namespace ducker_kernels
{

// out[j] = ring[(start + j) mod size] * window[j]: the ring read oldest first.
void WindowRing(const double* ring, int start, const double* window, double* out, int size);

struct GainLawSummary
{
  bool allFinite;  // no spectrum value is infinite or NaN
  bool anyReduced; // some gain differs from exactly 1
};

// Per-bin gain law on two spectra (split form): gain = exp(exponent), exponent
// = scale * D * sqrt(cS * cM) * ln(10) / 20 from the levels of both bins, and the
// running sums of the reductions 1 - gain for the smoothing across frequency:
// reductionSums[0] = 0, reductionSums[i + 1] = the sum over bins 0..i. Requires
// |scale| * ln(10) / 20 <= 700. For a non-finite spectrum allFinite is false and
// gain and reductionSums hold no meaning. Scratch: work holds GainLawWorkSize(n) doubles.
//
// A first pass finds the exponents eight bins at a time and skips the law where a
// clamp surely leaves all eight alone (most of a sparse spectrum); a second takes
// the exponentials where there are any, and the sums.
GainLawSummary GainLaw(const double* mainRe, const double* mainIm, const double* keyRe, const double* keyIm,
                       double scale, double* work, double* gain, double* reductionSums, int n);
constexpr int GainLawBlocks(int n) { return (n + 7) / 8; }
constexpr int GainLawWorkSize(int n) { return GainLawBlocks(n) * 9; }

// out[0] = 0, out[i + 1] = in[0] + ... + in[i].
void PrefixSum(const double* in, double* out, int n);

// The same as PrefixSum of d[i] = in[i + offset] - in[i], without storing d.
void PrefixSumOfDifferences(const double* in, int offset, double* out, int n);

// One-pole smoothing toward the smoothed gains (attack when falling), a
// non-finite result taken as 1. Returns the smallest new gain (1 when n is 0).
double SmoothOverTime(const double* smoothed, double* gain, double attackCoef, double releaseCoef, int n);

// SmoothOverTime toward the triangle average of the reductions, smoothed[k] =
// 1 - (boxPrefix[k + offset] - boxPrefix[k]) * inverseWeightSums[k], which it also stores.
double TriangleAverageOverTime(const double* boxPrefix, int offset, const double* inverseWeightSums, double* smoothed,
                               double* gain, double attackCoef, double releaseCoef, int n);

// even[j] = x[2j] and odd[j] = x[2j + 1] for j < pairs, each also at j + copyOffset (which
// keeps the copies clear of the originals).
void SplitPairs(const double* x, int pairs, double* even, double* odd, int copyOffset);

// weight[(start + j) mod size] += squaredWindow[j].
void AddWeights(const double* squaredWindow, double* weight, int start, int size);

// out[i] = sum[i] / weight[i] when weight[i] > 1e-12, else 0; both then zeroed.
void ReadNormalised(double* sum, double* weight, double* out, int n);

// Displayed reduction max(0, -20 log10(max(g', 1e-9))), g' = 1e-12 below 1e-12,
// else |g|; 0 for gains of 1 or more (and NaN).
void ReductionDb(const double* gain, double* out, int n);

} // namespace ducker_kernels
