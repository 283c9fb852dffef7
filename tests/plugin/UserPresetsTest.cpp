#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "PageCalls.h"
#include "RecordingWebView.h"
#include "ScopedSettingsFolder.h"
#include "framework/Base64.h"
#include "plugin/BrenixDravelune.h"
#include "ui/MessageTags.h"
#include "ui/UserPresets.h"

namespace fs = std::filesystem;

namespace
{
constexpr const char* kTail = "],\"runtimeContract\":\"dravelune-mvp-v1\",\"schemaVersion\":1}";

// Points the settings folder at a fresh temporary folder for each test, so the user's own
// presets are never read or written.
class UserPresets : public ::testing::Test
{
protected:
  void SetUp() override { plugin.AttachWebView(&view); }
  void TearDown() override { plugin.AttachWebView(nullptr); }

  fs::path File() const { return settings.File("presets.json"); }
  void Write(const std::string& text) { settings.Write("presets.json", text); }
  std::string Read() const { return settings.Read("presets.json"); }
  void Send(int tag, const std::string& payload)
  {
    EXPECT_TRUE(plugin.HandleTaggedMessage(tag, 0, static_cast<int>(payload.size()), payload.data()));
  }
  // The JSON texts of the list messages sent to the page so far.
  std::vector<std::string> Lists() const
  {
    const std::string prefix = "SAMFD(" + std::to_string(PRESET_LIST_MSG_TAG) + ", ";
    std::vector<std::string> lists;
    for (const std::string& script : view.scripts)
    {
      if (script.rfind(prefix, 0) != 0)
        continue;
      lists.push_back(PageCallData(script));
    }
    return lists;
  }

  ScopedSettingsFolder settings; // before the plug-in, which reads the preferences
  BrenixDravelune plugin{InstanceInfo{}};
  RecordingWebView view;
};
} // namespace

TEST_F(UserPresets, SaveReplaceAndDeleteKeepNewestFirst)
{
  Send(PRESET_LIST_MSG_TAG, "");
  ASSERT_EQ(Lists().size(), 1u);
  EXPECT_EQ(Lists()[0], std::string("{\"presets\":[") + kTail);
  EXPECT_FALSE(fs::exists(File())) << "listing never writes";

  Send(PRESET_SAVE_MSG_TAG,
       R"({"name":"A","savedAt":"2026-01-01T10:00:00.000Z","values":{"2":0.5,"10":1.0,"0":0.25}})");
  Send(PRESET_SAVE_MSG_TAG, R"({"name":"B","savedAt":"2026-01-01T11:00:00.000Z","values":{"3":1}})");
  Send(PRESET_SAVE_MSG_TAG, R"({"name":"A","savedAt":"2026-01-01T12:00:00.000Z","values":{"1":0.75}})");
  const std::string afterSaves = std::string("{\"presets\":[") +
                                 R"({"name":"A","savedAt":"2026-01-01T12:00:00.000Z","values":{"1":0.75}},)" +
                                 R"({"name":"B","savedAt":"2026-01-01T11:00:00.000Z","values":{"3":1}})" + kTail;
  EXPECT_EQ(Read(), afterSaves);
  ASSERT_EQ(Lists().size(), 4u) << "every save answers with the list";
  EXPECT_EQ(Lists()[3], afterSaves);
  EXPECT_EQ(Lists()[1],
            std::string("{\"presets\":[") +
                R"({"name":"A","savedAt":"2026-01-01T10:00:00.000Z","values":{"0":0.25,"10":1.0,"2":0.5}})" + kTail)
      << "values keep their numbers and are written with sorted keys";

  Send(PRESET_DELETE_MSG_TAG, R"({"name":"a"})");
  EXPECT_EQ(Read(), afterSaves) << "names are case-sensitive";
  ASSERT_EQ(Lists().size(), 5u) << "a delete of an unknown name still answers";
  EXPECT_EQ(Lists()[4], afterSaves);

  Send(PRESET_DELETE_MSG_TAG, R"({"name":"A"})");
  const std::string afterDelete =
      std::string("{\"presets\":[") + R"({"name":"B","savedAt":"2026-01-01T11:00:00.000Z","values":{"3":1}})" + kTail;
  EXPECT_EQ(Read(), afterDelete);
  EXPECT_EQ(Lists().back(), afterDelete);
}

TEST_F(UserPresets, SaveFillsMissingTimeAndValues)
{
  Send(PRESET_SAVE_MSG_TAG, R"({"name":"Only"})");
  Send(PRESET_SAVE_MSG_TAG, R"({"name":"Arr","savedAt":"","values":[0.5,1]})");
  EXPECT_EQ(Read(), std::string("{\"presets\":[") +
                        R"({"name":"Arr","savedAt":"1970-01-01T00:00:00.000Z","values":{}},)" +
                        R"({"name":"Only","savedAt":"1970-01-01T00:00:00.000Z","values":{}})" + kTail);
}

TEST_F(UserPresets, EntriesWrittenByOtherMeansKeepTheirPlaces)
{
  Write(R"({"extra":true,"presets":[{"name":"A","v":1},7,{"name":"Z"},{"name":"A","v":2},{"noName":1}],)"
        R"("runtimeContract":"old","schemaVersion":3})");
  Send(PRESET_LIST_MSG_TAG, "");
  ASSERT_EQ(Lists().size(), 1u);
  EXPECT_EQ(Lists()[0], R"({"presets":[{"name":"A","v":1},7,{"name":"Z"},{"name":"A","v":2},{"noName":1}],)"
                        R"("runtimeContract":"dravelune-mvp-v1","schemaVersion":3})")
      << "a stored integer schema version is listed; other members are not";

  Send(PRESET_SAVE_MSG_TAG, R"({"name":"A","savedAt":"2026-02-02T00:00:00.000Z","values":{}})");
  EXPECT_EQ(Read(), std::string("{\"presets\":[") +
                        R"({"name":"A","savedAt":"2026-02-02T00:00:00.000Z","values":{}},7,{"name":"Z"},{"noName":1})" +
                        kTail)
      << "both earlier A entries go, the rest keep their order, the schema version is written as 1";
}

TEST_F(UserPresets, FloatingSchemaVersionIsNotTakenOver)
{
  Write(R"({"presets":[],"schemaVersion":3.0})");
  EXPECT_EQ(LoadPresetsDocument()["schemaVersion"], 1);
}

// An unreadable file lists as empty, and the next save replaces it with the new list alone;
// the damaged file's bytes are kept beside it for recovery.
TEST_F(UserPresets, UnusableFileReadsAsEmptyAndIsReplacedOnSave)
{
  for (const char* stored : {"", "not json", "[1,2]", R"({"presets":{"name":"A"}})", R"({"presets":[]} trailing)",
                             R"({"presets":[] /* note */})"})
  {
    SCOPED_TRACE(stored);
    Write(stored);
    EXPECT_EQ(LoadPresetsDocument().dump(), std::string("{\"presets\":[") + kTail);
    Send(PRESET_SAVE_MSG_TAG, R"({"name":"N","savedAt":"2026-03-03T00:00:00.000Z"})");
    EXPECT_EQ(Read(), std::string("{\"presets\":[") +
                          R"({"name":"N","savedAt":"2026-03-03T00:00:00.000Z","values":{}})" + kTail);
    std::ifstream backup(File().string() + ".bak", std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(backup)), std::istreambuf_iterator<char>()), stored);
  }
}

TEST_F(UserPresets, RejectedRequestsWriteNothingAndSendNothing)
{
  const std::string stored = std::string("{\"presets\":[") + R"({"name":"A","savedAt":"x","values":{}})" + kTail;
  Write(stored);
  const std::string invalidUtf8 = std::string(R"({"name":"caf)") + "\xE9" + R"("})";
  for (int tag : {PRESET_SAVE_MSG_TAG, PRESET_DELETE_MSG_TAG})
    for (const std::string& payload : {std::string(), std::string("{"), std::string("[\"A\"]"),
                                       std::string(R"({"name":""})"), std::string(R"({"savedAt":"x"})"),
                                       std::string(R"({"name":5})"), std::string(R"({"name":null})"), invalidUtf8})
    {
      SCOPED_TRACE(std::to_string(tag) + " " + payload);
      Send(tag, payload);
      EXPECT_EQ(Read(), stored);
    }
  Send(PRESET_SAVE_MSG_TAG, R"({"name":"B","savedAt":12})");
  EXPECT_EQ(Read(), stored) << "a save time that is not a text ends the request";
  EXPECT_TRUE(Lists().empty());
}

TEST_F(UserPresets, StoredEntryWithANonTextNameBlocksSavesButNotTheList)
{
  const std::string stored = R"({"presets":[{"name":1},{"name":"A"}],"schemaVersion":1})";
  Write(stored);
  Send(PRESET_SAVE_MSG_TAG, R"({"name":"B"})");
  Send(PRESET_DELETE_MSG_TAG, R"({"name":"A"})");
  EXPECT_EQ(Read(), stored);
  EXPECT_TRUE(Lists().empty());
  Send(PRESET_LIST_MSG_TAG, "");
  ASSERT_EQ(Lists().size(), 1u);
  EXPECT_EQ(Lists()[0],
            R"({"presets":[{"name":1},{"name":"A"}],"runtimeContract":"dravelune-mvp-v1","schemaVersion":1})");
}

TEST_F(UserPresets, WithoutASettingsFolderTheSaveAnswersAnEmptyList)
{
  const fs::path blocker = settings.Folder().parent_path() / "blocker";
  fs::create_directories(blocker.parent_path());
  std::ofstream(blocker) << "a file where the folders should be";
  setenv("XDG_CONFIG_HOME", (blocker / "config").c_str(), 1);
  Send(PRESET_SAVE_MSG_TAG, R"({"name":"A"})");
  ASSERT_EQ(Lists().size(), 1u);
  EXPECT_EQ(Lists()[0], std::string("{\"presets\":[") + kTail);
}
