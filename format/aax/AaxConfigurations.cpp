#include "format/aax/AaxConfigurations.h"

#include <algorithm>

#include "format/aax/AaxIdentity.h"

SplitChannelIO SplitChannelConfigurations(const std::string& channelIO)
{
  SplitChannelIO split;
  split.configs = ParseChannelIO(channelIO);
  for (const auto& config : split.configs)
    split.maxInputBuses = std::max(split.maxInputBuses, static_cast<int>(config.inputBuses.size()));
  return split;
}

std::vector<AaxDescribedConfig> SelectAaxConfigurations(const std::string& channelIO)
{
  const auto split = SplitChannelConfigurations(channelIO);
  const bool hasSideChain = split.maxInputBuses > 1;

  std::vector<AaxDescribedConfig> described;
  for (const auto& config : split.configs)
  {
    if (described.size() == kAaxNativeTypeIds.size())
      break;
    if (hasSideChain && config.inputBuses.size() != 1)
      continue;
    const auto slot = described.size();
    described.push_back({config, kAaxNativeTypeIds[slot], kAaxAudioSuiteTypeIds[slot], hasSideChain});
  }
  return described;
}
