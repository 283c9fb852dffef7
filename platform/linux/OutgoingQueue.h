#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <sys/uio.h>

// The frames one end of the socket has yet to send, oldest first, sent without ever blocking.
// It holds at most its bound in bytes: a frame that does not fit is refused, and the caller
// decides what that means (a peer that stops reading must not make the queue grow without
// end). Sent bytes leave from the front without moving the rest, so draining costs time in
// proportion to the bytes sent. A frame may carry a descriptor, which travels with the
// frame's first byte (SCM_RIGHTS); the queue owns it until then.
class OutgoingQueue
{
public:
  // Four of the largest page messages; a stalled plug-in end fills it within moments.
  static constexpr size_t kMaxBytes = 4u << 20;

  explicit OutgoingQueue(size_t maxBytes = kMaxBytes) : mMaxBytes(maxBytes) {}
  ~OutgoingQueue() { Clear(); }
  OutgoingQueue(const OutgoingQueue&) = delete;
  OutgoingQueue& operator=(const OutgoingQueue&) = delete;

  // False, and nothing queued, when the frame does not fit. The descriptor (-1 for none) is
  // the queue's either way: it is closed when the frame is refused.
  bool Push(std::string frame, int descriptor = -1);
  bool Empty() const { return mBytes == 0; }
  // Bytes not yet sent.
  size_t Bytes() const { return mBytes; }
  // Fills up to `count` buffers with the unsent bytes, front first, up to the next frame
  // behind the front one that carries a descriptor; returns how many it filled.
  size_t Peek(iovec* buffers, size_t count) const;
  // The descriptor that goes with the next bytes sent (the front frame's, while none of its
  // bytes has left); -1 when there is none.
  int FrontDescriptor() const;
  // Removes the first `bytes` unsent bytes (at most what Peek offered). A descriptor has left
  // with its frame's first byte and is closed here (the receiver holds its own).
  void Consume(size_t bytes);
  void Clear();

  enum class SendResult
  {
    kAllSent,
    kWouldBlock, // the socket is full: the rest waits
    kBroken,     // the peer has gone
  };
  // Sends what the non-blocking stream socket takes now.
  SendResult SendTo(int socket);

private:
  struct Frame
  {
    std::string bytes;
    int descriptor = -1;
  };
  void CloseDescriptor(Frame& frame);

  size_t mMaxBytes;
  std::deque<Frame> mFrames;
  size_t mFrontSent = 0; // bytes of the front frame already sent
  size_t mBytes = 0;
};
