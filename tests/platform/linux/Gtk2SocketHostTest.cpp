// The bundle's editor inside a GTK 2 host's GtkSocket: the page shows and the host process
// never maps GTK 3 or WebKit.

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
} // namespace

TEST(Gtk2SocketHost, ThePageShowsAndTheHostNeverLoadsGtk3OrWebKit)
{
  if (!XTestEnvironment::Problem().empty())
    GTEST_SKIP() << XTestEnvironment::Problem();
#ifndef DRAVELUNE_HAS_EDITOR_PAGE
  GTEST_SKIP() << "the editor page is not part of this build: the check needs its colours";
#endif
  int status = 0;
  const std::string output = RunProgram({DRAVELUNE_GTK2_HOST_PATH, DRAVELUNE_VST3_BUNDLE_PATH}, status);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
  // The report is the last line (the plug-in writes its own lines to standard output too).
  const auto lineStart = output.rfind('\n', output.size() >= 2 ? output.size() - 2 : 0);
  const auto report =
      nlohmann::json::parse(lineStart == std::string::npos ? output : output.substr(lineStart + 1), nullptr, false);
  ASSERT_TRUE(report.is_object()) << output;
  EXPECT_TRUE(report["plugAdded"].get<bool>()) << output;
  EXPECT_EQ(report["pixel"], (nlohmann::json{255, 205, 67})) << output;
  EXPECT_FALSE(report["gtk3"].get<bool>());
  EXPECT_FALSE(report["webkit"].get<bool>());
  EXPECT_TRUE(XTestEnvironment::WaitForNoDescendants(std::chrono::seconds(10)));
}
