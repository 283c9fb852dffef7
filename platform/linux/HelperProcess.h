#pragma once

#include <chrono>
#include <string>
#include <sys/types.h>
#include <vector>

#include "platform/linux/HelperArgs.h"

// One run of the web-view helper: started with posix_spawn (no shell, a fixed argument
// list) in a process group of its own, with one end of a socket pair as its only inherited
// descriptor and an environment without loader overrides; ended by Stop, which waits briefly
// for it to quit, then asks it to end (SIGTERM: it still ends its own children), kills it if
// it does not, and then kills whatever is left in its process group (a program it opens in a
// session of its own, such as a browser for a link, is not in it) before it reaps it.
class HelperProcess
{
public:
  HelperProcess() = default;
  ~HelperProcess() { Stop(std::chrono::milliseconds(0)); }
  HelperProcess(const HelperProcess&) = delete;
  HelperProcess& operator=(const HelperProcess&) = delete;

  // The descriptor number the helper finds its socket end at.
  static constexpr int kChildSocketFd = 3;
  // How long a helper asked to end by SIGTERM has to end WebKit's processes and exit before
  // it is killed.
  static constexpr auto kTermGrace = std::chrono::milliseconds(2000);

  // Starts the helper at `path` with these arguments (the socket descriptor is ours to
  // choose). False (with a reason) when it could not be started.
  bool Start(const std::string& path, HelperArgs args, std::string& error);
  // Our end of the socket pair, close-on-exec and non-blocking; -1 when not running.
  int Socket() const { return mSocket; }
  pid_t Pid() const { return mPid; }
  bool Running() const { return mPid > 0; }
  // True once the helper has exited (what is left of its process group is then killed and it
  // is reaped).
  bool HasExited();
  // Closes our socket end (the helper quits when it sees that), waits up to `grace` for it
  // to exit, then sends SIGTERM and waits up to kTermGrace, then kills its process group;
  // kills what is left of the group and reaps the helper.
  void Stop(std::chrono::milliseconds grace);

  // The environment the helper gets: the given one without loader overrides, with the X11
  // backend and GTK's window scale 1 forced.
  static std::vector<std::string> CleanEnvironment(const char* const* environment);

private:
  pid_t mPid = -1;
  int mSocket = -1;
};

// The helper's path beside the module that contains this code ("" when it cannot be found).
std::string HelperPathBesideModule();
// Runs the helper once with its probe option: true when it starts, which proves its
// libraries (WebKitGTK, GTK) load on this system. The result of the first call is kept.
bool HelperRunsOnThisSystem(const std::string& path);
