#pragma once

#include <functional>
#include <vector>

#include <X11/Xlib.h>
#include <gtk/gtk.h>

// Tells when the plug's window can or cannot be seen: it and every ancestor up to the root
// are mapped, and X does not report it fully covered. Hosts hide an editor by unmapping
// their own window or one further up (Ardour's close button, minimising), not ours, so the
// ancestors' map and unmap are watched too; a reparented window (a window manager's frame,
// a host moving its editor) is followed. Under a compositing manager X reports every window
// as uncovered, so there only mapping counts.
class VisibilityWatcher
{
public:
  // `plug` must be realized. `onChange` runs on the GTK main loop each time the answer
  // changes.
  VisibilityWatcher(GtkWidget* plug, std::function<void(bool visible)> onChange);
  ~VisibilityWatcher();
  VisibilityWatcher(const VisibilityWatcher&) = delete;
  VisibilityWatcher& operator=(const VisibilityWatcher&) = delete;

  bool Visible() const { return mVisible; }

private:
  static GdkFilterReturn Filter(GdkXEvent* xevent, GdkEvent*, gpointer self);
  void OnEvent(const XEvent& event);
  bool IsWatched(Window window) const;
  void WatchAncestors();
  void Update();

  GdkDisplay* mDisplay;
  Display* mXDisplay;
  Window mPlug;
  std::function<void(bool)> mOnChange;
  std::vector<Window> mAncestors; // parent first, the root's child last
  bool mCovered = false;
  bool mVisible = true;
};
