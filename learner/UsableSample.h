#pragma once

#include <cmath>

// Largest sample magnitude the learner and its meters take as audio: +120 dBFS, far beyond
// the headroom of any real signal. A sample that is larger or not finite is a fault upstream.
inline constexpr double kMaxUsableSample = 1e6;

// The sample itself, or silence in place of a non-finite or absurd one, so that one bad
// sample can neither poison a measurement nor outweigh the rest of a recording.
inline double usableSample(double x) { return std::abs(x) <= kMaxUsableSample ? x : 0.0; }
