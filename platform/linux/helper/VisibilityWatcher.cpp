#include "platform/linux/helper/VisibilityWatcher.h"

#include <algorithm>

#include <gdk/gdkx.h>

VisibilityWatcher::VisibilityWatcher(GtkWidget* plug, std::function<void(bool visible)> onChange)
    : mDisplay(gtk_widget_get_display(plug)), mXDisplay(GDK_DISPLAY_XDISPLAY(mDisplay)),
      mPlug(GDK_WINDOW_XID(gtk_widget_get_window(plug))), mOnChange(std::move(onChange))
{
  // GDK owns the plug's event mask: ask it for the covered/uncovered reports. Map and unmap
  // of a toplevel are always selected.
  GdkWindow* window = gtk_widget_get_window(plug);
  gdk_window_set_events(window, static_cast<GdkEventMask>(gdk_window_get_events(window) | GDK_VISIBILITY_NOTIFY_MASK));
  gdk_window_add_filter(nullptr, Filter, this);
  WatchAncestors();
  Update();
}

VisibilityWatcher::~VisibilityWatcher() { gdk_window_remove_filter(nullptr, Filter, this); }

GdkFilterReturn VisibilityWatcher::Filter(GdkXEvent* xevent, GdkEvent*, gpointer self)
{
  static_cast<VisibilityWatcher*>(self)->OnEvent(*static_cast<XEvent*>(xevent));
  return GDK_FILTER_CONTINUE;
}

bool VisibilityWatcher::IsWatched(Window window) const
{
  return window == mPlug || std::find(mAncestors.begin(), mAncestors.end(), window) != mAncestors.end();
}

void VisibilityWatcher::OnEvent(const XEvent& event)
{
  switch (event.type)
  {
    case VisibilityNotify:
      if (event.xvisibility.window != mPlug)
        return;
      mCovered = event.xvisibility.state == VisibilityFullyObscured;
      Update();
      break;
    case MapNotify:
    case UnmapNotify:
      if (IsWatched(event.xany.window))
        Update();
      break;
    case ReparentNotify:
      if (IsWatched(event.xreparent.window))
      {
        WatchAncestors();
        Update();
      }
      break;
    default: break;
  }
}

void VisibilityWatcher::WatchAncestors()
{
  // Errors (a window gone meanwhile) are trapped for the helper's whole run.
  mAncestors.clear();
  Window window = mPlug;
  for (;;)
  {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(mXDisplay, window, &root, &parent, &children, &count))
      break;
    if (children)
      XFree(children);
    if (parent == 0 || parent == root)
      break;
    mAncestors.push_back(parent);
    window = parent;
  }
  // Other clients' windows: add structure reports to whatever this connection already
  // selects on them (GDK selects on the embedder's window for XEmbed).
  for (Window ancestor : mAncestors)
  {
    XWindowAttributes attributes;
    if (XGetWindowAttributes(mXDisplay, ancestor, &attributes))
      XSelectInput(mXDisplay, ancestor, attributes.your_event_mask | StructureNotifyMask);
  }
}

void VisibilityWatcher::Update()
{
  XWindowAttributes attributes;
  // IsViewable: the window and all its ancestors are mapped.
  const bool viewable = XGetWindowAttributes(mXDisplay, mPlug, &attributes) && attributes.map_state == IsViewable;
  const bool visible = viewable && !mCovered;
  if (visible == mVisible)
    return;
  mVisible = visible;
  if (mOnChange)
    mOnChange(visible);
}
