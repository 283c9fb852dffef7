#pragma once

#include <vector>

// Where the strongest spectral bin of a recording lies, found over non-overlapping
// Hann-windowed frames of its channel sum, and the lowest bin of the last frame that
// comes within 15 dB of that peak (the high-pass corner).
struct AutoEqSpectrumPeak
{
  int dominantBin = 0;
  int highPassBin = -1; // -1: no frame analysed, or no bin reached the threshold
  int framesAnalysed = 0;
};

// Sums the first numChannels vectors sample by sample over the length of the first
// (shorter vectors count as silence where they end) and analyses every complete frame
// of fftSize samples, fftSize a power of two; a shorter remainder is not analysed.
AutoEqSpectrumPeak findAutoEqSpectrumPeak(const std::vector<std::vector<double>>& channels, int numChannels,
                                          int fftSize);

// Frame length of the analysis at a sample rate: about 85 to 170 ms.
inline int autoEqFftSize(int sampleRate)
{
  if (sampleRate <= 48000)
    return 4096;
  if (sampleRate <= 96000)
    return 8192;
  return 16384;
}
