#pragma once

// What the output does when bypass is let go. While bypassed the processing path stops, so it
// still holds audio from the moment bypass began; playing it at once would replay that audio.
// Instead the latency-aligned pass-through goes on until the processing path holds only input
// from after the release (the hold), then a linear crossfade hands over to the processed
// output. Where the two agree the crossfade changes nothing, so a transparent path stays
// sample-exact through any sequence of toggles.
class BypassRelease
{
public:
  // Samples of pass-through after a release, then samples of crossfade. Takes effect from the
  // next release; one under way keeps its position.
  void SetLengths(int holdSamples, int fadeSamples);
  int HoldSamples() const { return mHold; }
  int FadeSamples() const { return mFade; }

  // Bypass was let go: the hold starts again from its first sample.
  void Start() { mPosition = 0; mActive = true; }
  // True while the output is not yet the processed output alone.
  bool Active() const { return mActive; }

  // Blends `channels` blocks of n samples: processed[ch][i] becomes through[ch][i] during the
  // hold, then moves to the processed sample over the fade; then advances by n. Allocates
  // nothing.
  void Blend(const double* const* through, double* const* processed, int channels, int n);

private:
  int mHold = 0;
  int mFade = 0;
  long long mPosition = 0;
  bool mActive = false;
};
