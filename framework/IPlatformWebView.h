#pragma once

#include <string>

// The platform web view that shows the editor page. The delegate loads the page into it and
// runs page calls in it; a platform layer (or a test) provides the implementation. It is used
// on the UI thread only.
class IPlatformWebView
{
public:
  virtual ~IPlatformWebView() = default;
  // Loads an HTML text as the page (never a file or URL).
  virtual void LoadPageHtml(const std::string& html) = 0;
  // Runs a script in the page without waiting for a result.
  virtual void EvaluateJavaScript(const std::string& script) = 0;
  // Places the view in its window, in the window's pixels (device pixels on Linux and
  // Windows, points on macOS).
  virtual void SetBounds(int x, int y, int width, int height) = 0;
  // One CSS pixel of the page takes `scale` pixels of the window, so that the page keeps its
  // CSS size whatever the display scale (see DisplayScale.h). Where windows measure in
  // points (macOS) the system scales and the view ignores this.
  virtual void SetContentScale(double scale) { (void)scale; }
  // A key-down that the page forwarded (outside its text fields). True when the platform
  // passed it on to the host's window; most platforms pass nothing on.
  virtual bool HandlePageKeyDown(int keyCode)
  {
    (void)keyCode;
    return false;
  }
};
