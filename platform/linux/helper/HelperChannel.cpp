#include "platform/linux/helper/HelperChannel.h"

#include <cerrno>
#include <cstdio>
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

HelperChannel::~HelperChannel()
{
  if (mReadSource)
    g_source_remove(mReadSource);
  if (mWriteSource)
    g_source_remove(mWriteSource);
  close(mFd);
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
  constexpr size_t kBuffersPerSend = 64;
  while (!mOutgoing.Empty())
  {
    iovec buffers[kBuffersPerSend];
    msghdr message{};
    message.msg_iov = buffers;
    message.msg_iovlen = mOutgoing.Peek(buffers, kBuffersPerSend);
    const ssize_t n = sendmsg(mFd, &message, MSG_NOSIGNAL);
    if (n > 0)
    {
      mOutgoing.Consume(static_cast<size_t>(n));
      if (mOutgoing.Empty())
        mDropping = false;
      continue;
    }
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
    {
      if (!mWriteSource)
        mWriteSource = g_unix_fd_add(mFd, G_IO_OUT, OnWritable, this);
      return;
    }
    Close();
    return;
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
    const ssize_t n = read(channel->mFd, buffer, sizeof buffer);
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
