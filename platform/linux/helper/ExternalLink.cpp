#include "platform/linux/helper/ExternalLink.h"

#include <gio/gdesktopappinfo.h>
#include <string>
#include <unistd.h>

#include "platform/linux/helper/ChildReaper.h"
#include "platform/linux/helper/LeanWebKit.h"

namespace
{
// The browser gets the user's environment, not the settings made for WebKit's processes.
GAppLaunchContext* UsersLaunchContext()
{
  GAppLaunchContext* context = g_app_launch_context_new();
  for (const std::string& name : LeanWebKit::VariablesSetForWebKit())
    g_app_launch_context_unsetenv(context, name.c_str());
  return context;
}
} // namespace

bool OpenWithDesktopHandler(const char* uri, GError** error)
{
  char* scheme = g_uri_parse_scheme(uri);
  GAppInfo* handler = scheme ? g_app_info_get_default_for_uri_scheme(scheme) : nullptr;
  g_free(scheme);
  GAppLaunchContext* context = UsersLaunchContext();
  gboolean launched = FALSE;
  if (!handler || !G_IS_DESKTOP_APP_INFO(handler))
  {
    // Nothing this process would start itself: GLib's own way (a portal, or an error).
    launched = g_app_info_launch_default_for_uri(uri, context, error);
  }
  else
  {
    GList uris{const_cast<char*>(uri), nullptr, nullptr};
    launched = g_desktop_app_info_launch_uris_as_manager(
        G_DESKTOP_APP_INFO(handler), &uris, context, G_SPAWN_SEARCH_PATH, +[](gpointer) { setsid(); }, nullptr,
        +[](GDesktopAppInfo*, GPid pid, gpointer) { ChildReaper::SpareSession(pid); }, nullptr, error);
  }
  if (handler)
    g_object_unref(handler);
  g_object_unref(context);
  return launched;
}
