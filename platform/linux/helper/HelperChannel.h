#pragma once

#include <deque>
#include <functional>
#include <string>

#include <glib.h>
#include <sys/socket.h>

#include "platform/linux/FrameProtocol.h"
#include "platform/linux/OutgoingQueue.h"

// The helper's end of the socket pair, served by the GLib main loop: whole frames in through
// a callback; frames out through a bounded queue that never blocks the loop. While the
// plug-in's end does not read and the queue is full, further frames are dropped whole (the
// stream stays in step) and one line on standard error says so; the page goes on working and
// the plug-in gets what the page sends once it reads again. The channel reports `onClosed`
// once, when the plug-in's end goes away or speaks out of protocol. Descriptors that arrive
// with the plug-in's frames (a page in a sealed memory file) are kept in arrival order until
// the frame that carried them takes them.
class HelperChannel
{
public:
  HelperChannel(int fd, std::function<void(WebViewFrames::Frame&)> onFrame, std::function<void()> onClosed);
  ~HelperChannel();
  HelperChannel(const HelperChannel&) = delete;
  HelperChannel& operator=(const HelperChannel&) = delete;

  void Send(WebViewFrames::Kind kind, const std::string& payload);
  void SendRaw(std::string bytes);
  // Bytes waiting for the plug-in to read them.
  size_t QueuedBytes() const { return mOutgoing.Bytes(); }
  // The oldest descriptor received and not yet taken, now the caller's; -1 when none is held.
  int TakeDescriptor();

private:
  static gboolean OnReadable(gint fd, GIOCondition condition, gpointer self);
  static gboolean OnWritable(gint fd, GIOCondition condition, gpointer self);
  void Flush();
  void Close();
  void KeepDescriptors(msghdr& message);

  int mFd;
  std::function<void(WebViewFrames::Frame&)> mOnFrame;
  std::function<void()> mOnClosed;
  WebViewFrames::FrameReader mReader{WebViewFrames::Sender::kPlugin};
  OutgoingQueue mOutgoing;
  std::deque<int> mDescriptors;
  bool mDropping = false; // frames were dropped since the queue was last empty
  guint mReadSource = 0;
  guint mWriteSource = 0;
  bool mClosed = false;
};
