#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "RecordingWebView.h"
#include "ScopedSettingsFolder.h"
#include "plugin/BrenixDravelune.h"
#include "ui/EmbeddedPage.h"

namespace
{
std::string ReadBuiltPage()
{
  std::ifstream file(DRAVELUNE_PAGE_HTML, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}
} // namespace

TEST(EmbeddedPage, DecodesToTheBuiltDocumentByteForByte)
{
  const std::string page = DecodeEmbeddedPage();
  ASSERT_EQ(page.size(), kEmbeddedPageLength);
  EXPECT_EQ(page, ReadBuiltPage());
  EXPECT_TRUE(page.starts_with("<!DOCTYPE html>"));
  EXPECT_TRUE(page.ends_with("</html>\n"));
  EXPECT_EQ(page.find('\0'), std::string::npos);
}

TEST(EmbeddedPage, EditorInitLoadsThePageAsHtmlTextOnEveryOpening)
{
  ScopedSettingsFolder settings;
  BrenixDravelune plugin{InstanceInfo{}};
  RecordingWebView view;
  ASSERT_TRUE(plugin.mEditorInitFunc);

  plugin.mEditorInitFunc(); // no web view yet: nothing to load into
  plugin.AttachWebView(&view);
  plugin.mEditorInitFunc();
  plugin.mEditorInitFunc();

  ASSERT_EQ(view.pages.size(), 2u);
  EXPECT_EQ(view.pages[0], DecodeEmbeddedPage());
  EXPECT_EQ(view.pages[1], view.pages[0]);
  EXPECT_TRUE(view.scripts.empty());
}

namespace
{
// The page's --bx-bg in the rule of a theme, as 0xRRGGBB; 0xFFFFFFFF when not found.
uint32_t PageGround(const std::string& page, const std::string& theme)
{
  const auto rule = page.find("[data-bs-theme=\"" + theme + "\"] {");
  const auto token = rule == std::string::npos ? rule : page.find("--bx-bg: #", rule);
  if (token == std::string::npos || page.find('}', rule) < token)
    return 0xFFFFFFFF;
  return static_cast<uint32_t>(std::stoul(page.substr(token + 10, 6), nullptr, 16));
}
} // namespace

// The web view shows the theme's ground until the page paints: the plug-in's colours must
// be the page's own, and its theme the preferences'.
TEST(EmbeddedPage, TheEditorOpensInThePreferencesThemeOverThePagesGround)
{
  const std::string page = ReadBuiltPage();
  for (const auto& [dark, scheme] :
       {std::pair{0, PageAppearance::Scheme::kSystem}, std::pair{1, PageAppearance::Scheme::kLight},
        std::pair{2, PageAppearance::Scheme::kDark}})
  {
    ScopedSettingsFolder settings;
    settings.Write("preferences.json", "{\"dark\":" + std::to_string(dark) + "}");
    BrenixDravelune plugin{InstanceInfo{}};
    const PageAppearance appearance = plugin.GetPageAppearance();
    EXPECT_EQ(appearance.scheme, scheme) << dark;
    EXPECT_EQ(appearance.lightGround, PageGround(page, "light"));
    EXPECT_EQ(appearance.darkGround, PageGround(page, "dark"));
  }
}
