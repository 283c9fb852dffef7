/*
 * Finds the loudest spectral bin of a recording and a high-pass corner bin. The channels are
 * summed into frames of fftSize samples, and each frame is Hann-windowed and transformed. Peak
 * tracking runs over all frames, but the corner search only looks at the magnitudes kept from the
 * last frame.
 */
#include "learner/AutoEqSpectrumPeak.h"

#include "platform/fft/FloatFft.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <numbers>

AutoEqSpectrumPeak findAutoEqSpectrumPeak(const std::vector<std::vector<double>>& channels, int numChannels,
                                          int fftSize)
{
  AutoEqSpectrumPeak result;
  // An fftSize for which FftOutputOrder gives a negative index is refused, and the default result
  // is returned.
  if (channels.empty() || channels[0].empty() || fftSize < 2 || FftOutputOrder(fftSize, 0) < 0)
    return result;

  const auto n = static_cast<std::size_t>(fftSize);
  const std::size_t channelCount = std::min(channels.size(), static_cast<std::size_t>(std::max(numChannels, 0)));
  std::vector<double> accumulator;
  accumulator.reserve(n);
  std::vector<std::complex<float>> spectrum(n);
  std::vector<std::complex<float>> reordered(n);
  // Overwritten frame by frame, so after the loop it holds only the final frame's spectrum; all
  // zeros if no frame completed.
  std::vector<float> magnitudes(n / 2, 0.0f); // of the last analysed frame
  float peakMagnitude = 0.0f;
  const float magnitudeScale = 2.0f / static_cast<float>(fftSize);
  FftSetUp();

  const std::size_t length = channels[0].size();
  for (std::size_t j = 0; j < length; ++j)
  {
    double sum = 0.0;
    for (std::size_t c = 0; c < channelCount; ++c)
    {
      if (j < channels[c].size())
        sum += channels[c][j];
    }
    accumulator.push_back(sum);
    if (accumulator.size() < n)
      continue;

    for (std::size_t k = 0; k < n; ++k)
    {
      // Symmetric Hann window, dividing by fftSize - 1, so both k = 0 and k = fftSize - 1 get a
      // weight of 0.
      const auto phase = static_cast<float>(2.0 * std::numbers::pi * static_cast<double>(k) / (fftSize - 1));
      const double window = 0.5 - 0.5 * static_cast<double>(std::cos(phase));
      spectrum[k] = {static_cast<float>(accumulator[k] * window), 0.0f};
    }
    FftTransform(spectrum.data(), fftSize);
    // Copies the transform output into ascending bin order, the position for bin k given by
    // FftOutputOrder.
    for (std::size_t k = 0; k < n; ++k)
      reordered[k] = spectrum[static_cast<std::size_t>(FftOutputOrder(fftSize, static_cast<int>(k)))];

    for (std::size_t k = 0; k < n / 2; ++k)
    {
      const float re = reordered[k].real();
      const float im = reordered[k].imag();
      magnitudes[k] = std::sqrt(re * re + im * im) * magnitudeScale;
      // Strictly larger: the lowest bin of the earliest frame wins a tie.
      if (magnitudes[k] > peakMagnitude)
      {
        peakMagnitude = magnitudes[k];
        result.dominantBin = static_cast<int>(k);
      }
    }
    ++result.framesAnalysed;
    accumulator.clear();
  }

  // Reference is the last frame's value at the dominant bin, times about 0.178 (-15 dB); e.g. 0.5
  // gives about 0.089. With no frame analysed the threshold is about 1.8e-10, no zero magnitude
  // reaches it, and highPassBin stays -1.
  const double threshold =
      std::max(static_cast<double>(magnitudes[static_cast<std::size_t>(result.dominantBin)]), 1e-9) *
      std::pow(10.0, -15.0 / 20.0);
  // Starts at bin 1, so DC never becomes the corner.
  for (std::size_t k = 1; k < n / 2; ++k)
  {
    if (static_cast<double>(magnitudes[k]) >= threshold)
    {
      result.highPassBin = static_cast<int>(k);
      break;
    }
  }
  return result;
}
