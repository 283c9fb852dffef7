#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <mutex>
#include <string>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "ScopedSettingsFolder.h"
#include "platform/os/FileStore.h"
#include "plugin/BrenixDravelune.h"
#include "ui/MessageTags.h"
#include "ui/SettingsFiles.h"

namespace fs = std::filesystem;

namespace
{
// Points the settings folder at a fresh temporary folder for each test, so the user's own
// preferences are never read or written.
class Preferences : public ::testing::Test
{
protected:
  fs::path File() const { return settings.File("preferences.json"); }
  void Write(const std::string& text) { settings.Write("preferences.json", text); }
  std::string Read() const { return settings.Read("preferences.json"); }
  static bool Send(BrenixDravelune& plugin, const std::string& payload)
  {
    return plugin.HandleTaggedMessage(PREFERENCES_MSG_TAG, 0, static_cast<int>(payload.size()), payload.data());
  }

  ScopedSettingsFolder settings;
};
} // namespace

TEST_F(Preferences, FirstRunCreatesTheFolderAndGivesTheDefaults)
{
  EXPECT_FALSE(fs::exists(File().parent_path()));
  // The folder as the platform names it (a backslash before "BrenixDravelune" on Windows),
  // then "/" and the file name.
  EXPECT_EQ(GetPreferencesPath(), Utf8FromPath(settings.Folder()) + "/preferences.json");
  EXPECT_TRUE(fs::is_directory(File().parent_path()));
  EXPECT_FALSE(fs::exists(File()));
  const PreferencesState loaded = LoadPreferences();
  EXPECT_EQ(loaded.dark, 0);
  EXPECT_EQ(loaded.tilt, 0.0);
  EXPECT_EQ(loaded.dbRange, -120);
}

#ifndef _WIN32 // On Windows the folder takes the access rules of the user's profile folder.
// The folder is the user's alone, whatever umask the host runs with.
TEST_F(Preferences, TheFolderIsCreatedPrivateWhateverTheUmask)
{
  for (const mode_t mask : {mode_t{0}, mode_t{022}, mode_t{0777}})
  {
    SCOPED_TRACE(mask);
    ScopedSettingsFolder fresh;
    const mode_t previous = umask(mask);
    const std::string path = GetPreferencesPath();
    umask(previous);
    ASSERT_FALSE(path.empty());
    const auto folder = fresh.Folder();
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(fs::status(folder.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
  }
}
#endif

TEST_F(Preferences, LoadingClampsAndFallsBack)
{
  const struct
  {
    const char* file;
    int dark;
    double tilt;
    int dbRange;
  } cases[] = {
      {R"({"dark":7,"tilt":"-3","dbRange":-200})", 2, -3.0, -144},
      {R"({"dark":1,"tilt":-1.5,"dbRange":30})", 1, -1.5, 0},
      {R"({"dark":1.6})", 2, 0.0, -120},
      {R"({"dark":true,"tilt":"inf","dbRange":"-90"})", 0, 0.0, -90},
      {R"({"dark":2,"tilt":"nan"})", 2, 0.0, -120},
      {"[1,2]", 0, 0.0, -120},
      {"not json", 0, 0.0, -120},
      {R"({"dark":1} trailing)", 0, 0.0, -120},
      {"", 0, 0.0, -120},
  };
  for (const auto& c : cases)
  {
    Write(c.file);
    const PreferencesState loaded = LoadPreferences();
    EXPECT_EQ(loaded.dark, c.dark) << c.file;
    EXPECT_EQ(loaded.tilt, c.tilt) << c.file;
    EXPECT_EQ(loaded.dbRange, c.dbRange) << c.file;
  }
}

TEST_F(Preferences, TheConstructorReadsTheFile)
{
  Write(R"({"dark":2,"tilt":-4.5,"dbRange":-60})");
  BrenixDravelune plugin{InstanceInfo{}};
  EXPECT_EQ(plugin.mPreferences.dark, 2);
  EXPECT_EQ(plugin.mPreferences.tilt, -4.5);
  EXPECT_EQ(plugin.mPreferences.dbRange, -60);
}

// A preferences file that cannot be used never keeps the plug-in from being made: it starts
// with the defaults, and a save leaves whatever is there alone.
TEST_F(Preferences, AnUnusableFileGivesTheDefaultsAndNeverThrows)
{
  fs::create_directories(File());
  {
    BrenixDravelune plugin{InstanceInfo{}};
    EXPECT_EQ(plugin.mPreferences.dark, 0);
    EXPECT_EQ(plugin.mPreferences.dbRange, -120);
    EXPECT_TRUE(Send(plugin, R"({"dark":2})"));
    EXPECT_EQ(plugin.mPreferences.dark, 2) << "the instance keeps the value it could not store";
  }
  EXPECT_TRUE(fs::is_directory(File()));
  fs::remove(File());

  Write(R"({"dark":2,"x":)" + std::string(100000, '[') + std::string(100000, ']') + "}");
  EXPECT_EQ(LoadPreferences().dark, 0) << "nested 100000 deep";
}

TEST_F(Preferences, SavedFileIsOneCompactSortedLine)
{
  std::mutex fileMutex;
  SavePreferences(fileMutex, PreferencesState{});
  EXPECT_EQ(Read(), R"({"dark":0,"dbRange":-120,"runtimeContract":"dravelune-mvp-v1","schemaVersion":1,"tilt":0.0})");
  SavePreferences(fileMutex, PreferencesState{9, std::numeric_limits<double>::infinity(), -300});
  EXPECT_EQ(Read(), R"({"dark":2,"dbRange":-144,"runtimeContract":"dravelune-mvp-v1","schemaVersion":1,"tilt":0.0})");
  EXPECT_FALSE(fs::exists(fs::path(File()) += ".tmp"));
}

// Preferences are written under a lock of their own as presets are, so that the temporary
// file of a save cut off by the end of its process can go with the next load or save.
TEST_F(Preferences, TemporaryFilesOfInterruptedSavesGoWithTheNextLoadOrSave)
{
  const std::string leftName = "preferences.json.tmp-zz00zz00zz";
  const auto leave = [&] {
    settings.Write(leftName, R"({"dark":)");
  };
  const auto left = [&] {
    return fs::exists(settings.File(leftName));
  };
  Write(R"({"dark":1})");

  leave();
  {
    const FileLock otherWriter(Utf8FromPath(settings.File("preferences.json.lock")), std::chrono::seconds(5));
    ASSERT_TRUE(otherWriter.Held()) << otherWriter.Error();
    EXPECT_EQ(LoadPreferences().dark, 1);
    EXPECT_TRUE(left()) << "another writer holds the lock";
  }
  EXPECT_EQ(LoadPreferences().dark, 1);
  EXPECT_FALSE(left()) << "load";
  leave();
  std::mutex fileMutex;
  EXPECT_TRUE(SavePreferences(fileMutex, PreferencesState{2, 0.0, -60}));
  EXPECT_FALSE(left()) << "save";
  EXPECT_EQ(LoadPreferences().dark, 2);
}

TEST_F(Preferences, PageMessageChangesOnlyWhatItNames)
{
  Write(R"({"dark":1,"tilt":-1.5,"dbRange":-90})");
  BrenixDravelune plugin{InstanceInfo{}};
  plugin.mInfoDirty = false;
  EXPECT_TRUE(Send(plugin, std::string(R"({"tilt":-4.5})") + '\0'));
  EXPECT_EQ(plugin.mPreferences.dark, 1);
  EXPECT_EQ(plugin.mPreferences.tilt, -4.5);
  EXPECT_EQ(plugin.mPreferences.dbRange, -90);
  EXPECT_TRUE(plugin.mInfoDirty.load());
  EXPECT_EQ(Read(), R"({"dark":1,"dbRange":-90,"runtimeContract":"dravelune-mvp-v1","schemaVersion":1,"tilt":-4.5})");

  Send(plugin, R"({"tilt":"nan","dark":"2","dbRange":-150})");
  EXPECT_EQ(plugin.mPreferences.tilt, 0.0);
  EXPECT_EQ(plugin.mPreferences.dark, 2);
  EXPECT_EQ(plugin.mPreferences.dbRange, -144);
}

TEST_F(Preferences, InvalidPayloadsChangeNothing)
{
  BrenixDravelune plugin{InstanceInfo{}};
  plugin.mInfoDirty = false;
  for (const std::string& payload : {std::string("{"), std::string(), std::string(2, '\0')})
  {
    EXPECT_TRUE(Send(plugin, payload));
    EXPECT_FALSE(fs::exists(File())) << "nothing written for " << payload.size() << " bytes";
    EXPECT_FALSE(plugin.mInfoDirty.load());
  }
  // Valid JSON that is not an object: nothing changes, but the file is written and the
  // information is sent again.
  Send(plugin, "[1]");
  EXPECT_TRUE(fs::exists(File()));
  EXPECT_TRUE(plugin.mInfoDirty.load());
  EXPECT_EQ(plugin.mPreferences.dbRange, -120);
}

TEST_F(Preferences, AnUnusableFolderMeansDefaultsAndNoFile)
{
  // A file where the base folder should be: nothing can be created below it.
  const fs::path blocker = settings.Folder().parent_path().parent_path() / "blocker";
  std::ofstream(blocker) << "not a folder";
  ScopedSettingsFolder::PointBaseAt(blocker / "config");
  EXPECT_EQ(GetPreferencesPath(), "");
  EXPECT_EQ(LoadPreferences().dbRange, -120);
  std::mutex fileMutex;
  SavePreferences(fileMutex, PreferencesState{1, 0.0, -60}); // silently nothing
#ifndef _WIN32
  SetEnvironment("XDG_CONFIG_HOME", "relative/path");
  UnsetEnvironment("HOME");
  EXPECT_EQ(GetPreferencesPath(), "") << "only absolute bases are used";
#endif
}

// A user name outside ASCII (and outside any one Windows code page) in the folder path.
TEST_F(Preferences, AFolderPathOutsideAsciiIsUsedAsItIs)
{
  const fs::path base = settings.Folder().parent_path().parent_path() / fs::path(u8"J\u00fcrgen \u8a2d\u5b9a");
  ScopedSettingsFolder::PointBaseAt(base);
  std::mutex fileMutex;
  SavePreferences(fileMutex, PreferencesState{1, 2.5, -60});
  EXPECT_TRUE(fs::is_regular_file(base / "BrenixDravelune" / "preferences.json"));
  const PreferencesState loaded = LoadPreferences();
  EXPECT_EQ(loaded.dark, 1);
  EXPECT_EQ(loaded.tilt, 2.5);
  EXPECT_EQ(loaded.dbRange, -60);
}
