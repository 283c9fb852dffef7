#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <sys/uio.h>

// The frames the helper has yet to send to the plug-in, oldest first. It holds at most
// kMaxBytes: a frame that does not fit is refused, and the caller drops it (a plug-in that
// stops reading must not make the helper grow without end). Sent bytes leave from the front
// without moving the rest, so draining costs time in proportion to the bytes sent.
class OutgoingQueue
{
public:
  // Four of the largest page messages; a stalled plug-in end fills it within moments.
  static constexpr size_t kMaxBytes = 4u << 20;

  explicit OutgoingQueue(size_t maxBytes = kMaxBytes) : mMaxBytes(maxBytes) {}

  // False, and nothing queued, when the frame does not fit.
  bool Push(std::string frame);
  bool Empty() const { return mBytes == 0; }
  // Bytes not yet sent.
  size_t Bytes() const { return mBytes; }
  // Fills up to `count` buffers with the unsent bytes, front first; returns how many it filled.
  size_t Peek(iovec* buffers, size_t count) const;
  // Removes the first `bytes` unsent bytes (at most Bytes()).
  void Consume(size_t bytes);
  void Clear();

private:
  size_t mMaxBytes;
  std::deque<std::string> mFrames;
  size_t mFrontSent = 0; // bytes of the front frame already sent
  size_t mBytes = 0;
};
