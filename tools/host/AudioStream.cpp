/*
 * Moves whole frames between caller buffers and an in-memory AudioData. The source copies from its
 * read position onward and advances it; the sink appends each channel's frames to the end.
 */
#include "tools/host/AudioStream.h"

#include <algorithm>

bool MemorySource::Read(double* const* channels, size_t frames, size_t& got, std::string&)
{
  // Returns zero frames once the end is reached.
  got = std::min(frames, mAudio.NumFrames() - mPosition);
  for (int ch = 0; ch < NumChannels(); ++ch)
  {
    const auto& from = mAudio.channels[static_cast<size_t>(ch)];
    std::copy_n(from.begin() + static_cast<std::ptrdiff_t>(mPosition), got, channels[ch]);
  }
  mPosition += got;
  return true;
}

bool MemorySink::Write(const double* const* channels, size_t frames, std::string&)
{
  for (int ch = 0; ch < mAudio.NumChannels(); ++ch)
    mAudio.channels[static_cast<size_t>(ch)].insert(mAudio.channels[static_cast<size_t>(ch)].end(), channels[ch],
                                                    channels[ch] + frames);
  return true;
}
