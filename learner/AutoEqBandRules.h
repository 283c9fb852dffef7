#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

// What an integrated loudness meter reads when no block passed its absolute gate: not a
// level, but the absence of one.
inline constexpr double kAutoEqLoudnessGateLufs = -70.0;

// Index of the band, among those marked usable, whose frequency lies nearest to frequencyHz;
// on equal distance the lower band wins; -1 when no band is usable. Bands are listed in
// rising frequency.
template <std::size_t N>
int autoEqNearestBand(const std::array<double, N>& bandFrequencies, const std::array<bool, N>& usable,
                      double frequencyHz)
{
  int nearest = -1;
  for (std::size_t b = 0; b < N; ++b)
  {
    if (!usable[b])
      continue;
    if (nearest < 0 || std::abs(bandFrequencies[b] - frequencyHz) <
                           std::abs(bandFrequencies[static_cast<std::size_t>(nearest)] - frequencyHz))
      nearest = static_cast<int>(b);
  }
  return nearest;
}

template <std::size_t N> int autoEqNearestBand(const std::array<double, N>& bandFrequencies, double frequencyHz)
{
  std::array<bool, N> all;
  all.fill(true);
  return autoEqNearestBand(bandFrequencies, all, frequencyHz);
}

// Gain in dB that moves a measured band toward its target. Bands 10 dB or more below the
// reference band are left alone: they hold too little of the signal to judge. So is a band
// whose meter read the gate, whatever the reference: nothing was measured there.
inline double autoEqLearnedGain(double targetLufs, double levelLufs, double referenceLufs, double maxCorrectionDb)
{
  if (!(levelLufs > referenceLufs - 10.0) || !(levelLufs > kAutoEqLoudnessGateLufs))
    return 0.0;
  return std::max(-maxCorrectionDb, std::min(targetLufs - levelLufs, maxCorrectionDb));
}
