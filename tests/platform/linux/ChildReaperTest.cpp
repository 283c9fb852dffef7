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

TEST(ChildReaper, EveryProcessBelowEndsAndIsReapedButTheSparedSession)
{
  ASSERT_TRUE(ChildReaper::AdoptOrphans());
  ASSERT_TRUE(Children().empty());
  // An orphan adopted from a parent that has exited (the way WebKit's processes come to the
  // helper), a process that ignores SIGTERM, a chain three deep, a zombie, and a process in a
  // session of its own that is spared (a browser opened from the page).
  const pid_t orphanParent = SpawnShell("sleep 60 & exit 0");
  SpawnShell("trap '' TERM; exec sleep 61");
  SpawnShell("sh -c 'sleep 62 & wait' & wait");
  const pid_t zombie = SpawnShell("exit 0");
  const pid_t spared = SpawnShell("exec sleep 63", true);
  ASSERT_GT(orphanParent, 0);
  ASSERT_GT(zombie, 0);
  ASSERT_GT(spared, 0);
  ChildReaper::SpareSession(spared);
  // The tree is in place: the orphan is ours, the ignoring shell has become sleep, two shells
  // have exited, and the chain's sleep runs below two shells.
  ASSERT_TRUE(WaitUntil([&] {
    return CountChildren("sleep") == 3 && CountChildren("sh") == 3 && CountChildren("sh", 'Z') == 2 &&
           ProcessCensus::Descendants(getpid()).size() == 8;
  })) << "children: "
      << Children().size();

  EXPECT_TRUE(ChildReaper::EndAll(200ms, 10s));
  const auto left = Children();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].pid, spared);
  EXPECT_NE(left[0].state, 'Z');

  kill(spared, SIGKILL);
  EXPECT_EQ(waitpid(spared, nullptr, 0), spared);
}
