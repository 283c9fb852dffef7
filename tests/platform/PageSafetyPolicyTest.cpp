/*
 * Tests PageSafetyPolicy directly, with kAboutLinkUrl as its only allow-listed link unless a test
 * gives its own list. Per-load state comes from ExpectPageLoad, which allows one main-frame
 * navigation to about:blank that AllowNavigation then uses up. AcceptMessage takes main-frame
 * messages only from the document so loaded. ExternalLinkToOpen is checked apart from any load,
 * and the static AllowDownload refuses downloads.
 */
#include <gtest/gtest.h>

#include "platform/webview/PageSafetyPolicy.h"
#include "ui/AboutLink.h"

namespace
{
PageSafetyPolicy AboutLinkPolicy() { return PageSafetyPolicy({kAboutLinkUrl}); }

TEST(PageSafetyPolicy, AllowsOnlyTheAdaptersOwnLoadOncePerLoad)
{
  PageSafetyPolicy policy = AboutLinkPolicy();
  // Nothing is allowed before the adapter loads its HTML string.
  EXPECT_FALSE(policy.AllowNavigation("about:blank", true));

  policy.ExpectPageLoad();
  // A refused sub-frame request leaves the expected load in place, as the next check shows.
  EXPECT_FALSE(policy.AllowNavigation("about:blank", false)) << "a sub-frame is never the page load";
  EXPECT_TRUE(policy.AllowNavigation("about:blank", true));
  // After it: links, file URLs, form posts, reloads of the same document.
  for (const char* url : {"https://iplug2.github.io/", "file:///C:/Windows/x.exe", "https://evil.example/post",
                          "about:blank", "data:text/html,hi"})
  {
    SCOPED_TRACE(url);
    // Every main-frame navigation after the expected load is refused, whatever its scheme.
    EXPECT_FALSE(policy.AllowNavigation(url, true));
  }

  // The next load of the page is allowed once more.
  policy.ExpectPageLoad();
  EXPECT_TRUE(policy.AllowNavigation("about:blank", true));
  // The allowance is spent by its first use, so an immediate second load of the same document is
  // refused.
  EXPECT_FALSE(policy.AllowNavigation("about:blank", true));
}

TEST(PageSafetyPolicy, OpensOnlyAllowListedHttpsLinks)
{
  const PageSafetyPolicy policy = AboutLinkPolicy();
  struct Case
  {
    const char* url;
    const char* opened; // null: nothing opens
  };
  // An allowed link comes back with its host lowercased and an explicit default port and fragment
  // kept. Nothing opens for another scheme, user information, a look-alike host, an extra path,
  // query or port, or text the parser rejects.
  const Case cases[] = {
      {"https://iplug2.github.io/", "https://iplug2.github.io/"},
      {"https://IPLUG2.github.io", "https://iplug2.github.io"},
      {"https://iplug2.github.io:443/#top", "https://iplug2.github.io:443/#top"},
      {"file:///C:/Users/x/Downloads/x.exe", nullptr},
      {"ms-msdt:/id PCWDiagnostic", nullptr},
      {"ms-msdt:-id", nullptr},
      {"search-ms:query=x&crumb=location:\\\\evil.example\\share", nullptr},
      {"javascript:alert(1)", nullptr},
      {"http://iplug2.github.io/", nullptr},
      {"https://iplug2.github.io@evil.example/", nullptr},
      {"https://allowed.example@iplug2.github.io/", nullptr},
      {"https://iplug2.github.io.evil.example/", nullptr},
      {"https://evil.example/https://iplug2.github.io/", nullptr},
      {"https://iplug2.github.io/other", nullptr},
      {"https://iplug2.github.io/?x=1", nullptr},
      {"https://iplug2.github.io:8443/", nullptr},
      {"https://iplug2.github.io\\@evil.example/", nullptr},
      {"https:// iplug2.github.io/", nullptr},
      {"", nullptr},
      {"not a url", nullptr},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.url);
    // An empty result means the link must not be opened.
    const auto opened = policy.ExternalLinkToOpen(c.url);
    if (c.opened)
    {
      ASSERT_TRUE(opened);
      EXPECT_EQ(*opened, c.opened);
    }
    else
      EXPECT_FALSE(opened);
  }
  EXPECT_FALSE(PageSafetyPolicy::AllowDownload());
}

TEST(PageSafetyPolicy, IgnoresAllowListEntriesThatAreNotPlainHttps)
{
  // Entries that are not plain https, or that carry user information, are dropped from the allow
  // list, so none of these links opens.
  const PageSafetyPolicy policy({"http://plain.example/", "https://user@secret.example/", "file:///etc/passwd"});
  EXPECT_FALSE(policy.ExternalLinkToOpen("http://plain.example/"));
  EXPECT_FALSE(policy.ExternalLinkToOpen("https://secret.example/"));
  EXPECT_FALSE(policy.ExternalLinkToOpen("file:///etc/passwd"));
}

TEST(PageSafetyPolicy, AcceptsMessagesOnlyFromTheLoadedDocumentsMainFrame)
{
  PageSafetyPolicy policy = AboutLinkPolicy();
  // Messages are refused until a page load is expected and allowed.
  EXPECT_FALSE(policy.AcceptMessage("about:blank", "about:blank", true)) << "no page loaded yet";
  policy.ExpectPageLoad();
  // The navigation has to go through before the loaded document accepts messages.
  ASSERT_TRUE(policy.AllowNavigation("about:blank", true));
  EXPECT_TRUE(policy.AcceptMessage("about:blank", "about:blank", true));
  EXPECT_FALSE(policy.AcceptMessage("about:blank", "about:blank", false));
  EXPECT_FALSE(policy.AcceptMessage("https://evil.example/", "about:blank", true));
  // An empty origin never matches the loaded document.
  EXPECT_FALSE(policy.AcceptMessage("", "about:blank", true));
}
} // namespace
