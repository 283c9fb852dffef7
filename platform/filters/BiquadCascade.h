#pragma once

#include <array>
#include <cmath>
#include <complex>

namespace filters
{

// One second-order section, coefficients normalised by a0, with direct-form-II history.
struct BiquadSection
{
  double b0 = 1.0;
  double b1 = 0.0;
  double b2 = 0.0;
  double a1 = 0.0;
  double a2 = 0.0;
  double w1 = 0.0;
  double w2 = 0.0;
};

// Up to eight sections in series: enough for an eighth-order band design. Fixed storage, so
// redesigning and processing never allocate.
class BiquadCascade
{
public:
  static constexpr int kMaxSections = 8;

  int SectionCount() const { return mCount; }
  // Sections that come into use start with empty history; the others keep theirs.
  void SetSectionCount(int count);
  BiquadSection& Section(int i) { return mSections[i]; }
  const BiquadSection& Section(int i) const { return mSections[i]; }

  double ProcessSample(double x)
  {
    for (int i = 0; i < mCount; ++i)
    {
      BiquadSection& s = mSections[i];
      double w = x - s.a1 * s.w1 - s.a2 * s.w2;
      // A decaying tail must not fall into the slow denormal range.
      if (std::abs(w) < 1e-30)
        w = 0.0;
      x = s.b0 * w + s.b1 * s.w1 + s.b2 * s.w2;
      s.w2 = s.w1;
      s.w1 = w;
    }
    return x;
  }

  void Reset();
  // Clears the history when a non-finite sample has reached it, which it would otherwise
  // carry into every later output. Called once per block.
  void ResetIfNotFinite();

  // Complex response at a frequency given as a fraction of the sample rate.
  std::complex<double> Response(double normalizedFrequency) const;

private:
  std::array<BiquadSection, kMaxSections> mSections{};
  int mCount = 1;
};

} // namespace filters
