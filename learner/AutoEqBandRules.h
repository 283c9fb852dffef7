#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

// Index of the band whose frequency lies nearest to frequencyHz; on equal distance the
// lower band wins. Bands are listed in rising frequency.
template <std::size_t N> int autoEqNearestBand(const std::array<double, N>& bandFrequencies, double frequencyHz)
{
  int nearest = 0;
  for (std::size_t b = 1; b < N; ++b)
  {
    if (std::abs(bandFrequencies[b] - frequencyHz) < std::abs(bandFrequencies[nearest] - frequencyHz))
      nearest = static_cast<int>(b);
  }
  return nearest;
}

// Gain in dB that moves a measured band toward its target. Bands 10 dB or more below the
// reference band are left alone: they hold too little of the signal to judge.
inline double autoEqLearnedGain(double targetLufs, double levelLufs, double referenceLufs, double maxCorrectionDb)
{
  if (!(levelLufs > referenceLufs - 10.0))
    return 0.0;
  return std::max(-maxCorrectionDb, std::min(targetLufs - levelLufs, maxCorrectionDb));
}
