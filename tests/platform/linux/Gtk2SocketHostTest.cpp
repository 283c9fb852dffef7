// The bundle's editor inside a GTK 2 host's GtkSocket: the page shows, the host process never
// maps GTK 3 or WebKit, the space bar reaches a host that hands its keys to the editor first,
// and the socket outlives a helper that goes away, so the page comes back in it.

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "XTestEnvironment.h"

extern char** environ;

namespace
{
// Runs a program without a shell and returns what it wrote to standard output.
std::string RunProgram(const std::vector<std::string>& args, int& status)
{
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0)
    return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  std::vector<char*> argv;
  for (const auto& a : args)
    argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  std::string text;
  char buffer[4096];
  ssize_t n;
  while (spawned == 0 && (n = read(out[0], buffer, sizeof buffer)) > 0)
    text.append(buffer, static_cast<size_t>(n));
  close(out[0]);
  status = -1;
  if (spawned == 0)
    waitpid(pid, &status, 0);
  return text;
}

// The host's report: the last line of its output (the plug-in writes lines of its own too).
nlohmann::json RunHost(const std::vector<std::string>& args, std::string& output)
{
  int status = 0;
  output = RunProgram(args, status);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return nullptr;
  const auto lineStart = output.rfind('\n', output.size() >= 2 ? output.size() - 2 : 0);
  return nlohmann::json::parse(lineStart == std::string::npos ? output : output.substr(lineStart + 1), nullptr, false);
}
} // namespace

TEST(Gtk2SocketHost, ThePageShowsAndTheHostNeverLoadsGtk3OrWebKit)
{
  if (!XTestEnvironment::Problem().empty())
    GTEST_SKIP() << XTestEnvironment::Problem();
#ifndef DRAVELUNE_HAS_EDITOR_PAGE
  GTEST_SKIP() << "the editor page is not part of this build: the check needs its colours";
#endif
  std::string output;
  const auto report = RunHost({DRAVELUNE_GTK2_HOST_PATH, DRAVELUNE_VST3_BUNDLE_PATH}, output);
  ASSERT_TRUE(report.is_object()) << output;
  EXPECT_TRUE(report["plugAdded"].get<bool>()) << output;
  EXPECT_EQ(report["pixel"], (nlohmann::json{255, 205, 67})) << output;
  EXPECT_FALSE(report["gtk3"].get<bool>());
  EXPECT_FALSE(report["webkit"].get<bool>());
  EXPECT_TRUE(XTestEnvironment::WaitForNoDescendants(std::chrono::seconds(10)));
}

TEST(Gtk2SocketHost, InKeyboardFocusModeTheSpaceBarReachesTheMainWindowOnce)
{
  if (!XTestEnvironment::Problem().empty())
    GTEST_SKIP() << XTestEnvironment::Problem();
#ifndef DRAVELUNE_HAS_EDITOR_PAGE
  GTEST_SKIP() << "the editor page is not part of this build: the host clicks on the page's empty space";
#endif
  // The host forwards the press to the editor once; the editor passes it on to the main window
  // once. Posted back to the plug-in window, it would go round between host and editor.
  std::string output;
  const auto report = RunHost({DRAVELUNE_GTK2_HOST_PATH, DRAVELUNE_VST3_BUNDLE_PATH, "--keyboard-focus"}, output);
  ASSERT_TRUE(report.is_object()) << output;
  EXPECT_TRUE(report["plugAdded"].get<bool>()) << output;
  EXPECT_EQ(report["forwardedSpaces"], 1) << output;
  EXPECT_EQ(report["mainWindowSpaces"], 1) << output;
  EXPECT_TRUE(XTestEnvironment::WaitForNoDescendants(std::chrono::seconds(10)));
}

TEST(Gtk2SocketHost, TheSocketOutlivesAHelperThatWentAwayAndThePageComesBackWithItsKeys)
{
  if (!XTestEnvironment::Problem().empty())
    GTEST_SKIP() << XTestEnvironment::Problem();
#ifndef DRAVELUNE_HAS_EDITOR_PAGE
  GTEST_SKIP() << "the editor page is not part of this build: the check needs its colours";
#endif
  // A GtkSocket destroys itself when its client window goes: were the helper's window its
  // client, nothing could show the page again. Shown again after a hide, the window gets a new
  // helper, which takes the focus and the keys the socket forwards.
  std::string output;
  const auto report =
      RunHost({DRAVELUNE_GTK2_HOST_PATH, DRAVELUNE_VST3_BUNDLE_PATH, "--helper-goes", "--keyboard-focus"}, output);
  ASSERT_TRUE(report.is_object()) << output;
  EXPECT_EQ(report["helpersKilled"], 1) << output;
  EXPECT_FALSE(report["socketDestroyed"].get<bool>()) << output;
  EXPECT_TRUE(report["blankAfterKill"].get<bool>()) << output;
  EXPECT_TRUE(report["helperRestarted"].get<bool>()) << output;
  EXPECT_TRUE(report["pageBack"].get<bool>()) << output;
  EXPECT_EQ(report["forwardedSpaces"], 1) << output;
  EXPECT_EQ(report["mainWindowSpaces"], 1) << output;
  EXPECT_TRUE(XTestEnvironment::WaitForNoDescendants(std::chrono::seconds(10)));
}
