/*
 * Turns the channel-I/O text into the list of configurations to register with AAX.
 * SplitChannelConfigurations parses the text and records the largest input-bus count.
 * SelectAaxConfigurations uses that count to detect a side-chain, keeps only single-input
 * configurations when one exists, and gives each kept configuration the next pair of type IDs.
 */
#include "format/aax/AaxConfigurations.h"

#include <algorithm>

#include "format/aax/AaxIdentity.h"
#include "format/aax/sdk/AaxAssert.h"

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
  // Example: configurations with 1 and 2 input buses give maxInputBuses 2, so only the 1-bus one
  // is described, with the side-chain flag.
  const bool hasSideChain = split.maxInputBuses > 1;

  std::vector<AaxDescribedConfig> described;
  for (const auto& config : split.configs)
  {
    if (hasSideChain && config.inputBuses.size() != 1)
      continue;
    // This check keeps slot below the arrays' size, so the indexing below stays in range.
    if (described.size() == kAaxNativeTypeIds.size())
    {
      // No type IDs are left for it: reported, and left out of the description.
      AAX_ReportAssertionFailure("described configuration has type IDs");
      continue;
    }
    const auto slot = described.size();
    described.push_back({config, kAaxNativeTypeIds[slot], kAaxAudioSuiteTypeIds[slot], hasSideChain});
  }
  return described;
}
