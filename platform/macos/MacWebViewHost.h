#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "framework/IPlatformWebView.h"
#include "platform/macos/WebKitInterfaces.h"
#include "platform/webview/PageSafetyPolicy.h"

class WebViewEditorDelegate;

// The editor's WKWebView, one per opening of the editor. OpenWebView configures WebKit, adds
// the page's user scripts and runs the created hook, which loads the page. The page reports
// ready only through its "JSREADY" messages; page calls wait in the delegate's queue until
// the first one.
//
// Threads: WebKit is used on the UI thread (the thread that made this object) only. From
// construction to destruction a main-run-loop timer runs every kUiTimerIntervalMs: it serves
// the page calls that other threads queued here (ServeQueuedScripts), then the editor's UI
// timer callback.
//
// Sizes are points, as macOS windows measure them: the page's CSS pixels are points, and
// AppKit and WebKit draw them at the screen's backing scale by themselves, so a content
// scale from the host does not apply here.
class MacWebViewHost : public IPlatformWebView, private IWebKitViewEvents
{
public:
  struct Options
  {
    bool opaque = true;
    bool devTools = false;
  };

  MacWebViewHost(WebViewEditorDelegate& delegate, IWebKit& webKit, PageSafetyPolicy policy, const Options& options,
                 std::function<void()> onCreated, std::function<void()> onTimer = {});
  ~MacWebViewHost() override;
  MacWebViewHost(const MacWebViewHost&) = delete;
  MacWebViewHost& operator=(const MacWebViewHost&) = delete;

  // Makes the web view for the editor window's frame.
  IWebKitView* OpenWebView(const WebViewFrame& frame);
  // Runs the page calls that other threads made since the last call (UI thread; the timer
  // calls it).
  void ServeQueuedScripts();

  // IPlatformWebView
  void LoadPageHtml(const std::string& html) override;
  void EvaluateJavaScript(const std::string& script) override;
  // In points.
  void SetBounds(int x, int y, int width, int height) override;

  // The WebKit delegate side, for the adapter.
  IWebKitViewEvents& Events() { return *this; }

private:
  bool DecideNavigation(const std::string& url, bool isMainFrame) override;
  bool DecideDownload(const std::string& url) override;
  void DidFinishNavigation() override;
  void RequestNewWindow(const std::string& url) override;
  void DidReceiveScriptMessage(const WebKitScriptMessage& message) override;

  // Runs a script now when the view exists and is not loading; drops it otherwise.
  void EvaluateNow(const std::string& script);

  WebViewEditorDelegate& mDelegate;
  IWebKit& mWebKit;
  PageSafetyPolicy mPolicy;
  Options mOptions;
  std::function<void()> mOnCreated;
  std::function<void()> mOnTimer;
  std::thread::id mUiThread;
  std::unique_ptr<IWebKitConfiguration> mConfiguration;
  std::unique_ptr<IWebKitView> mWebView;

  std::mutex mCrossThreadMutex;
  std::deque<std::string> mCrossThreadScripts; // guarded by mCrossThreadMutex
  // Last: it stops first.
  std::unique_ptr<IWebKitTimer> mTimer;
};
