#pragma once

#include <vector>

#include "framework/ChannelIO.h"
#include "pluginterfaces/vst/vsttypes.h"

// Channel counts of the three audio buses: main input, sidechain input, main output.
struct BusLayout
{
  int mainInputs = 0;
  int sidechainInputs = 0;
  int mainOutputs = 0;
};

// 0 for an empty arrangement, 1 for mono, 2 for stereo, -1 for anything else.
int ChannelsOfArrangement(Steinberg::Vst::SpeakerArrangement arrangement);

// The arrangement of a bus with `channels` channels (empty, mono or stereo).
Steinberg::Vst::SpeakerArrangement ArrangementOfChannels(int channels);

// True when a configuration of the channel I/O text gives exactly this layout. A sidechain
// of 0 channels matches the configurations without a sidechain bus.
bool IsLayoutSupported(const std::vector<ChannelConfig>& configs, const BusLayout& layout);
