/*
 * Sizes the bank's work vectors and runs both engines on one detector block. When both engines are
 * on the fast path at the same ring position, the detector is transformed once into a split
 * spectrum (real part, then imaginary, each starting on a cache line) that both engines read.
 * Otherwise each engine runs its own ProcessFrame.
 */
#include "dsp/DuckerBank.h"

#include <algorithm>

namespace
{
// Real and imaginary parts each start on a cache line.
constexpr std::size_t kSpectrumLines = WholeCacheLines(SpectralDucker::kNumBins);
} // namespace

void DuckerBank::ResizeBuffers(int n)
{
  const auto size = static_cast<std::size_t>(std::max(n, 0));
  for (auto* pair : {lookaheadMain, dry, listen, midSideIn, detectorIn, detector, midSideOut, wet})
    for (int ch = 0; ch < 2; ++ch)
      pair[ch].assign(size, 0.0);
  mDetectorSpectrum.assign(2 * kSpectrumLines, 0.0);
  // Prepares the transforms only when their size differs, so later resizes leave the tables as
  // they are.
  if (mTransforms.Size() != SpectralDucker::kFrameSize)
    mTransforms.Prepare(SpectralDucker::kFrameSize);
}

void DuckerBank::ProcessFrames(const double* const* main, const double* detector, double* const* out, int numFrames,
                               bool keyPresent, const double* amounts, double rangeDb, int width, double attackCoef,
                               double releaseCoef)
{
  // Sharing needs the buffers that ResizeBuffers sizes, both engines on the fast path, and equal
  // ring positions, so that both engines' detector frames match.
  const bool shared = mDetectorSpectrum.size() == 2 * kSpectrumLines &&
                      mTransforms.Size() == SpectralDucker::kFrameSize && engines[0].Path() == DuckerPath::Fast &&
                      engines[1].Path() == DuckerPath::Fast && engines[0].ringPos == engines[1].ringPos;
  if (!shared)
  {
    for (int e = 0; e < 2; ++e)
      engines[e].ProcessFrame(main[e], detector, out[e], numFrames, keyPresent, amounts[e], rangeDb, width, attackCoef,
                              releaseCoef);
    return;
  }
  for (int e = 0; e < 2; ++e)
    engines[e].Push(main[e], detector, numFrames);
  double* re = mDetectorSpectrum.data();
  double* im = re + kSpectrumLines;
  // With no key, or with both amounts at zero, the transform is skipped and each engine gets null
  // spectra.
  const bool wanted = keyPresent && (amounts[0] > 0.0 || amounts[1] > 0.0);
  if (wanted)
    engines[0].TransformDetector(re, im, &mTransforms);
  for (int e = 0; e < 2; ++e)
    engines[e].RunFrame(out[e], numFrames, keyPresent, amounts[e], rangeDb, width, attackCoef, releaseCoef,
                        wanted ? re : nullptr, wanted ? im : nullptr, &mTransforms);
}
