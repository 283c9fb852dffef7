#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <vector>

// Double-precision copies of the host's buffers, sized on the set-up thread so that the
// audio thread never allocates. Inputs are copied even for 64-bit hosts: a host may process
// in place, and the plug-in reads its inputs after it has written its outputs.
class ProcessBuffers
{
public:
  static constexpr int kInputSlots = 4;
  static constexpr int kOutputSlots = 2;

  // Non-audio thread only.
  void Resize(int frames);
  // 0 until sized (or after a failed resize). Read from any thread.
  int Frames() const { return mFrames.load(std::memory_order_acquire); }

  double* Input(int slot) { return mInputs[static_cast<size_t>(slot)].data(); }
  double* Output(int slot) { return mOutputs[static_cast<size_t>(slot)].data(); }

private:
  std::atomic<int> mFrames{0};
  std::array<std::vector<double>, kInputSlots> mInputs;
  std::array<std::vector<double>, kOutputSlots> mOutputs;
};
