#include "format/vst3/ProcessBuffers.h"

#include <algorithm>

void ProcessBuffers::Resize(int frames)
{
  const int size = std::max(1, frames);
  mFrames.store(0); // a failed allocation leaves no buffer the audio thread could overrun
  for (auto& buffer : mInputs)
    buffer.assign(static_cast<size_t>(size), 0.0);
  for (auto& buffer : mOutputs)
    buffer.assign(static_cast<size_t>(size), 0.0);
  mFrames.store(size, std::memory_order_release);
}
