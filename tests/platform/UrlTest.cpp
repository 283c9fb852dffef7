/*
 * Checks ParseUrl on well-formed and malformed text. It returns an empty result for anything it
 * cannot parse completely; otherwise it returns a record with the scheme and host lowercased and
 * the port, path, query and fragment split out. EffectivePort fills in the scheme's default, and
 * ToString rebuilds the URL without user information.
 */
#include <gtest/gtest.h>

#include "platform/webview/Url.h"

namespace
{
TEST(Url, SplitsAbsoluteUrls)
{
  // Scheme and host are lowercased while the percent-encoded path keeps its escape as written.
  const auto url = ParseUrl("HTTPS://User:pw@Example.COM:8443/a/b%20c?q=1&r=2#top");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->scheme, "https");
  EXPECT_TRUE(url->hasAuthority);
  EXPECT_TRUE(url->hasUserInfo);
  EXPECT_EQ(url->host, "example.com");
  EXPECT_EQ(url->port, 8443);
  EXPECT_EQ(url->path, "/a/b%20c");
  EXPECT_EQ(url->query, "q=1&r=2");
  EXPECT_EQ(url->fragment, "top");

  // A scheme without // has no authority, and everything after the colon becomes the path.
  const auto opaque = ParseUrl("javascript:alert(1)");
  ASSERT_TRUE(opaque);
  EXPECT_EQ(opaque->scheme, "javascript");
  EXPECT_FALSE(opaque->hasAuthority);
  EXPECT_EQ(opaque->path, "alert(1)");

  EXPECT_EQ(ParseUrl("https://example.com")->EffectivePort(), 443);
  EXPECT_EQ(ParseUrl("https://example.com:443/x?y#z")->ToString(), "https://example.com:443/x?y#z");
  // User information is never written back.
  EXPECT_EQ(ParseUrl("https://a@example.com/")->ToString(), "https://example.com/");
}

TEST(Url, RejectsWhatItDoesNotFullyUnderstand)
{
  // Each entry breaks one rule: a missing or bad scheme, a space, a control or non-ASCII byte,
  // backslashes, two user-info parts, an IPv6 literal, or an empty, doubled-dot or underscored
  // host label. The rest have an empty, out-of-range or non-numeric port, a bad percent escape or
  // an angle bracket.
  const char* malformed[] = {
      "",
      "example.com",
      "://example.com",
      "1https://example.com",
      "https://exa mple.com/",
      "https://example.com/\x01",
      "https://example.com/\xC3\xA9",
      "https:\\\\example.com\\",
      "https://a@b@example.com/",
      "https://[::1]/",
      "https:///path",
      "https://example..com/",
      "https://.example.com/",
      "https://exa_mple.com/",
      "https://example.com:/",
      "https://example.com:65536/",
      "https://example.com:12a/",
      "https://example.com/%zz",
      "https://example.com/%4",
      "https://example.com/<script>",
  };
  for (const char* text : malformed)
  {
    SCOPED_TRACE(text);
    EXPECT_FALSE(ParseUrl(text));
  }
}
} // namespace
