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
};
