/*
 * Checks the user preset store behind the preset messages, a presets.json file in a temporary
 * settings folder. Saves, deletes and lists are sent as tagged messages; every save or delete that
 * is taken is answered with a list script, and Lists() pulls the JSON of those scripts back out.
 * The tests cover newest-first order and defaults for missing fields. They also cover removal of
 * temporary files left by cut-off saves under the file lock, and preservation of entries that are
 * not presets. Damaged files are backed up with only the newest few backups kept, rejected
 * requests write and answer nothing, and an unavailable folder is reported.
 */
#include <algorithm>
#include <chrono>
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
#include "platform/os/FileStore.h"
#include "plugin/BrenixDravelune.h"
#include "ui/MessageTags.h"
#include "ui/UserPresets.h"

namespace fs = std::filesystem;

namespace
{
// Every written document and every list ends with these fields, and the schema version is written
// as 1.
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
  // Every message is reported as handled, even one whose request is rejected.
  void Send(int tag, const std::string& payload)
  {
    EXPECT_TRUE(plugin.HandleTaggedMessage(tag, 0, static_cast<int>(payload.size()), payload.data()));
  }
  // The backups beside presets.json, oldest first.
  std::vector<fs::path> Backups() const
  {
    std::vector<fs::path> backups;
    for (const auto& entry : fs::directory_iterator(settings.Folder()))
      if (entry.path().filename().string().rfind("presets.json.bak-", 0) == 0)
        backups.push_back(entry.path());
    // The backup names sort in the order they were made, as the retention test relies on.
    std::sort(backups.begin(), backups.end());
    return backups;
  }
  // The JSON texts of the list messages sent to the page so far.
  std::vector<std::string> Lists() const
  {
    const std::string prefix = "SAMFD(" + std::to_string(PRESET_LIST_MSG_TAG) + ", ";
    std::vector<std::string> lists;
    for (const std::string& script : view.scripts)
    {
      // rfind at position 0 is a prefix test; scripts for other tags are skipped.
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
  // Listing when no file exists answers with an empty list and creates nothing.
  Send(PRESET_LIST_MSG_TAG, "");
  ASSERT_EQ(Lists().size(), 1u);
  EXPECT_EQ(Lists()[0], std::string("{\"presets\":[") + kTail);
  EXPECT_FALSE(fs::exists(File())) << "listing never writes";

  // The value keys are given out of order; the answer shows them sorted as text.
  Send(PRESET_SAVE_MSG_TAG,
       R"({"name":"A","savedAt":"2026-01-01T10:00:00.000Z","values":{"2":0.5,"10":1.0,"0":0.25}})");
  Send(PRESET_SAVE_MSG_TAG, R"({"name":"B","savedAt":"2026-01-01T11:00:00.000Z","values":{"3":1}})");
  // Saving A again removes the earlier A and puts the new entry first, ahead of B.
  Send(PRESET_SAVE_MSG_TAG, R"({"name":"A","savedAt":"2026-01-01T12:00:00.000Z","values":{"1":0.75}})");
  const std::string afterSaves = std::string("{\"presets\":[") +
                                 R"({"name":"A","savedAt":"2026-01-01T12:00:00.000Z","values":{"1":0.75}},)" +
                                 R"({"name":"B","savedAt":"2026-01-01T11:00:00.000Z","values":{"3":1}})" + kTail;
  EXPECT_EQ(Read(), afterSaves);
  // One list plus three saves gives four answers.
  ASSERT_EQ(Lists().size(), 4u) << "every save answers with the list";
  EXPECT_EQ(Lists()[3], afterSaves);
  // The first save's answer shows the keys in text order ("0", "10", "2"), with 1.0 kept as
  // written and not shortened to 1.
  EXPECT_EQ(Lists()[1],
            std::string("{\"presets\":[") +
                R"({"name":"A","savedAt":"2026-01-01T10:00:00.000Z","values":{"0":0.25,"10":1.0,"2":0.5}})" + kTail)
      << "values keep their numbers and are written with sorted keys";

  // Names are compared exactly, so "a" matches nothing and the file is unchanged.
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
  // A missing or empty save time gets the same fixed default. Values that are not an object become
  // an empty object, and the later save is listed first.
  Send(PRESET_SAVE_MSG_TAG, R"({"name":"Only"})");
  Send(PRESET_SAVE_MSG_TAG, R"({"name":"Arr","savedAt":"","values":[0.5,1]})");
  EXPECT_EQ(Read(), std::string("{\"presets\":[") +
                        R"({"name":"Arr","savedAt":"1970-01-01T00:00:00.000Z","values":{}},)" +
                        R"({"name":"Only","savedAt":"1970-01-01T00:00:00.000Z","values":{}})" + kTail);
}

// A save cut off by the end of its process leaves its temporary file. The next list or save
// removes it under the file's lock; while another writer holds that lock the file may be that
// writer's own, so a list leaves it alone.
TEST_F(UserPresets, TemporaryFilesOfInterruptedSavesGoWithTheNextListOrSave)
{
  // The name follows the pattern of a temporary preset file and the content is cut off JSON, as an
  // interrupted save would leave.
  const std::string leftName = "presets.json.tmp-0a1b2c3d4e";
  const auto leave = [&] {
    settings.Write(leftName, R"({"presets":[{"name":"Cut o)");
  };
  const auto left = [&] {
    return fs::exists(settings.File(leftName));
  };
  Write(R"({"presets":[{"name":"Kept"}],"schemaVersion":1})");

  leave();
  {
    // Holding the lock here stands in for another writer; the list must not remove a file that
    // could be that writer's.
    const FileLock otherWriter(Utf8FromPath(settings.File("presets.json.lock")), std::chrono::seconds(5));
    ASSERT_TRUE(otherWriter.Held()) << otherWriter.Error();
    Send(PRESET_LIST_MSG_TAG, "");
    EXPECT_TRUE(left()) << "another writer holds the lock";
  }
  // Once the lock is released at the end of the block, the next list removes the file.
  Send(PRESET_LIST_MSG_TAG, "");
  EXPECT_FALSE(left()) << "list";
  leave();
  Send(PRESET_SAVE_MSG_TAG, R"({"name":"New"})");
  EXPECT_FALSE(left()) << "save";
  leave();
  // Loading removes it too, and it sees the new save ahead of the stored entry.
  const nlohmann::json loaded = LoadPresetsDocument();
  EXPECT_FALSE(left()) << "load";
  ASSERT_EQ(loaded["presets"].size(), 2u);
  EXPECT_EQ(loaded["presets"][0]["name"], "New");
  EXPECT_EQ(loaded["presets"][1]["name"], "Kept");
}

// Entries that are not presets are not listed, and stay untouched in the file.
TEST_F(UserPresets, EntriesWrittenByOtherMeansKeepTheirPlaces)
{
  // The stored entries include non-objects, entries with no name, a name that is not text or is
  // empty, values that are not an object, and a save time that is not text. The document also
  // carries extra members and a stored schema version of 3.
  Write(R"({"extra":true,"presets":[{"name":"A","v":1},7,{"name":"Z"},{"name":"A","v":2},{"noName":1},)"
        R"({"name":5},{"name":"V","values":[1]},{"name":"S","savedAt":0},{"name":""}],)"
        R"("runtimeContract":"old","schemaVersion":3})");
  // Only A, Z and A are listed. The stored schema version 3 is shown, while the contract is
  // replaced and "extra" is dropped.
  Send(PRESET_LIST_MSG_TAG, "");
  ASSERT_EQ(Lists().size(), 1u);
  EXPECT_EQ(Lists()[0], R"({"presets":[{"name":"A","v":1},{"name":"Z"},{"name":"A","v":2}],)"
                        R"("runtimeContract":"dravelune-mvp-v1","schemaVersion":3})")
      << "a stored integer schema version is listed; other members are not";

  // The save removes both A entries and keeps every other entry, including the unlisted ones, in
  // its place. It drops "extra" and the old contract.
  Send(PRESET_SAVE_MSG_TAG, R"({"name":"A","savedAt":"2026-02-02T00:00:00.000Z","values":{}})");
  EXPECT_EQ(Read(),
            std::string("{\"presets\":[") +
                R"({"name":"A","savedAt":"2026-02-02T00:00:00.000Z","values":{}},7,{"name":"Z"},{"noName":1},)" +
                R"({"name":5},{"name":"V","values":[1]},{"name":"S","savedAt":0},{"name":""})" + kTail)
      << "both earlier A entries go, the rest keep their order, the schema version is written as 1";
  Send(PRESET_DELETE_MSG_TAG, R"({"name":"Z"})");
  EXPECT_EQ(Read(), std::string("{\"presets\":[") +
                        R"({"name":"A","savedAt":"2026-02-02T00:00:00.000Z","values":{}},7,{"noName":1},)" +
                        R"({"name":5},{"name":"V","values":[1]},{"name":"S","savedAt":0},{"name":""})" + kTail);
  // The answers are one list, one save and one delete.
  ASSERT_EQ(Lists().size(), 3u);
  EXPECT_EQ(Lists()[2],
            std::string("{\"presets\":[") + R"({"name":"A","savedAt":"2026-02-02T00:00:00.000Z","values":{}})" + kTail);
}

TEST_F(UserPresets, FloatingSchemaVersionIsNotTakenOver)
{
  // 3.0 is a floating value, so the default 1 is used and not the stored number.
  Write(R"({"presets":[],"schemaVersion":3.0})");
  EXPECT_EQ(LoadPresetsDocument()["schemaVersion"], 1);
}

// A damaged file lists as empty with a reason; the next save keeps its bytes in a backup of
// its own and then starts a new list.
TEST_F(UserPresets, DamagedFileIsKeptAsABackupBeforeTheSaveReplacesIt)
{
  // Empty text, text that is not JSON, a root that is not an object, presets that are not an
  // array, trailing text, a comment, and 100000-deep nesting are each treated as damaged.
  const std::string deep = R"({"presets":)" + std::string(100000, '[') + std::string(100000, ']') + "}";
  for (const std::string& stored :
       {std::string(), std::string("not json"), std::string("[1,2]"), std::string(R"({"presets":{"name":"A"}})"),
        std::string(R"({"presets":[]} x)"), std::string(R"({"presets":[] /* note */})"), deep})
  {
    SCOPED_TRACE(stored.substr(0, 40));
    // Clearing the folder leaves each round with exactly one backup to count.
    fs::remove_all(settings.Folder());
    Write(stored);
    const nlohmann::json listed = LoadPresetsDocument();
    EXPECT_EQ(listed["presets"], nlohmann::json::array());
    EXPECT_EQ(listed["error"]["code"], "damaged");

    Send(PRESET_SAVE_MSG_TAG, R"({"name":"N","savedAt":"2026-03-03T00:00:00.000Z"})");
    EXPECT_EQ(Read(), std::string("{\"presets\":[") +
                          R"({"name":"N","savedAt":"2026-03-03T00:00:00.000Z","values":{}})" + kTail);
    const std::vector<fs::path> backups = Backups();
    ASSERT_EQ(backups.size(), 1u);
    // The backup holds the damaged bytes unchanged.
    EXPECT_EQ(settings.Read(backups[0].filename().string()), stored);
    // The answer to the save carries a notice naming the backup, not an error.
    const nlohmann::json reply = nlohmann::json::parse(Lists().back());
    EXPECT_FALSE(reply.contains("error"));
    EXPECT_EQ(reply["notice"]["code"], "damagedFileKept");
    EXPECT_EQ(reply["notice"]["backup"], backups[0].filename().string());
  }
}

// Corrupt, save, corrupt again, save: both damaged files are kept, under names of their own.
TEST_F(UserPresets, EveryDamagedFileGetsABackupOfItsOwn)
{
  // With K backups kept, rounds 0 to K+1 each make one, and the two oldest are removed. The
  // survivors hold rounds 2 to K+1, even though the saves come in quick succession.
  for (int round = 0; round < kKeptPresetBackups + 2; ++round)
  {
    Write("damaged " + std::to_string(round));
    Send(PRESET_SAVE_MSG_TAG, R"({"name":"N"})");
  }
  const std::vector<fs::path> backups = Backups();
  ASSERT_EQ(backups.size(), static_cast<std::size_t>(kKeptPresetBackups)) << "the newest few are kept";
  for (int i = 0; i < kKeptPresetBackups; ++i)
    EXPECT_EQ(settings.Read(backups[i].filename().string()), "damaged " + std::to_string(i + 2)) << backups[i];
  // Every backup has a suffix; no plain ".bak" file is made.
  EXPECT_FALSE(fs::exists(settings.File("presets.json.bak")));
}

TEST_F(UserPresets, RejectedRequestsWriteNothingAndSendNothing)
{
  const std::string stored = std::string("{\"presets\":[") + R"({"name":"A","savedAt":"x","values":{}})" + kTail;
  Write(stored);
  // A lone byte 0xE9 is not valid UTF-8.
  const std::string invalidUtf8 = std::string(R"({"name":"caf)") + "\xE9" + R"("})";
  const std::string deepValues =
      R"({"name":"Deep","values":{"0":)" + std::string(100000, '[') + std::string(100000, ']') + "}}";
  // Each payload is tried as both a save and a delete. The file must stay the same, and no list is
  // sent; a delete of an unknown name, by contrast, is answered.
  for (int tag : {PRESET_SAVE_MSG_TAG, PRESET_DELETE_MSG_TAG})
    for (const std::string& payload :
         {std::string(), std::string("{"), std::string("[\"A\"]"), std::string(R"({"name":""})"),
          std::string(R"({"savedAt":"x"})"), std::string(R"({"name":5})"), std::string(R"({"name":null})"), invalidUtf8,
          deepValues})
    {
      SCOPED_TRACE(std::to_string(tag) + " " + payload);
      Send(tag, payload);
      EXPECT_EQ(Read(), stored);
    }
  // A save time that is not text ends the request, while a missing or empty one gets the default.
  Send(PRESET_SAVE_MSG_TAG, R"({"name":"B","savedAt":12})");
  EXPECT_EQ(Read(), stored) << "a save time that is not a text ends the request";
  EXPECT_TRUE(Lists().empty());
}

// A stored entry with a name that is not a text blocks nothing: it is not listed and stays.
TEST_F(UserPresets, StoredEntryWithANonTextNameBlocksNothing)
{
  // The entry whose name is the number 1 is never matched or listed, and it stays after the new
  // entry.
  Write(R"({"presets":[{"name":1},{"name":"A"}],"schemaVersion":1})");
  Send(PRESET_SAVE_MSG_TAG, R"({"name":"B"})");
  Send(PRESET_DELETE_MSG_TAG, R"({"name":"A"})");
  EXPECT_EQ(Read(), std::string("{\"presets\":[") +
                        R"({"name":"B","savedAt":"1970-01-01T00:00:00.000Z","values":{}},{"name":1})" + kTail);
  ASSERT_EQ(Lists().size(), 2u);
  EXPECT_EQ(Lists()[1],
            std::string("{\"presets\":[") + R"({"name":"B","savedAt":"1970-01-01T00:00:00.000Z","values":{}})" + kTail);
}

TEST_F(UserPresets, WithoutASettingsFolderEveryRequestIsAnsweredWithTheReason)
{
  // A plain file sits where the settings folders would have to be created, so the folder cannot be
  // made.
  const fs::path blocker = settings.Folder().parent_path() / "blocker";
  fs::create_directories(blocker.parent_path());
  std::ofstream(blocker) << "a file where the folders should be";
  ScopedSettingsFolder::PointBaseAt(blocker / "config");
  // Each request is still answered with an empty list and the reason for the failure.
  Send(PRESET_SAVE_MSG_TAG, R"({"name":"A"})");
  Send(PRESET_DELETE_MSG_TAG, R"({"name":"A"})");
  Send(PRESET_LIST_MSG_TAG, "");
  ASSERT_EQ(Lists().size(), 3u);
  for (const std::string& list : Lists())
  {
    const nlohmann::json reply = nlohmann::json::parse(list);
    EXPECT_EQ(reply["presets"], nlohmann::json::array());
    EXPECT_EQ(reply["error"]["code"], "folderUnavailable");
  }
}
