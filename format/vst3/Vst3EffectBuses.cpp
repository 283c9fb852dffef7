/*
 * Handles the effect's audio buses: two inputs (main, sidechain) and one output. Channel counts
 * and activation live in atomics. Each activation or arrangement change rebuilds the connected
 * layout, where an inactive bus counts zero channels, and hands it to the plug-in. No locks or
 * allocation, so calls from the audio thread are fine.
 */
#include "format/vst3/HostCallScope.h"
#include "format/vst3/Utf16Text.h"
#include "format/vst3/Vst3Effect.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace
{
constexpr int32 kMainBus = 0;
constexpr int32 kSidechainBus = 1;
} // namespace

// An inactive bus counts as zero channels whatever its arrangement, e.g. an inactive stereo
// sidechain gives sidechainInputs 0.
BusLayout Vst3Effect::ConnectedLayout() const
{
  BusLayout layout;
  layout.mainInputs = mMainInputActive.load() ? mMainInputChannels.load() : 0;
  layout.sidechainInputs = mSidechainActive.load() ? mSidechainChannels.load() : 0;
  layout.mainOutputs = mMainOutputActive.load() ? mMainOutputChannels.load() : 0;
  return layout;
}

void Vst3Effect::ApplyConnections(const BusLayout& layout)
{
  // The plug-in is told only when some count differs, so repeated calls with an unchanged layout
  // cost nothing.
  if (mPlugin->ConnectedMainInputs() != layout.mainInputs ||
      mPlugin->ConnectedSidechainInputs() != layout.sidechainInputs ||
      mPlugin->ConnectedOutputs() != layout.mainOutputs)
    mPlugin->SetBusConnections(layout.mainInputs, layout.sidechainInputs, layout.mainOutputs);
}

int32 PLUGIN_API Vst3Effect::getBusCount(MediaType type, BusDirection dir)
{
  if (type != kAudio)
    return 0;
  // Inputs are the main bus and the sidechain; output is the main bus only. Other media types have
  // no buses.
  return dir == kInput ? 2 : 1;
}

tresult PLUGIN_API Vst3Effect::getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus)
{
  return GuardHostEntry<tresult>(kInternalError, [&]() -> tresult {
    if (type != kAudio || index < 0 || index >= getBusCount(type, dir))
      return kInvalidArgument;
    bus = BusInfo{};
    bus.mediaType = kAudio;
    bus.direction = dir;
    // Any valid input index other than kMainBus is the sidechain.
    if (dir == kInput && index == kSidechainBus)
    {
      bus.channelCount = mSidechainChannels.load();
      CopyUtf8ToField("Sidechain", bus.name, 128);
      bus.busType = kAux;
      bus.flags = 0; // the host activates it when it routes a key signal
    }
    else
    {
      bus.channelCount = dir == kInput ? mMainInputChannels.load() : mMainOutputChannels.load();
      CopyUtf8ToField(dir == kInput ? "Input" : "Output", bus.name, 128);
      bus.busType = kMain;
      bus.flags = BusInfo::kDefaultActive;
    }
    return kResultTrue;
  });
}

tresult PLUGIN_API Vst3Effect::getRoutingInfo(RoutingInfo&, RoutingInfo&) { return kNotImplemented; }

tresult PLUGIN_API Vst3Effect::activateBus(MediaType type, BusDirection dir, int32 index, TBool state)
{
  if (type != kAudio || index < 0 || index >= getBusCount(type, dir))
    return kInvalidArgument;
  const bool active = state != 0;
  // The only output bus is the main one, so a valid output index needs no further check.
  if (dir == kOutput)
    mMainOutputActive.store(active);
  else if (index == kMainBus)
    mMainInputActive.store(active);
  else
    mSidechainActive.store(active);
  ApplyConnections(ConnectedLayout());
  return kResultTrue;
}

// Accepts exactly the layouts of the channel I/O text; a refused request leaves the current
// arrangement. Lock- and allocation-free: hosts call it from the audio thread when their
// routing changes.
tresult PLUGIN_API Vst3Effect::setBusArrangements(SpeakerArrangement* inputs, int32 numIns, SpeakerArrangement* outputs,
                                                  int32 numOuts)
{
  // One or two input arrangements and exactly one output. With only one input, the sidechain gets
  // zero channels.
  if (!inputs || !outputs || numIns < 1 || numIns > 2 || numOuts != 1)
    return kResultFalse;
  BusLayout layout;
  layout.mainInputs = ChannelsOfArrangement(inputs[kMainBus]);
  layout.sidechainInputs = numIns > kSidechainBus ? ChannelsOfArrangement(inputs[kSidechainBus]) : 0;
  layout.mainOutputs = ChannelsOfArrangement(outputs[kMainBus]);
  // The plug-in's channel configurations decide which layouts are accepted. A negative channel
  // count is refused too.
  if (layout.mainInputs < 0 || layout.sidechainInputs < 0 || layout.mainOutputs < 0 ||
      !IsLayoutSupported(mPlugin->ChannelConfigs(), layout))
    return kResultFalse;
  // Counts are stored only after the whole request passes the check, so a refusal changes nothing.
  mMainInputChannels.store(layout.mainInputs);
  mSidechainChannels.store(layout.sidechainInputs);
  mMainOutputChannels.store(layout.mainOutputs);
  // Counts are kept even for inactive buses; ConnectedLayout zeroes those until they are
  // activated.
  ApplyConnections(ConnectedLayout());
  return kResultTrue;
}

tresult PLUGIN_API Vst3Effect::getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr)
{
  if (index < 0 || index >= getBusCount(kAudio, dir))
    return kInvalidArgument;
  // Output defaults here. For input, the range check leaves index 0 (main) or 1 (sidechain).
  int channels = mMainOutputChannels.load();
  if (dir == kInput)
    channels = index == kMainBus ? mMainInputChannels.load() : mSidechainChannels.load();
  arr = ArrangementOfChannels(channels);
  return kResultTrue;
}
