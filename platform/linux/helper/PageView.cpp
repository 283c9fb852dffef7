#include "platform/linux/helper/PageView.h"

#include <nlohmann/json.hpp>

#include "platform/linux/FrameProtocol.h"
#include "platform/linux/helper/PageScripts.h"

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

PageView::PageView(Callbacks callbacks) : mCallbacks(std::move(callbacks))
{
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new_ephemeral();
  mContext = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  webkit_web_context_set_sandbox_enabled(mContext, TRUE);
  webkit_web_context_set_cache_model(mContext, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  g_signal_connect(mContext, "download-started", G_CALLBACK(OnDownloadStarted), nullptr);

  mContent = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_in_world(mContent, "callback", PageScripts::kBridgeWorld);
  g_signal_connect(mContent, "script-message-received::callback", G_CALLBACK(OnScriptMessage), this);
  AddScript(mContent, PageScripts::kBridge, PageScripts::kBridgeWorld);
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

  g_signal_connect(mView, "decide-policy", G_CALLBACK(OnDecidePolicy), this);
  g_signal_connect(mView, "create", G_CALLBACK(OnCreate), this);
  g_signal_connect(mView, "load-changed", G_CALLBACK(OnLoadChanged), this);
  g_signal_connect(mView, "context-menu", G_CALLBACK(OnContextMenu), this);
  g_signal_connect(mView, "web-process-terminated", G_CALLBACK(OnWebProcessTerminated), this);
}

PageView::~PageView()
{
  g_signal_handlers_disconnect_by_data(mView, this);
  g_signal_handlers_disconnect_by_data(mContent, this);
  g_object_unref(mView);
  g_object_unref(mContent);
  g_object_unref(mContext);
}

void PageView::LoadHtml(const std::string& html)
{
  mPageReady = false;
  mHeldScripts.clear();
  mHeldBytes = 0;
  mPolicy.ExpectOwnLoad();
  webkit_web_view_load_html(mView, html.c_str(), nullptr);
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

void PageView::NoteMessage(const std::string& json)
{
  if (json.size() > WebViewFrames::kMaxPageMessageBytes)
    return;
  mCallbacks.onMessage(json);
  if (mPageReady)
    return;
  const auto message = nlohmann::json::parse(json, nullptr, false);
  if (message.is_object() && message.value("msg", nlohmann::json()) == "JSREADY")
  {
    mPageReady = true;
    while (!mHeldScripts.empty())
    {
      Evaluate(mHeldScripts.front());
      mHeldScripts.pop_front();
    }
    mHeldBytes = 0;
  }
}

void PageView::OnScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self)
{
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  // The bridge posts JSON texts only.
  if (!jsc_value_is_string(value))
    return;
  char* text = jsc_value_to_string(value);
  if (text)
  {
    static_cast<PageView*>(self)->NoteMessage(text);
    g_free(text);
  }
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
      if (uri && view->mPolicy.AllowNavigation(uri))
        webkit_policy_decision_use(decision);
      else
        webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
    {
      WebKitNavigationAction* action =
          webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      OpenInBrowserIfAllowed(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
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

GtkWidget* PageView::OnCreate(WebKitWebView*, WebKitNavigationAction* action, gpointer)
{
  OpenInBrowserIfAllowed(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
  return nullptr;
}

void PageView::OpenInBrowserIfAllowed(const char* uri)
{
  if (!uri || !PagePolicy::OpensInBrowser(uri))
    return;
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri, nullptr, &error))
  {
    g_printerr("dravelune-webview: cannot open %s: %s\n", uri, error ? error->message : "unknown error");
    g_clear_error(&error);
  }
}

void PageView::OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self)
{
  auto* view = static_cast<PageView*>(self);
  if (event == WEBKIT_LOAD_STARTED)
    view->mPolicy.LoadStarted();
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
