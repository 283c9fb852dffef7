/*
 * Holds frames in a deque, with mFrontSent marking how far the front one has gone and mBytes the
 * unsent total kept under the bound. SendTo loops over Peek, FrontDescriptor and sendmsg, then
 * hands the count sent to Consume, which closes the front descriptor and drops finished frames.
 */
#include "platform/linux/OutgoingQueue.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

bool OutgoingQueue::Push(std::string frame, int descriptor)
{
  // The room left is clamped so it cannot wrap: with a bound of 100 and 90 held, room is 10 and a
  // 20-byte frame is refused.
  const bool fits = frame.size() <= mMaxBytes - std::min(mBytes, mMaxBytes);
  // A descriptor travels with a byte: an empty frame carries none.
  if (frame.empty() || !fits)
  {
    // The queue owns the descriptor either way, so a refused or empty frame closes it; an empty
    // frame still reports true.
    if (descriptor >= 0)
      close(descriptor);
    return fits;
  }
  mBytes += frame.size();
  mFrames.push_back({std::move(frame), descriptor});
  return true;
}

size_t OutgoingQueue::Peek(iovec* buffers, size_t count) const
{
  size_t filled = 0;
  size_t skip = mFrontSent;
  for (auto frame = mFrames.begin(); frame != mFrames.end() && filled < count; ++frame)
  {
    // A later frame with a descriptor must start its own send, so each sendmsg carries at most one
    // descriptor.
    if (frame != mFrames.begin() && frame->descriptor >= 0)
      break;
    buffers[filled].iov_base = const_cast<char*>(frame->bytes.data() + skip);
    buffers[filled].iov_len = frame->bytes.size() - skip;
    ++filled;
    skip = 0;
  }
  return filled;
}

int OutgoingQueue::FrontDescriptor() const { return mFrames.empty() ? -1 : mFrames.front().descriptor; }

void OutgoingQueue::CloseDescriptor(Frame& frame)
{
  if (frame.descriptor >= 0)
    close(frame.descriptor);
  frame.descriptor = -1;
}

void OutgoingQueue::Consume(size_t bytes)
{
  bytes = std::min(bytes, mBytes);
  mBytes -= bytes;
  while (bytes > 0)
  {
    Frame& front = mFrames.front();
    CloseDescriptor(front);
    // With a 10-byte front frame of which 4 were sent, consuming 8 finishes it (6 left) and
    // carries 2 into the next frame.
    const size_t left = front.bytes.size() - mFrontSent;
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
  for (Frame& frame : mFrames)
    CloseDescriptor(frame);
  mFrames.clear();
  mFrontSent = 0;
  mBytes = 0;
}

OutgoingQueue::SendResult OutgoingQueue::SendTo(int socket)
{
  constexpr size_t kBuffersPerSend = 64;
  while (!Empty())
  {
    iovec buffers[kBuffersPerSend];
    msghdr message{};
    message.msg_iov = buffers;
    message.msg_iovlen = Peek(buffers, kBuffersPerSend);
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    if (const int descriptor = FrontDescriptor(); descriptor >= 0)
    {
      message.msg_control = control;
      message.msg_controllen = sizeof control;
      cmsghdr* header = CMSG_FIRSTHDR(&message);
      header->cmsg_level = SOL_SOCKET;
      header->cmsg_type = SCM_RIGHTS;
      header->cmsg_len = CMSG_LEN(sizeof(int));
      std::memcpy(CMSG_DATA(header), &descriptor, sizeof(int));
    }
    // MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE; a zero-byte result also
    // falls through to kBroken.
    const ssize_t n = sendmsg(socket, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0)
    {
      Consume(static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
      return SendResult::kWouldBlock;
    return SendResult::kBroken;
  }
  return SendResult::kAllSent;
}
