#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <X11/Xlib.h>

// The editor window of a plain Xlib host: a top-level window on a connection of its own,
// with what tests need to look at it (children, pixels, screenshots) and to act on it
// through XTest (pointer and keys).
class XHostWindow
{
public:
  struct Rgb
  {
    int r = 0;
    int g = 0;
    int b = 0;
  };

  XHostWindow() = default;
  ~XHostWindow();
  XHostWindow(const XHostWindow&) = delete;
  XHostWindow& operator=(const XHostWindow&) = delete;

  bool Open(int width, int height);
  void Destroy();
  ::Display* Display() const { return mDisplay; }
  uint32_t Window() const { return static_cast<uint32_t>(mWindow); }
  int ConnectionFd() const { return mDisplay ? ConnectionNumber(mDisplay) : -1; }
  // Handles the window's pending events, counting space-bar presses that a client sent.
  void Pump();
  int SentSpaceKeys() const { return mSentSpaceKeys; }
  void PressKey(unsigned long keysym);

  std::vector<uint32_t> Children();
  // Width and height of any window; false when it does not exist.
  bool WindowSize(uint32_t window, int& width, int& height);
  Rgb Pixel(int x, int y);
  bool Screenshot(const std::string& path, int width, int height);

  // Input at window coordinates, through XTest.
  void Click(int x, int y);
  void Drag(int x, int y, int dx, int dy, int steps);
  // Wheel notches with the pointer at a point: positive down, negative up.
  void Wheel(int x, int y, int notches);
  void TypeText(const std::string& text);

private:
  void MovePointer(int x, int y);
  ::Display* mDisplay = nullptr;
  ::Window mWindow = 0;
  int mSentSpaceKeys = 0;
};

// Whether two colours are within a tolerance on every channel.
bool Near(const XHostWindow::Rgb& a, const XHostWindow::Rgb& b, int tolerance = 6);
