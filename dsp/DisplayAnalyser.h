#pragma once

#include "dsp/DisplayCurves.h"
#include "dsp/Fft.h"

#include <atomic>
#include <mutex>
#include <vector>

// Display spectra of the main input and the final output: keeps the last 8192
// samples of each mono mix and every 2048 fed samples publishes their 8192-point
// magnitude spectra (bins 0..4095, scaled so a full-scale bin-centred sine
// reads 1.0) under mSpectrumMutex. Fed on the audio thread; the UI thread
// reads the published copies through BuildDisplayCurves.
//
// A frame is windowed from the rings in the block where it falls due; its two
// transforms, magnitudes and publication then run a few steps per block over
// the blocks until the next frame is due, so that no block pays for a whole
// frame. The published spectra are those of the same frames as when a block
// did all the work; each appears later, by less than 2048 samples.
struct DisplayAnalyser
{
  static constexpr int kFrameSize = 8192;
  static constexpr int kNumMagnitudes = kFrameSize / 2;
  static constexpr int kHop = 2048;

  std::vector<double> mDisplayRingIn;
  std::vector<double> mDisplayRingOut;
  std::vector<double> mDisplayWindow;
  std::vector<double> mDisplayMagIn;
  std::vector<double> mDisplayMagOut;
  std::vector<double> mDisplaySharedIn;  // guarded by mSpectrumMutex
  std::vector<double> mDisplaySharedOut; // guarded by mSpectrumMutex
  int mDisplayWriteIndex = 0;
  int mDisplaySampleCount = 0;
  std::atomic<bool> mSpectrumReady{false};
  mutable std::mutex mSpectrumMutex;

  // First call sizes everything (allocates); later calls only clear. Either
  // way no spectrum is published until kHop samples have been fed again.
  void Reset();

  bool HasRings() const { return !mDisplayRingIn.empty(); }

  // One sample frame of the mono input and output mixes.
  void PushSample(double input, double output)
  {
    if (mDisplayRingIn.empty())
      return;
    mDisplayRingIn[static_cast<std::size_t>(mDisplayWriteIndex)] = input;
    mDisplayRingOut[static_cast<std::size_t>(mDisplayWriteIndex)] = output;
    mDisplayWriteIndex = (mDisplayWriteIndex + 1) & (kFrameSize - 1);
  }

  // After a block of numFrames pushed samples: takes a frame of the rings'
  // content when kHop or more samples have come since the last one, keeping the
  // remainder, and runs this block's share of the frame in progress. Allocates
  // nothing; tries mSpectrumMutex briefly (never waits).
  void Update(int numFrames);

  // Whether a frame taken is still being worked on (not yet published).
  bool FrameInProgress() const { return mStep >= 0; }

private:
  // The steps of a frame after it is windowed: the passes of both transforms,
  // the magnitudes in parts, then the publication.
  static constexpr int kMagnitudeSteps = 4;
  int StepCount() const { return 2 * mFft.ForwardRealPassCount() + kMagnitudeSteps + 1; }
  void TakeFrame();
  // Runs one step; false when the publication found the UI holding the lock.
  bool RunStep(int step);

  FastFft mFft;
  std::vector<double> mScratch; // windowed frames and split spectra
  int mStep = -1;               // next step of the frame in progress, -1 for none
  int mBlocksLeft = 0;          // blocks (this one included) to finish it in
};

// Reduces the published spectra and the engines' per-bin gain reduction to the
// 256 chart points (UI thread). Takes mSpectrumMutex, releases it, and only then
// takes grMutex, so the two are never held together. Allocates its copies.
void BuildDisplayCurves(const DisplayAnalyser& analyser, double sampleRate, std::mutex& grMutex,
                        const double (&grBins)[2][1025], const std::atomic<bool>& grReady, DisplayCurves& curves);
