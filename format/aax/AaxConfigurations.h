#pragma once

#include <string>
#include <vector>

#include "format/aax/sdk/AaxResult.h"
#include "framework/ChannelIO.h"

struct SplitChannelIO
{
  std::vector<ChannelConfig> configs;
  // The largest number of input buses of any configuration.
  int maxInputBuses = 0;
};

SplitChannelIO SplitChannelConfigurations(const std::string& channelIO);

// One processing component the AAX description registers.
struct AaxDescribedConfig
{
  ChannelConfig config;
  AAX_CTypeID nativeId;
  AAX_CTypeID audioSuiteId;
  bool sideChainInput;
};

// The configurations the AAX description registers, in the order of the text. AAX gives an
// effect its side-chain through a flag, not a second input bus: when the text has side-chain
// configurations only those with one input bus are described, each with the side-chain flag.
// Each described configuration takes the next pair of type IDs; there are two pairs, and
// each configuration beyond them is left out (rather than registered without IDs) and
// reported through the assertion report.
std::vector<AaxDescribedConfig> SelectAaxConfigurations(const std::string& channelIO);
