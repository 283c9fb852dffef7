/*
 * Decides what the page may load or open: AllowNavigation passes a single about:blank navigation
 * after ExpectOwnLoad, and OpensInBrowser accepts only https addresses on one fixed host.
 */
#include "platform/linux/helper/PagePolicy.h"

#include <glib.h>

namespace
{
constexpr const char* kAllowedHost = "iplug2.github.io";
}

bool PagePolicy::AllowNavigation(const std::string& uri)
{
  // The HTML text is loaded without a base address, so its navigation is to about:blank.
  if (!mOwnLoadPending || uri != "about:blank")
    return false;
  // Clearing the flag makes the allowance single-use.
  mOwnLoadPending = false;
  return true;
}

bool PagePolicy::OpensInBrowser(const std::string& uri)
{
  GUri* parsed = g_uri_parse(uri.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!parsed)
    return false;
  const char* scheme = g_uri_get_scheme(parsed);
  const char* host = g_uri_get_host(parsed);
  // An explicit port, even 443, or any user info makes the address fail.
  const bool allowed = scheme && g_ascii_strcasecmp(scheme, "https") == 0 && g_uri_get_userinfo(parsed) == nullptr &&
                       host && g_ascii_strcasecmp(host, kAllowedHost) == 0 && g_uri_get_port(parsed) == -1;
  g_uri_unref(parsed);
  return allowed;
}
