#include "platform/linux/helper/ExternalLink.h"

#include <gio/gdesktopappinfo.h>
#include <set>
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

std::set<pid_t> gWatchedPrograms;

// The helper, a child subreaper, adopts the programs it starts for the user (GLib's launch
// leaves them without a parent at once) and what they leave behind when they exit. Each is
// reaped when it ends, so the helper keeps none of them as a zombie; what one leaves behind is
// then watched in turn.
void WatchAdoptedPrograms()
{
  for (const pid_t pid : ChildReaper::ChildrenOfOtherSessions())
    if (gWatchedPrograms.insert(pid).second)
      g_child_watch_add(
          pid,
          +[](GPid ended, gint, gpointer) {
            gWatchedPrograms.erase(ended);
            g_spawn_close_pid(ended);
            WatchAdoptedPrograms();
          },
          nullptr);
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
    // The program leaves the helper's session before it starts.
    launched = g_desktop_app_info_launch_uris_as_manager(
        G_DESKTOP_APP_INFO(handler), &uris, context, G_SPAWN_SEARCH_PATH, +[](gpointer) { setsid(); }, nullptr, nullptr,
        nullptr, error);
    if (launched)
      WatchAdoptedPrograms();
  }
  if (handler)
    g_object_unref(handler);
  g_object_unref(context);
  return launched;
}
