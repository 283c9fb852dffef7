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
// = scale * D * sqrt(cS * cM) * ln(10) / 20 from the levels of both bins, and
// reduction = 1 - gain. Requires |scale| * ln(10) / 20 <= 700. For a
// non-finite spectrum allFinite is false and gain and reduction are not written.
// Scratch: work holds GainLawWorkSize(n) doubles, groups 2 * ((n + 3) / 4) ints.
//
// A first pass sorts the groups of four bins, without branches on the data, into
// those the law leaves alone, those that one logarithm of the level ratio serves
// (both levels surely cover fully: most of dense material) and the rest; the law
// then runs over each list in a loop of its own, so neither dense nor sparse
// spectra cost mispredicted branches.
GainLawSummary GainLaw(const double* mainRe, const double* mainIm, const double* keyRe, const double* keyIm,
                       double scale, double* work, double* gain, double* reduction, int* groups, int n);
constexpr int GainLawWorkSize(int n) { return 3 * ((n + 3) / 4) * 4; }

// out[0] = 0, out[i + 1] = in[0] + ... + in[i].
void PrefixSum(const double* in, double* out, int n);

// The same as PrefixSum of d[i] = in[i + offset] - in[i], without storing d.
void PrefixSumOfDifferences(const double* in, int offset, double* out, int n);

// smoothed[k] = 1 - (boxPrefix[k + offset] - boxPrefix[k]) * inverseWeightSums[k].
void TriangleAverage(const double* boxPrefix, int offset, const double* inverseWeightSums, double* smoothed, int n);

// One-pole smoothing toward the smoothed gains (attack when falling), a
// non-finite result taken as 1, and the new gains applied to the spectrum.
// Returns the smallest new gain (1 when n is 0).
double SmoothOverTimeAndApply(const double* smoothed, double* gain, double* re, double* im, double attackCoef,
                              double releaseCoef, int n);

// sum[(start + j) mod size] += frame[j] * window[j]; weight[...] += window[j]^2.
void OverlapAdd(const double* frame, const double* window, double* sum, double* weight, int start, int size);

// out[i] = sum[i] / weight[i] when weight[i] > 1e-12, else 0; both then zeroed.
void ReadNormalised(double* sum, double* weight, double* out, int n);

// Displayed reduction max(0, -20 log10(max(g', 1e-9))), g' = 1e-12 below 1e-12,
// else |g|; 0 for gains of 1 or more (and NaN).
void ReductionDb(const double* gain, double* out, int n);

} // namespace ducker_kernels
