#include <algorithm>
#include <cstring>

#include "format/vst3/HostCallScope.h"
#include "format/vst3/Vst3Effect.h"
#include "format/vst3/Vst3ParamIds.h"
#include "framework/DenormalGuard.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace
{
// Leading channels of a bus that the host really provides (count and non-null buffers),
// at most two.
int ProvidedChannels(const AudioBusBuffers* buses, int32 numBuses, int32 bus, bool is64)
{
  if (!buses || bus >= numBuses)
    return 0;
  const AudioBusBuffers& buffers = buses[bus];
  const int channels = std::clamp<int32>(buffers.numChannels, 0, 2);
  void* const* pointers = is64 ? reinterpret_cast<void* const*>(buffers.channelBuffers64)
                               : reinterpret_cast<void* const*>(buffers.channelBuffers32);
  if (!pointers)
    return 0;
  int provided = 0;
  while (provided < channels && pointers[provided])
    ++provided;
  return provided;
}

struct ReconfigureScope
{
  explicit ReconfigureScope(Vst3Effect& effect, void (Vst3Effect::*end)()) : mEffect(effect), mEnd(end) {}
  ~ReconfigureScope() { (mEffect.*mEnd)(); }
  Vst3Effect& mEffect;
  void (Vst3Effect::*mEnd)();
};
} // namespace

void Vst3Effect::BeginReconfigure()
{
  mReconfiguring.store(true);
  // Paired with process(): it raises mInProcess before it looks at mReconfiguring.
  while (mInProcess.load())
    std::this_thread::yield();
}

void Vst3Effect::EndReconfigure() { mReconfiguring.store(false); }

bool Vst3Effect::OnAudioThread() const
{
  return mAudioThread.load(std::memory_order_relaxed) == std::this_thread::get_id();
}

void Vst3Effect::ResetNow()
{
  {
    std::lock_guard<std::mutex> lock(mReconfigureMutex);
    BeginReconfigure();
    const ReconfigureScope scope(*this, &Vst3Effect::EndReconfigure);
    mPlugin->PrepareEngines();
    mResetPending.store(false);
  }
}

void Vst3Effect::ResetOrDefer()
{
  if (mBuffers.Frames() < 1)
    return; // never set up: nothing to clear yet
  if (OnAudioThread())
    mResetPending.store(true); // the plug-in's reset allocates; the next set-up call runs it
  else
    ResetNow();
}

tresult PLUGIN_API Vst3Effect::canProcessSampleSize(int32 symbolicSampleSize)
{
  return (symbolicSampleSize == kSample32 || symbolicSampleSize == kSample64) ? kResultTrue : kResultFalse;
}

// The host that reads the latency knows it: a change it has read needs no restart request.
uint32 PLUGIN_API Vst3Effect::getLatencySamples()
{
  mPlugin->TakeLatencyChange();
  return static_cast<uint32>(std::max(0, mPlugin->GetLatency()));
}

uint32 PLUGIN_API Vst3Effect::getTailSamples() { return kNoTail; }

tresult PLUGIN_API Vst3Effect::setupProcessing(ProcessSetup& setup)
{
  return GuardHostEntry<tresult>(kInternalError, [&]() -> tresult {
    if (setup.symbolicSampleSize != kSample32 && setup.symbolicSampleSize != kSample64)
      return kInvalidArgument;
    // A set-up the plug-in cannot run is refused and the previous one stays: a maximum block
    // below 1 would cut every host block into single samples, each with a full reset.
    if (setup.maxSamplesPerBlock < 1 || !mPlugin->SupportsSampleRate(setup.sampleRate))
      return kInvalidArgument;
    {
      std::lock_guard<std::mutex> lock(mReconfigureMutex);
      BeginReconfigure();
      const ReconfigureScope scope(*this, &Vst3Effect::EndReconfigure);
      mBuffers.Resize(setup.maxSamplesPerBlock);
      ApplyConnections(ConnectedLayout());
      mPlugin->SetProcessingSetup(setup.sampleRate, setup.maxSamplesPerBlock);
      mPlugin->PrepareEngines();
      mResetPending.store(false);
    }
    TellLatencyChange();
    return kResultOk;
  });
}

tresult PLUGIN_API Vst3Effect::setActive(TBool state)
{
  return GuardHostEntry<tresult>(kInternalError, [&]() -> tresult {
    ApplyConnections(ConnectedLayout());
    mActive.store(state != 0);
    if (!state)
      ResetOrDefer();
    else if (mResetPending.load() && !OnAudioThread())
      ResetNow();
    TellLatencyChange();
    return kResultOk;
  });
}

tresult PLUGIN_API Vst3Effect::setProcessing(TBool state)
{
  return GuardHostEntry<tresult>(kInternalError, [&]() -> tresult {
    if (!state)
      ResetOrDefer();
    if (!OnAudioThread())
      TellLatencyChange();
    return kResultOk;
  });
}

void Vst3Effect::ApplyParameterChanges(IParameterChanges* changes)
{
  if (!changes)
    return;
  const int32 numQueues = changes->getParameterCount();
  for (int32 i = 0; i < numQueues; ++i)
  {
    IParamValueQueue* queue = changes->getParameterData(i);
    if (!queue)
      continue;
    const int32 numPoints = queue->getPointCount();
    int32 offset = 0;
    ParamValue value = 0.0;
    if (numPoints <= 0 || queue->getPoint(numPoints - 1, offset, value) != kResultOk)
      continue;
    const ParamID id = queue->getParameterId();
    if (id < static_cast<ParamID>(mPlugin->NParams()))
    {
      // While the user drags it in the editor, the editor's value stands: what the host sends
      // meanwhile is its echo of the drag, or would pull the control away from the hand.
      if (!mPlugin->EditorHoldsParameter(static_cast<int>(id)))
        mPlugin->SetParameterFromHost(static_cast<int>(id), value, offset);
    }
    else if (id == kHostBypassParamId)
    {
      const bool bypass = value >= 0.5;
      mHostBypass.store(bypass ? 1.0 : 0.0);
      mPlugin->mBypassFlag.store(bypass);
    }
    // Program changes take effect where the host sets them on the controller
    // (setParamNormalized): restoring a preset allocates, which the audio thread must not.
  }
}

void Vst3Effect::ReportOutputParameterChanges(IParameterChanges* changes)
{
  if (!changes)
    return; // kept for a block that has them
  for (int i = 0; i < mPlugin->NParams(); ++i)
  {
    if (!mReportFromProcess[static_cast<size_t>(i)].exchange(false))
      continue;
    int32 index = 0;
    int32 pointIndex = 0;
    if (IParamValueQueue* queue = changes->addParameterData(static_cast<ParamID>(i), index))
      queue->addPoint(0, mPlugin->GetParam(i)->GetNormalized(), pointIndex);
  }
}

void Vst3Effect::SilenceOutputs(ProcessData& data)
{
  if (!data.outputs || data.numSamples <= 0)
    return;
  const bool is64 = data.symbolicSampleSize == kSample64;
  for (int32 bus = 0; bus < data.numOutputs; ++bus)
  {
    AudioBusBuffers& buffers = data.outputs[bus];
    const int32 channels = std::max<int32>(0, buffers.numChannels); // a host's -1 means none
    for (int32 ch = 0; ch < channels; ++ch)
    {
      void* channel = nullptr;
      if (is64 && buffers.channelBuffers64)
        channel = buffers.channelBuffers64[ch];
      else if (!is64 && buffers.channelBuffers32)
        channel = buffers.channelBuffers32[ch];
      if (channel)
        std::memset(channel, 0, static_cast<size_t>(data.numSamples) * (is64 ? sizeof(double) : sizeof(float)));
    }
    buffers.silenceFlags = channels >= 64 ? ~uint64(0) : ((uint64(1) << channels) - 1);
  }
}

void Vst3Effect::RenderHostBlock(ProcessData& data)
{
  const int32 numSamples = data.numSamples;
  if (numSamples <= 0 || data.numOutputs < 1 || !data.outputs)
    return;
  const int frames = mBuffers.Frames();
  if (frames < 1)
  {
    SilenceOutputs(data); // processing before any set-up
    return;
  }
  const bool is64 = data.symbolicSampleSize == kSample64;

  // A bus counts as connected when it is active and the host passes its buffers; a host may
  // keep passing (silent) sidechain buffers after deactivating the bus.
  BusLayout layout = ConnectedLayout();
  layout.mainInputs = std::min(layout.mainInputs, ProvidedChannels(data.inputs, data.numInputs, 0, is64));
  layout.sidechainInputs = std::min(layout.sidechainInputs, ProvidedChannels(data.inputs, data.numInputs, 1, is64));
  layout.mainOutputs = std::min(layout.mainOutputs, ProvidedChannels(data.outputs, data.numOutputs, 0, is64));
  ApplyConnections(layout);

  AudioBusBuffers& output = data.outputs[0];
  const int outChannels = layout.mainOutputs;
  // Hosts may exceed the announced maximum block: work through it in pieces.
  for (int32 offset = 0; offset < numSamples; offset += frames)
  {
    const int count = std::min(frames, numSamples - offset);
    double* inputs[ProcessBuffers::kInputSlots] = {};
    for (int slot = 0; slot < ProcessBuffers::kInputSlots; ++slot)
    {
      const int bus = slot / 2;
      const int ch = slot % 2;
      if (ch >= (bus == 0 ? layout.mainInputs : layout.sidechainInputs))
        continue;
      double* copy = mBuffers.Input(slot);
      if (is64)
        std::memcpy(copy, data.inputs[bus].channelBuffers64[ch] + offset, sizeof(double) * static_cast<size_t>(count));
      else
      {
        const float* source = data.inputs[bus].channelBuffers32[ch] + offset;
        for (int i = 0; i < count; ++i)
          copy[i] = static_cast<double>(source[i]);
      }
      inputs[slot] = copy;
    }
    double* outputs[ProcessBuffers::kOutputSlots] = {};
    for (int ch = 0; ch < outChannels; ++ch)
      outputs[ch] = is64 ? output.channelBuffers64[ch] + offset : mBuffers.Output(ch);

    mPlugin->ProcessBlock(inputs, ProcessBuffers::kInputSlots, outputs, ProcessBuffers::kOutputSlots, count);

    if (!is64)
      for (int ch = 0; ch < outChannels; ++ch)
      {
        const double* rendered = mBuffers.Output(ch);
        float* destination = output.channelBuffers32[ch] + offset;
        for (int i = 0; i < count; ++i)
          destination[i] = static_cast<float>(rendered[i]);
      }
  }
  // Channels the host passes beyond the connected ones get silence, not stale samples.
  for (int32 ch = outChannels; ch < output.numChannels; ++ch)
  {
    void* channel = nullptr;
    if (is64 && output.channelBuffers64)
      channel = output.channelBuffers64[ch];
    else if (!is64 && output.channelBuffers32)
      channel = output.channelBuffers32[ch];
    if (channel)
      std::memset(channel, 0, static_cast<size_t>(numSamples) * (is64 ? sizeof(double) : sizeof(float)));
  }
  output.silenceFlags = 0;
}

tresult PLUGIN_API Vst3Effect::process(ProcessData& data)
{
  mAudioThread.store(std::this_thread::get_id(), std::memory_order_relaxed);
  mInProcess.store(true);
  if (mReconfiguring.load())
  {
    // A set-up call is resizing or resetting on another thread: output silence rather than
    // wait. This block's parameter changes are dropped with it.
    mInProcess.store(false);
    SilenceOutputs(data);
    return kResultOk;
  }
  tresult result = kResultOk;
  const DenormalGuard denormalGuard; // covers the sample conversions too
  try
  {
    ApplyParameterChanges(data.inputParameterChanges);
    ReportOutputParameterChanges(data.outputParameterChanges);
    RenderHostBlock(data);
  }
  catch (...)
  {
    SilenceOutputs(data);
    result = kInternalError;
  }
  mInProcess.store(false);
  return result;
}
