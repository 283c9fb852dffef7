#include "platform/linux/helper/ExternalLink.h"

#include <gio/gdesktopappinfo.h>
#include <unistd.h>

#include "platform/linux/helper/ChildReaper.h"

bool OpenWithDesktopHandler(const char* uri, GError** error)
{
  char* scheme = g_uri_parse_scheme(uri);
  GAppInfo* handler = scheme ? g_app_info_get_default_for_uri_scheme(scheme) : nullptr;
  g_free(scheme);
  if (!handler || !G_IS_DESKTOP_APP_INFO(handler))
  {
    // Nothing this process would start itself: GLib's own way (a portal, or an error).
    if (handler)
      g_object_unref(handler);
    return g_app_info_launch_default_for_uri(uri, nullptr, error);
  }
  GList uris{const_cast<char*>(uri), nullptr, nullptr};
  const gboolean launched = g_desktop_app_info_launch_uris_as_manager(
      G_DESKTOP_APP_INFO(handler), &uris, nullptr, G_SPAWN_SEARCH_PATH, +[](gpointer) { setsid(); }, nullptr,
      +[](GDesktopAppInfo*, GPid pid, gpointer) { ChildReaper::SpareSession(pid); }, nullptr, error);
  g_object_unref(handler);
  return launched;
}
