#pragma once

#include <cstdint>

// Vectorisable loops of the engine's fast path (internal to the dsp library).
// Each is built for the baseline instruction set and for AVX2 with identical
// results (see VectorClones.h). Arrays of one call never overlap.
namespace ducker_kernels
{

// out[j] = ring[(start + j) mod size] * window[j]: the ring read oldest first.
void WindowRing(const double* ring, int start, const double* window, double* out, int size);

struct MagnitudeSummary
{
  bool allFinite;
  bool mainAboveLimit; // some main magnitude exceeds mainLimit
  bool keyAboveLimit;  // some key magnitude exceeds keyLimit
};

// Magnitudes of two spectra, with what the caller needs to know about them
// (non-finite values count as above the limits).
MagnitudeSummary Magnitudes(const double* mainRe, const double* mainIm, const double* keyRe, const double* keyIm,
                            double* mainMag, double* keyMag, int n, double mainLimit, double keyLimit);

// Levels in dB (20 log10) of max(|mag + 1e-12|, 1e-9) for both magnitudes.
void LevelsDb(const double* mainMag, const double* keyMag, double* mainDb, double* keyDb, int n);

// Exponent of the gain law, scale * D * sqrt(cS * cM) * ln(10) / 20, with the
// coverages and the dominance clamped to 0..1.
void GainExponents(const double* keyDb, const double* mainDb, double scale, double* exponent, int n);

// gain = exp(exponent) for |exponent| <= 700; returns non-zero bits when any
// gain differs from exactly 1.
std::uint64_t ExpGains(const double* exponent, double* gain, int n);

// out = 1 - in.
void OneMinus(const double* in, double* out, int n);

// out[0] = 0, out[i + 1] = in[0] + ... + in[i].
void PrefixSum(const double* in, double* out, int n);

// out[i] = in[i + offset] - in[i].
void Differences(const double* in, int offset, double* out, int n);

// smoothed[k] = 1 - (boxPrefix[k + offset] - boxPrefix[k]) / weightSums[k].
void TriangleAverage(const double* boxPrefix, int offset, const double* weightSums, double* smoothed, int n);

// One-pole smoothing toward the smoothed gains (attack when falling), a
// non-finite result taken as 1, and the new gains applied to the spectrum.
void SmoothOverTimeAndApply(const double* smoothed, double* gain, double* re, double* im, double attackCoef,
                            double releaseCoef, int n);

// Smallest element (n >= 1).
double Minimum(const double* x, int n);

// sum[(start + j) mod size] += frame[j] * window[j]; weight[...] += window[j]^2.
void OverlapAdd(const double* frame, const double* window, double* sum, double* weight, int start, int size);

// out[i] = sum[i] / weight[i] when weight[i] > 1e-12, else 0; both then zeroed.
void ReadNormalised(double* sum, double* weight, double* out, int n);

// Displayed reduction max(0, -20 log10(max(g', 1e-9))), g' = 1e-12 below 1e-12,
// else |g|; 0 for gains of 1 or more (and NaN).
void ReductionDb(const double* gain, double* out, int n);

} // namespace ducker_kernels
