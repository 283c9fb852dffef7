#pragma once

#include <cstdint>
#include <functional>

union _XEvent;

// The few Xlib calls the plug-in makes itself, from libX11 loaded on first use: the plug-in
// links no toolkit and no X library, and a host without X never loads one.
//
// Each XConnection is a display connection of its own, so that X errors on it (the host's
// window or the helper's window gone) are ours alone: every call is synchronised and any
// error it raised is swallowed and reported as false.
class XConnection
{
public:
  // Null display name: the DISPLAY the host runs on.
  XConnection();
  ~XConnection();
  XConnection(const XConnection&) = delete;
  XConnection& operator=(const XConnection&) = delete;

  bool IsOpen() const { return mDisplay != nullptr; }
  bool MoveResize(uint32_t window, int x, int y, int width, int height);
  // True when the window exists.
  bool WindowExists(uint32_t window);
  // True when the window and every window above it are mapped: it is on screen, covered or not.
  bool Viewable(uint32_t window);
  // An input-only window over the whole of `parent` that takes the pointer's button presses
  // there; 0 when none could be made.
  uint32_t CreateClickCatcher(uint32_t parent, int width, int height);
  // True when another client redirects the map and configure requests of the window's
  // children: an XEmbed socket (GtkSocket), which adopts a child window as its plug.
  bool RedirectsChildren(uint32_t window);
  // A window of the plug-in's own over the whole of `parent`, mapped, that says it is an
  // XEmbed client (mapped, protocol version 0). It takes the key presses sent to it and the
  // structure events of its own; 0 when none could be made.
  uint32_t CreateEmbedHolder(uint32_t parent, int width, int height);
  // The connection's descriptor, readable when events arrive; -1 when not open.
  int Descriptor() const;
  // Hands every event waiting on this connection to `handle`: those already read by earlier
  // calls first, then what the descriptor holds. Returns without waiting.
  void ServeEvents(const std::function<void(_XEvent& event)>& handle);
  // True when the event is a button press in the window.
  static bool IsButtonPressIn(const _XEvent& event, uint32_t window);
  // Sends the event to the client that created the window (no event mask), as XEmbed peers
  // and sockets forwarding keys do.
  bool SendToCreator(uint32_t window, _XEvent& event);
  // The atom of the name, made when missing; 0 when not open.
  uint32_t Atom(const char* name);
  void DestroyWindow(uint32_t window);
  // A space-bar key press and release sent to the window.
  bool SendSpaceKey(uint32_t window);
  // The window that the top-level window holding `window` belongs to (WM_TRANSIENT_FOR): a
  // host's main window, for a plug-in window. 0 when there is none.
  uint32_t OwnerOfTopLevel(uint32_t window);

private:
  void* mDisplay = nullptr;
};

// True when libX11 could be loaded (once, on first call).
bool X11Available();
