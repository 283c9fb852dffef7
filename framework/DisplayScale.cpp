#include "framework/DisplayScale.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace
{
int RoundedPixels(double pixels)
{
  // Rounded in double and clamped before the conversion, which is undefined beyond int.
  return static_cast<int>(std::clamp(std::round(pixels), 1.0, static_cast<double>(INT_MAX)));
}
} // namespace

std::optional<double> BoundedDisplayScale(double scale)
{
  if (!std::isfinite(scale) || scale <= 0.0)
    return std::nullopt;
  return std::clamp(scale, kMinDisplayScale, kMaxDisplayScale);
}

int ToWindowPixels(int cssPixels, double scale) { return RoundedPixels(static_cast<double>(cssPixels) * scale); }

int ToCssPixels(int windowPixels, double scale) { return RoundedPixels(static_cast<double>(windowPixels) / scale); }
