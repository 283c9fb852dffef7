#pragma once

#include <cstdint>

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
  // True when a button press reached the click catcher since the last call.
  bool TakeButtonPress(uint32_t window);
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
