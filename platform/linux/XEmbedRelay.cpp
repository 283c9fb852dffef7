/*
 * Relays XEmbed traffic between a socket window and whichever client window currently sits inside
 * the holder window. Handle accepts only 32-bit _XEMBED client messages addressed to the holder.
 * Messages from the embedder update the remembered active, focus and modality state and are
 * re-addressed to the client. Messages from the client are recorded by Track and re-addressed to
 * the socket. SetClient first withdraws at the socket whatever the previous client grabbed or
 * registered, then replays the remembered state to the new client. Once the holder's DestroyNotify
 * arrives, SetClient sends nothing more and the recorded lists are simply cleared.
 */
#include "platform/linux/XEmbedRelay.h"

#include <algorithm>

#include <X11/Xlib.h>

namespace
{
// XEmbed's messages (version 0), and GTK's own key-grab pair.
enum XEmbedMessage : long
{
  kEmbeddedNotify = 0,
  kWindowActivate = 1,
  kWindowDeactivate = 2,
  kRequestFocus = 3,
  kFocusIn = 4,
  kFocusOut = 5,
  kFocusNext = 6,
  kFocusPrev = 7,
  kGrabKey = 8,
  kUngrabKey = 9,
  kModalityOn = 10,
  kModalityOff = 11,
  kRegisterAccelerator = 12,
  kUnregisterAccelerator = 13,
  kActivateAccelerator = 14,
  kGtkGrabKey = 108,
  kGtkUngrabKey = 109,
};
// The detail sent with FOCUS_IN when a new client is told it already has focus.
constexpr long kFocusCurrent = 0;

// Messages an embedder sends its client; the others go from a client to its embedder.
bool FromEmbedder(long message)
{
  switch (message)
  {
    case kEmbeddedNotify:
    case kWindowActivate:
    case kWindowDeactivate:
    case kFocusIn:
    case kFocusOut:
    case kModalityOn:
    case kModalityOff:
    case kActivateAccelerator: return true;
    default: return false;
  }
}

// A message number found in neither this switch nor FromEmbedder is dropped by Handle without
// being forwarded.
bool FromClient(long message)
{
  switch (message)
  {
    case kRequestFocus:
    case kFocusNext:
    case kFocusPrev:
    case kGrabKey:
    case kUngrabKey:
    case kRegisterAccelerator:
    case kUnregisterAccelerator:
    case kGtkGrabKey:
    case kGtkUngrabKey: return true;
    default: return false;
  }
}
} // namespace

XEmbedRelay::XEmbedRelay(XConnection& x, uint32_t socket, uint32_t holder)
    : mX(x), mSocket(socket), mHolder(holder), mXEmbedAtom(x.Atom("_XEMBED"))
{}

void XEmbedRelay::SendXEmbed(uint32_t window, long time, long message, long detail, long data1, long data2)
{
  // Zero-initialised, so fields not set below go out as 0.
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = mXEmbedAtom;
  // Format 32 makes data.l carry five longs, the same shape Handle checks for on arrival.
  event.xclient.format = 32;
  event.xclient.data.l[0] = time;
  event.xclient.data.l[1] = message;
  event.xclient.data.l[2] = detail;
  event.xclient.data.l[3] = data1;
  event.xclient.data.l[4] = data2;
  mX.SendToCreator(window, event);
}

// Each grab or registration is pushed even when it duplicates an earlier one, and each release
// removes a single matching entry. For example, two GTK grabs of key 38 with modifiers 4 need two
// GTK ungrabs before nothing is left to undo. A release that matches nothing is ignored.
void XEmbedRelay::Track(long message, long detail, long data1, long data2)
{
  switch (message)
  {
    case kGrabKey:
    case kGtkGrabKey: mKeyGrabs.push_back({message, data1, data2}); return;
    case kUngrabKey:
    case kGtkUngrabKey:
    {
      // A release is compared under its grab's message, so an XEmbed ungrab never removes a GTK
      // grab of the same key.
      const KeyGrab grab{message == kUngrabKey ? long{kGrabKey} : long{kGtkGrabKey}, data1, data2};
      const auto it = std::find(mKeyGrabs.begin(), mKeyGrabs.end(), grab);
      if (it != mKeyGrabs.end())
        mKeyGrabs.erase(it);
      return;
    }
    case kRegisterAccelerator: mAccelerators.push_back(detail); return;
    case kUnregisterAccelerator:
    {
      const auto it = std::find(mAccelerators.begin(), mAccelerators.end(), detail);
      if (it != mAccelerators.end())
        mAccelerators.erase(it);
      return;
    }
    default: return;
  }
}

void XEmbedRelay::UndoClientRequests()
{
  // With the holder gone the socket went with it, so nothing is sent and the lists are only
  // cleared.
  if (!mHolderGone)
  {
    for (const KeyGrab& grab : mKeyGrabs)
      SendXEmbed(mSocket, CurrentTime, grab.message == kGrabKey ? kUngrabKey : kGtkUngrabKey, 0, grab.key,
                 grab.modifiers);
    for (const long accelerator : mAccelerators)
      SendXEmbed(mSocket, CurrentTime, kUnregisterAccelerator, accelerator, 0, 0);
  }
  mKeyGrabs.clear();
  mAccelerators.clear();
}

void XEmbedRelay::SetClient(uint32_t client)
{
  // Setting the same client again would otherwise undo its grabs and send it a second
  // EMBEDDED_NOTIFY.
  if (client == mClient)
    return;
  UndoClientRequests(); // the window that asked for them has gone
  mClient = client;
  // 0 stands for no client; the grabs are already undone and there is no one to notify.
  if (client == 0 || mHolderGone)
    return;
  // Embedded in the holder, in the state the socket last gave.
  SendXEmbed(client, CurrentTime, kEmbeddedNotify, 0, static_cast<long>(mHolder), 0);
  if (mActive)
    SendXEmbed(client, CurrentTime, kWindowActivate, 0, 0, 0);
  if (mFocused)
    SendXEmbed(client, CurrentTime, kFocusIn, kFocusCurrent, 0, 0);
  if (mModal)
    SendXEmbed(client, CurrentTime, kModalityOn, 0, 0, 0);
}

void XEmbedRelay::Handle(XEvent& event)
{
  switch (event.type)
  {
    case ClientMessage:
    {
      // Other windows' client messages and other atoms are left alone.
      if (event.xclient.window != mHolder || event.xclient.message_type != mXEmbedAtom || event.xclient.format != 32)
        return;
      const long message = event.xclient.data.l[1];
      if (FromEmbedder(message))
      {
        if (message == kWindowActivate || message == kWindowDeactivate)
          mActive = message == kWindowActivate;
        else if (message == kFocusIn || message == kFocusOut)
          mFocused = message == kFocusIn;
        else if (message == kModalityOn || message == kModalityOff)
          mModal = message == kModalityOn;
        // The client was told of its embedding when it came.
        if (mClient != 0 && message != kEmbeddedNotify)
        {
          // The event is re-addressed in place before it is passed on.
          event.xclient.window = mClient;
          mX.SendToCreator(mClient, event);
        }
      }
      else if (FromClient(message))
      {
        // The message's detail is in l[2], and its two data words are in l[3] and l[4].
        Track(message, event.xclient.data.l[2], event.xclient.data.l[3], event.xclient.data.l[4]);
        event.xclient.window = mSocket;
        mX.SendToCreator(mSocket, event);
      }
      return;
    }
    case KeyPress:
    case KeyRelease:
      // Keys the socket forwards (or that reach the holder itself) go on to the page.
      if (event.xkey.window == mHolder && mClient != 0)
      {
        // Now aimed at the client itself, the event names no subwindow inside it.
        event.xkey.window = mClient;
        event.xkey.subwindow = None;
        mX.SendToCreator(mClient, event);
      }
      return;
    case DestroyNotify:
      if (event.xdestroywindow.window == mHolder)
      {
        // Later SetClient calls then skip every send.
        mHolderGone = true;
        mClient = 0;
        mKeyGrabs.clear(); // gone with the socket
        mAccelerators.clear();
      }
      return;
    default: return;
  }
}
