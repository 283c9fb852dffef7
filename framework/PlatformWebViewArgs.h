#pragma once

#include <functional>

class WebViewEditorDelegate;

// What every platform web view needs to open inside the host's editor window.
struct PlatformWebViewArgs
{
  void* parent = nullptr; // the host's window (HWND, NSView*, X11 window ID)
  int width = 0;
  int height = 0;
  WebViewEditorDelegate* delegate = nullptr; // receives the page's messages and ready reports
  // The created hook: the platform web view runs it once it can load a page (at once, or
  // later when the platform makes its view asynchronously).
  std::function<void()> onCreated;
};
