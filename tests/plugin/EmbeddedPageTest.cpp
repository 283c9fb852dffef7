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
