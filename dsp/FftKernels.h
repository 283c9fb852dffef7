#pragma once

// Passes of FastFft's real transforms (internal to the dsp library). A real transform of
// N = 2M points is a complex transform of M points on z[j] = x[2j] + i x[2j+1] (M a power
// of four), done as radix-4 Stockham passes on split arrays. The forward transform runs the
// passes in decimation-in-frequency form: the first one also separates even and odd
// samples, the last one also turns Z into the real spectrum. The inverse runs the transposed
// passes in reverse order: the first one joins the Hermitian spectrum into Z, the last one
// also interleaves the result into real samples and scales it. Each pass is compiled for the
// baseline instruction set and for AVX2 with identical results (VectorClones.h).
//
// Stage i (i = 0 first) of M points has stride s = 4^i and m = M / (4 s) butterflies per
// column; its twiddles are w^(kp) = exp(-2 pi i k p / (4 m)) for k = 1..3, p < m, stored as
// six rows of m: cos w^p, sin w^p, cos w^2p, sin w^2p, cos w^3p, sin w^3p.
namespace fft_kernels
{

// Lanes of a vector hold butterflies p, p + 2, p + 1, p + 3: the order in which unpacking
// interleaved pairs leaves them. Stage 0's twiddles are stored in this order.
inline constexpr int kLaneOrder[4] = {0, 2, 1, 3};

// First forward pass (stride 1, m a multiple of 4): reads M complex points as interleaved
// real samples x[0..2M), writes stage 0's output.
void ForwardFirst(int m, const double* x, double* yr, double* yi, const double* twiddles);

// ForwardFirst on the product of a signal and a window given as even samples (real parts)
// and odd samples (imaginary parts), each M long; twiddles in plain order.
void ForwardFirstWindowed(int m, const double* even, const double* odd, const double* windowEven,
                          const double* windowOdd, double* yr, double* yi, const double* twiddles);

// Middle forward pass of stride s (a multiple of 16), and of stride 4.
void ForwardMiddle4(int m, const double* xr, const double* xi, double* yr, double* yi, const double* twiddles);
void ForwardMiddle(int m, int s, const double* xr, const double* xi, double* yr, double* yi, const double* twiddles);

// Last forward pass (4-point butterflies of stride s = M / 4, a multiple of 8) and the
// real spectrum: re, im get bins 0..M of the N-point transform. cosine[k] and sine[k] hold
// cos and sin of 2 pi k / N for k <= M / 2. May run in place (re == yr, im == yi).
void ForwardLastReal(int s, const double* yr, const double* yi, const double* cosine, const double* sine, double* re,
                     double* im);

// First inverse pass: the Hermitian spectrum (bins 0..M, imaginary parts of bins 0 and M
// taken as zero) joined into Z, with real and imaginary parts swapped, through the
// transposed last stage (stride s = M / 4, a multiple of 8).
void InverseFirstJoin(int s, const double* re, const double* im, const double* cosine, const double* sine, double* yr,
                      double* yi);

// InverseFirstJoin of the spectrum with bin k multiplied by gain[k] (k = 0..M).
void InverseFirstJoinWithGains(int s, const double* re, const double* im, const double* gain, const double* cosine,
                               const double* sine, double* yr, double* yi);

// Middle inverse pass: the transposed stage of stride s (a multiple of 16), and of stride 4.
void InverseMiddle4(int m, const double* xr, const double* xi, double* yr, double* yi, const double* twiddles);
void InverseMiddle(int m, int s, const double* xr, const double* xi, double* yr, double* yi, const double* twiddles);

// Last inverse pass: the transposed stage 0 (stride 1, m a multiple of 4); writes 2M real
// samples, swapped back and multiplied by scale.
void InverseLastReal(int m, const double* xr, const double* xi, const double* twiddles, double scale, double* x);

// InverseLastReal with sample j multiplied by window[j] (in place of the scale) and added
// into ring[(start + j) mod 2M .. ] in runs of eight: a run that starts within 8 of the end
// carries on into ring[2M .. 2M + 7], which the caller folds back.
void InverseLastRealAddWindowed(int m, const double* xr, const double* xi, const double* twiddles, const double* window,
                                double* ring, int start);

} // namespace fft_kernels
