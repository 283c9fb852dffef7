#pragma once

#include <array>
#include <vector>

#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "tools/host/ParameterChanges.h"

// Audio buffers and ProcessData for one instance, built once so that a block can be
// processed without the host allocating: two input buses (main, sidechain) and one output
// bus, each up to two channels, in 32- or 64-bit samples.
class BlockRunner
{
public:
  static constexpr int kMainBus = 0;
  static constexpr int kSidechainBus = 1;

  BlockRunner(int maxFrames, int mainChannels, int sidechainChannels, int outputChannels, bool use64);
  ~BlockRunner();
  BlockRunner(const BlockRunner&) = delete;
  BlockRunner& operator=(const BlockRunner&) = delete;

  int MaxFrames() const { return mMaxFrames; }
  bool Uses64() const { return mUse64; }

  float* Input32(int bus, int ch) { return mIn32[static_cast<size_t>(bus)][static_cast<size_t>(ch)].data(); }
  double* Input64(int bus, int ch) { return mIn64[static_cast<size_t>(bus)][static_cast<size_t>(ch)].data(); }
  float* Output32(int ch) { return mOut32[static_cast<size_t>(ch)].data(); }
  double* Output64(int ch) { return mOut64[static_cast<size_t>(ch)].data(); }

  // Sample access in either precision.
  void SetInput(int bus, int ch, int frame, double value);
  double Output(int ch, int frame) const;

  // Parameter changes sent with the next block, cleared after it.
  ParameterChanges& Changes() { return *mChanges; }
  // The changes the plug-in reported from the last block.
  ParameterChanges& OutputChanges() { return *mOutputChanges; }

  // Test aids for untidy hosts: pass null channel pointers for the sidechain, or let the
  // output alias the main input (in-place processing).
  void SetSidechainBuffersNull(bool null);
  void SetProcessInPlace(bool inPlace);

  // One process call of nFrames (may exceed MaxFrames only if the buffers allow: they do
  // not, so it is clamped). Allocation-free.
  Steinberg::tresult Process(Steinberg::Vst::IAudioProcessor* processor, int nFrames,
                             Steinberg::int32 processMode = Steinberg::Vst::kRealtime);

private:
  void BindPointers();

  int mMaxFrames;
  int mChannels[3]; // main in, sidechain in, out
  bool mUse64;
  bool mSidechainNull = false;
  bool mInPlace = false;
  std::array<std::array<std::vector<float>, 2>, 2> mIn32;
  std::array<std::array<std::vector<double>, 2>, 2> mIn64;
  std::array<std::vector<float>, 2> mOut32;
  std::array<std::vector<double>, 2> mOut64;
  std::array<std::array<float*, 2>, 3> mPtr32{};
  std::array<std::array<double*, 2>, 3> mPtr64{};
  Steinberg::Vst::AudioBusBuffers mInputs[2];
  Steinberg::Vst::AudioBusBuffers mOutputs[1];
  ParameterChanges* mChanges;
  ParameterChanges* mOutputChanges;
};
