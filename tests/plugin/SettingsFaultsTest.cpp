// The settings folder as a damaged disk, a second host process or a planted link leaves it:
// the plug-in is always made and processes, every preset request is answered, and no stored
// preset is lost or written through a link.

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "PageCalls.h"
#include "ReadOnlyFile.h"
#include "RecordingWebView.h"
#include "RenderHarness.h"
#include "ScopedSettingsFolder.h"
#include "ui/MessageTags.h"
#include "ui/PreferencesState.h"
#include "ui/SettingsFiles.h"
#include "ui/UserPresets.h"

extern char** environ;

namespace fs = std::filesystem;
using nlohmann::json;

namespace
{
const std::string kThreePresets =
    R"({"presets":[{"name":"One","savedAt":"2026-01-01T00:00:00.000Z","values":{"0":0.1}},)"
    R"({"name":"Two","savedAt":"2026-01-02T00:00:00.000Z","values":{"0":0.2}},)"
    R"({"name":"Three","savedAt":"2026-01-03T00:00:00.000Z","values":{"0":0.3}}],)"
    R"("runtimeContract":"dravelune-mvp-v1","schemaVersion":1})";
const std::string kDeep = R"({"presets":)" + std::string(100000, '[') + std::string(100000, ']') + "}";

std::string Numbered(std::string prefix, int number) { return prefix.append(std::to_string(number)); }

std::string ReadFile(const fs::path& path)
{
  std::ifstream file(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// Everything the page and the host do with a fresh plug-in: made and set up, a block of audio,
// the preset list, a save and a delete, and a preferences change.
struct Session
{
  std::vector<json> replies; // list replies, in order
  bool audioFinite = true;
};

void SendTo(BrenixDravelune& plugin, int tag, const std::string& payload)
{
  plugin.HandleTaggedMessage(tag, 0, static_cast<int>(payload.size()), payload.data());
}

std::vector<json> ListReplies(const RecordingWebView& view)
{
  std::vector<json> replies;
  const std::string prefix = "SAMFD(" + std::to_string(PRESET_LIST_MSG_TAG) + ", ";
  for (const std::string& script : view.scripts)
  {
    EXPECT_LE(script.size(), static_cast<std::size_t>(WebViewEditorDelegate::kDefaultMaxJsStringLength));
    if (script.rfind(prefix, 0) == 0)
      replies.push_back(json::parse(PageCallData(script)));
  }
  return replies;
}

Session RunSession()
{
  Session session;
  RenderHarness harness(48000.0, 256, 2, 2);
  RecordingWebView view;
  harness.plugin->AttachWebView(&view);
  SendTo(*harness.plugin, PRESET_LIST_MSG_TAG, "");
  SendTo(*harness.plugin, PRESET_SAVE_MSG_TAG, R"({"name":"New","savedAt":"2026-05-05T00:00:00.000Z"})");
  SendTo(*harness.plugin, PRESET_DELETE_MSG_TAG, R"({"name":"Two"})");
  SendTo(*harness.plugin, PREFERENCES_MSG_TAG, R"({"dark":2})");
  const std::vector<Signal> out = harness.Render(
      {NoiseSignal(1024, 0.5, 1), NoiseSignal(1024, 0.5, 2), NoiseSignal(1024, 0.5, 3), NoiseSignal(1024, 0.5, 4)});
  for (const Signal& channel : out)
    for (double sample : channel)
      session.audioFinite = session.audioFinite && std::isfinite(sample);
  harness.plugin->AttachWebView(nullptr);
  session.replies = ListReplies(view);
  return session;
}

std::string ErrorCode(const json& reply) { return reply.contains("error") ? reply["error"]["code"] : ""; }

// Starts the preset writer program (PresetWriter.cpp) on the settings base, through `shell`
// commands run first when given; -1 when it cannot be started.
pid_t StartPresetWriter(const fs::path& settingsBase, const std::string& prefix, int saves,
                        const std::string& shell = "")
{
  std::vector<std::string> args = {DRAVELUNE_PRESET_WRITER, settingsBase.string(), prefix, std::to_string(saves)};
  if (!shell.empty())
    args.insert(args.begin(), {"/bin/sh", "-c", shell + "; exec \"$0\" \"$@\""});
  std::vector<char*> argv;
  for (std::string& arg : args)
    argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  return posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0 ? pid : -1;
}

class SettingsFaults : public ::testing::Test
{
protected:
  fs::path File(const std::string& name) const { return settings.File(name); }
  void Write(const std::string& name, const std::string& text) const { settings.Write(name, text); }
  std::vector<fs::path> Backups() const
  {
    std::vector<fs::path> backups;
    for (const auto& entry : fs::directory_iterator(settings.Folder()))
      if (entry.path().filename().string().rfind("presets.json.bak-", 0) == 0)
        backups.push_back(entry.path());
    return backups;
  }
  std::vector<fs::path> TemporaryFiles() const
  {
    std::vector<fs::path> left;
    for (const auto& entry : fs::directory_iterator(settings.Folder()))
      if (entry.path().filename().string().find(".tmp-") != std::string::npos)
        left.push_back(entry.path());
    return left;
  }

  ScopedSettingsFolder settings;
};
} // namespace

// Each case prepares the folder; the session's three replies (list, save, delete) carry the
// expected error codes ("" for none), and `check` tells what must hold on disk afterwards.
TEST_F(SettingsFaults, EveryDamagedFolderStillGivesAWorkingPluginAndAnAnswer)
{
  const fs::path victim = settings.Folder().parent_path() / "victim.txt";
  const std::string victimText = "not to be touched";
  struct Case
  {
    const char* what;
    std::function<void()> prepare;
    std::vector<std::string> codes; // list, save, delete
    std::function<void()> check;
  };
  const auto planted = [&](const std::string& name) {
    fs::create_directories(settings.Folder());
    fs::create_symlink(victim, File(name));
  };
  const Case cases[] = {
      {"presets.json is a folder",
       [&] {
         fs::create_directories(File("presets.json"));
         Write("presets.json/keep", "x");
       },
       {"unreadable", "unreadable", "unreadable"},
       [&] {
         EXPECT_EQ(ReadFile(File("presets.json") / "keep"), "x");
       }},
      {"preferences.json is a folder",
       [&] { fs::create_directories(File("preferences.json")); },
       {"", "", ""},
       [&] {
         EXPECT_TRUE(fs::is_directory(File("preferences.json")));
       }},
      {"presets.json is larger than any settings file",
       [&] {
         Write("presets.json", "");
         fs::resize_file(File("presets.json"), kMaxSettingsFileBytes + 1);
       },
       {"unreadable", "unreadable", "unreadable"},
       [&] {
         EXPECT_EQ(fs::file_size(File("presets.json")), kMaxSettingsFileBytes + 1);
       }},
      {"presets.json is a pipe",
       [&] {
         fs::create_directories(settings.Folder());
         ASSERT_EQ(mkfifo(File("presets.json").c_str(), 0600), 0);
       },
       {"unreadable", "unreadable", "unreadable"},
       [&] {
         EXPECT_TRUE(fs::is_fifo(File("presets.json")));
       }},
      {"presets.json nested 100000 deep",
       [&] { Write("presets.json", kDeep); },
       {"damaged", "", ""},
       [&] {
         ASSERT_EQ(Backups().size(), 1u);
         EXPECT_EQ(ReadFile(Backups()[0]), kDeep);
       }},
      {"preferences.json nested 100000 deep and presets.json damaged",
       [&] {
         Write("preferences.json", std::string(100000, '[') + std::string(100000, ']'));
         Write("presets.json", R"({"presets":[)");
       },
       {"damaged", "", ""},
       [&] {
         EXPECT_EQ(Backups().size(), 1u);
       }},
      {"presets.json links to a file elsewhere",
       [&] {
         std::ofstream(victim) << kThreePresets;
         planted("presets.json");
       },
       {"", "", ""},
       [&] {
         EXPECT_EQ(ReadFile(victim), kThreePresets) << "the link is replaced, its target left alone";
         EXPECT_FALSE(fs::is_symlink(File("presets.json")));
         EXPECT_EQ(json::parse(ReadFile(File("presets.json")))["presets"].size(), 3u);
       }},
      {"temporary and backup names planted as links",
       [&] {
         std::ofstream(victim) << victimText;
         Write("presets.json", "damaged");
         planted("presets.json.tmp");
         planted("presets.json.bak");
         // The backup names of this second and the next.
         for (std::time_t t = std::time(nullptr); t <= std::time(nullptr) + 1; ++t)
         {
           char stamp[32];
           std::tm utc{};
           gmtime_r(&t, &utc);
           std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
           if (!fs::is_symlink(File(std::string("presets.json.bak-") + stamp)))
             planted(std::string("presets.json.bak-") + stamp);
         }
       },
       {"damaged", "", ""},
       [&] {
         EXPECT_EQ(ReadFile(victim), victimText);
         std::size_t regularBackups = 0;
         for (const fs::path& backup : Backups())
           if (!fs::is_symlink(backup))
           {
             ++regularBackups;
             EXPECT_EQ(ReadFile(backup), "damaged");
           }
         EXPECT_EQ(regularBackups, 1u);
       }},
      {"lock file planted as a link",
       [&] {
         std::ofstream(victim) << victimText;
         Write("presets.json", kThreePresets);
         planted("presets.json.lock");
       },
       {"", "writeFailed", "writeFailed"},
       [&] {
         EXPECT_EQ(ReadFile(victim), victimText);
         EXPECT_EQ(ReadFile(File("presets.json")), kThreePresets);
       }},
      {"settings folder is a file",
       [&] {
         fs::create_directories(settings.Folder().parent_path());
         std::ofstream(settings.Folder()) << "x";
       },
       {"unreadable", "writeFailed", "writeFailed"},
       [&] {
         EXPECT_EQ(ReadFile(settings.Folder()), "x");
       }},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    fs::remove_all(settings.Folder().parent_path());
    fs::create_directories(settings.Folder().parent_path());
    c.prepare();
    const Session session = RunSession();
    EXPECT_TRUE(session.audioFinite);
    ASSERT_EQ(session.replies.size(), 3u) << "every request is answered";
    for (std::size_t i = 0; i < 3; ++i)
    {
      EXPECT_EQ(ErrorCode(session.replies[i]), c.codes[i]) << "reply " << i << ": " << session.replies[i].dump();
      if (!c.codes[i].empty())
      {
        EXPECT_FALSE(session.replies[i]["error"]["message"].get<std::string>().empty());
      }
    }
    c.check();
    if (fs::is_directory(settings.Folder()))
    {
      EXPECT_TRUE(TemporaryFiles().empty());
    }
  }
}

// A save or delete that cannot finish (disk full while writing the list or the backup) leaves
// presets.json exactly as it was, removes what it started and tells the page. The disk is
// filled by a file-size limit in a child process.
TEST_F(SettingsFaults, AFullDiskChangesNothing)
{
  struct Case
  {
    const char* what;
    std::string stored;
    std::string request;
    std::string code;
  };
  const std::string bigValues = R"({"name":"Big","values":{"0":")" + std::string(4000, 'v') + R"("}})";
  const Case cases[] = {
      {"list too long for the disk", kThreePresets, bigValues, "writeFailed"},
      {"backup too long for the disk", "damaged " + std::string(4000, 'd'), R"({"name":"New"})", "backupFailed"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    fs::remove_all(settings.Folder());
    Write("presets.json", c.stored);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
      std::signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{2048, 2048};
      setrlimit(RLIMIT_FSIZE, &limit);
      BrenixDravelune plugin{InstanceInfo{}};
      RecordingWebView view;
      plugin.AttachWebView(&view);
      SendTo(plugin, PRESET_SAVE_MSG_TAG, c.request);
      plugin.AttachWebView(nullptr);
      const std::vector<json> replies = ListReplies(view);
      const bool answered = replies.size() == 1 && ErrorCode(replies[0]) == c.code;
      if (!answered)
        std::fprintf(stderr, "reply: %s\n", replies.empty() ? "none" : replies[0].dump().c_str());
      std::_Exit(answered ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the page was told why";
    EXPECT_EQ(ReadFile(File("presets.json")), c.stored);
    EXPECT_TRUE(Backups().empty());
    EXPECT_TRUE(TemporaryFiles().empty());
  }
}

// A presets file the user cannot read (mode 000) is never replaced. Root reads anything, so
// then the case runs in a child that has given up root.
TEST_F(SettingsFaults, AnUnreadablePresetsFileIsNeverReplaced)
{
  Write("presets.json", kThreePresets);
  fs::permissions(File("presets.json"), fs::perms::none);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0)
  {
    if (geteuid() == 0)
    {
      const uid_t nobody = 65534;
      const fs::path root = settings.Folder().parent_path().parent_path();
      for (const fs::path& path : {root, root / "config", settings.Folder()})
        if (chown(path.c_str(), nobody, nobody) != 0)
          std::_Exit(2);
      if (setgid(nobody) != 0 || setuid(nobody) != 0)
        std::_Exit(2);
    }
    const Session session = RunSession();
    bool ok = session.audioFinite && session.replies.size() == 3;
    for (const json& reply : session.replies)
      ok = ok && ErrorCode(reply) == "unreadable" && reply["presets"].empty();
    std::_Exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 2)
    GTEST_SKIP() << "cannot give up root here";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "every request answered \"unreadable\"";
  fs::permissions(File("presets.json"), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(ReadFile(File("presets.json")), kThreePresets);
  EXPECT_TRUE(Backups().empty());
}

// Lock files the user may read but not write (made by another account, or copied with their
// permissions) stand in the way of nothing: a lock needs no write access.
TEST_F(SettingsFaults, LockFilesThatCanOnlyBeReadStopNoSave)
{
  Write("presets.json", kThreePresets);
  const ReadOnlyFile presetsLock(File("presets.json.lock"));
  const ReadOnlyFile preferencesLock(File("preferences.json.lock"));
  const WithoutWriteOverride asAUser;
  ASSERT_FALSE(presetsLock.Writable());
  const Session session = RunSession();
  ASSERT_EQ(session.replies.size(), 3u);
  for (const json& reply : session.replies)
    EXPECT_EQ(ErrorCode(reply), "") << reply.dump();
  const json stored = json::parse(ReadFile(File("presets.json")));
  std::vector<std::string> names;
  for (const json& preset : stored["presets"])
    names.push_back(preset["name"]);
  EXPECT_EQ(names, (std::vector<std::string>{"New", "One", "Three"}));
  EXPECT_EQ(json::parse(ReadFile(File("preferences.json")))["dark"], 2);
}

// Two host processes save 300 presets each at the same moment, and the preferences after each:
// all 600 presets survive, every preferences save succeeds, and a third process, loading both
// files all the while, finds a complete presets file at every moment. The writers are a
// program of their own (PresetWriter.cpp), started afresh rather than forked from this
// multi-threaded, sanitized test process; writers still running at the deadline are killed
// and the test fails.
TEST_F(SettingsFaults, TwoProcessesSavingAtOnceLoseNothing)
{
  constexpr int kWriters = 2;
  constexpr int kSavesEach = 300;
  constexpr auto kDeadline = std::chrono::minutes(4);
  const std::string prefixes[kWriters] = {"first-", "second-"};
  fs::create_directories(settings.Folder());

  struct Writers
  {
    pid_t pids[kWriters] = {-1, -1};
    int exitCodes[kWriters] = {-1, -1};
    // None outlives the test, however it ends.
    ~Writers()
    {
      for (int w = 0; w < kWriters; ++w)
        if (pids[w] > 0 && exitCodes[w] < 0)
        {
          kill(pids[w], SIGKILL);
          waitpid(pids[w], nullptr, 0);
        }
    }
  } writers;
  for (int w = 0; w < kWriters; ++w)
  {
    writers.pids[w] = StartPresetWriter(settings.Folder().parent_path(), prefixes[w], kSavesEach);
    ASSERT_GT(writers.pids[w], 0) << DRAVELUNE_PRESET_WRITER;
  }

  int reads = 0;
  int running = kWriters;
  const auto deadline = std::chrono::steady_clock::now() + kDeadline;
  while (running > 0)
  {
    ASSERT_TRUE(std::chrono::steady_clock::now() < deadline) << "the writers did not finish in time";
    const std::string text = ReadFile(File("presets.json"));
    if (!text.empty())
    {
      const json document = json::parse(text, nullptr, false);
      ASSERT_FALSE(document.is_discarded()) << "read " << reads << " found an incomplete file";
      ASSERT_TRUE(document["presets"].is_array());
      ++reads;
    }
    // Loading removes stale temporary files whenever no writer holds the lock, never a
    // live writer's: a removed one would cost that writer its save.
    EXPECT_FALSE(LoadPresetsDocument().contains("error"));
    LoadPreferences();
    std::this_thread::sleep_for(std::chrono::milliseconds(2)); // leave the writers the processor
    for (int w = 0; w < kWriters; ++w)
    {
      int status = 0;
      if (writers.exitCodes[w] < 0 && waitpid(writers.pids[w], &status, WNOHANG) == writers.pids[w])
      {
        writers.exitCodes[w] = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        --running;
      }
    }
  }
  EXPECT_EQ(writers.exitCodes[0], 0);
  EXPECT_EQ(writers.exitCodes[1], 0);
  EXPECT_GT(reads, 0);

  const json document = json::parse(ReadFile(File("presets.json")));
  std::set<std::string> names;
  for (const json& entry : document["presets"])
    names.insert(entry["name"].get<std::string>());
  EXPECT_EQ(names.size(), static_cast<std::size_t>(kWriters * kSavesEach));
  std::vector<std::string> lost;
  for (int w = 0; w < kWriters; ++w)
    for (int i = 0; i < kSavesEach; ++i)
      if (names.count(Numbered(prefixes[w], i)) == 0)
        lost.push_back(Numbered(prefixes[w], i));
  EXPECT_TRUE(lost.empty()) << lost.size() << " names lost, first " << (lost.empty() ? "" : lost.front());
  EXPECT_TRUE(TemporaryFiles().empty());
}

// A writer that dies in the middle of a save leaves its temporary file behind (presets.json
// stays whole); the next list or save removes it. Here the file-size limit ends the writer
// with SIGXFSZ while it writes its temporary file: a crash or kill -9 at a known point.
TEST_F(SettingsFaults, WhatAWriterKilledMidSaveLeftGoesWithTheNextListOrSave)
{
  json stored = json::parse(kThreePresets);
  stored["presets"][0]["values"]["1"] = std::string(64 * 1024, 'v'); // beyond the limit below
  const std::string storedText = stored.dump();
  for (const bool bySave : {false, true})
  {
    SCOPED_TRACE(bySave ? "save" : "list");
    fs::remove_all(settings.Folder());
    Write("presets.json", storedText);
    // 32 blocks of 512 or 1024 bytes, whichever the shell counts in.
    const pid_t writer = StartPresetWriter(settings.Folder().parent_path(), "cut-", 1, "ulimit -c 0; ulimit -f 32");
    ASSERT_GT(writer, 0);
    int status = 0;
    ASSERT_EQ(waitpid(writer, &status, 0), writer);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << "status " << status;
    ASSERT_EQ(TemporaryFiles().size(), 1u) << "the writer died inside its save";
    EXPECT_GT(fs::file_size(TemporaryFiles()[0]), 0u);
    EXPECT_EQ(ReadFile(File("presets.json")), storedText);

    BrenixDravelune plugin{InstanceInfo{}};
    RecordingWebView view;
    plugin.AttachWebView(&view);
    if (bySave)
      SendTo(plugin, PRESET_SAVE_MSG_TAG, R"({"name":"After"})");
    else
      SendTo(plugin, PRESET_LIST_MSG_TAG, "");
    plugin.AttachWebView(nullptr);
    EXPECT_TRUE(TemporaryFiles().empty());
    const std::vector<json> replies = ListReplies(view);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(ErrorCode(replies[0]), "");
    EXPECT_EQ(replies[0]["presets"].size(), bySave ? 4u : 3u);
  }
}

// What can be stored is limited so that the whole list always fits in one page call.
TEST_F(SettingsFaults, OversizedPresetsAreRefusedAndTheListIsNeverCut)
{
  BrenixDravelune plugin{InstanceInfo{}};
  RecordingWebView view;
  plugin.AttachWebView(&view);
  const auto lastReply = [&] {
    return ListReplies(view).back();
  };

  SendTo(plugin, PRESET_SAVE_MSG_TAG, json{{"name", std::string(800000, 'n')}}.dump());
  EXPECT_EQ(ErrorCode(lastReply()), "nameTooLong");
  SendTo(plugin, PRESET_SAVE_MSG_TAG, json{{"name", std::string(129, 'n')}}.dump());
  EXPECT_EQ(ErrorCode(lastReply()), "nameTooLong");
  std::string emoji;
  for (int i = 0; i < 128; ++i)
    emoji += "\xF0\x9F\x8E\xB5"; // 128 characters of four bytes each
  SendTo(plugin, PRESET_SAVE_MSG_TAG, json{{"name", emoji}}.dump());
  EXPECT_EQ(ErrorCode(lastReply()), "");
  EXPECT_EQ(lastReply()["presets"][0]["name"], emoji);

  SendTo(plugin, PRESET_SAVE_MSG_TAG, json{{"name", "Huge"}, {"values", {{"0", std::string(900000, 'v')}}}}.dump());
  EXPECT_EQ(ErrorCode(lastReply()), "listTooLarge");
  EXPECT_EQ(lastReply()["presets"].size(), 1u);

  // A file written by other means may hold more than one page call can carry: the newest
  // presets that fit are listed, and the list says so.
  json big = json::parse(kThreePresets);
  for (int i = 0; i < 40; ++i)
    big["presets"].push_back({{"name", Numbered("Bulk ", i)}, {"values", {{"0", std::string(30000, 'b')}}}});
  Write("presets.json", big.dump());
  SendTo(plugin, PRESET_LIST_MSG_TAG, "");
  const json listed = lastReply();
  EXPECT_EQ(ErrorCode(listed), "listTooLarge");
  EXPECT_GT(listed["presets"].size(), 3u);
  EXPECT_LT(listed["presets"].size(), big["presets"].size());
  EXPECT_EQ(listed["presets"][0]["name"], "One");
  SendTo(plugin, PRESET_DELETE_MSG_TAG, R"({"name":"Bulk 0"})");
  EXPECT_EQ(json::parse(settings.Read("presets.json"))["presets"].size(), big["presets"].size() - 1)
      << "deleting always works";

  json full = json::parse(kThreePresets);
  full["presets"].clear();
  for (std::size_t i = 0; i < kMaxUserPresets; ++i)
    full["presets"].push_back({{"name", Numbered("P", static_cast<int>(i))}});
  Write("presets.json", full.dump());
  SendTo(plugin, PRESET_SAVE_MSG_TAG, R"({"name":"One more"})");
  EXPECT_EQ(ErrorCode(lastReply()), "tooManyPresets");
  SendTo(plugin, PRESET_SAVE_MSG_TAG, R"({"name":"P7"})");
  EXPECT_EQ(ErrorCode(lastReply()), "") << "replacing a stored name still works";
  EXPECT_EQ(lastReply()["presets"].size(), kMaxUserPresets);
  plugin.AttachWebView(nullptr);
}
