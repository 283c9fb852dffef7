#include "platform/linux/HelperProcess.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace
{
constexpr const char* kHelperName = "dravelune-webview";
constexpr auto kProbeTimeout = std::chrono::seconds(10);

bool IsDroppedVariable(const char* entry)
{
  static constexpr const char* kDropped[] = {
      "LD_PRELOAD=", "LD_LIBRARY_PATH=", "LD_AUDIT=", "GDK_BACKEND=", "GDK_SCALE="};
  for (const char* prefix : kDropped)
    if (std::strncmp(entry, prefix, std::strlen(prefix)) == 0)
      return true;
  return false;
}

// A spawned process with the given arguments and environment; only `socket` (when >= 0) is
// inherited, at descriptor kChildSocketFd. Returns the pid or -1.
pid_t Spawn(const std::string& path, const std::vector<std::string>& args, int socket, std::string& error)
{
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const auto& arg : args)
    argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  const std::vector<std::string> environment = HelperProcess::CleanEnvironment(environ);
  std::vector<char*> envp;
  for (const auto& entry : environment)
    envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (socket >= 0)
    posix_spawn_file_actions_adddup2(&actions, socket, HelperProcess::kChildSocketFd);
  // Whatever the host left open without close-on-exec stays with the host.
  posix_spawn_file_actions_addclosefrom_np(&actions, HelperProcess::kChildSocketFd + 1);

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t signals;
  sigemptyset(&signals);
  posix_spawnattr_setsigmask(&attributes, &signals);
  sigfillset(&signals);
  posix_spawnattr_setsigdefault(&attributes, &signals);
  // A process group of its own, which Stop ends whole: whatever the helper starts and leaves
  // behind goes with it (a program it starts in a session of its own is not in it).
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

  pid_t pid = -1;
  const int result = posix_spawn(&pid, path.c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (result != 0)
  {
    error = "cannot start " + path + ": " + std::strerror(result);
    return -1;
  }
  return pid;
}

// Waits for the process to end, at most `timeout`; true when it ended (and is reaped).
bool WaitFor(pid_t pid, std::chrono::milliseconds timeout, int* status = nullptr)
{
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;)
  {
    int waitStatus = 0;
    const pid_t result = waitpid(pid, &waitStatus, WNOHANG);
    if (result == pid)
    {
      if (status)
        *status = waitStatus;
      return true;
    }
    // Someone else reaped it (a host that reaps every child, or ignores SIGCHLD).
    if (result < 0 && errno != EINTR)
      return true;
    if (std::chrono::steady_clock::now() >= deadline)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

enum class End
{
  kRunning,
  kEnded, // ended and not yet reaped: its pid, and so its group's id, is still its own
  kGone,  // reaped by someone else (a host that reaps every child, or ignores SIGCHLD)
};

// Waits up to `timeout` for the process to end, without reaping it.
End WaitForEnd(pid_t pid, std::chrono::milliseconds timeout)
{
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;)
  {
    siginfo_t info{};
    const int result = waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
    if (result == 0 && info.si_pid == pid)
      return End::kEnded;
    if (result < 0 && errno != EINTR)
      return End::kGone;
    if (std::chrono::steady_clock::now() >= deadline)
      return End::kRunning;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

// Ends what is left of the ended helper's process group (processes it started and did not
// end), then reaps the helper. Only while the helper is unreaped is the group's id sure to be
// its own.
void EndGroupAndReap(pid_t pid, End end)
{
  if (end != End::kEnded)
    return;
  kill(-pid, SIGKILL);
  while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR)
  {}
}

bool IsExecutableFile(const std::string& path)
{
  struct stat info;
  return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}
} // namespace

std::vector<std::string> HelperProcess::CleanEnvironment(const char* const* environment)
{
  std::vector<std::string> result;
  for (const char* const* entry = environment; entry && *entry; ++entry)
    if (!IsDroppedVariable(*entry))
      result.emplace_back(*entry);
  result.emplace_back("GDK_BACKEND=x11");
  // The plug-in's display scale is the only one the page is drawn at (see LinuxWebView):
  // a desktop's window scaling would shrink the page's CSS size inside the host's window.
  result.emplace_back("GDK_SCALE=1");
  return result;
}

bool HelperProcess::Start(const std::string& path, HelperArgs args, std::string& error)
{
  Stop(std::chrono::milliseconds(0));
  if (!IsExecutableFile(path))
  {
    error = "no helper at " + path;
    return false;
  }
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
  {
    error = std::string("socketpair: ") + std::strerror(errno);
    return false;
  }
  // dup2 onto the same number would keep close-on-exec: keep the child's end elsewhere.
  if (ends[1] == kChildSocketFd)
  {
    const int moved = fcntl(ends[1], F_DUPFD_CLOEXEC, kChildSocketFd + 1);
    close(ends[1]);
    ends[1] = moved;
  }
  args.socketFd = kChildSocketFd;
  const pid_t pid = ends[1] >= 0 ? Spawn(path, MakeHelperArgs(args), ends[1], error) : -1;
  if (ends[1] >= 0)
    close(ends[1]);
  if (pid < 0)
  {
    close(ends[0]);
    return false;
  }
  fcntl(ends[0], F_SETFL, fcntl(ends[0], F_GETFL) | O_NONBLOCK);
  mPid = pid;
  mSocket = ends[0];
  return true;
}

bool HelperProcess::HasExited()
{
  if (mPid <= 0)
    return true;
  const End end = WaitForEnd(mPid, std::chrono::milliseconds(0));
  if (end == End::kRunning)
    return false;
  EndGroupAndReap(mPid, end);
  mPid = -1;
  return true;
}

void HelperProcess::Stop(std::chrono::milliseconds grace)
{
  if (mSocket >= 0)
  {
    close(mSocket);
    mSocket = -1;
  }
  if (mPid <= 0)
    return;
  // A helper killed outright would leave WebKit's processes to the host: it is asked first,
  // alone, and ends them itself.
  End end = WaitForEnd(mPid, grace);
  if (end == End::kRunning)
  {
    kill(mPid, SIGTERM);
    end = WaitForEnd(mPid, kTermGrace);
    if (end == End::kRunning)
    {
      kill(-mPid, SIGKILL);
      end = WaitForEnd(mPid, std::chrono::seconds(5));
    }
  }
  EndGroupAndReap(mPid, end);
  mPid = -1;
}

std::string HelperPathBesideModule()
{
  Dl_info info{};
  if (dladdr(reinterpret_cast<const void*>(&HelperPathBesideModule), &info) == 0 || !info.dli_fname)
    return {};
  std::string module = info.dli_fname;
  const auto slash = module.rfind('/');
  if (slash == std::string::npos)
    return {};
  return module.substr(0, slash + 1) + kHelperName;
}

bool HelperRunsOnThisSystem(const std::string& path)
{
  static std::mutex mutex;
  static std::map<std::string, bool> results;
  std::lock_guard<std::mutex> lock(mutex);
  if (const auto known = results.find(path); known != results.end())
    return known->second;
  bool runs = false;
  std::string error;
  const pid_t pid = IsExecutableFile(path) ? Spawn(path, {kHelperProbeArg}, -1, error) : -1;
  if (pid > 0)
  {
    int status = 0;
    if (WaitFor(pid, kProbeTimeout, &status))
      runs = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    else
    {
      kill(pid, SIGKILL);
      WaitFor(pid, std::chrono::seconds(5));
    }
  }
  results[path] = runs;
  return runs;
}
