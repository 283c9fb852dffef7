/*
 * Applies the header's rules through three pieces of state: the parsed allow-list, filled once by
 * the constructor, and two flags. ExpectPageLoad arms a single navigation, AllowNavigation spends
 * it and marks the page loaded, and AcceptMessage requires that mark.
 */
#include "platform/webview/PageSafetyPolicy.h"

namespace
{
bool IsHttpsWithoutUserInfo(const Url& url) { return url.scheme == "https" && url.hasAuthority && !url.hasUserInfo; }

// An empty path and "/" name the same resource.
std::string NormalPath(const std::string& path) { return path.empty() ? "/" : path; }

bool SameResource(const Url& a, const Url& b)
{
  return a.host == b.host && a.EffectivePort() == b.EffectivePort() && NormalPath(a.path) == NormalPath(b.path) &&
         a.hasQuery == b.hasQuery && a.query == b.query;
}
} // namespace

PageSafetyPolicy::PageSafetyPolicy(const std::vector<std::string>& externalLinks)
{
  for (const auto& link : externalLinks)
    if (const auto url = ParseUrl(link); url && IsHttpsWithoutUserInfo(*url))
      mExternalLinks.push_back(*url);
}

bool PageSafetyPolicy::AllowNavigation(const std::string&, bool isMainFrame)
{
  // A sub-frame navigation is refused without spending the expectation, so the armed main-frame
  // load still goes through afterwards.
  if (!isMainFrame || !mPageLoadExpected)
    return false;
  mPageLoadExpected = false;
  mPageLoaded = true;
  return true;
}

std::optional<std::string> PageSafetyPolicy::ExternalLinkToOpen(const std::string& url) const
{
  const auto parsed = ParseUrl(url);
  if (!parsed || !IsHttpsWithoutUserInfo(*parsed))
    return std::nullopt;
  for (const auto& allowed : mExternalLinks)
    if (SameResource(*parsed, allowed))
      return parsed->ToString(); // the parsed form, so the browser sees what was checked
  return std::nullopt;
}

bool PageSafetyPolicy::AcceptMessage(const std::string& messageDocument, const std::string& viewDocument,
                                     bool fromMainFrame) const
{
  return mPageLoaded && fromMainFrame && messageDocument == viewDocument;
}
