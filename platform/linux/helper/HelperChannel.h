#pragma once

#include <cstdint>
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
// once, when the plug-in's end goes away or speaks out of protocol.
//
// Descriptors that arrive with the plug-in's frames (a page in a sealed memory file) belong
// to the frame they came with, and only its handler can take them; what it leaves is closed.
// The plug-in sends a descriptor with the first byte of its frame, but the socket may hand it
// over with bytes read before that frame: it goes to the frames that begin within the bytes
// it came with, and is closed once no further frame can begin there.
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
  // A descriptor that came with the frame being handled, now the caller's; -1 when none is
  // left, or when no frame is being handled.
  int TakeDescriptor();

private:
  static gboolean OnReadable(gint fd, GIOCondition condition, gpointer self);
  static gboolean OnWritable(gint fd, GIOCondition condition, gpointer self);
  void Flush();
  void Close();
  // Keeps the descriptors that came with the bytes now read (they are the next `bytes`).
  void KeepDescriptors(msghdr& message, size_t bytes);
  // Hands the frame to the handler with its descriptors, then closes those no frame can take.
  void HandOut(WebViewFrames::Frame& frame);

  // Descriptors received with the bytes at stream offsets [begin, end).
  struct Descriptors
  {
    uint64_t begin = 0;
    uint64_t end = 0;
    std::deque<int> held;
  };

  int mFd;
  std::function<void(WebViewFrames::Frame&)> mOnFrame;
  std::function<void()> mOnClosed;
  WebViewFrames::FrameReader mReader{WebViewFrames::Sender::kPlugin};
  OutgoingQueue mOutgoing;
  std::deque<Descriptors> mDescriptors; // in stream order
  size_t mHeldDescriptors = 0;
  uint64_t mBytesIn = 0;   // stream bytes received
  uint64_t mNextFrame = 0; // where the next frame begins
  // Where the frame being handled begins; -1 while none is.
  int64_t mFrameBegin = -1;
  bool mDropping = false; // frames were dropped since the queue was last empty
  guint mReadSource = 0;
  guint mWriteSource = 0;
  bool mClosed = false;
};
