#pragma once

// Band filter of the detector and listen paths: a high-pass made by
// subtracting two one-pole low-passes at the HP corner from the input, then
// two one-pole low-passes at the LP corner. Coefficients depend only on values
// that change once per engine hop, so they are set per hop and shared by every
// instance; each instance is four doubles of state owned by the caller.
class DetectorBandFilter
{
public:
  DetectorBandFilter() = default;
  DetectorBandFilter(double hpSmoothedHz, double lpSmoothedHz, double sampleRate)
  {
    SetCorners(hpSmoothedHz, lpSmoothedHz, sampleRate);
  }

  // HP above LP puts both corners at LP; no corner goes below 20 Hz. A
  // sample rate that is not positive makes the filter pass samples unchanged.
  void SetCorners(double hpSmoothedHz, double lpSmoothedHz, double sampleRate);

  // One sample through the instance whose state is state4[0..3]:
  // [0], [1] the low-passes at the HP corner, [2], [3] those at the LP corner.
  double Process(double* state4, double x) const
  {
    if (mPassThrough)
      return x;
    state4[0] = mKeepHp * x + mHp * state4[0];
    state4[1] = mKeepHp * state4[0] + mHp * state4[1];
    const double highPassed = x - state4[1];
    state4[2] = mKeepLp * highPassed + mLp * state4[2];
    state4[3] = mKeepLp * state4[2] + mLp * state4[3];
    return state4[3];
  }

  // Process over a block (in and out may be the same array).
  void ProcessBlock(double* state4, const double* in, double* out, int numFrames) const
  {
    if (mPassThrough)
    {
      for (int i = 0; i < numFrames; ++i)
        out[i] = in[i];
      return;
    }
    double s0 = state4[0], s1 = state4[1], s2 = state4[2], s3 = state4[3];
    for (int i = 0; i < numFrames; ++i)
    {
      const double x = in[i];
      s0 = mKeepHp * x + mHp * s0;
      s1 = mKeepHp * s0 + mHp * s1;
      s2 = mKeepLp * (x - s1) + mLp * s2;
      s3 = mKeepLp * s2 + mLp * s3;
      out[i] = s3;
    }
    state4[0] = s0;
    state4[1] = s1;
    state4[2] = s2;
    state4[3] = s3;
  }

  // ProcessBlock on Count instances at once, sample by sample side by side: the same
  // results, but the recursions of the instances overlap instead of waiting on each other.
  template <int Count>
  void ProcessBlocks(double* const (&states)[Count], const double* const (&in)[Count], double* const (&out)[Count],
                     int numFrames) const
  {
    if (mPassThrough)
    {
      for (int c = 0; c < Count; ++c)
        ProcessBlock(states[c], in[c], out[c], numFrames);
      return;
    }
    double s[Count][4];
    for (int c = 0; c < Count; ++c)
      for (int j = 0; j < 4; ++j)
        s[c][j] = states[c][j];
    for (int i = 0; i < numFrames; ++i)
    {
      for (int c = 0; c < Count; ++c)
      {
        const double x = in[c][i];
        s[c][0] = mKeepHp * x + mHp * s[c][0];
        s[c][1] = mKeepHp * s[c][0] + mHp * s[c][1];
        s[c][2] = mKeepLp * (x - s[c][1]) + mLp * s[c][2];
        s[c][3] = mKeepLp * s[c][2] + mLp * s[c][3];
        out[c][i] = s[c][3];
      }
    }
    for (int c = 0; c < Count; ++c)
      for (int j = 0; j < 4; ++j)
        states[c][j] = s[c][j];
  }

  bool PassesThrough() const { return mPassThrough; }

private:
  bool mPassThrough = true;
  double mHp = 0.0;     // exp(-2 pi hp / sr)
  double mKeepHp = 1.0; // 1 - mHp
  double mLp = 0.0;
  double mKeepLp = 1.0;
};

// Moves a smoothed corner frequency toward its target over n samples with a
// 10 ms time constant (exp(-n / (0.01 sr)) of the distance remains) and lands
// on the target once within 0.5 Hz. n < 1 or sr <= 0 jumps to the target.
void SmoothDetectorFrequency(double& smoothedHz, double targetHz, int numFrames, double sampleRate);

// Both corners at once, as block processing does at the start of each engine hop.
void SmoothDetectorFrequencies(double& hpSmoothedHz, double& lpSmoothedHz, double hpTargetHz, double lpTargetHz,
                               int numFrames, double sampleRate);
