#pragma once

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

// Deterministic test signals (own generator, so values do not depend on the
// standard library's distributions).
class Noise
{
public:
  explicit Noise(std::uint64_t seed) : mState(seed * 0x9E3779B97F4A7C15ull + 1) {}

  // Uniform in [-1, 1).
  double Next()
  {
    mState ^= mState << 13;
    mState ^= mState >> 7;
    mState ^= mState << 17;
    return static_cast<double>(mState >> 11) * (2.0 / 9007199254740992.0) - 1.0;
  }

  std::vector<double> Block(std::size_t n, double amplitude = 1.0)
  {
    std::vector<double> out(n);
    for (auto& x : out)
      x = amplitude * Next();
    return out;
  }

private:
  std::uint64_t mState;
};

inline std::vector<double> Sine(std::size_t n, double cyclesPerSample, double amplitude, double phase = 0.0)
{
  std::vector<double> out(n);
  for (std::size_t i = 0; i < n; ++i)
    out[i] = amplitude * std::sin(2.0 * std::numbers::pi * cyclesPerSample * static_cast<double>(i) + phase);
  return out;
}

inline double Peak(const std::vector<double>& x)
{
  double peak = 0.0;
  for (double v : x)
    peak = std::max(peak, std::abs(v));
  return peak;
}

// Sine whose frequency rises exponentially from `fromCyclesPerSample` to `toCyclesPerSample`
// over n samples.
inline std::vector<double> LogSweep(std::size_t n, double fromCyclesPerSample, double toCyclesPerSample,
                                    double amplitude)
{
  std::vector<double> out(n);
  const double ratio = std::log(toCyclesPerSample / fromCyclesPerSample);
  const double length = static_cast<double>(n);
  for (std::size_t i = 0; i < n; ++i)
  {
    // Phase is the integral of the instantaneous frequency f0 * exp(ratio * t / length).
    const double t = static_cast<double>(i);
    const double phase = fromCyclesPerSample * length / ratio * (std::exp(ratio * t / length) - 1.0);
    out[i] = amplitude * std::sin(2.0 * std::numbers::pi * phase);
  }
  return out;
}

// The sample rates a band must stay stable at, from telephone to high-resolution audio.
inline constexpr int kStabilityRates[] = {8000, 11025, 22050, 44100, 48000, 96000, 192000, 384000};

inline bool AllFinite(const std::vector<double>& x)
{
  for (double v : x)
    if (!std::isfinite(v))
      return false;
  return true;
}
