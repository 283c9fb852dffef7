/*
 * Keeps a byte-bounded queue of frames for gather writes: Push appends within the limit, Peek
 * exposes the unsent bytes as iovecs starting partway into the front frame, and Consume advances
 * past whatever the write reported sent. mFrontSent and mBytes are kept in step by all four
 * methods.
 */
#include "platform/linux/helper/OutgoingQueue.h"

#include <algorithm>

bool OutgoingQueue::Push(std::string frame)
{
  if (frame.empty())
    return true;
  // Compares against the room left so the sum cannot overflow; with a 10-byte limit and 8 queued,
  // a 3-byte frame is refused.
  if (frame.size() > mMaxBytes - std::min(mBytes, mMaxBytes))
    return false;
  mBytes += frame.size();
  mFrames.push_back(std::move(frame));
  return true;
}

size_t OutgoingQueue::Peek(iovec* buffers, size_t count) const
{
  size_t filled = 0;
  size_t skip = mFrontSent;
  for (auto frame = mFrames.begin(); frame != mFrames.end() && filled < count; ++frame)
  {
    buffers[filled].iov_base = const_cast<char*>(frame->data() + skip);
    buffers[filled].iov_len = frame->size() - skip;
    ++filled;
    skip = 0;
  }
  return filled;
}

void OutgoingQueue::Consume(size_t bytes)
{
  // The clamp keeps the loop from popping an empty deque.
  bytes = std::min(bytes, mBytes);
  mBytes -= bytes;
  while (bytes > 0)
  {
    const size_t left = mFrames.front().size() - mFrontSent;
    if (bytes < left)
    {
      mFrontSent += bytes;
      return;
    }
    bytes -= left;
    mFrames.pop_front();
    mFrontSent = 0;
  }
}

void OutgoingQueue::Clear()
{
  mFrames.clear();
  mFrontSent = 0;
  mBytes = 0;
}
