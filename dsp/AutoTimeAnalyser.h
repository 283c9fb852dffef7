#pragma once

#include "dsp/Relaxed.h"

// Derives program-dependent attack and release times from the crest factor of
// the detector signal: a steady key gives the slow end of each range, a peaky
// key the fast end.
//
// The audio thread accumulates and derives; a parameter change or state restore on another
// thread may reset the ranges and trackers meanwhile. The fields are relaxed atomics so that
// this sharing is well defined; a reset that lands mid-block is simply overwritten by that
// block's trackers, which the next reset or block corrects.
struct AutoTimeAnalyser
{
  Relaxed<bool> valid{true};
  Relaxed<double> smoothing{0.01};
  Relaxed<double> meanSq{0.0};
  Relaxed<double> peakSq{0.0};
  Relaxed<double> maxAttackMs{1000.0};
  Relaxed<double> minAttackMs{1.0};
  Relaxed<double> maxReleaseMs{1000.0};
  Relaxed<double> minReleaseMs{1.0};

  // Time ranges for the Auto Time state (ms): on 1..50 attack, 20..500
  // release; off 0.5..200 and 5..2000.
  void SetRanges(bool autoTimeOn);

  // Forgets everything tracked: valid false, both trackers 0.
  void ClearTrackers();

  // Tracks the mean and peak power of the samples whose power reaches 0.001;
  // quieter (and non-finite) samples are skipped.
  void Accumulate(const double* x, int n);

  // When the trackers hold a usable crest factor, writes the derived times
  // (kept within the ranges) and returns true; otherwise leaves them alone.
  bool DeriveTimes(double& attackMs, double& releaseMs) const;
};
