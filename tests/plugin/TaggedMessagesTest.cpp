/*
 * Sends tagged messages from the page to the plug-in with a recording web view attached, and
 * checks what each one changes. Unused tags are accepted without effect and the host-context tag
 * is refused. Resize requests are parsed, rounded and clamped, then passed to the view as bounds.
 * Preset requests with bad payloads change nothing, trailing zero bytes are tolerated, and list
 * requests are answered whatever their payload. SetUp records the starting size and dirty flag so
 * that NothingHappened can compare against them.
 */
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "RecordingWebView.h"
#include "ScopedSettingsFolder.h"
#include "plugin/BrenixDravelune.h"
#include "ui/MessageTags.h"

namespace fs = std::filesystem;

namespace
{
// Points the settings folder at a fresh temporary folder, so no message touches the user's files.
class TaggedMessages : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // The view is attached so scripts and bounds are recorded. TearDown detaches it because
    // members are destroyed in reverse order, and the view goes before the plug-in.
    plugin.AttachWebView(&view);
    mStartWidth = plugin.GetEditorWidth();
    mStartHeight = plugin.GetEditorHeight();
    mStartInfoDirty = plugin.mInfoDirty.load();
  }
  void TearDown() override { plugin.AttachWebView(nullptr); }

  fs::path Folder() const { return settings.Folder(); }
  std::string ReadPresets() const { return settings.Read("presets.json"); }
  bool Send(int tag, const std::string& payload)
  {
    return plugin.HandleTaggedMessage(tag, 0, static_cast<int>(payload.size()), payload.data());
  }
  // This is true only if no script or bounds reached the view, the size and dirty flag are
  // unchanged, and no settings file was written.
  bool NothingHappened() const
  {
    return view.scripts.empty() && view.bounds.empty() && plugin.GetEditorWidth() == mStartWidth &&
           plugin.GetEditorHeight() == mStartHeight && !fs::exists(Folder() / "presets.json") &&
           !fs::exists(Folder() / "preferences.json") && plugin.mInfoDirty.load() == mStartInfoDirty;
  }

  // Members are built in declaration order, so the settings folder exists before the plug-in is
  // constructed.
  ScopedSettingsFolder settings; // before the plug-in, which reads the preferences
  int mStartWidth = 0;
  int mStartHeight = 0;
  bool mStartInfoDirty = false;
  BrenixDravelune plugin{InstanceInfo{}};
  RecordingWebView view;
};
} // namespace

TEST_F(TaggedMessages, UnusedTagsAreHandledWithoutEffect)
{
  for (int tag : {303, 42, 0, -1, -2})
    for (const std::string& payload :
         {std::string(), std::string(R"({"name":"A","x":800,"y":600})"), std::string("not json")})
    {
      SCOPED_TRACE(std::to_string(tag) + " " + payload);
      EXPECT_TRUE(Send(tag, payload));
    }
  // A null payload of size zero is accepted as well.
  EXPECT_TRUE(plugin.HandleTaggedMessage(303, 7, 0, nullptr));
  EXPECT_TRUE(NothingHappened());
}

TEST_F(TaggedMessages, HostContextIsNotTakenOnThisPlatform)
{
  const void* pointers[2] = {&view, &plugin};
  // This tag is reported as not handled, and nothing changes.
  EXPECT_FALSE(plugin.HandleTaggedMessage(0x56535433, 0, sizeof pointers, pointers));
  EXPECT_TRUE(NothingHappened());
}

TEST_F(TaggedMessages, ResizeFollowsThePageRequest)
{
  struct Case
  {
    std::string payload;
    int width;
    int height;
  };
  // Fractions round (600.4 becomes 600, 480.5 becomes 481), and numeric text is accepted. A
  // payload that is not an object with sizes gives 1024 x 768, and trailing zero bytes are
  // ignored. 4294968096 is 2^32 + 800, so a 32-bit wrap would give 800; the default width is used
  // instead.
  const std::vector<Case> cases = {
      {R"({"x":800,"y":600.4})", 800, 600},
      {R"({"x":"900","y":700})", 900, 700},
      {"{}", 1024, 768},
      {"[800,600]", 1024, 768},
      {std::string(R"({"x":640,"y":480.5})") + '\0' + '\0', 640, 481},
      // Kept within the sizes the page offers, 512 x 384 to 2048 x 1536.
      {R"({"x":2000000000,"y":2000000000})", 2048, 1536},
      {R"({"x":1,"y":1})", 512, 384},
      {R"({"x":4294968096,"y":600})", 1024, 600}, // beyond 32 bits: the default, never 800
      {R"({"x":3000,"y":"200"})", 2048, 384},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.payload);
    EXPECT_TRUE(Send(EDITOR_RESIZE_MSG_TAG, c.payload));
    EXPECT_EQ(plugin.GetEditorWidth(), c.width);
    EXPECT_EQ(plugin.GetEditorHeight(), c.height);
    // Only the latest bounds are expected, at origin 0,0 with the new size.
    EXPECT_EQ(view.bounds, (std::vector<int>{0, 0, c.width, c.height}));
  }
}

TEST_F(TaggedMessages, ResizeIgnoresEmptySizesAndBadPayloads)
{
  // A zero width, a negative height and a height that rounds to 0 each drop the whole request.
  for (const std::string& payload :
       {std::string(R"({"x":0,"y":600})"), std::string(R"({"x":800,"y":-1})"), std::string(R"({"x":800,"y":0.4})"),
        std::string("not json"), std::string(), std::string(2, '\0')})
  {
    SCOPED_TRACE(payload);
    EXPECT_TRUE(Send(EDITOR_RESIZE_MSG_TAG, payload));
  }
  EXPECT_TRUE(NothingHappened());
}

TEST_F(TaggedMessages, PresetRequestsWithBadPayloadsHaveNoEffect)
{
  for (int tag : {PRESET_SAVE_MSG_TAG, PRESET_DELETE_MSG_TAG, PRESET_LOAD_FACTORY_MSG_TAG})
    for (const std::string& payload : {std::string(R"({"name":"A")"), std::string("name=A"), std::string(3, '\0')})
    {
      SCOPED_TRACE(std::to_string(tag) + " " + payload);
      EXPECT_TRUE(Send(tag, payload));
    }
  EXPECT_TRUE(NothingHappened());
}

TEST_F(TaggedMessages, TrailingZeroBytesAfterTheTextAreAccepted)
{
  // The saved entry gets an empty values object, and the file ends with the fixed contract and
  // schema fields.
  EXPECT_TRUE(Send(PRESET_SAVE_MSG_TAG, std::string(R"({"name":"A","savedAt":"2026-01-01T00:00:00.000Z"})") + '\0'));
  EXPECT_EQ(ReadPresets(), R"({"presets":[{"name":"A","savedAt":"2026-01-01T00:00:00.000Z","values":{}}],)"
                           R"("runtimeContract":"dravelune-mvp-v1","schemaVersion":1})");
  EXPECT_TRUE(Send(PRESET_LOAD_FACTORY_MSG_TAG, std::string(R"({"name":"Init"})") + '\0' + '\0'));
  EXPECT_EQ(plugin.GetCurrentPresetIdx(), 0);
}

TEST_F(TaggedMessages, ListRequestsIgnoreTheirPayload)
{
  EXPECT_TRUE(Send(PRESET_LIST_MSG_TAG, "not json"));
  EXPECT_TRUE(Send(PRESET_LIST_FACTORY_MSG_TAG, "not json"));
  ASSERT_EQ(view.scripts.size(), 2u);
  // rfind at position 0 is a prefix test: each answer is a page call that starts with its list's
  // tag.
  EXPECT_EQ(view.scripts[0].rfind("SAMFD(300, ", 0), 0u);
  EXPECT_EQ(view.scripts[1].rfind("SAMFD(304, ", 0), 0u);
}
