#include "FftwFloor.h"

#include "TestSignals.h"

#include <algorithm>
#include <cstring>

FftwRealTransforms::FftwRealTransforms(int size, int forwards, int inverses)
    : mForwards(std::min(forwards, kMaxPlans)), mInverses(std::min(inverses, kMaxPlans))
{
  const auto n = static_cast<std::size_t>(size);
  const auto bins = n / 2 + 1;
  for (int p = 0; p < kMaxPlans; ++p)
  {
    mIn[p] = fftw_alloc_real(n);
    mOut[p] = fftw_alloc_real(n);
    mSpectrum[p] = fftw_alloc_complex(bins);
    mSpectrumCopy[p] = fftw_alloc_complex(bins);
    // Planning with FFTW_MEASURE overwrites the arrays: plan first, then fill.
    mForward[p] = fftw_plan_dft_r2c_1d(size, mIn[p], mSpectrum[p], FFTW_MEASURE);
    mInverse[p] = fftw_plan_dft_c2r_1d(size, mSpectrumCopy[p], mOut[p], FFTW_MEASURE);
    const auto noise = Noise(static_cast<std::uint64_t>(40 + p)).Block(n);
    std::copy(noise.begin(), noise.end(), mIn[p]);
    fftw_execute(mForward[p]);
    std::memcpy(mSpectrumCopy[p], mSpectrum[p], sizeof(fftw_complex) * bins);
  }
}

FftwRealTransforms::~FftwRealTransforms()
{
  for (int p = 0; p < kMaxPlans; ++p)
  {
    fftw_destroy_plan(mForward[p]);
    fftw_destroy_plan(mInverse[p]);
    fftw_free(mIn[p]);
    fftw_free(mOut[p]);
    fftw_free(mSpectrum[p]);
    fftw_free(mSpectrumCopy[p]);
  }
}

void FftwRealTransforms::RunInverse(int index)
{
  // c2r destroys its input; the time does not depend on the values, so the spectrum is not
  // restored (a copy would only raise the floor).
  fftw_execute(mInverse[index]);
}

void FftwRealTransforms::Run()
{
  for (int p = 0; p < mForwards; ++p)
    RunForward(p);
  for (int p = 0; p < mInverses; ++p)
    RunInverse(p);
}
