/*
 * Drives a plain Xlib host window for editor tests. `Open` makes a mapped top-level window on its
 * own connection. `Pump` drains its events. The query methods read its tree, sizes and pixels
 * through the same connection. Input goes through XTest in screen coordinates, and each step is
 * synced and followed by a short pause, so the server and other clients have taken it before the
 * next step.
 */
#include "XHostWindow.h"

#include <chrono>
#include <cstdlib>
#include <thread>

#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "PngFile.h"

namespace
{
// Replaces Xlib's default handler, which exits the process. Calls on windows that have gone away
// then just fail.
int IgnoreErrors(::Display*, XErrorEvent*) { return 0; }

// Gives other clients time to see an injected event before the next one.
void Settle() { std::this_thread::sleep_for(std::chrono::milliseconds(15)); }
} // namespace

XHostWindow::~XHostWindow()
{
  Destroy();
  if (mDisplay)
    XCloseDisplay(mDisplay);
}

bool XHostWindow::Open(int width, int height)
{
  // An already open connection is kept, so `Open` after `Destroy` reuses it.
  if (!mDisplay)
    mDisplay = XOpenDisplay(nullptr);
  if (!mDisplay)
    return false;
  XSetErrorHandler(IgnoreErrors);
  const int screen = DefaultScreen(mDisplay);
  mWindow = XCreateSimpleWindow(mDisplay, RootWindow(mDisplay, screen), 0, 0, static_cast<unsigned>(width),
                                static_cast<unsigned>(height), 0, 0, 0x00FF00);
  // Substructure events report child windows being created and configured. Key presses feed
  // `Pump`'s count.
  XSelectInput(mDisplay, mWindow, StructureNotifyMask | SubstructureNotifyMask | ExposureMask | KeyPressMask);
  XMapWindow(mDisplay, mWindow);
  XSync(mDisplay, False);
  return true;
}

void XHostWindow::Destroy()
{
  if (mDisplay && mWindow)
  {
    XDestroyWindow(mDisplay, mWindow);
    XSync(mDisplay, False);
  }
  mWindow = 0;
}

void XHostWindow::Pump()
{
  while (mDisplay && XPending(mDisplay))
  {
    XEvent event;
    XNextEvent(mDisplay, &event);
    // Only events a client sent with XSendEvent carry `send_event`; XTest's fake presses do not,
    // so they are not counted.
    if (event.type == KeyPress && event.xkey.send_event && event.xkey.window == mWindow &&
        event.xkey.keycode == XKeysymToKeycode(mDisplay, XK_space))
      ++mSentSpaceKeys;
  }
}

std::vector<uint32_t> XHostWindow::Children()
{
  std::vector<uint32_t> result;
  ::Window root = 0, parent = 0;
  ::Window* children = nullptr;
  unsigned count = 0;
  // With no window, the result is empty; the window ids are narrowed to 32 bits.
  if (mWindow && XQueryTree(mDisplay, mWindow, &root, &parent, &children, &count))
  {
    for (unsigned i = 0; i < count; ++i)
      result.push_back(static_cast<uint32_t>(children[i]));
    if (children)
      XFree(children);
  }
  return result;
}

bool XHostWindow::WindowSize(uint32_t window, int& width, int& height)
{
  XWindowAttributes attributes;
  // Fails, returning false, for a window that no longer exists, because `IgnoreErrors` swallows
  // the error.
  if (!XGetWindowAttributes(mDisplay, window, &attributes))
    return false;
  width = attributes.width;
  height = attributes.height;
  return true;
}

XHostWindow::Rgb XHostWindow::Pixel(int x, int y)
{
  // A one-pixel read; it fails, giving {-1, -1, -1}, when the point is outside the window.
  XImage* image = XGetImage(mDisplay, mWindow, x, y, 1, 1, AllPlanes, ZPixmap);
  if (!image)
    return {-1, -1, -1};
  const unsigned long pixel = XGetPixel(image, 0, 0);
  XDestroyImage(image);
  // Assumes 8 bits per channel at bits 16, 8 and 0. Example: pixel 0x202428 gives (32, 36, 40).
  return {static_cast<int>((pixel >> 16) & 0xFF), static_cast<int>((pixel >> 8) & 0xFF),
          static_cast<int>(pixel & 0xFF)};
}

bool XHostWindow::Screenshot(const std::string& path, int width, int height)
{
  XImage* image = XGetImage(mDisplay, mWindow, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height),
                            AllPlanes, ZPixmap);
  if (!image)
    return false;
  std::vector<uint8_t> rgb;
  // Row after row, three bytes per pixel, the layout `WritePng` takes.
  rgb.reserve(static_cast<size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
    {
      const unsigned long pixel = XGetPixel(image, x, y);
      rgb.push_back(static_cast<uint8_t>((pixel >> 16) & 0xFF));
      rgb.push_back(static_cast<uint8_t>((pixel >> 8) & 0xFF));
      rgb.push_back(static_cast<uint8_t>(pixel & 0xFF));
    }
  XDestroyImage(image);
  return WritePng(path, width, height, rgb);
}

void XHostWindow::MovePointer(int x, int y)
{
  int rootX = 0, rootY = 0;
  ::Window child = 0;
  // XTest moves the pointer in root coordinates, so the window point is translated first.
  XTranslateCoordinates(mDisplay, mWindow, DefaultRootWindow(mDisplay), x, y, &rootX, &rootY, &child);
  XTestFakeMotionEvent(mDisplay, DefaultScreen(mDisplay), rootX, rootY, CurrentTime);
  XSync(mDisplay, False);
  Settle();
}

void XHostWindow::Click(int x, int y)
{
  MovePointer(x, y);
  // Button 1 is pressed and released with a pause between, so the press and release arrive as
  // separate steps.
  XTestFakeButtonEvent(mDisplay, 1, True, CurrentTime);
  XSync(mDisplay, False);
  Settle();
  XTestFakeButtonEvent(mDisplay, 1, False, CurrentTime);
  XSync(mDisplay, False);
  Settle();
}

void XHostWindow::Drag(int x, int y, int dx, int dy, int steps)
{
  MovePointer(x, y);
  XTestFakeButtonEvent(mDisplay, 1, True, CurrentTime);
  XSync(mDisplay, False);
  Settle();
  for (int i = 1; i <= steps; ++i)
    MovePointer(x + dx * i / steps, y + dy * i / steps);
  XTestFakeButtonEvent(mDisplay, 1, False, CurrentTime);
  XSync(mDisplay, False);
  Settle();
}

void XHostWindow::Wheel(int x, int y, int notches)
{
  MovePointer(x, y);
  // Buttons 4 and 5 are the X wheel up and down; zero notches only moves the pointer.
  const unsigned button = notches > 0 ? 5 : 4;
  for (int i = 0; i < (notches > 0 ? notches : -notches); ++i)
  {
    XTestFakeButtonEvent(mDisplay, button, True, CurrentTime);
    XTestFakeButtonEvent(mDisplay, button, False, CurrentTime);
    XSync(mDisplay, False);
    Settle();
  }
}

void XHostWindow::TypeText(const std::string& text)
{
  for (char c : text)
  {
    // Each byte is taken as a Latin-1 keysym, whose value equals the character's code; no modifier
    // is pressed.
    const KeyCode code = XKeysymToKeycode(mDisplay, static_cast<KeySym>(static_cast<unsigned char>(c)));
    XTestFakeKeyEvent(mDisplay, code, True, CurrentTime);
    XTestFakeKeyEvent(mDisplay, code, False, CurrentTime);
    XSync(mDisplay, False);
    Settle();
  }
}

void XHostWindow::PressKey(unsigned long keysym)
{
  const KeyCode code = XKeysymToKeycode(mDisplay, keysym);
  XTestFakeKeyEvent(mDisplay, code, True, CurrentTime);
  XTestFakeKeyEvent(mDisplay, code, False, CurrentTime);
  XSync(mDisplay, False);
  Settle();
}

bool Near(const XHostWindow::Rgb& a, const XHostWindow::Rgb& b, int tolerance)
{
  // Example: (32, 36, 40) and (36, 30, 40) differ by at most 6, so they are near at the default
  // tolerance.
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}
