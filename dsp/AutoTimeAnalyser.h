#pragma once

// Derives program-dependent attack and release times from the crest factor of
// the detector signal: a steady key gives the slow end of each range, a peaky
// key the fast end.
struct AutoTimeAnalyser
{
  bool valid = true;
  double smoothing = 0.01;
  double meanSq = 0.0;
  double peakSq = 0.0;
  double maxAttackMs = 1000.0;
  double minAttackMs = 1.0;
  double maxReleaseMs = 1000.0;
  double minReleaseMs = 1.0;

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
