#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "framework/IPlatformWebView.h"
#include "platform/webview/PageSafetyPolicy.h"
#include "platform/windows/WebView2Interfaces.h"

class WebViewEditorDelegate;

// The editor's WebView2 view, one per opening of the editor. WebView2 creates its controller
// asynchronously and then calls OnControllerCreated, which configures the view, injects the
// page's scripts, registers the event handlers (all under the page-safety policy) and runs
// the created hook, which loads the page. From construction to destruction the host window's
// timer runs the editor's UI timer. Everything runs on the UI thread.
//
// Sizes: bounds are physical pixels of the window; the page is drawn at the display scale
// (WebView2's rasterization scale), so that it keeps its CSS size.
class WindowsWebViewHost : public IPlatformWebView
{
public:
  static constexpr int32_t kOk = 0; // S_OK

  struct Options
  {
    bool opaque = true;
    bool devTools = false;
    WebViewRect bounds; // physical pixels
    double scale = 1.0; // physical pixels per CSS pixel
  };

  WindowsWebViewHost(WebViewEditorDelegate& delegate, IHostWindow& hostWindow, IShell& shell, PageSafetyPolicy policy,
                     const Options& options, std::function<void()> onCreated, std::function<void()> onTimer = {});
  ~WindowsWebViewHost() override;
  WindowsWebViewHost(const WindowsWebViewHost&) = delete;
  WindowsWebViewHost& operator=(const WindowsWebViewHost&) = delete;

  // WebView2 has made the controller (which may be null). Always reports success.
  int32_t OnControllerCreated(int32_t result, std::shared_ptr<IWebView2Controller> controller);
  // A message the page posted.
  int32_t OnWebMessageReceived(const WebView2Message& message);

  // IPlatformWebView
  void LoadPageHtml(const std::string& html) override;
  void EvaluateJavaScript(const std::string& script) override;
  void SetBounds(int x, int y, int width, int height) override;
  void SetContentScale(double scale) override;
  // The space bar reaches the host's window (hosts use it for transport); other keys do not.
  bool HandlePageKeyDown(int keyCode) override;

private:
  void RegisterHandlers();

  WebViewEditorDelegate& mDelegate;
  IHostWindow& mHostWindow;
  IShell& mShell;
  PageSafetyPolicy mPolicy;
  Options mOptions;
  std::function<void()> mOnCreated;
  std::function<void()> mOnTimer;
  std::shared_ptr<IWebView2Controller> mController;
  std::shared_ptr<IWebView2View> mView;
};
