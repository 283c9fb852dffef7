/*
 * Runs the audio side for the format wrappers. Construction parses the channel layout and connects
 * the widest main configuration. SetProcessingSetup sizes the zero, scratch and pass-through
 * buffers, and ProcessBlock does nothing until it has. ProcessBlock cuts each host block into
 * slices no longer than those buffers. ProcessSlice maps the host's pointers onto fixed slots,
 * feeds the latency delay from the main input, and then either leaves the delayed input as output
 * (bypass) or calls RenderBlock, blending during a bypass release. Connection counts, latency and
 * the bypass flag are atomics shared with the wrapper's threads.
 */
#include "framework/ProcessorBase.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "framework/DenormalGuard.h"

ProcessorBase::ProcessorBase(const PluginConfig& config) : mChannelConfigs(ParseChannelIO(config.channelIOStr))
{
  // Stored directly: the delay lines are not set here and no latency change is flagged.
  mLatency.store(config.latency, std::memory_order_relaxed);
  // Until the host says otherwise, the widest main configuration is connected.
  SetBusConnections(MaxBusChannels(mChannelConfigs, true, 0), 0, MaxBusChannels(mChannelConfigs, false, 0));
}

// Copies only when output and input differ; memmove also covers overlapping buffers.
void ProcessorBase::RenderBlock(double** inputs, double** outputs, int nFrames)
{
  // Default: main input straight through.
  for (int ch = 0; ch < kNumOutputSlots; ++ch)
    if (outputs[ch] != inputs[kMainInputFirst + ch])
      std::memmove(outputs[ch], inputs[kMainInputFirst + ch], sizeof(double) * static_cast<size_t>(nFrames));
}

bool ProcessorBase::SupportsSampleRate(double sampleRate) const { return std::isfinite(sampleRate); }

void ProcessorBase::SetProcessingSetup(double sampleRate, int maxBlockSize)
{
  mSampleRateFw.store(sampleRate, std::memory_order_relaxed);
  mBlockSizeFw.store(maxBlockSize, std::memory_order_relaxed);
  // A size of 0 or less still gives one frame. Buffers only grow, so a smaller later set-up keeps
  // the larger ones.
  const int frames = std::max(1, maxBlockSize);
  if (frames > mScratchFrames)
  {
    mZeros.assign(static_cast<size_t>(frames), 0.0);
    for (auto& scratch : mScratchOut)
      scratch.assign(static_cast<size_t>(frames), 0.0);
    for (auto& through : mPassThrough)
      through.assign(static_cast<size_t>(frames), 0.0);
    mScratchFrames = frames;
  }
}

void ProcessorBase::SetBusConnections(int mainInputs, int sidechainInputs, int mainOutputs)
{
  // Each count is clamped to 0..2, so six main inputs count as two.
  mMainInputs.store(std::clamp(mainInputs, 0, kMaxBusChannels), std::memory_order_relaxed);
  mSidechainInputs.store(std::clamp(sidechainInputs, 0, kMaxBusChannels), std::memory_order_relaxed);
  mMainOutputs.store(std::clamp(mainOutputs, 0, kMaxBusChannels), std::memory_order_relaxed);
}

bool ProcessorBase::IsChannelConnected(ERoute route, int slot) const
{
  if (route == ERoute::kOutput)
    return slot >= 0 && slot < ConnectedOutputs();
  // Slot 3 is connected only when two sidechain channels are.
  if (slot >= kMainInputFirst && slot < kSidechainInputFirst)
    return slot - kMainInputFirst < ConnectedMainInputs();
  if (slot >= kSidechainInputFirst && slot < kNumInputSlots)
    return slot - kSidechainInputFirst < ConnectedSidechainInputs();
  return false;
}

int ProcessorBase::CountConnectedChannels(ERoute route) const
{
  if (route == ERoute::kOutput)
    return ConnectedOutputs();
  return ConnectedMainInputs() + ConnectedSidechainInputs();
}

void ProcessorBase::ChangeLatency(int samples)
{
  // Negative latency becomes 0; the flag rises only when the stored value actually changes.
  const int latency = std::max(0, samples);
  for (auto& line : mLatencyDelay)
    line.SetDelay(latency);
  if (mLatency.exchange(latency, std::memory_order_relaxed) != latency)
    mLatencyChanged.store(true);
}

void ProcessorBase::ProcessBlock(double* const* inputs, int numInputs, double* const* outputs, int numOutputs,
                                 int nFrames)
{
  if (nFrames < 0 || mScratchFrames < 1)
    return;
  DenormalGuard denormalGuard;
  // Hosts may exceed the announced maximum block; split so no buffer is overrun.
  for (int offset = 0; offset < nFrames || (nFrames == 0 && offset == 0); offset += mScratchFrames)
  {
    ProcessSlice(inputs, numInputs, outputs, numOutputs, offset, std::min(mScratchFrames, nFrames - offset));
    if (nFrames == 0)
      break;
  }
}

void ProcessorBase::ProcessSlice(double* const* inputs, int numInputs, double* const* outputs, int numOutputs,
                                 int offset, int nFrames)
{
  double* in[kNumInputSlots];
  double* out[kNumOutputSlots];
  for (int slot = 0; slot < kNumInputSlots; ++slot)
  {
    double* host = (slot < numInputs && inputs) ? inputs[slot] : nullptr;
    // Absent or unconnected inputs read the zero buffer, which holds enough frames for any slice.
    in[slot] = (host && IsChannelConnected(ERoute::kInput, slot)) ? host + offset : mZeros.data();
  }
  for (int slot = 0; slot < kNumOutputSlots; ++slot)
  {
    double* host = (slot < numOutputs && outputs) ? outputs[slot] : nullptr;
    // A missing output renders into scratch that the host never sees.
    out[slot] = host ? host + offset : mScratchOut[slot].data();
  }

  // The bypass delay is fed on every block, so that switching bypass on continues the main
  // signal without a gap, and letting it go can continue it until the processing path has
  // caught up.
  const bool bypassed = mBypassFlag.load(std::memory_order_relaxed);
  // The release starts on the first slice that is no longer bypassed.
  if (!bypassed && mWasBypassed)
    mBypassRelease.Start();
  mWasBypassed = bypassed;
  const bool releasing = !bypassed && mBypassRelease.Active();
  // With one main input, both outputs take slot 0. With none, slot 0 is the zero buffer.
  const int lastMain = std::max(0, ConnectedMainInputs() - 1);
  double* through[kNumOutputSlots];
  for (int ch = 0; ch < kNumOutputSlots; ++ch)
  {
    const double* source = in[kMainInputFirst + std::min(ch, lastMain)];
    // Bypassed: the delay writes straight to the output. Releasing: it writes to mPassThrough for
    // blending. Otherwise it gets no destination.
    through[ch] = bypassed ? out[ch] : (releasing ? mPassThrough[ch].data() : nullptr);
    mLatencyDelay[ch].ProcessBlock(source, through[ch], nFrames);
  }
  if (bypassed)
    return;
  RenderBlock(in, out, nFrames);
  // Mixes the delayed pass-through into the rendered output over the release's hold and fade
  // lengths.
  if (releasing)
    mBypassRelease.Blend(through, out, kNumOutputSlots, nFrames);
}
