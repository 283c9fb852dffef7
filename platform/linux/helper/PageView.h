#pragma once

#include <deque>
#include <functional>
#include <string>

#include <webkit2/webkit2.h>

#include "platform/webview/PageSafetyPolicy.h"

// The WebKit view that shows the page: sandboxed web process, no storage on disk, messages
// from the top frame only, page calls held until the page reports ready.
class PageView
{
public:
  struct Callbacks
  {
    std::function<void(const std::string& json)> onMessage;
    std::function<void()> onLoadFinished;
    std::function<void()> onWebProcessGone;
  };

  explicit PageView(Callbacks callbacks);
  ~PageView();
  PageView(const PageView&) = delete;
  PageView& operator=(const PageView&) = delete;

  GtkWidget* Widget() const { return GTK_WIDGET(mView); }
  // A script for the page's own world, run at the start of every document it loads.
  void AddPageScript(const std::string& source);
  void LoadHtml(const std::string& html);
  void RunScript(const std::string& script);
  // The page drawn at this scale (WebKit's page zoom): its CSS size is the window's size
  // divided by the scale, and its devicePixelRatio is the scale.
  void SetScale(double scale);

private:
  static void OnScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self);
  static gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                 gpointer self);
  static GtkWidget* OnCreate(WebKitWebView*, WebKitNavigationAction* action, gpointer self);
  static void OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static void OnDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer);
  static gboolean OnContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer);
  static void OnWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self);
  void OpenInBrowserIfAllowed(const char* uri);
  void Evaluate(const std::string& script);
  void NoteMessage(const std::string& document, const std::string& json);
  // Counts a message taken from the bridge and tells the bridge in batches (PageScripts.h).
  void NoteTaken(size_t bytes);
  // The bridge dropped messages: said once on standard error per flood.
  void NoteDropped();

  static constexpr gint64 kDropReportQuietUs = 10 * G_USEC_PER_SEC;

  Callbacks mCallbacks;
  PageSafetyPolicy mPolicy;
  WebKitWebContext* mContext = nullptr;
  WebKitUserContentManager* mContent = nullptr;
  WebKitWebView* mView = nullptr;
  // Sets devicePixelRatio in every document from its start; null until a scale arrives.
  WebKitUserScript* mScaleScript = nullptr;
  std::string mScaleScriptText;
  // Page calls that arrived before the current page reported ready, oldest first.
  std::deque<std::string> mHeldScripts;
  size_t mHeldBytes = 0;
  bool mPageReady = false;
  // Messages taken since the bridge was last told, and their bytes.
  size_t mUntoldMessages = 0;
  size_t mUntoldBytes = 0;
  // When the bridge last said it dropped messages (monotonic µs; 0: never).
  gint64 mLastDropReport = 0;
};
