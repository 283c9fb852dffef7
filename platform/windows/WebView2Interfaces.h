#pragma once

#include <functional>
#include <memory>
#include <string>

// The parts of WebView2 and Windows that the editor's web view uses, as small interfaces of
// our own. WebView2Adapter.cpp implements them over the WebView2 SDK on Windows; tests use
// recording fakes. Texts are UTF-8; the adapter converts to and from UTF-16.

struct WebViewRect
{
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
};

// A message the page posted with window.chrome.webview.postMessage.
struct WebView2Message
{
  std::string json;   // the message as JSON text
  std::string source; // the URI of the document that posted it
};

class IWebView2Settings
{
public:
  virtual ~IWebView2Settings() = default;
  virtual void SetScriptEnabled(bool enabled) = 0;
  virtual void SetDefaultScriptDialogsEnabled(bool enabled) = 0;
  virtual void SetWebMessageEnabled(bool enabled) = 0;
  virtual void SetDefaultContextMenusEnabled(bool enabled) = 0;
  virtual void SetDevToolsEnabled(bool enabled) = 0;
};

class IWebView2View
{
public:
  virtual ~IWebView2View() = default;
  // Null when the view cannot give its settings.
  virtual IWebView2Settings* Settings() = 0;
  virtual void AddScriptToExecuteOnDocumentCreated(const std::string& script) = 0;
  virtual void AddWebMessageReceivedHandler(std::function<void(const WebView2Message&)> handler) = 0;
  // The handler returns false to cancel the navigation.
  virtual void AddNavigationStartingHandler(std::function<bool(const std::string& uri)> handler) = 0;
  virtual void AddNavigationCompletedHandler(std::function<void(bool success)> handler) = 0;
  // The handler returns true to mark the request handled (WebView2 then opens no window).
  virtual void AddNewWindowRequestedHandler(std::function<bool(const std::string& uri)> handler) = 0;
  // The handler returns true to cancel the download. False when the view has no download
  // event (before ICoreWebView2_4); nothing is registered then.
  virtual bool AddDownloadStartingHandler(std::function<bool(const std::string& uri)> handler) = 0;
  virtual void NavigateToString(const std::string& html) = 0;
  virtual void ExecuteScript(const std::string& script) = 0;
  // The URI of the current document.
  virtual std::string Source() = 0;
};

class IWebView2Controller
{
public:
  virtual ~IWebView2Controller() = default;
  // Null when the controller gives no view.
  virtual std::shared_ptr<IWebView2View> CoreWebView2() = 0;
  virtual void SetVisible(bool visible) = 0;
  // In physical pixels of the window.
  virtual void SetBounds(const WebViewRect& bounds) = 0;
  // WebView2 draws one CSS pixel as `scale` physical pixels whatever the monitor's own scale
  // (ICoreWebView2Controller3: monitor-scale detection off, rasterization scale set). A
  // runtime without that interface keeps the monitor's scale.
  virtual void SetRasterizationScale(double scale) = 0;
  // Makes the default background fully transparent (alpha, red, green, blue 0).
  virtual void SetTransparentDefaultBackground() = 0;
};

// The window the host gave for the editor, and what the editor keeps beside it.
class IHostWindow
{
public:
  virtual ~IHostWindow() = default;
  // Posts a space-bar key-down (WM_KEYDOWN, VK_SPACE, 0) to the window.
  virtual void PostSpaceKeyDown() = 0;
  // A repeating timer on the UI thread (SetTimer and WM_TIMER of a window of the editor's
  // own): onTick every intervalMs until StopTimer, never after. Starting again replaces it.
  virtual void StartTimer(unsigned intervalMs, std::function<void()> onTick) = 0;
  virtual void StopTimer() = 0;
};

// The desktop shell.
class IShell
{
public:
  virtual ~IShell() = default;
  // Opens the address in the user's default browser; true when that worked.
  virtual bool OpenUrl(const std::string& url) = 0;
};
