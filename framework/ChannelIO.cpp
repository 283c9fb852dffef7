/*
 * Turns channel I/O text into configurations. Each whitespace-separated item is split at its first
 * dash, and each side must be one or more dot-separated runs of digits. A bad item is dropped
 * without affecting the others.
 */
#include "framework/ChannelIO.h"

#include <algorithm>
#include <sstream>

#include "framework/NumberText.h"

namespace
{
bool ParseBusList(const std::string& side, std::vector<int>& buses)
{
  buses.clear();
  // A trailing dot must be refused here because getline yields no empty last item: "2." would give
  // just "2". A leading or doubled dot does yield an empty item, which the loop refuses.
  if (side.empty() || side.back() == '.')
    return false;
  std::stringstream stream(side);
  std::string item;
  while (std::getline(stream, item, '.'))
  {
    int channels = 0;
    if (item.empty() || item.find_first_not_of("0123456789") != std::string::npos ||
        !ParseInt32C(item.c_str(), channels))
      return false;
    buses.push_back(channels);
  }
  return !buses.empty();
}
} // namespace

std::vector<ChannelConfig> ParseChannelIO(const std::string& text)
{
  std::vector<ChannelConfig> configs;
  std::stringstream stream(text);
  std::string item;
  while (stream >> item)
  {
    // Only the first dash splits the item, so in "1-2-3" the output side "2-3" fails the digit
    // check.
    const auto dash = item.find('-');
    if (dash == std::string::npos)
      continue;
    ChannelConfig config;
    if (ParseBusList(item.substr(0, dash), config.inputBuses) &&
        ParseBusList(item.substr(dash + 1), config.outputBuses))
      configs.push_back(std::move(config));
  }
  return configs;
}

int MaxBusChannels(const std::vector<ChannelConfig>& configs, bool input, int bus)
{
  int most = 0;
  for (const auto& config : configs)
  {
    const auto& buses = input ? config.inputBuses : config.outputBuses;
    // A configuration without this bus adds nothing, so the result is 0 when no configuration has
    // it.
    if (bus >= 0 && bus < static_cast<int>(buses.size()))
      most = std::max(most, buses[bus]);
  }
  return most;
}
