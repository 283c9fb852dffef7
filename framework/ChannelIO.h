#pragma once

#include <string>
#include <vector>

// One channel configuration of a channel I/O text such as "1.2-2": the channel count of each
// input bus (main first, then sidechain) and of each output bus.
struct ChannelConfig
{
  std::vector<int> inputBuses;
  std::vector<int> outputBuses;

  int MainInputs() const { return inputBuses.empty() ? 0 : inputBuses[0]; }
  int SidechainInputs() const { return inputBuses.size() > 1 ? inputBuses[1] : 0; }
  int MainOutputs() const { return outputBuses.empty() ? 0 : outputBuses[0]; }
  bool operator==(const ChannelConfig&) const = default;
};

// Parses a space-separated list of "in-out" items; buses within a side are separated by '.'.
// Malformed items are skipped.
std::vector<ChannelConfig> ParseChannelIO(const std::string& text);

// Largest channel count any configuration gives the bus (input side when `input`).
int MaxBusChannels(const std::vector<ChannelConfig>& configs, bool input, int bus);
