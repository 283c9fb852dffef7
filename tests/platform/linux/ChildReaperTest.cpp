// How the helper ends the processes below it: this test process plays the helper (a child
// subreaper) over a small tree of shell processes.

#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "ProcessCensus.h"
#include "platform/linux/helper/ChildReaper.h"

extern char** environ;

namespace
{
using namespace std::chrono_literals;

pid_t SpawnShell(const char* script, bool ownSession = false)
{
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  if (ownSession)
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  const char* argv[] = {"/bin/sh", "-c", script, nullptr};
  pid_t pid = -1;
  const int result = posix_spawn(&pid, "/bin/sh", nullptr, &attributes, const_cast<char**>(argv), environ);
  posix_spawnattr_destroy(&attributes);
  return result == 0 ? pid : -1;
}

std::vector<ProcessCensus::Child> Children() { return ProcessCensus::ChildrenOf(getpid()); }

bool WaitUntil(const std::function<bool()>& done, std::chrono::seconds timeout = 20s)
{
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done())
  {
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

size_t CountChildren(const std::string& name, char state = 0)
{
  size_t count = 0;
  for (const auto& child : Children())
    if (child.name == name && (state == 0 || child.state == state))
      ++count;
  return count;
}
} // namespace

// The helper's own processes (WebKit's) are those of its session; a program started for a
// link leaves it, and neither that program nor anything it starts, in whatever session, is
// signalled. Those adopted by the helper are reaped once ended and otherwise left running.
TEST(ChildReaper, EveryProcessOfItsSessionEndsAndIsReapedAndNoneOfAnother)
{
  ASSERT_TRUE(ChildReaper::AdoptOrphans());
  ASSERT_TRUE(Children().empty());
  // Of this session: an orphan adopted from a parent that has exited (the way WebKit's
  // processes come to the helper), a process that ignores SIGTERM, a chain three deep and a
  // zombie. Of others: a program in a session of its own (a browser opened from the page) and
  // a launcher that starts its program in yet another session and exits, leaving it to us.
  const pid_t orphanParent = SpawnShell("sleep 60 & exit 0");
  SpawnShell("trap '' TERM; exec sleep 61");
  SpawnShell("sh -c 'sleep 62 & wait' & wait");
  const pid_t zombie = SpawnShell("exit 0");
  const pid_t ownSession = SpawnShell("exec sleep 63", true);
  const pid_t launcher = SpawnShell("setsid sleep 64 & exit 0", true);
  ASSERT_GT(orphanParent, 0);
  ASSERT_GT(zombie, 0);
  ASSERT_GT(ownSession, 0);
  ASSERT_GT(launcher, 0);
  // The tree is in place: both orphans are ours, the ignoring shell has become sleep, three
  // shells have exited, and the chain's sleep runs below two shells.
  ASSERT_TRUE(WaitUntil([&] {
    return CountChildren("sleep") == 4 && CountChildren("sh") == 4 && CountChildren("sh", 'Z') == 3 &&
           ProcessCensus::Descendants(getpid()).size() == 10;
  })) << "children: "
      << Children().size();
  pid_t detached = 0;
  for (const auto& child : Children())
    if (child.name == "sleep" && getsid(child.pid) != getsid(0) && child.pid != ownSession)
      detached = child.pid;
  ASSERT_GT(detached, 0);

  EXPECT_TRUE(ChildReaper::EndAll(200ms, 10s));
  const auto left = Children();
  ASSERT_EQ(left.size(), 2u);
  for (const auto& child : left)
  {
    EXPECT_TRUE(child.pid == ownSession || child.pid == detached) << child.name;
    EXPECT_NE(child.state, 'Z') << child.name;
  }

  for (const pid_t pid : {ownSession, detached})
  {
    kill(pid, SIGKILL);
    EXPECT_EQ(waitpid(pid, nullptr, 0), pid);
  }
}
