#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/webview/Url.h"

// What the editor's web view may do, the same for every platform adapter. The page is
// loaded from an HTML string; nothing else is ever shown, downloaded or trusted:
// - navigation: only the one navigation that the adapter itself starts to load the HTML
//   string is allowed (once per load); every other one (links, file URLs, form posts,
//   reloads, sub-frames) is cancelled;
// - new windows: every request is marked handled, so the web view never opens one itself;
//   only an https address on the allow-list is handed to the system browser;
// - downloads: always cancelled;
// - page messages: only from the main frame of the loaded document.
class PageSafetyPolicy
{
public:
  // External addresses the page may open in the system browser. Entries that are not
  // https URLs without user information are ignored.
  explicit PageSafetyPolicy(const std::vector<std::string>& externalLinks);

  // The adapter is about to load the page from its HTML string: the next main-frame
  // navigation is that load.
  void ExpectPageLoad() { mPageLoadExpected = true; }
  // True to let a navigation go on. Only the first main-frame navigation after
  // ExpectPageLoad is allowed; from then on the page counts as loaded.
  bool AllowNavigation(const std::string& url, bool isMainFrame);
  // The address to open in the system browser for a new-window request, or nothing. The
  // adapter marks the request handled either way.
  std::optional<std::string> ExternalLinkToOpen(const std::string& url) const;
  // Downloads are never allowed.
  static constexpr bool AllowDownload() { return false; }
  // True when a page message comes from the page this adapter loaded: a page load was
  // allowed, the message comes from the main frame, and its document (the source URI on
  // WebView2, the frame's document URL on WebKit) is the view's current document.
  bool AcceptMessage(const std::string& messageDocument, const std::string& viewDocument, bool fromMainFrame) const;

private:
  std::vector<Url> mExternalLinks;
  bool mPageLoadExpected = false;
  bool mPageLoaded = false;
};
