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
  fcntl(mFd, F_SETFL, fcntl(mFd, F_GETFL) | O_NONBLOCK);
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
  if (mReadSource)
    g_source_remove(mReadSource);
  if (mWriteSource)
    g_source_remove(mWriteSource);
  for (const int descriptor : mDescriptors)
    close(descriptor);
  close(mFd);
}

int HelperChannel::TakeDescriptor()
{
  if (mDescriptors.empty())
    return -1;
  const int descriptor = mDescriptors.front();
  mDescriptors.pop_front();
  return descriptor;
}

void HelperChannel::KeepDescriptors(msghdr& message)
{
  for (cmsghdr* header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header))
  {
    if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS)
      continue;
    const size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (size_t i = 0; i < count; ++i)
    {
      int descriptor = -1;
      std::memcpy(&descriptor, CMSG_DATA(header) + i * sizeof(int), sizeof(int));
      if (mDescriptors.size() < kMaxHeldDescriptors)
        mDescriptors.push_back(descriptor);
      else
        close(descriptor);
    }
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
  if (!mOutgoing.Push(std::move(bytes)))
  {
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
      if (!mWriteSource)
        mWriteSource = g_unix_fd_add(mFd, G_IO_OUT, OnWritable, this);
      break;
    case OutgoingQueue::SendResult::kBroken: Close(); break;
  }
}

gboolean HelperChannel::OnWritable(gint, GIOCondition, gpointer self)
{
  auto* channel = static_cast<HelperChannel*>(self);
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
      channel->KeepDescriptors(message);
    if (n > 0)
    {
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
      channel->mOnFrame(frame);
    channel->Close();
    return G_SOURCE_REMOVE;
  }
  WebViewFrames::Frame frame;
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
    channel->mOnFrame(frame);
  }
  return G_SOURCE_CONTINUE;
}

void HelperChannel::Close()
{
  if (mClosed)
    return;
  mClosed = true;
  mOutgoing.Clear();
  mOnClosed();
}
