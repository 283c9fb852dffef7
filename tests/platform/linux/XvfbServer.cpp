/*
 * Starts a private Xvfb server and reads back the display number it picks, so tests get their own
 * X display. Start spawns Xvfb with a pipe on descriptor 3, reads one newline-terminated line
 * within 20 seconds, then sets DISPLAY to ":" plus that number. Stop sends SIGTERM, waits for the
 * process and clears DISPLAY. Stop only acts while mPid is positive, so calling it more than once,
 * or after a failed Start, does nothing.
 */
#include "XvfbServer.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

bool XvfbServer::Start(std::string& error)
{
  int pipeEnds[2];
  // O_CLOEXEC keeps both ends out of other children; the dup2 onto descriptor 3 in the spawned
  // process yields a copy without that flag, so only Xvfb inherits the write end.
  if (pipe2(pipeEnds, O_CLOEXEC) != 0)
  {
    error = "pipe failed";
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 3);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // -noreset: a server resets when its last client leaves, and refuses a client that connects
  // meanwhile (a test opening its window just after the previous one closed everything).
  const char* argv[] = {"Xvfb",      "-displayfd", "3",   "-screen",  "0",    "2560x1600x24",
                        "-nolisten", "tcp",        "-ac", "-noreset", nullptr};
  const int result = posix_spawnp(&mPid, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its write end, or a read would never see end of file if Xvfb exits
  // without reporting.
  close(pipeEnds[1]);
  if (result != 0)
  {
    close(pipeEnds[0]);
    mPid = -1;
    error = std::string("cannot start Xvfb: ") + std::strerror(result);
    return false;
  }
  std::string number;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Bytes are read one at a time until a newline, so nothing past the first line is consumed; for
  // example "99\n" ends the loop after three reads.
  while (number.empty() || number.back() != '\n')
  {
    pollfd entry{pipeEnds[0], POLLIN, 0};
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    // A spent deadline, a poll timeout or a poll error all end the loop with a partial line, which
    // is treated as failure below.
    if (left <= 0 || poll(&entry, 1, static_cast<int>(left)) <= 0)
      break;
    char c;
    // A return of 0 means Xvfb closed the pipe, typically because it exited.
    if (read(pipeEnds[0], &c, 1) != 1)
      break;
    number += c;
  }
  close(pipeEnds[0]);
  if (number.empty() || number.back() != '\n')
  {
    error = "Xvfb did not report a display";
    // Kills and reaps a server that started but never reported, so no process is left behind.
    Stop();
    return false;
  }
  // Drops the newline, so "99\n" becomes display ":99".
  number.pop_back();
  mDisplay = ":" + number;
  setenv("DISPLAY", mDisplay.c_str(), 1);
  return true;
}

void XvfbServer::Stop()
{
  if (mPid > 0)
  {
    kill(mPid, SIGTERM);
    int status;
    // Blocking wait reaps the server so it does not linger as a zombie.
    waitpid(mPid, &status, 0);
    mPid = -1;
    unsetenv("DISPLAY");
  }
}
