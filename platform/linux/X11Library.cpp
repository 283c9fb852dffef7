/*
 * Loads libX11 once at first use into one static table of entry points, and wraps each XConnection
 * request in Trapped, which installs a process-wide error handler, runs the request, syncs so its
 * errors arrive, and restores the previous handler. XConnection holds a Display opened only when
 * the library loaded, and each method checks it before any call. Window creation goes through
 * CreateMappedChild, which destroys a half-made window on error.
 */
#include "platform/linux/X11Library.h"

#include <dlfcn.h>
#include <mutex>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace
{
// The Xlib entry points used here, resolved from libX11.so.6.
struct XlibCalls
{
  decltype(&::XOpenDisplay) openDisplay = nullptr;
  decltype(&::XCloseDisplay) closeDisplay = nullptr;
  decltype(&::XMoveResizeWindow) moveResizeWindow = nullptr;
  decltype(&::XGetWindowAttributes) getWindowAttributes = nullptr;
  decltype(&::XSync) sync = nullptr;
  decltype(&::XSetErrorHandler) setErrorHandler = nullptr;
  decltype(&::XSendEvent) sendEvent = nullptr;
  decltype(&::XKeysymToKeycode) keysymToKeycode = nullptr;
  decltype(&::XDefaultRootWindow) defaultRootWindow = nullptr;
  decltype(&::XQueryTree) queryTree = nullptr;
  decltype(&::XGetTransientForHint) getTransientForHint = nullptr;
  decltype(&::XFree) free = nullptr;
  decltype(&::XCreateWindow) createWindow = nullptr;
  decltype(&::XMapRaised) mapRaised = nullptr;
  decltype(&::XDestroyWindow) destroyWindow = nullptr;
  decltype(&::XPending) pending = nullptr;
  decltype(&::XNextEvent) nextEvent = nullptr;
  decltype(&::XInternAtom) internAtom = nullptr;
  decltype(&::XChangeProperty) changeProperty = nullptr;
  decltype(&::XConnectionNumber) connectionNumber = nullptr;
  bool loaded = false;
};

const XlibCalls& Xlib()
{
  static XlibCalls calls;
  static std::once_flag once;
  // call_once makes concurrent first callers wait, so the table is filled once and read afterwards
  // without locking.
  std::call_once(once, [] {
    // Never unloaded: a host may keep X connections of its own from the same library.
    void* library = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (!library)
      return;
    // Casts the dlsym result to the entry's own pointer type and reports whether it was found.
    auto take = [library](auto& entry, const char* name) {
      entry = reinterpret_cast<std::remove_reference_t<decltype(entry)>>(dlsym(library, name));
      return entry != nullptr;
    };
    // The && chain stops at the first missing symbol, leaving later entries null and loaded false,
    // so loaded must be checked before any entry is used.
    calls.loaded = take(calls.openDisplay, "XOpenDisplay") && take(calls.closeDisplay, "XCloseDisplay") &&
                   take(calls.moveResizeWindow, "XMoveResizeWindow") &&
                   take(calls.getWindowAttributes, "XGetWindowAttributes") && take(calls.sync, "XSync") &&
                   take(calls.setErrorHandler, "XSetErrorHandler") && take(calls.sendEvent, "XSendEvent") &&
                   take(calls.keysymToKeycode, "XKeysymToKeycode") &&
                   take(calls.defaultRootWindow, "XDefaultRootWindow") && take(calls.queryTree, "XQueryTree") &&
                   take(calls.getTransientForHint, "XGetTransientForHint") && take(calls.free, "XFree") &&
                   take(calls.createWindow, "XCreateWindow") && take(calls.mapRaised, "XMapRaised") &&
                   take(calls.destroyWindow, "XDestroyWindow") && take(calls.pending, "XPending") &&
                   take(calls.nextEvent, "XNextEvent") && take(calls.internAtom, "XInternAtom") &&
                   take(calls.changeProperty, "XChangeProperty") && take(calls.connectionNumber, "XConnectionNumber");
  });
  return calls;
}

// Errors of our own connection, counted while a call runs. Xlib's error handler is one per
// process: it is ours only for the length of one synchronised call on the UI thread, and the
// host's handler sees every error of other connections meanwhile.
thread_local Display* tTrappedDisplay = nullptr;
thread_local int tTrappedErrors = 0;
thread_local XErrorHandler tPreviousHandler = nullptr;

int TrapError(Display* display, XErrorEvent* event)
{
  // Errors of other displays go to the handler that was in place before, or are dropped when there
  // was none.
  if (display == tTrappedDisplay)
  {
    ++tTrappedErrors;
    return 0;
  }
  return tPreviousHandler ? tPreviousHandler(display, event) : 0;
}

// Runs one request on the display and reports whether it raised no X error.
template <typename Request> bool Trapped(Display* display, Request&& request)
{
  const XlibCalls& x = Xlib();
  tTrappedDisplay = display;
  tTrappedErrors = 0;
  // Keeps the handler that was in place so TrapError can forward to it and it can be put back
  // after the call.
  tPreviousHandler = x.setErrorHandler(TrapError);
  const bool requestOk = request();
  // XSync flushes the request and waits for the server, so any error it caused reaches TrapError
  // before the handler is restored; False keeps queued events.
  x.sync(display, False);
  x.setErrorHandler(tPreviousHandler);
  tTrappedDisplay = nullptr;
  // A request that reported failure itself, or any counted error, makes the result false.
  return requestOk && tTrappedErrors == 0;
}
// A child window of `parent` at its origin, mapped and raised; `beforeMap` (when given) runs
// between its creation and its mapping. 0 when none could be made.
uint32_t CreateMappedChild(Display* display, uint32_t parent, int width, int height, unsigned windowClass,
                           unsigned long valueMask, XSetWindowAttributes* attributes,
                           const std::function<void(::Window window)>& beforeMap)
{
  // Rejects a null display, no parent or a non-positive size before any request is made.
  if (!display || parent == 0 || width <= 0 || height <= 0)
    return 0;
  const XlibCalls& x = Xlib();
  ::Window window = 0;
  const bool ok = Trapped(display, [&] {
    window = x.createWindow(display, parent, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height), 0,
                            CopyFromParent, windowClass, nullptr, valueMask, attributes);
    if (window == 0)
      return false;
    if (beforeMap)
      beforeMap(window);
    x.mapRaised(display, window);
    return true;
  });
  // A window made but then failing, in beforeMap or in mapping, is destroyed in its own trapped
  // call so no half-made window stays behind.
  if (!ok && window != 0)
  {
    Trapped(display, [&] {
      x.destroyWindow(display, window);
      return true;
    });
    return 0;
  }
  return ok ? static_cast<uint32_t>(window) : 0;
}
} // namespace

bool X11Available() { return Xlib().loaded; }

XConnection::XConnection()
{
  // mDisplay stays null when libX11 is missing or no display opens, and every method checks it
  // first.
  if (X11Available())
    mDisplay = Xlib().openDisplay(nullptr);
}

XConnection::~XConnection()
{
  if (mDisplay)
    Xlib().closeDisplay(static_cast<Display*>(mDisplay));
}

bool XConnection::MoveResize(uint32_t window, int x, int y, int width, int height)
{
  if (!mDisplay || window == 0 || width <= 0 || height <= 0)
    return false;
  auto* display = static_cast<Display*>(mDisplay);
  // The request itself cannot report failure, so success rests only on no X error, such as
  // BadWindow for a vanished window.
  return Trapped(display, [&] {
    Xlib().moveResizeWindow(display, window, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height));
    return true;
  });
}

bool XConnection::WindowExists(uint32_t window)
{
  if (!mDisplay || window == 0)
    return false;
  auto* display = static_cast<Display*>(mDisplay);
  XWindowAttributes attributes;
  // XGetWindowAttributes returns 0 on failure, and a gone window also raises BadWindow, which is
  // trapped here.
  return Trapped(display, [&] { return Xlib().getWindowAttributes(display, window, &attributes) != 0; });
}

bool XConnection::Viewable(uint32_t window)
{
  if (!mDisplay || window == 0)
    return false;
  auto* display = static_cast<Display*>(mDisplay);
  XWindowAttributes attributes{};
  // IsViewable holds only when the window and all its ancestors are mapped; an unmapped ancestor
  // gives IsUnviewable.
  return Trapped(display, [&] { return Xlib().getWindowAttributes(display, window, &attributes) != 0; }) &&
         attributes.map_state == IsViewable;
}

uint32_t XConnection::CreateClickCatcher(uint32_t parent, int width, int height)
{
  XSetWindowAttributes attributes{};
  attributes.event_mask = ButtonPressMask;
  // A null display is passed through, and CreateMappedChild turns it into 0.
  return CreateMappedChild(static_cast<Display*>(mDisplay), parent, width, height, InputOnly, CWEventMask, &attributes,
                           {});
}

bool XConnection::RedirectsChildren(uint32_t window)
{
  if (!mDisplay || window == 0)
    return false;
  auto* display = static_cast<Display*>(mDisplay);
  XWindowAttributes attributes{};
  return Trapped(display, [&] { return Xlib().getWindowAttributes(display, window, &attributes) != 0; }) &&
         (attributes.all_event_masks & ~attributes.your_event_mask & SubstructureRedirectMask) != 0;
}

uint32_t XConnection::CreateEmbedHolder(uint32_t parent, int width, int height)
{
  if (!mDisplay)
    return 0;
  auto* display = static_cast<Display*>(mDisplay);
  const XlibCalls& x = Xlib();
  // The atom is made before the window so the property can be set inside beforeMap.
  const ::Atom xembedInfo = x.internAtom(display, "_XEMBED_INFO", False);
  XSetWindowAttributes attributes{};
  // The socket's own background shows while no page is inside.
  attributes.background_pixmap = ParentRelative;
  attributes.event_mask = KeyPressMask | KeyReleaseMask | StructureNotifyMask;
  return CreateMappedChild(display, parent, width, height, InputOutput, CWBackPixmap | CWEventMask, &attributes,
                           [&](::Window window) {
                             // Protocol version 0, mapped: an XEmbed socket maps it as soon as it
                             // adopts it.
                             const long info[2] = {0, 1};
                             // Format-32 property data is passed to Xlib as longs, which is why
                             // the array is long; two items are written.
                             x.changeProperty(display, window, xembedInfo, xembedInfo, 32, PropModeReplace,
                                              reinterpret_cast<const unsigned char*>(info), 2);
                           });
}

int XConnection::Descriptor() const { return mDisplay ? Xlib().connectionNumber(static_cast<Display*>(mDisplay)) : -1; }

void XConnection::ServeEvents(const std::function<void(_XEvent& event)>& handle)
{
  if (!mDisplay)
    return;
  auto* display = static_cast<Display*>(mDisplay);
  const XlibCalls& x = Xlib();
  // XPending reads what the descriptor holds without waiting; the handler's own requests may
  // bring more, served in the same loop.
  while (x.pending(display) > 0)
  {
    XEvent event;
    // nextEvent does not block here, since XPending reported at least one event queued.
    x.nextEvent(display, &event);
    handle(event);
  }
}

bool XConnection::IsButtonPressIn(const _XEvent& event, uint32_t window)
{
  // Window 0 never matches, so a catcher that could not be made catches nothing.
  return window != 0 && event.type == ButtonPress && event.xbutton.window == window;
}

bool XConnection::SendToCreator(uint32_t window, _XEvent& event)
{
  if (!mDisplay || window == 0)
    return false;
  auto* display = static_cast<Display*>(mDisplay);
  // With propagate False and an empty mask, the event goes to the client that created the window;
  // XSendEvent returns 0 only when the event cannot be converted for sending.
  return Trapped(display, [&] { return Xlib().sendEvent(display, window, False, NoEventMask, &event) != 0; });
}

uint32_t XConnection::Atom(const char* name)
{
  if (!mDisplay)
    return 0;
  // only_if_exists False makes the server create the atom when it is missing.
  return static_cast<uint32_t>(Xlib().internAtom(static_cast<Display*>(mDisplay), name, False));
}

void XConnection::DestroyWindow(uint32_t window)
{
  if (!mDisplay || window == 0)
    return;
  auto* display = static_cast<Display*>(mDisplay);
  Trapped(display, [&] {
    Xlib().destroyWindow(display, window);
    return true;
  });
}

bool XConnection::SendSpaceKey(uint32_t window)
{
  if (!mDisplay || window == 0)
    return false;
  auto* display = static_cast<Display*>(mDisplay);
  const XlibCalls& x = Xlib();
  return Trapped(display, [&] {
    XKeyEvent key{};
    key.display = display;
    key.window = window;
    key.root = x.defaultRootWindow(display);
    key.same_screen = True;
    key.keycode = x.keysymToKeycode(display, XK_space);
    key.type = KeyPress;
    XEvent event{};
    event.xkey = key;
    // Propagate True with KeyPressMask delivers to clients selecting key presses on the window, or
    // up its ancestors when none do.
    bool sent = x.sendEvent(display, window, True, KeyPressMask, &event) != 0;
    event.xkey.type = KeyRelease;
    // The release is sent even when the press failed, since the send comes before `&& sent`; both
    // must succeed for true.
    sent = x.sendEvent(display, window, True, KeyReleaseMask, &event) != 0 && sent;
    return sent;
  });
}

uint32_t XConnection::OwnerOfTopLevel(uint32_t window)
{
  if (!mDisplay || window == 0)
    return 0;
  auto* display = static_cast<Display*>(mDisplay);
  const XlibCalls& x = Xlib();
  ::Window owner = 0;
  const bool ok = Trapped(display, [&] {
    // Up from the window to the root: the first window with the hint is the top-level (a
    // window manager's frame, above it, has none).
    ::Window current = window;
    // Bounds the walk at 64 levels.
    for (int depth = 0; current != 0 && depth < 64; ++depth)
    {
      ::Window hint = 0;
      if (x.getTransientForHint(display, current, &hint) && hint != 0)
      {
        owner = hint;
        return true;
      }
      ::Window root = 0, parent = 0;
      ::Window* children = nullptr;
      unsigned count = 0;
      // XQueryTree gives the parent but also allocates the child list, freed at once since only
      // the parent is needed.
      if (!x.queryTree(display, current, &root, &parent, &children, &count))
        return false;
      if (children)
        x.free(children);
      // Reaching a window whose parent is the root without a hint ends the walk with owner still
      // 0, so the result is 0.
      if (parent == root)
        return true;
      current = parent;
    }
    return true;
  });
  // A hint naming the root marks a window that belongs to its whole group: no one window.
  return ok && owner != x.defaultRootWindow(display) ? static_cast<uint32_t>(owner) : 0;
}
