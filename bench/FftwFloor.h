#pragma once

#include <fftw3.h>

#include <cstddef>

// FFTW's time for transform work the plug-in needs, as a floor to compare with. Plans are
// measured (FFTW_MEASURE) once per object; inputs hold noise. Only the benchmarks link FFTW.
class FftwRealTransforms
{
public:
  // Real transforms of `size` points: `forwards` forward and `inverses` inverse ones per Run().
  FftwRealTransforms(int size, int forwards, int inverses);
  ~FftwRealTransforms();
  FftwRealTransforms(const FftwRealTransforms&) = delete;
  FftwRealTransforms& operator=(const FftwRealTransforms&) = delete;

  void Run();
  void RunForward(int index) { fftw_execute(mForward[index]); }
  void RunInverse(int index);

  // The data flow of one plug-in block: 4 real forward and 2 real inverse 2048-point
  // transforms (both engines' main and key frames in, both engines' frames out).
  static constexpr int kBlockForwards = 4;
  static constexpr int kBlockInverses = 2;
  static constexpr int kFrameSize = 2048;

private:
  static constexpr int kMaxPlans = 4;
  int mForwards;
  int mInverses;
  double* mIn[kMaxPlans] = {};
  fftw_complex* mSpectrum[kMaxPlans] = {};
  fftw_complex* mSpectrumCopy[kMaxPlans] = {};
  double* mOut[kMaxPlans] = {};
  fftw_plan mForward[kMaxPlans] = {};
  fftw_plan mInverse[kMaxPlans] = {};
};
