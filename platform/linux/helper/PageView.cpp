#include "platform/linux/helper/PageView.h"

#include <cmath>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "platform/linux/FrameProtocol.h"
#include "platform/linux/helper/ExternalLink.h"
#include "platform/linux/helper/LeanWebKit.h"
#include "platform/linux/helper/PageScripts.h"
#include "ui/AboutLink.h"

namespace
{
// Page calls held while a page loads; beyond this the oldest are dropped (the page's ready
// sequence sends the whole state again).
constexpr size_t kMaxHeldBytes = 8u << 20;

void AddScript(WebKitUserContentManager* content, const char* source, const char* world)
{
  WebKitUserScript* script =
      world ? webkit_user_script_new_for_world(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world, nullptr, nullptr)
            : webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}
} // namespace

PageView::PageView(Callbacks callbacks) : mCallbacks(std::move(callbacks)), mPolicy({kAboutLinkUrl})
{
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new_ephemeral();
  mContext = LeanWebKit::NewWebContext(data);
  g_object_unref(data);
  webkit_web_context_set_sandbox_enabled(mContext, TRUE);
  g_signal_connect(mContext, "download-started", G_CALLBACK(OnDownloadStarted), nullptr);

  mContent = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_in_world(mContent, "callback", PageScripts::kBridgeWorld);
  g_signal_connect(mContent, "script-message-received::callback", G_CALLBACK(OnScriptMessage), this);
  AddScript(mContent, PageScripts::Bridge().c_str(), PageScripts::kBridgeWorld);
  AddScript(mContent, PageScripts::kSendMsg, nullptr);
  AddScript(mContent, PageScripts::kKeyListeners, nullptr);

  mView = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", mContext, "user-content-manager", mContent, nullptr));
  g_object_ref_sink(mView);
  WebKitSettings* settings = webkit_web_view_get_settings(mView);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_javascript_can_access_clipboard(settings, FALSE);
  webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
  LeanWebKit::ApplySettings(settings);

  g_signal_connect(mView, "decide-policy", G_CALLBACK(OnDecidePolicy), this);
  g_signal_connect(mView, "create", G_CALLBACK(OnCreate), this);
  g_signal_connect(mView, "load-changed", G_CALLBACK(OnLoadChanged), this);
  g_signal_connect(mView, "context-menu", G_CALLBACK(OnContextMenu), this);
  g_signal_connect(mView, "web-process-terminated", G_CALLBACK(OnWebProcessTerminated), this);
}

PageView::~PageView()
{
  if (mScaleScript)
    webkit_user_script_unref(mScaleScript);
  g_signal_handlers_disconnect_by_data(mView, this);
  g_signal_handlers_disconnect_by_data(mContent, this);
  g_object_unref(mView);
  g_object_unref(mContent);
  g_object_unref(mContext);
}

void PageView::AddPageScript(const std::string& source) { AddScript(mContent, source.c_str(), nullptr); }

void PageView::LoadHtml(const std::string& html)
{
  // The new document's bridge starts with nothing in flight.
  mUntoldMessages = 0;
  mUntoldBytes = 0;
  mPageReady = false;
  mHeldScripts.clear();
  mHeldBytes = 0;
  mPolicy.ExpectPageLoad();
  webkit_web_view_load_html(mView, html.c_str(), nullptr);
}

void PageView::SetScale(double scale)
{
  webkit_web_view_set_zoom_level(mView, scale);
  // WebKitGTK's zoom leaves devicePixelRatio at the screen's (1): the page's window pixels
  // per CSS pixel are the scale, with which its canvases draw sharp and it places the host's
  // context menu. devicePixelRatio is replaceable by assignment; the value is written as a
  // fraction of integers, whatever the locale.
  mScaleScriptText = "window.devicePixelRatio = " + std::to_string(std::lround(scale * 1000.0)) + " / 1000;";
  if (mScaleScript)
  {
    webkit_user_content_manager_remove_script(mContent, mScaleScript);
    webkit_user_script_unref(mScaleScript);
  }
  mScaleScript = webkit_user_script_new(mScaleScriptText.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(mContent, mScaleScript);
  // The document shown now takes it at once; one whose load had begun takes it when it
  // reports ready (see NoteMessage).
  Evaluate(mScaleScriptText);
}

void PageView::RunScript(const std::string& script)
{
  if (mPageReady)
  {
    Evaluate(script);
    return;
  }
  mHeldBytes += script.size();
  mHeldScripts.push_back(script);
  while (mHeldBytes > kMaxHeldBytes && !mHeldScripts.empty())
  {
    mHeldBytes -= mHeldScripts.front().size();
    mHeldScripts.pop_front();
  }
}

void PageView::Evaluate(const std::string& script)
{
  const std::string text = script + PageScripts::kScriptEnd;
  webkit_web_view_evaluate_javascript(mView, text.c_str(), static_cast<gssize>(text.size()), nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
}

void PageView::NoteMessage(const std::string& document, const std::string& json)
{
  // Only the top frame has the bridge (its isolated world is injected there alone).
  const char* viewDocument = webkit_web_view_get_uri(mView);
  if (json.size() > WebViewFrames::kMaxPageMessageBytes ||
      !mPolicy.AcceptMessage(document, viewDocument ? viewDocument : "", true))
    return;
  mCallbacks.onMessage(json);
  if (mPageReady)
    return;
  const auto message = nlohmann::json::parse(json, nullptr, false);
  if (message.is_object() && message.value("msg", nlohmann::json()) == "JSREADY")
  {
    mPageReady = true;
    if (!mScaleScriptText.empty())
      Evaluate(mScaleScriptText);
    while (!mHeldScripts.empty())
    {
      Evaluate(mHeldScripts.front());
      mHeldScripts.pop_front();
    }
    mHeldBytes = 0;
  }
}

namespace
{
std::string StringProperty(JSCValue* object, const char* name)
{
  JSCValue* value = jsc_value_object_get_property(object, name);
  std::string text;
  if (value && jsc_value_is_string(value))
  {
    char* chars = jsc_value_to_string(value);
    text = chars ? chars : "";
    g_free(chars);
  }
  if (value)
    g_object_unref(value);
  return text;
}
} // namespace

void PageView::OnScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self)
{
  auto* view = static_cast<PageView*>(self);
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  // The bridge posts {document, json}, and how many it dropped before when it did: the
  // message's JSON text and where it comes from.
  if (!jsc_value_is_object(value))
  {
    view->NoteTaken(0);
    return;
  }
  std::string json = StringProperty(value, "json");
  view->NoteTaken(json.size());
  if (JSCValue* dropped = jsc_value_object_get_property(value, "dropped"))
  {
    if (jsc_value_is_number(dropped) && jsc_value_to_double(dropped) > 0)
      view->NoteDropped();
    g_object_unref(dropped);
  }
  view->NoteMessage(StringProperty(value, "document"), json);
}

void PageView::NoteTaken(size_t bytes)
{
  ++mUntoldMessages;
  mUntoldBytes += bytes;
  if (mUntoldMessages < PageScripts::kTakenReportMessages && mUntoldBytes < PageScripts::kTakenReportBytes)
    return;
  const std::string script = std::string(PageScripts::kTakenFunction) + "(" + std::to_string(mUntoldMessages) + ")" +
                             PageScripts::kScriptEnd;
  webkit_web_view_evaluate_javascript(mView, script.c_str(), static_cast<gssize>(script.size()),
                                      PageScripts::kBridgeWorld, nullptr, nullptr, nullptr, nullptr);
  mUntoldMessages = 0;
  mUntoldBytes = 0;
}

void PageView::NoteDropped()
{
  // One line for a flood, however long: another only after a quiet spell.
  const gint64 now = g_get_monotonic_time();
  if (mLastDropReport == 0 || now - mLastDropReport > kDropReportQuietUs)
    std::fprintf(stderr, "dravelune-webview: the page posts messages faster than they can be passed on; some are "
                         "dropped\n");
  mLastDropReport = now;
}

gboolean PageView::OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                  gpointer self)
{
  auto* view = static_cast<PageView*>(self);
  switch (type)
  {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
    {
      WebKitNavigationAction* action =
          webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      // WebKitGTK does not tell which frame navigates. The policy lets through only the
      // first navigation after the helper's own load, which is the main frame's: before it
      // no document, and so no sub-frame, exists.
      if (uri && view->mPolicy.AllowNavigation(uri, true))
        webkit_policy_decision_use(decision);
      else
        webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
    {
      WebKitNavigationAction* action =
          webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      view->OpenInBrowserIfAllowed(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
    {
      // Anything the view cannot show would become a download.
      auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      if (webkit_response_policy_decision_is_mime_type_supported(response))
        webkit_policy_decision_use(decision);
      else
        webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    default: webkit_policy_decision_ignore(decision); return TRUE;
  }
}

GtkWidget* PageView::OnCreate(WebKitWebView*, WebKitNavigationAction* action, gpointer self)
{
  static_cast<PageView*>(self)->OpenInBrowserIfAllowed(
      webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
  return nullptr;
}

void PageView::OpenInBrowserIfAllowed(const char* uri)
{
  const auto link = uri ? mPolicy.ExternalLinkToOpen(uri) : std::nullopt;
  if (!link)
    return;
  // The desktop's URL opener, given the address as the policy parsed it.
  GError* error = nullptr;
  if (!OpenWithDesktopHandler(link->c_str(), &error))
  {
    g_printerr("dravelune-webview: cannot open %s: %s\n", link->c_str(), error ? error->message : "unknown error");
    g_clear_error(&error);
  }
}

void PageView::OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self)
{
  auto* view = static_cast<PageView*>(self);
  if (event == WEBKIT_LOAD_FINISHED && view->mCallbacks.onLoadFinished)
    view->mCallbacks.onLoadFinished();
}

void PageView::OnDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer)
{
  webkit_download_cancel(download);
}

gboolean PageView::OnContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer)
{
  // The page has its own right-click handling; the browser's menu never shows.
  return TRUE;
}

void PageView::OnWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self)
{
  auto* view = static_cast<PageView*>(self);
  if (view->mCallbacks.onWebProcessGone)
    view->mCallbacks.onWebProcessGone();
}
