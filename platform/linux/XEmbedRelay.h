#pragma once

#include <cstdint>
#include <vector>

#include "platform/linux/X11Library.h"

// Stands between a host's XEmbed socket and the helper's window, so that the socket outlives
// any one helper. A GtkSocket (Ardour's editor widget) destroys itself when its plug window
// goes; here its plug is the holder, a window of the plug-in's own, and the helper's window
// lives inside the holder. A helper that goes away then leaves the socket in place, and the
// next one starts inside the same holder.
//
// The socket speaks to its plug by messages sent to the plug's creator: XEmbed messages
// (focus, activation, modality) and the key presses it forwards. They reach the holder's
// connection and are passed on to the helper's window, and what the helper's window asks of
// its embedder (focus, focus traversal, key grabs) goes on to the socket. A new helper window
// hears the socket's current focus and activation at once; the key grabs and accelerators a
// helper's window asked of the socket are undone when that window goes, so that those of the
// next one do not pile up on the socket.
class XEmbedRelay
{
public:
  // `holder` is a window of `x` inside `socket` (XConnection::CreateEmbedHolder).
  XEmbedRelay(XConnection& x, uint32_t socket, uint32_t holder);

  uint32_t Holder() const { return mHolder; }
  // The helper's window inside the holder; 0 once it has gone.
  void SetClient(uint32_t client);
  // Handles one event of the connection (events for other windows are left alone).
  void Handle(_XEvent& event);
  // The holder was destroyed (with the socket's window).
  bool HolderGone() const { return mHolderGone; }

private:
  // A key grab the client asked of the socket: XEmbed's or GTK's own kind, key and modifiers.
  struct KeyGrab
  {
    long message;
    long key;
    long modifiers;
    bool operator==(const KeyGrab&) const = default;
  };

  void SendXEmbed(uint32_t window, long time, long message, long detail, long data1, long data2);
  // Keeps what the client's message grabs or registers, or lets go of, at the socket.
  void Track(long message, long detail, long data1, long data2);
  // Undoes at the socket every grab and accelerator the client left.
  void UndoClientRequests();

  XConnection& mX;
  uint32_t mSocket;
  uint32_t mHolder;
  uint32_t mClient = 0;
  uint32_t mXEmbedAtom;
  // What the socket said last, for a helper window that comes later.
  bool mActive = false;
  bool mFocused = false;
  bool mModal = false;
  bool mHolderGone = false;
  // What the current client holds at the socket.
  std::vector<KeyGrab> mKeyGrabs;
  std::vector<long> mAccelerators;
};
