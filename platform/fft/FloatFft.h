#pragma once

#include <complex>

// Single-precision forward complex FFT, in place, unscaled (exp(-2*pi*i*k*n/N)).
// The output is left in the transform's own (bit-reversed) order; FftOutputOrder
// says where bin k ended up, so callers that need natural order reorder once.

// Largest transform size the shared tables cover.
inline constexpr int kFftMaxSize = 1 << 14;

// Builds the shared twiddle table on first use; later calls return at once.
// Safe to call from several threads.
void FftSetUp();

// Forward transform of n values, n a power of two from 2 to kFftMaxSize.
// Any other n leaves the data unchanged.
void FftTransform(std::complex<float>* data, int n);

// Position of frequency bin k in the output of an n-point FftTransform
// (0 <= k < n); -1 for a size the transform does not handle or k out of range.
int FftOutputOrder(int n, int k);
