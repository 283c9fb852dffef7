#pragma once

#include <array>
#include <atomic>
#include <vector>

#include "framework/BypassRelease.h"
#include "framework/ChannelIO.h"
#include "framework/LatencyDelayLine.h"
#include "framework/PluginConfig.h"

enum class ERoute
{
  kInput,
  kOutput
};

// The audio side of a plug-in: processing set-up, channel connections, latency and the
// bypass pass-through. Format wrappers feed it; the plug-in overrides RenderBlock and
// PrepareEngines.
//
// Channels are addressed by bus, in fixed slots: inputs 0 and 1 are the main bus, inputs 2
// and 3 the sidechain bus, outputs 0 and 1 the main output. A slot whose channel is absent
// or not connected is handed to RenderBlock as a buffer of zeros (inputs) or a scratch
// buffer (outputs), so RenderBlock never sees a null pointer.
class ProcessorBase
{
public:
  static constexpr int kMainInputFirst = 0;
  static constexpr int kSidechainInputFirst = 2;
  static constexpr int kMaxBusChannels = 2;
  static constexpr int kNumInputSlots = 4;
  static constexpr int kNumOutputSlots = 2;

  explicit ProcessorBase(const PluginConfig& config);
  virtual ~ProcessorBase() = default;
  ProcessorBase(const ProcessorBase&) = delete;
  ProcessorBase& operator=(const ProcessorBase&) = delete;

  // Plug-in hooks.
  // One host block; inputs hold kNumInputSlots pointers, outputs kNumOutputSlots.
  virtual void RenderBlock(double** inputs, double** outputs, int nFrames);
  // Sizes and clears the processing state for the current set-up.
  virtual void PrepareEngines() {}
  // Whether the plug-in can run at this sample rate (the host's set-up is refused otherwise).
  virtual bool SupportsSampleRate(double sampleRate) const;

  // Set-up, called by the wrapper on a non-audio thread. Sizes the scratch buffers.
  void SetProcessingSetup(double sampleRate, int maxBlockSize);
  double GetSampleRate() const { return mSampleRateFw.load(std::memory_order_relaxed); }
  int GetBlockSize() const { return mBlockSizeFw.load(std::memory_order_relaxed); }

  // Connection state of each slot, set by the wrapper from the host's bus arrangement.
  void SetBusConnections(int mainInputs, int sidechainInputs, int mainOutputs);
  bool IsChannelConnected(ERoute route, int slot) const;
  int CountConnectedChannels(ERoute route) const;
  int ConnectedMainInputs() const { return mMainInputs.load(std::memory_order_relaxed); }
  int ConnectedSidechainInputs() const { return mSidechainInputs.load(std::memory_order_relaxed); }
  int ConnectedOutputs() const { return mMainOutputs.load(std::memory_order_relaxed); }
  const std::vector<ChannelConfig>& ChannelConfigs() const { return mChannelConfigs; }

  // Latency: stored here, answered to the host's latency query and used by the bypass
  // delay. Never calls into the host: a wrapper that must tell the host polls
  // TakeLatencyChange() from a non-audio thread.
  void ChangeLatency(int samples);
  int GetLatency() const { return mLatency.load(std::memory_order_relaxed); }
  bool TakeLatencyChange() { return mLatencyChanged.exchange(false); }
  bool LatencyChangePending() const { return mLatencyChanged.load(); }

  // How long, after bypass is let go, the pass-through goes on (the samples for which the
  // processing path still holds audio from before the bypass) and how long it then fades into
  // the processed output. Set by the plug-in's reset, on the thread that processes.
  void SetBypassReleaseLengths(int holdSamples, int fadeSamples) { mBypassRelease.SetLengths(holdSamples, fadeSamples); }

  // Wrapper entry for one host block: null channel pointers are replaced by zero or scratch
  // buffers, blocks longer than the prepared size are split, denormals are flushed, and
  // while mBypassFlag is set the main input is passed through delayed by the latency (and
  // after it is let go, until the processing path has caught up: BypassRelease).
  void ProcessBlock(double* const* inputs, int numInputs, double* const* outputs, int numOutputs, int nFrames);

  std::atomic<bool> mBypassFlag{false};

private:
  void ProcessSlice(double* const* inputs, int numInputs, double* const* outputs, int numOutputs, int offset,
                    int nFrames);

  std::vector<ChannelConfig> mChannelConfigs;
  std::atomic<double> mSampleRateFw{0.0};
  std::atomic<int> mBlockSizeFw{0};
  std::atomic<int> mMainInputs{0};
  std::atomic<int> mSidechainInputs{0};
  std::atomic<int> mMainOutputs{0};
  std::atomic<int> mLatency{0};
  std::atomic<bool> mLatencyChanged{false};
  std::array<LatencyDelayLine, kMaxBusChannels> mLatencyDelay;
  BypassRelease mBypassRelease;
  bool mWasBypassed = false;
  int mScratchFrames = 0;
  std::vector<double> mZeros;
  std::array<std::vector<double>, kNumOutputSlots> mScratchOut;
  std::array<std::vector<double>, kNumOutputSlots> mPassThrough; // while a release fades
};
