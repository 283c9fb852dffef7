#pragma once

#include <optional>

// The editor's display scale: how many pixels of the host's window one CSS pixel of the page
// takes. Hosts measure editor windows in device pixels on Linux and Windows, so the page
// keeps its CSS size at any scale; on macOS windows measure in points and the system scales.
inline constexpr double kMinDisplayScale = 0.5;
inline constexpr double kMaxDisplayScale = 4.0;

// A scale the editor can use: within kMinDisplayScale..kMaxDisplayScale; nothing for a
// scale that is not finite or not positive.
std::optional<double> BoundedDisplayScale(double scale);
// Sizes between the page's CSS pixels and the window's pixels, rounded to the nearest pixel
// and kept within 1..the largest int.
int ToWindowPixels(int cssPixels, double scale);
int ToCssPixels(int windowPixels, double scale);
