#pragma once

#include <atomic>
#include <deque>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "framework/IEditorHost.h"
#include "framework/IPlatformWebView.h"

class IParam;

// The editor side of a plug-in whose editor is a web page: it runs page calls (SCVFD,
// SCMFD, SAMFD, SMMFD, SPVFD) in the platform web view and dispatches the JSON messages the
// page posts. Page calls made while no web view is attached do nothing.
class WebViewEditorDelegate
{
public:
  static constexpr int kDefaultMaxJsStringLength = 1048576;

  WebViewEditorDelegate() = default;
  virtual ~WebViewEditorDelegate() = default;
  WebViewEditorDelegate(const WebViewEditorDelegate&) = delete;
  WebViewEditorDelegate& operator=(const WebViewEditorDelegate&) = delete;

  // The framework attaches the platform view when the editor opens and detaches it (nullptr)
  // when it closes. The view must outlive its attachment.
  void AttachWebView(IPlatformWebView* view)
  {
    if (view != mWebView)
      EndAllParameterGestures(); // a page that goes away cannot end the gestures it began
    mWebView = view;
  }
  IPlatformWebView* GetWebView() const { return mWebView; }
  // The format layer's side of the editor (host resize, the host's parameter menu); null
  // where the format offers none. It must outlive its installation.
  void SetEditorHost(IEditorHost* host) { mEditorHost = host; }
  IEditorHost* GetEditorHost() const { return mEditorHost; }

  // Page-ready handler: ends the gestures of an earlier page, marks the page ready, sends the
  // parameter list, then runs HandleEditorOpened.
  virtual void OnWebContentLoaded();
  // Ends every parameter gesture the page began and did not end.
  virtual void EndAllParameterGestures() {}
  // Dispatcher of one JSON message posted by the page.
  void OnPageMessage(const std::string& json);

  // Page calls.
  void SendControlValueToPage(int ctrlTag, double value);
  void SendControlMsgToPage(int ctrlTag, int msgTag, int dataSize, const void* data);
  void SendArbitraryMsgToPage(int msgTag, int dataSize, const void* data);
  void SendMidiMsgToPage(int statusByte, int dataByte1, int dataByte2);
  void SendParameterValueFromDelegate(int paramIdx, double value, bool normalized);
  // The largest byte count that SendArbitraryMsgToPage can send with this tag in one call of
  // at most mMaxJsStringLength characters; longer calls are not sent at all.
  int MaxArbitraryMsgSize(int msgTag) const;
  // Compact JSON text of the value, sent with the parameter-list tag (-1).
  void SendJSONFromDelegate(const nlohmann::json& value);

  // The page asks for another editor size: the view takes the new bounds and the host is
  // asked to resize the window when the size differs from the one it last heard of.
  void ResizeEditorFromPage(int width, int height);
  // The host gave the editor another size: the view follows it.
  void SetEditorSizeFromHost(int width, int height);
  int GetEditorWidth() const { return mEditorWidth; }
  int GetEditorHeight() const { return mEditorHeight; }

  // Web views that drop scripts while the page loads (WebKit) hold every page call back
  // until the page first reports ready, then run them oldest first.
  void SetQueueScriptsUntilReady(bool queue) { mQueueScriptsUntilReady = queue; }
  void EvaluateScriptWhenReady(const std::string& script);
  void FlushPendingScripts();

  int mMaxJsStringLength = kDefaultMaxJsStringLength;
  std::atomic<bool> mWebViewReady{false};

protected:
  // What the delegate needs from the plug-in and the format layer.
  virtual int DelegateNumParams() const = 0;
  virtual const IParam* DelegateParam(int paramIdx) const = 0;
  // The parameter list message: {"id":"params","params":[one entry per parameter]}.
  virtual nlohmann::json BuildParamListMessage() const = 0;
  virtual void HandleEditorOpened() {}
  // Targets of the page messages.
  virtual void SetParameterFromPage(int paramIdx, double normalized) = 0;
  virtual void BeginParameterGesture(int) {}
  virtual void EndParameterGesture(int) {}
  virtual bool ForwardPageMessage(int msgTag, int ctrlTag, int dataSize, const void* data) = 0;
  virtual void ForwardPageMidiMessage(int, int, int) {}
  // A key-down from the page: the platform web view decides what reaches the host's window.
  // True when the key was handled.
  virtual bool OnPageKeyDown(int keyCode, const std::string& utf8, bool shift, bool control, bool alt);
  virtual void OnPageKeyUp() {}
  // The page asks for the host's menu of a parameter; goes to the editor host.
  virtual void OnContextMenuRequest(int paramIdx, float x, float y, float devicePixelRatio);
  // Asks the host for a new window size through the editor host.
  virtual void RequestHostResize(int width, int height);
  // The size the editor starts with, as the host knows it.
  void SetEditorSize(int width, int height)
  {
    mEditorWidth = width;
    mEditorHeight = height;
  }

private:
  // Formats nothing itself: runs the call, or drops it when it exceeds mMaxJsStringLength.
  void RunPageCall(std::string script);

  IPlatformWebView* mWebView = nullptr;
  IEditorHost* mEditorHost = nullptr;
  bool mQueueScriptsUntilReady = false;
  std::deque<std::string> mPendingScripts; // guarded by mPendingScriptsMutex
  std::mutex mPendingScriptsMutex;
  int mEditorWidth = 0;
  int mEditorHeight = 0;
};
