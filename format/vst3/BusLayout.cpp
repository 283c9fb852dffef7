/*
 * Converts between VST3 speaker arrangements and channel counts for empty, mono and stereo buses,
 * and checks a requested bus layout against the channel configurations.
 */
#include "format/vst3/BusLayout.h"

#include "pluginterfaces/vst/vstspeaker.h"

using namespace Steinberg::Vst;

int ChannelsOfArrangement(SpeakerArrangement arrangement)
{
  if (arrangement == SpeakerArr::kEmpty)
    return 0;
  if (arrangement == SpeakerArr::kMono)
    return 1;
  if (arrangement == SpeakerArr::kStereo)
    return 2;
  return -1;
}

SpeakerArrangement ArrangementOfChannels(int channels)
{
  if (channels == 1)
    return SpeakerArr::kMono;
  if (channels == 2)
    return SpeakerArr::kStereo;
  return SpeakerArr::kEmpty;
}

bool IsLayoutSupported(const std::vector<ChannelConfig>& configs, const BusLayout& layout)
{
  // A configuration matches only if it has exactly one output bus, so a layout that fits a
  // configuration with several output buses is rejected.
  for (const ChannelConfig& config : configs)
    if (config.MainInputs() == layout.mainInputs && config.SidechainInputs() == layout.sidechainInputs &&
        config.MainOutputs() == layout.mainOutputs && config.outputBuses.size() == 1)
      return true;
  return false;
}
