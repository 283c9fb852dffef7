#pragma once

#include <vector>

// The spectrum chart's four 256-point curves over 20 Hz .. 20 kHz. A fresh
// record holds the defaults that mean "nothing to show".
struct DisplayCurves
{
  static constexpr int kNumPoints = 256;

  std::vector<double> freqs = std::vector<double>(kNumPoints, 0.0);     // Hz
  std::vector<double> input = std::vector<double>(kNumPoints, -120.0);  // dB, -120..0
  std::vector<double> output = std::vector<double>(kNumPoints, -120.0); // dB, -120..0
  std::vector<double> gr = std::vector<double>(kNumPoints, 0.0);        // dB, 0..24
};
