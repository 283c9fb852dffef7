#include "platform/linux/helper/ChildReaper.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
struct Child
{
  pid_t pid;
  bool zombie;
  bool ofThisSession;
};

// The direct children of this process. Only direct children are ever signalled: their pids
// cannot be reused before they are reaped here. Deeper descendants come up as children once
// their parent has gone.
std::vector<Child> Children()
{
  std::vector<Child> children;
  const pid_t self = getpid();
  const pid_t ownSession = getsid(0);
  DIR* proc = opendir("/proc");
  if (!proc)
    return children;
  while (dirent* entry = readdir(proc))
  {
    const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
    if (pid <= 0)
      continue;
    std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
    std::string text;
    if (!std::getline(stat, text))
      continue;
    // The name may hold spaces and parentheses: the fields after it follow the last ')'.
    const auto close = text.rfind(')');
    if (close == std::string::npos)
      continue;
    std::istringstream fields(text.substr(close + 1));
    char state = 0;
    pid_t parent = 0, group = 0, session = 0;
    if (!(fields >> state >> parent >> group >> session) || parent != self)
      continue;
    children.push_back({pid, state == 'Z', session == ownSession});
  }
  closedir(proc);
  return children;
}

void ReapEnded()
{
  int status = 0;
  while (waitpid(-1, &status, WNOHANG) > 0)
  {}
}
} // namespace

namespace ChildReaper
{
bool AdoptOrphans() { return prctl(PR_SET_CHILD_SUBREAPER, 1) == 0; }

bool EndAll(std::chrono::milliseconds termGrace, std::chrono::milliseconds killGrace)
{
  using Clock = std::chrono::steady_clock;
  int signal = SIGTERM;
  auto deadline = Clock::now() + termGrace;
  std::vector<pid_t> signalled;
  for (;;)
  {
    // Ended children of every session go here; running ones of other sessions stay untouched.
    ReapEnded();
    auto children = Children();
    std::erase_if(children, [](const Child& c) { return !c.ofThisSession; });
    if (children.empty())
      return true;
    // Forget reaped pids: a new child may come to carry one of them.
    std::erase_if(signalled, [&](pid_t pid) {
      return std::none_of(children.begin(), children.end(), [pid](const Child& c) { return c.pid == pid; });
    });
    for (const auto& child : children)
      if (!child.zombie && std::find(signalled.begin(), signalled.end(), child.pid) == signalled.end())
      {
        kill(child.pid, signal);
        signalled.push_back(child.pid);
      }
    if (Clock::now() >= deadline)
    {
      if (signal == SIGKILL)
        return false;
      signal = SIGKILL;
      deadline = Clock::now() + killGrace;
      signalled.clear();
      continue;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

std::vector<pid_t> ChildrenOfOtherSessions()
{
  std::vector<pid_t> pids;
  for (const Child& child : Children())
    if (!child.ofThisSession)
      pids.push_back(child.pid);
  return pids;
}

EndAllOnExit::EndAllOnExit() { AdoptOrphans(); }

EndAllOnExit::~EndAllOnExit()
{
  if (!EndAll(kTermGrace, kKillGrace))
    std::fprintf(stderr, "dravelune-webview: a child process did not end\n");
}
} // namespace ChildReaper
