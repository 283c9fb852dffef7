#pragma once

#include "dsp/AlignedVector.h"

#include <complex>
#include <vector>

// In-place iterative radix-2 transform: forward unscaled (exp(-2*pi*i*k*n/N)),
// inverse scaled by 1/N. The size must be a power of two; sizes below 2 are
// left unchanged. Twiddles come from a running complex product, so this is
// the slow, plain definition that the faster transform below is checked against.
void ComputeFft(std::vector<std::complex<double>>& data, bool inverse);

// Same transform definition as ComputeFft (forward unscaled, inverse 1/N,
// natural bin order), built for the audio thread: twiddle tables and scratch
// are made by Prepare, so no call allocates afterwards. Internally it works on
// split real/imaginary arrays (radix-4 Stockham stages), which vectorise.
// Real transforms of N = 2 * 4^k points (N >= 128; 2048 and 8192 among them)
// take the fused passes of FftKernels.h: one pass per stage, each reading and
// writing the data once.
//
// An object is not safe to use from two threads at once (it owns scratch).
class FastFft
{
public:
  FastFft() = default;
  explicit FastFft(int size) { Prepare(size); }

  // Size: a power of two, at least 4. Allocates.
  void Prepare(int size);
  int Size() const { return mSize; }

  // Complex transform of Size() points on interleaved data, in place.
  void Transform(std::complex<double>* data, bool inverse);

  // Complex transform of Size() points on split data. Output may alias input.
  void TransformSplit(const double* inRe, const double* inIm, double* outRe, double* outIm, bool inverse);

  // Forward transforms of two real signals of Size() samples. Writes bins
  // 0..Size()/2 of each spectrum in split form; each spectrum is exactly that
  // of ForwardReal, so a non-finite sample in b does not reach a's.
  void ForwardRealPair(const double* a, const double* b, double* aRe, double* aIm, double* bRe, double* bIm);

  // Forward transform of one real signal of Size() samples (half-size complex
  // transform). Writes bins 0..Size()/2 in split form.
  void ForwardReal(const double* x, double* re, double* im);

  // ForwardReal of the signal x[n] = s[n] * w[n] given by halves: sEven[j] =
  // s[2j], sOdd[j] = s[2j + 1], and the same for the window; each half holds
  // Size() / 2 values. Saves the windowing pass and the even/odd separation
  // for callers that keep their signal that way (the engines' rings).
  void ForwardRealWindowed(const double* sEven, const double* sOdd, const double* wEven, const double* wOdd, double* re,
                           double* im);

  // ForwardReal in ForwardRealPassCount() steps, for work spread over time:
  // running passes 0, 1, ... in order with the same arguments is ForwardReal.
  // x is read by pass 0 only; re and im hold the spectrum after the last pass
  // and work in progress before it, the rest of which is kept in the object's
  // scratch, so no other transform of this object may run between the passes.
  int ForwardRealPassCount() const;
  void ForwardRealPass(int pass, const double* x, double* re, double* im);

  // Inverse of a Hermitian spectrum given as bins 0..Size()/2 (split form):
  // writes Size() real samples, scaled by 1/Size(). The imaginary parts of
  // bins 0 and Size()/2 are taken as zero, as they are for a real signal.
  void InverseReal(const double* re, const double* im, double* x);

  // InverseReal for overlap-add, of the spectrum with bin k multiplied by gain[k]: each
  // sample x[j], multiplied by window[j] in place of the 1/Size() scale, is added into
  // ring[(start + j) mod Size()]. The ring holds Size() + 8 values; the last eight are
  // scratch and must be zero (they are again afterwards).
  void InverseRealAddWindowed(const double* re, const double* im, const double* gain, const double* window,
                              double* ring, int start);

private:
  // One Stockham plan for a complex transform of a given size.
  struct Plan
  {
    int size = 0;
    // Per radix-4 stage: twiddles w^p, w^2p, w^3p for p < n/4, split re/im.
    std::vector<int> stageOffsets;
    AlignedDoubles twiddle;
    void Prepare(int n);
    // Forward unscaled transform from (xr, xi) into (yr, yi) using two
    // scratch pairs; input is not modified unless it aliases the output.
    void Forward(const double* xr, const double* xi, double* yr, double* yi, double* s0r, double* s0i, double* s1r,
                 double* s1i) const;
  };

  // Spectrum of a real signal from the half-size transform of its even
  // (real part) and odd (imaginary part) samples.
  void SplitEvenOdd(const double* zr, const double* zi, double* re, double* im) const;

  // Real transforms that need no fused passes (sizes below 128, or N / 2 not
  // a power of four).
  void ForwardRealGeneral(const double* x, double* re, double* im);
  void InverseRealGeneral(const double* re, const double* im, double* x, double scale);
  // The fused inverse passes but the last, alternating between the pairs (bufR[i], bufI[i]);
  // returns the index of the pair they end in, which is always 0.
  int InverseRealPasses(const double* re, const double* im, const double* gain, double* const* bufR,
                        double* const* bufI);
  const double* StageTwiddles(int stage) const
  {
    return mHalf.twiddle.data() + mHalf.stageOffsets[static_cast<std::size_t>(stage)];
  }

  int mSize = 0;
  Plan mFull;                     // size N, for complex transforms
  Plan mHalf;                     // size N/2, for real transforms
  bool mFused = false;            // real transforms through the fused passes
  std::vector<int> mMiddleStages; // stages between the fused first and last ones
  AlignedDoubles mFirstTwiddles;  // mHalf's stage 0 in the lane order of the fused passes
  AlignedDoubles mRealCos;        // cos(2 pi k / N), k <= N/2 (fused: k <= N/4)
  AlignedDoubles mRealSin;        // sin(2 pi k / N), same k
  AlignedDoubles mWork;           // split buffers: 4 scratch + 4 staging of N each

  // Buffers start at different offsets modulo the page size: rows at the same
  // offset share cache sets and make loads wait on unrelated stores.
  static constexpr int kBufferCount = 8;
  static constexpr int kBufferPad = 24; // doubles: three cache lines
  static int BufferStride(int n) { return n + kBufferPad; }
  double* Buffer(int index) { return mWork.data() + static_cast<std::size_t>(index) * BufferStride(mSize); }
};
