#pragma once

#include "dsp/SpectralDucker.h"

#include <vector>

// Per-block work vectors of the audio path followed by the two engines
// (0: mid, 1: side). Each work vector holds one block; pairs are indexed by
// channel (0 left or mid, 1 right or side).
struct DuckerBank
{
  std::vector<double> lookaheadMain[2];
  std::vector<double> dry[2];
  std::vector<double> listen[2];
  std::vector<double> midSideIn[2];
  std::vector<double> detectorIn[2];
  std::vector<double> detector[2];
  std::vector<double> midSideOut[2];
  std::vector<double> wet[2];
  SpectralDucker engines[2];

  // Every work vector becomes exactly n zeros (n below 0 counts as 0). Allocates.
  void ResizeBuffers(int n);

  // One frame of both engines on the same detector block: engine e turns main[e]
  // into out[e] with amounts[e]. The same as a ProcessFrame call on each engine,
  // but the detector, whose rings both engines hold alike, is transformed once.
  // Allocates nothing once ResizeBuffers has run.
  void ProcessFrames(const double* const* main, const double* detector, double* const* out, int numFrames,
                     bool keyPresent, const double* amounts, double rangeDb, int width, double attackCoef,
                     double releaseCoef);

private:
  AlignedDoubles mDetectorSpectrum; // bins of the shared detector frame, real then imaginary
  FastFft mTransforms;              // both engines' transforms, one set of tables and scratch
};
