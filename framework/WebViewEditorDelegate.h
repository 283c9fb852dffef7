#pragma once

#include <atomic>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "framework/HostCallTime.h"
#include "framework/IEditorHost.h"
#include "framework/IPlatformWebView.h"
#include "framework/PageAppearance.h"

class IParam;

// The editor side of a plug-in whose editor is a web page: it runs page calls (SCVFD,
// SCMFD, SAMFD, SMMFD, SPVFD) in the platform web view and dispatches the JSON messages the
// page posts. Page calls made while no web view is attached do nothing.
//
// Threads: the web view is used only on the UI thread, the one that attached it. Page calls
// may come from any thread but the audio thread (hosts change parameters from anywhere):
// those from other threads wait in a queue of the delegate, without waiting for the UI
// thread, until the editor's UI timer runs ServeCrossThreadPageCalls.
class WebViewEditorDelegate
{
public:
  static constexpr int kDefaultMaxJsStringLength = 1048576;

  WebViewEditorDelegate() = default;
  virtual ~WebViewEditorDelegate() = default;
  WebViewEditorDelegate(const WebViewEditorDelegate&) = delete;
  WebViewEditorDelegate& operator=(const WebViewEditorDelegate&) = delete;

  // The framework attaches the platform view on the UI thread when the editor opens and
  // detaches it (nullptr) there when it closes; the view must outlive its attachment. Once
  // AttachWebView(nullptr) has returned, no page call from any thread touches the old view,
  // and calls still queued for it are dropped.
  void AttachWebView(IPlatformWebView* view);
  // UI thread only.
  IPlatformWebView* GetWebView() const { return mWebView; }
  // Runs the page calls that other threads made since the last run, oldest first. The
  // editor's UI timer calls it on the UI thread; elsewhere it does nothing.
  void ServeCrossThreadPageCalls();
  // The format layer's side of the editor (host resize, the host's parameter menu); null
  // where the format offers none. It must outlive its installation.
  void SetEditorHost(IEditorHost* host) { mEditorHost = host; }
  IEditorHost* GetEditorHost() const { return mEditorHost; }

  // Page-ready handler: ends the gestures of an earlier page, marks the page ready, sends the
  // parameter list, then runs HandleEditorOpened.
  virtual void OnWebContentLoaded();
  // Ends every parameter gesture the page began and did not end.
  virtual void EndAllParameterGestures() {}
  // The attached view lost its page (its platform's page process ended) and shows nothing
  // until a page reports ready again: the gestures it left open end, the calls held for it are
  // dropped and the editor counts as hidden. UI thread, outside the page calls.
  void OnPageGone();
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

  // Editor sizes are CSS pixels of the page; the window's pixels are these times the display
  // scale (see DisplayScale.h). UI thread only.
  //
  // The page asks for another editor size (CSS pixels): the view takes the new bounds and
  // the host is asked to resize the window when the size differs from the one it last heard of.
  void ResizeEditorFromPage(int width, int height);
  // The host gave the editor's window another size, in the window's pixels: the view fills it.
  void SetEditorSizeFromHost(int windowWidth, int windowHeight);
  int GetEditorWidth() const { return mEditorWidth; }
  int GetEditorHeight() const { return mEditorHeight; }
  int GetEditorWindowWidth() const { return mWindowWidth; }
  int GetEditorWindowHeight() const { return mWindowHeight; }
  // The window's pixels per CSS pixel, 1 until the host or its window gives another. False
  // when the scale is unusable or unchanged; otherwise the view takes the new scale and the
  // window size that keeps the editor's CSS size, and the caller asks the host for that size.
  bool SetDisplayScale(double scale);
  double GetDisplayScale() const { return mDisplayScale; }

  // Whether the editor can be seen. Platform web views that can tell report it (the host
  // unmapped, minimised or covered the editor's window); every attached view starts shown.
  // While the editor is hidden the plug-in need not send what only feeds the drawing (meters,
  // spectra): HandleEditorVisibilityChanged hears of each change. UI thread; readable anywhere.
  void SetEditorHidden(bool hidden);
  bool IsEditorHidden() const { return mEditorHidden.load(); }

  // The time the plug-in has spent inside its calls to the host: the platform web view's time
  // budgets leave it out (any thread).
  HostCallTime::Clock::duration TimeInHostCalls() const { return mHostCallTime.Total(); }

  // The page's colour scheme and ground colours before it paints (see PageAppearance); the
  // plug-in knows them from its preferences.
  virtual PageAppearance GetPageAppearance() const { return {}; }

  // Web views that drop scripts while the page loads (WebKit) hold the page calls made while
  // their page is not ready yet (at most kMaxPendingBytes, the newest), then run them oldest
  // first when it first reports ready. The calls held, and the readiness, belong to the
  // attached view: attaching another view, or none, forgets them.
  void SetQueueScriptsUntilReady(bool queue) { mQueueScriptsUntilReady.store(queue); }
  void EvaluateScriptWhenReady(const std::string& script);
  void FlushPendingScripts();

  int mMaxJsStringLength = kDefaultMaxJsStringLength;
  // The attached view's page has reported ready.
  std::atomic<bool> mWebViewReady{false};

protected:
  // What the delegate needs from the plug-in and the format layer.
  virtual int DelegateNumParams() const = 0;
  virtual const IParam* DelegateParam(int paramIdx) const = 0;
  // The parameter list message: {"id":"params","params":[one entry per parameter]}.
  virtual nlohmann::json BuildParamListMessage() const = 0;
  virtual void HandleEditorOpened() {}
  // The editor was hidden, or shown again (see SetEditorHidden).
  virtual void HandleEditorVisibilityChanged(bool hidden) { (void)hidden; }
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
  // The size the editor starts with, in CSS pixels.
  void SetEditorSize(int width, int height);
  // Times every call to the host made for the editor (see TimeInHostCalls).
  HostCallTime mHostCallTime;

private:
  // Formats nothing itself: runs the call, or drops it when it exceeds mMaxJsStringLength.
  void RunPageCall(std::string script);
  // The web view is attached and this is the thread that attached it.
  bool OnUiThread() const { return mUiThread.load() == std::this_thread::get_id(); }
  // A call on the UI thread: at once, or held until the page is ready.
  void RunOnUiThread(const std::string& script);
  // A call from another thread (or with no view attached): never touches the view.
  void QueueFromOtherThread(std::string script);

  // Calls queued from other threads beyond this many bytes drop the oldest, so that a stalled
  // UI thread cannot make the queue grow without bound.
  static constexpr std::size_t kMaxCrossThreadBytes = 2u << 20;
  // Likewise for the calls held until the page is ready.
  static constexpr std::size_t kMaxPendingBytes = 2u << 20;

  IPlatformWebView* mWebView = nullptr; // UI thread only
  // The thread that attached the view; no thread while none is attached.
  std::atomic<std::thread::id> mUiThread{};
  IEditorHost* mEditorHost = nullptr;
  std::atomic<bool> mQueueScriptsUntilReady{false};
  std::atomic<bool> mEditorHidden{false};
  std::deque<std::string> mPendingScripts; // guarded by mPendingScriptsMutex
  std::size_t mPendingBytes = 0;           // guarded by mPendingScriptsMutex
  std::mutex mPendingScriptsMutex;
  std::deque<std::string> mCrossThreadScripts; // guarded by mCrossThreadMutex
  std::size_t mCrossThreadBytes = 0;           // guarded by mCrossThreadMutex
  std::mutex mCrossThreadMutex;
  int mEditorWidth = 0;
  int mEditorHeight = 0;
  // The window's size: the editor's times the scale, or exactly what the host last gave.
  int mWindowWidth = 0;
  int mWindowHeight = 0;
  double mDisplayScale = 1.0;
};
