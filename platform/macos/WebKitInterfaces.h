#pragma once

#include <functional>
#include <memory>
#include <string>

// The parts of WebKit's WKWebView (and of the main run loop) that the editor's web view uses,
// as small interfaces of our own. WebKitAdapter.mm implements them over WebKit and Foundation
// on macOS; tests use recording fakes. Texts are UTF-8; frames are in points.

enum class UserScriptInjectionTime
{
  AtDocumentStart,
  AtDocumentEnd
};

struct WebViewFrame
{
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

// A message the page posted through webkit.messageHandlers.<name>.postMessage.
struct WebKitScriptMessage
{
  std::string handlerName;
  std::string bodyJson; // the body, serialised with the system's JSON serialiser
  bool fromMainFrame = false;
  std::string frameDocument; // the URL of the posting frame's document
};

// WKNavigationDelegate and WKUIDelegate, as the host answers them.
class IWebKitViewEvents
{
public:
  virtual ~IWebKitViewEvents() = default;
  // decidePolicyForNavigationAction: true allows the navigation.
  virtual bool DecideNavigation(const std::string& url, bool isMainFrame) = 0;
  // A navigation response or action that would download: true allows the download.
  virtual bool DecideDownload(const std::string& url) = 0;
  virtual void DidFinishNavigation() = 0;
  // createWebViewWithConfiguration: the page asked for a new window. No web view is ever
  // returned for it.
  virtual void RequestNewWindow(const std::string& url) = 0;
  // userContentController:didReceiveScriptMessage:
  virtual void DidReceiveScriptMessage(const WebKitScriptMessage& message) = 0;
};

class IWebKitUserContentController
{
public:
  virtual ~IWebKitUserContentController() = default;
  virtual void AddScriptMessageHandler(const std::string& name) = 0;
  virtual void AddUserScript(const std::string& source, UserScriptInjectionTime time, bool forMainFrameOnly) = 0;
};

// WKWebViewConfiguration with its preferences and user content controller.
class IWebKitConfiguration
{
public:
  virtual ~IWebKitConfiguration() = default;
  virtual IWebKitUserContentController& UserContentController() = 0;
  // setValue:forKey: on the configuration and on its preferences.
  virtual void SetConfigurationFlag(const std::string& key, bool value) = 0;
  virtual void SetPreferenceFlag(const std::string& key, bool value) = 0;
};

class IWebKitView
{
public:
  virtual ~IWebKitView() = default;
  virtual void SetViewFlag(const std::string& key, bool value) = 0;
  virtual void SetAllowsMagnification(bool allows) = 0;
  // Makes the events the view's navigation delegate and UI delegate.
  virtual void SetDelegates(IWebKitViewEvents* events) = 0;
  // loadHTMLString:baseURL: without a base URL.
  virtual void LoadHtmlString(const std::string& html) = 0;
  // evaluateJavaScript:completionHandler: without waiting for the result.
  virtual void EvaluateJavaScript(const std::string& script) = 0;
  virtual bool IsLoading() = 0;
  // The URL of the current document.
  virtual std::string Url() = 0;
  // Places the view in its parent view, in points.
  virtual void SetFrame(const WebViewFrame& frame) = 0;
};

// A repeating timer on the main run loop; it stops when destroyed and never fires after.
class IWebKitTimer
{
public:
  virtual ~IWebKitTimer() = default;
};

// Makes the WebKit objects of one editor opening.
class IWebKit
{
public:
  virtual ~IWebKit() = default;
  virtual std::unique_ptr<IWebKitConfiguration> MakeConfiguration() = 0;
  virtual std::unique_ptr<IWebKitView> MakeWebView(const WebViewFrame& frame, IWebKitConfiguration& configuration) = 0;
  // Opens an address in the user's default browser.
  virtual void OpenInBrowser(const std::string& url) = 0;
  // onTick every intervalSeconds on the main thread (in every run-loop mode, so also while
  // a menu or a drag tracks the mouse) until the timer is destroyed.
  virtual std::unique_ptr<IWebKitTimer> StartTimer(double intervalSeconds, std::function<void()> onTick) = 0;
};
