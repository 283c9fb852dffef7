/*
 * Owns fixed-size 32- and 64-bit buffers for two input buses, main and sidechain, and one output
 * bus, and points the VST3 bus descriptions at them. Callers fill inputs with SetInput, call
 * Process with a frame count, then read results with Output. The precision chosen at construction
 * decides which buffer set is used. BindPointers must rerun whenever the sidechain-null or
 * in-place setting changes, and both setters do so.
 */
#include "tools/host/BlockRunner.h"

#include <algorithm>

#include "tools/host/PluginCallScope.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

BlockRunner::BlockRunner(int maxFrames, int mainChannels, int sidechainChannels, int outputChannels, bool use64)
    : mMaxFrames(std::max(1, maxFrames)), mChannels{std::clamp(mainChannels, 0, 2), std::clamp(sidechainChannels, 0, 2),
                                                    std::clamp(outputChannels, 0, 2)},
      mUse64(use64), mChanges(new ParameterChanges()), mOutputChanges(new ParameterChanges())
{
  const auto frames = static_cast<size_t>(mMaxFrames);
  for (auto& bus : mIn32)
    for (auto& channel : bus)
      channel.assign(frames, 0.0f);
  for (auto& bus : mIn64)
    for (auto& channel : bus)
      channel.assign(frames, 0.0);
  for (auto& channel : mOut32)
    channel.assign(frames, 0.0f);
  for (auto& channel : mOut64)
    channel.assign(frames, 0.0);
  BindPointers();
}

BlockRunner::~BlockRunner()
{
  mChanges->release();
  mOutputChanges->release();
}

void BlockRunner::BindPointers()
{
  for (int bus = 0; bus < 2; ++bus)
    for (int ch = 0; ch < 2; ++ch)
    {
      // With the sidechain set null, its channel pointers are null while numChannels still reports
      // the sidechain's count.
      const bool null = bus == kSidechainBus && mSidechainNull;
      mPtr32[static_cast<size_t>(bus)][static_cast<size_t>(ch)] = null ? nullptr : mIn32[bus][ch].data();
      mPtr64[static_cast<size_t>(bus)][static_cast<size_t>(ch)] = null ? nullptr : mIn64[bus][ch].data();
    }
  for (int ch = 0; ch < 2; ++ch)
  {
    // In place, the output points at the main input buffers, so the plug-in's writes overwrite the
    // input and Output reads them from there.
    mPtr32[2][static_cast<size_t>(ch)] = mInPlace ? mIn32[kMainBus][ch].data() : mOut32[ch].data();
    mPtr64[2][static_cast<size_t>(ch)] = mInPlace ? mIn64[kMainBus][ch].data() : mOut64[ch].data();
  }
  for (int bus = 0; bus < 2; ++bus)
  {
    mInputs[bus].numChannels = mChannels[bus];
    mInputs[bus].silenceFlags = 0;
    if (mUse64)
      mInputs[bus].channelBuffers64 = mPtr64[static_cast<size_t>(bus)].data();
    else
      mInputs[bus].channelBuffers32 = mPtr32[static_cast<size_t>(bus)].data();
  }
  mOutputs[0].numChannels = mChannels[2];
  mOutputs[0].silenceFlags = 0;
  if (mUse64)
    mOutputs[0].channelBuffers64 = mPtr64[2].data();
  else
    mOutputs[0].channelBuffers32 = mPtr32[2].data();
}

void BlockRunner::SetSidechainBuffersNull(bool null)
{
  mSidechainNull = null;
  BindPointers();
}

void BlockRunner::SetProcessInPlace(bool inPlace)
{
  mInPlace = inPlace;
  BindPointers();
}

void BlockRunner::SetInput(int bus, int ch, int frame, double value)
{
  if (mUse64)
    mIn64[static_cast<size_t>(bus)][static_cast<size_t>(ch)][static_cast<size_t>(frame)] = value;
  else
    mIn32[static_cast<size_t>(bus)][static_cast<size_t>(ch)][static_cast<size_t>(frame)] = static_cast<float>(value);
}

double BlockRunner::Output(int ch, int frame) const
{
  if (mUse64)
    return mPtr64[2][static_cast<size_t>(ch)][frame];
  return mPtr32[2][static_cast<size_t>(ch)][frame];
}

tresult BlockRunner::Process(IAudioProcessor* processor, int nFrames, int32 processMode)
{
  ProcessData data;
  data.processMode = processMode;
  data.symbolicSampleSize = mUse64 ? kSample64 : kSample32;
  // Frame counts beyond the buffers are clamped: asking for 600 with mMaxFrames 512 processes 512.
  data.numSamples = std::clamp(nFrames, 0, mMaxFrames);
  data.numInputs = 2;
  data.numOutputs = 1;
  data.inputs = mInputs;
  data.outputs = mOutputs;
  data.inputParameterChanges = mChanges;
  // Output changes are cleared before each call so only this block's reports remain; input changes
  // are cleared after it, so each queued change reaches exactly one block.
  mOutputChanges->Clear();
  data.outputParameterChanges = mOutputChanges;
  const PluginCallScope scope("process");
  const tresult result = processor->process(data);
  mChanges->Clear();
  return result;
}
