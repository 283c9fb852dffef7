#pragma once

#include <functional>

class WebViewEditorDelegate;

// The editor's UI timer: every platform web view runs its timer callback this often.
inline constexpr unsigned kUiTimerIntervalMs = 50;

// What every platform web view needs to open inside the host's editor window.
struct PlatformWebViewArgs
{
  void* parent = nullptr; // the host's window (HWND, NSView*, X11 window ID)
  // The editor's size in CSS pixels of the page, and the window pixels one CSS pixel takes
  // (see DisplayScale.h): the view is width x scale by height x scale pixels of the window.
  int width = 0;
  int height = 0;
  double scale = 1.0;
  WebViewEditorDelegate* delegate = nullptr; // receives the page's messages and ready reports
  // The created hook: the platform web view runs it once it can load a page (at once, or
  // later when the platform makes its view asynchronously).
  std::function<void()> onCreated;
  // The editor's UI timer: the platform web view runs it every kUiTimerIntervalMs on the UI
  // thread, from its creation until it is destroyed, never after.
  std::function<void()> onTimer;
};
