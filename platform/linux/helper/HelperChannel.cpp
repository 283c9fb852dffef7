/*
 * Serves the helper's end of the socket from the GLib main loop. OnReadable drains the socket
 * until it would block, passing the bytes to the FrameReader and filing any received descriptors
 * under the stream-offset range they arrived with. It then hands each complete frame to onFrame
 * through HandOut, which exposes the frame's start offset so that TakeDescriptor can find that
 * frame's descriptors during the callback. Outgoing bytes go through OutgoingQueue, and Flush adds
 * a write watch whenever the socket would block. Close runs once, on end of file, on an error or
 * on a broken stream.
 */
#include "platform/linux/helper/HelperChannel.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <glib-unix.h>
#include <sys/socket.h>
#include <unistd.h>

HelperChannel::HelperChannel(int fd, std::function<void(WebViewFrames::Frame&)> onFrame, std::function<void()> onClosed)
    : mFd(fd), mOnFrame(std::move(onFrame)), mOnClosed(std::move(onClosed))
{
  // WebKit's own child processes must not inherit the socket, or the plug-in would see it
  // open after this process is gone.
  fcntl(mFd, F_SETFD, FD_CLOEXEC);
  // Non-blocking mode lets OnReadable read until EAGAIN and lets Flush report kWouldBlock instead
  // of stalling the main loop.
  fcntl(mFd, F_SETFL, fcntl(mFd, F_GETFL) | O_NONBLOCK);
  // HUP and ERR wake the callback too, which then reads end of file or an error and closes the
  // channel.
  mReadSource = g_unix_fd_add(mFd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), OnReadable, this);
}

namespace
{
// More than the plug-in ever has in flight (one page per opening): beyond this, descriptors
// are closed on arrival.
constexpr size_t kMaxHeldDescriptors = 4;
constexpr size_t kMaxDescriptorsPerRead = 4;
} // namespace

HelperChannel::~HelperChannel()
{
  // Removing the sources keeps their callbacks from running with a destroyed this.
  if (mReadSource)
    g_source_remove(mReadSource);
  if (mWriteSource)
    g_source_remove(mWriteSource);
  for (const auto& descriptors : mDescriptors)
    for (const int descriptor : descriptors.held)
      close(descriptor);
  close(mFd);
}

int HelperChannel::TakeDescriptor()
{
  // Outside HandOut there is no current frame, so no descriptor can be taken.
  if (mFrameBegin < 0)
    return -1;
  const auto begin = static_cast<uint64_t>(mFrameBegin);
  // For example, one descriptor received with bytes [0, 4096) can go to a frame beginning at 200
  // but not to one beginning at 4096. pop_front makes sure each descriptor is handed out only
  // once.
  for (auto& descriptors : mDescriptors)
    if (descriptors.begin <= begin && begin < descriptors.end && !descriptors.held.empty())
    {
      const int descriptor = descriptors.held.front();
      descriptors.held.pop_front();
      --mHeldDescriptors;
      return descriptor;
    }
  return -1;
}

void HelperChannel::KeepDescriptors(msghdr& message, size_t bytes)
{
  // The range starts at mBytesIn before this read is counted, which is why OnReadable calls this
  // before adding n.
  Descriptors received{mBytesIn, mBytesIn + bytes, {}};
  for (cmsghdr* header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header))
  {
    if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS)
      continue;
    // The number of ints in this control message is its length minus the header.
    const size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (size_t i = 0; i < count; ++i)
    {
      int descriptor = -1;
      std::memcpy(&descriptor, CMSG_DATA(header) + i * sizeof(int), sizeof(int));
      // Descriptors with no byte to come with belong to no frame.
      if (bytes > 0 && mHeldDescriptors < kMaxHeldDescriptors)
      {
        received.held.push_back(descriptor);
        ++mHeldDescriptors;
      }
      else
        close(descriptor);
    }
  }
  if (!received.held.empty())
    mDescriptors.push_back(std::move(received));
}

void HelperChannel::HandOut(WebViewFrames::Frame& frame)
{
  // This is set only for the duration of the callback, so TakeDescriptor answers only from within
  // onFrame.
  mFrameBegin = static_cast<int64_t>(mNextFrame);
  // A frame at offset 0 with a 10-byte payload puts the next frame at kHeaderSize + 10.
  mNextFrame += WebViewFrames::kHeaderSize + frame.payload.size();
  mOnFrame(frame);
  mFrameBegin = -1;
  // Every frame that could begin within these bytes has been handled.
  while (!mDescriptors.empty() && mDescriptors.front().end <= mNextFrame)
  {
    for (const int descriptor : mDescriptors.front().held)
      close(descriptor);
    mHeldDescriptors -= mDescriptors.front().held.size();
    mDescriptors.pop_front();
  }
}

void HelperChannel::Send(WebViewFrames::Kind kind, const std::string& payload)
{
  std::string bytes;
  if (WebViewFrames::Encode(kind, payload, bytes))
    SendRaw(std::move(bytes));
}

void HelperChannel::SendRaw(std::string bytes)
{
  if (mClosed)
    return;
  // When the queue is full the frame is dropped whole, so the stream never carries a partial
  // frame.
  if (!mOutgoing.Push(std::move(bytes)))
  {
    // The warning is printed once per stretch of dropping, not once per frame.
    if (!mDropping)
      std::fprintf(stderr, "dravelune-webview: the plug-in is not reading; page messages are dropped until it does\n");
    mDropping = true;
    return;
  }
  Flush();
}

void HelperChannel::Flush()
{
  switch (mOutgoing.SendTo(mFd))
  {
    case OutgoingQueue::SendResult::kAllSent: mDropping = false; break;
    case OutgoingQueue::SendResult::kWouldBlock:
      // At most one write watch exists at a time.
      if (!mWriteSource)
        mWriteSource = g_unix_fd_add(mFd, G_IO_OUT, OnWritable, this);
      break;
    case OutgoingQueue::SendResult::kBroken: Close(); break;
  }
}

gboolean HelperChannel::OnWritable(gint, GIOCondition, gpointer self)
{
  auto* channel = static_cast<HelperChannel*>(self);
  // This is cleared before Flush so that Flush can add a fresh watch if the socket still blocks;
  // this watch ends itself by returning G_SOURCE_REMOVE.
  channel->mWriteSource = 0;
  channel->Flush();
  return G_SOURCE_REMOVE;
}

gboolean HelperChannel::OnReadable(gint, GIOCondition, gpointer self)
{
  auto* channel = static_cast<HelperChannel*>(self);
  char buffer[65536];
  for (;;)
  {
    iovec data{buffer, sizeof buffer};
    alignas(cmsghdr) char control[CMSG_SPACE(kMaxDescriptorsPerRead * sizeof(int))];
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    // WebKit's child processes must not inherit what arrives.
    const ssize_t n = recvmsg(channel->mFd, &message, MSG_CMSG_CLOEXEC);
    // The kernel sets the control length only on success.
    if (n >= 0 && message.msg_controllen > 0)
      channel->KeepDescriptors(message, static_cast<size_t>(n));
    // Reading continues until EAGAIN, so frames are handed out only after everything available has
    // been read.
    if (n > 0)
    {
      channel->mBytesIn += static_cast<uint64_t>(n);
      channel->mReader.Append(buffer, static_cast<size_t>(n));
      // A frame that breaks the connection: nothing more is read.
      if (channel->mReader.Broken())
        break;
      continue;
    }
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
      break;
    // End of file or an error: the plug-in is gone. Serve what arrived first.
    channel->mReadSource = 0;
    WebViewFrames::Frame frame;
    while (channel->mReader.Next(frame) == WebViewFrames::FrameReader::Result::kFrame)
      channel->HandOut(frame);
    channel->Close();
    return G_SOURCE_REMOVE;
  }
  WebViewFrames::Frame frame;
  // Frames are handed out in stream order, and the handler may take their descriptors as each one
  // is handled.
  for (;;)
  {
    const auto result = channel->mReader.Next(frame);
    if (result == WebViewFrames::FrameReader::Result::kNeedMore)
      break;
    if (result == WebViewFrames::FrameReader::Result::kBroken)
    {
      channel->mReadSource = 0;
      channel->Close();
      return G_SOURCE_REMOVE;
    }
    channel->HandOut(frame);
  }
  return G_SOURCE_CONTINUE;
}

void HelperChannel::Close()
{
  // Repeat calls do nothing, so onClosed runs at most once and later SendRaw calls return at once.
  if (mClosed)
    return;
  mClosed = true;
  mOutgoing.Clear();
  mOnClosed();
}
