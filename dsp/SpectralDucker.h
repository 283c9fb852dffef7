#pragma once

#include "dsp/AlignedVector.h"
#include "dsp/Fft.h"

#include <complex>
#include <vector>

// Which per-frame implementation an engine runs. Both give the same output to
// rounding; Reference is the plain per-bin definition on ComputeFft and exists
// so the fast path can be checked against it.
enum class DuckerPath
{
  Fast,
  Reference,
};

// Short-time Fourier ducking engine: lowers the main signal bin by bin where
// the detector signal carries energy. One ProcessFrame call is one analysis and
// synthesis frame, so the hop is the caller's block length and the output lags
// the input by kFrameSize - numFrames samples.
//
// State that carries between frames: the rings, ringPos, the overlap-add pair,
// readPos, writePos and gain; the caller reads gain and maxGrDb. The other
// vectors are per-frame work. The fast path keeps its rings split into even and
// odd samples (mainRing and detectorRing serve the reference path) and windows
// them inside its transform; its inverse transform adds the windowed frame into
// olaSum directly (olaSum has 8 values of scratch after the kFrameSize of the
// ring); it fills rawGain and smoothedGain; it works on squared magnitudes, so
// it fills mainMag and detectorMag only when a spectrum is not finite, and it
// transforms in its own split-format scratch, so windowedFrame, frameOut,
// mainSpectrum and detectorSpectrum are used by the reference path only.
//
// A frame is also available in three steps, for engines that follow one detector
// (DuckerBank): Push both, transform the detector once with TransformDetector,
// then RunFrame each with that spectrum.
struct SpectralDucker
{
  static constexpr int kFrameSize = 2048;
  static constexpr int kNumBins = kFrameSize / 2 + 1;
  // Frequency-smoothing half-widths beyond the spectrum add nothing new.
  static constexpr int kMaxWidth = kNumBins - 1;

  std::vector<double> mainRing;
  std::vector<double> detectorRing;
  int ringPos = 0;
  AlignedDoubles olaSum;
  AlignedDoubles olaWeight;
  int readPos = 0;
  int writePos = 0;
  std::vector<double> windowedFrame;
  AlignedDoubles frameOut;
  AlignedDoubles rawGain;
  AlignedDoubles smoothedGain;
  AlignedDoubles gain;
  std::vector<double> mainMag;
  std::vector<double> detectorMag;
  std::vector<std::complex<double>> mainSpectrum;
  std::vector<std::complex<double>> detectorSpectrum;
  AlignedDoubles window;
  double maxGrDb = 0.0;

  // Sizes and zeroes every buffer (allocates). The frame loops always use
  // kFrameSize and kNumBins; other sizes are not supported.
  void Prepare(int fftSize, int numBins, DuckerPath path = DuckerPath::Fast);

  // Drops history, pending overlap-add output and smoothing state without
  // allocating: rings and overlap-add zero, gains 1, positions 0, maxGrDb 0.
  // The output then stays silent until the first sample pushed after it.
  void Clear();

  // One frame. The gain law is active when keyPresent and amount > 0.
  // width is clamped to 0..kMaxWidth. Allocates nothing.
  void ProcessFrame(const double* main, const double* detector, double* out, int numFrames, bool keyPresent,
                    double amount, double rangeDb, int width, double attackCoef, double releaseCoef);

  // The steps of ProcessFrame. Push adds the block to the rings; RunFrame does
  // the rest of the frame with the detector frame's spectrum given in split
  // form (bins 0..kNumBins - 1), as TransformDetector makes it from the rings
  // of this engine or of one fed the same detector blocks since the same
  // Prepare or Clear. The spectrum is read only while the gain law is active,
  // and a null one leaves it inactive; the reference path transforms its own
  // detector and ignores it. Both take the transforms to run on: a FastFft of
  // kFrameSize, or null for the engine's own. Engines run one after the other
  // can share one, and with it the tables and scratch in the caches.
  void Push(const double* main, const double* detector, int numFrames);
  void TransformDetector(double* re, double* im, FastFft* transforms = nullptr);
  void RunFrame(double* out, int numFrames, bool keyPresent, double amount, double rangeDb, int width,
                double attackCoef, double releaseCoef, const double* detectorRe, const double* detectorIm,
                FastFft* transforms = nullptr);

  bool Prepared() const;
  DuckerPath Path() const { return mPath; }

private:
  void OverlapAddAndReadOut(double* out, int numFrames);

  void ProcessReference(bool active, double amount, double rangeDb, int width, double attackCoef, double releaseCoef);
  void ProcessFast(bool active, double amount, double rangeDb, int width, double attackCoef, double releaseCoef,
                   const double* detectorRe, const double* detectorIm, FastFft& fft);
  // Per-bin gain law from the spectra (fast path), with the running sums of the
  // reductions that the smoothing across frequency of this width starts from;
  // returns false when no bin is reduced, so that every raw gain is exactly 1.
  bool ComputeRawGainsFast(double amount, double rangeDb, int width, const double* detectorRe,
                           const double* detectorIm);
  // Smoothing across frequency and over time; returns the smallest new gain.
  double SmoothFast(bool anyReduced, int width, double attackCoef, double releaseCoef);
  // The window's even and odd samples, and the ring halves holding the frame's
  // even and odd samples (which half depends on the parity of ringPos).
  void FrameHalves(const AlignedDoubles& evenRing, const AlignedDoubles& oddRing, const double*& even,
                   const double*& odd) const;

  // Output instants before the first sample pushed since Prepare or Clear are
  // silence. Their overlap-add slots only receive frames made since then, whose
  // window weights there are as small as 3.6e-9; dividing the ducked frame
  // edges by them would turn the start into a burst far above the input.
  void SilenceTheTimeBeforeTheFirstSample(double* out, int numFrames);

  DuckerPath mPath = DuckerPath::Fast;
  int mPushedSinceClear = 0; // saturates at kFrameSize
  FastFft mFft;
  // Fast-path rings: ring sample t is at index t / 2 of the even (t even) or odd
  // ring, and again kFrameSize / 2 further on, so any frame's half is contiguous.
  AlignedDoubles mMainEven, mMainOdd, mDetectorEven, mDetectorOdd;
  // Fast-path scratch, split real/imaginary: spectra, prefix sums.
  AlignedDoubles mScratch;
  int mCachedWidth = -1; // width whose triangle weight sums are in mScratch
};

// Frequency-smoothing half-width in bins for a Sharpness in percent:
// lround((1 - s)^1.5 * 30) with s = Sharpness / 100 clamped to 0..1.
int FrequencySmoothingWidth(double sharpnessPercent);

// Per-frame time-smoothing coefficients for the engines: a frame advances by
// numFrames samples, so a time constant in ms is converted to frames of this block.
struct EngineTimeCoefficients
{
  double attack = 0.0;
  double release = 0.0;
};
EngineTimeCoefficients ComputeEngineTimeCoefficients(double effAttackMs, double effReleaseMs, int numFrames,
                                                     double sampleRate);

// Gain reduction in dB shown for one bin: max(0, -20 log10(max(g', 1e-9))),
// g' = 1e-12 below 1e-12, else |gain|.
double GainReductionDb(double gain);

// GainReductionDb (to rounding) for the first min(count, size) gains into out,
// vectorised: the display converts 2 x 1025 bins at a time.
void GainReductionDbBins(const double* gain, int size, double* out, int count);
template <class Allocator>
inline void GainReductionDbBins(const std::vector<double, Allocator>& gain, double* out, int count)
{
  GainReductionDbBins(gain.data(), static_cast<int>(gain.size()), out, count);
}
