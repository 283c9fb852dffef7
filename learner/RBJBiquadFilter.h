#pragma once

#include <memory>

namespace RBJ
{

// One direct-form-I biquad section; the coefficients are already divided by a0. A new
// section is the identity filter with empty history.
class BiquadFilter
{
public:
  virtual ~BiquadFilter() = default;

  double b0 = 1.0;
  double b1 = 0.0;
  double b2 = 0.0;
  double a1 = 0.0;
  double a2 = 0.0;
  double x1 = 0.0;
  double x2 = 0.0;
  double y1 = 0.0;
  double y2 = 0.0;
};

// The section classes record which response a section was made for; FilterBand designs them.
class LowPass : public BiquadFilter
{};
class HighPass : public BiquadFilter
{};
class PeakingEQ : public BiquadFilter
{};
class LowShelf : public BiquadFilter
{};
class HighShelf : public BiquadFilter
{};
class BandPass : public BiquadFilter
{};

// New section of the class that belongs to a FilterBand response (0, 2, ... 10).
std::unique_ptr<BiquadFilter> makeSection(int type);

} // namespace RBJ
