/*
 * Sets up the X test environment once for the whole test program. Before any test it starts an
 * Xvfb server and records any failure as the problem that tests skip on. The process becomes a
 * subreaper, so orphaned helper processes come back to it. After the last test it waits for those
 * descendants to end before stopping the server.
 */
#include "XTestEnvironment.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "ProcessCensus.h"
#include "XvfbServer.h"

namespace
{
// Non-empty until `SetUp` runs, so a test that runs without the environment skips.
std::string gProblem = "the X test environment was not set up";
XvfbServer* gServer = nullptr;

class Environment : public ::testing::Environment
{
public:
  void SetUp() override
  {
    // Set before any child starts, so every child it starts inherits it.
    setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 1);
    // Orphaned descendants are re-parented to this process, so `ChildrenOf(getpid())` sees them
    // and `waitpid` can reap them.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    gServer = new XvfbServer;
    std::string error;
    // An empty problem means the server started.
    gProblem = gServer->Start(error) ? std::string() : error;
  }
  void TearDown() override
  {
    // Children get up to 5 s to end before the server they may be using is deleted.
    XTestEnvironment::WaitForNoDescendants(std::chrono::seconds(5));
    delete gServer;
    gServer = nullptr;
  }
};

// Registered at static initialisation, so it is in place before `RUN_ALL_TESTS`; GoogleTest owns
// the object.
[[maybe_unused]] ::testing::Environment* const gEnvironment = ::testing::AddGlobalTestEnvironment(new Environment);
} // namespace

namespace XTestEnvironment
{
const std::string& Problem() { return gProblem; }

bool WaitForNoDescendants(std::chrono::milliseconds timeout)
{
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;)
  {
    // Orphans re-parented to us end as our zombies: reap them (never the X server).
    int status = 0;
    while (waitpid(-1, &status, WNOHANG) > 0)
    {}
    size_t others = 0;
    for (const auto& child : ProcessCensus::ChildrenOf(getpid()))
      if (child.name != "Xvfb")
        ++others;
    if (others == 0)
      return true;
    if (std::chrono::steady_clock::now() >= deadline)
      return false;
    // Checks again every 50 ms until the deadline.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

std::string ChildrenLeft()
{
  std::string left;
  for (const auto& child : ProcessCensus::ChildrenOf(getpid()))
    if (child.name != "Xvfb")
      left += child.name + " (" + child.state + ") ";
  return left;
}

std::string ArtifactsDir()
{
  const std::string dir = DRAVELUNE_TEST_ARTIFACTS_DIR "/linux-editor";
  // Creates missing parents and succeeds when the directory already exists.
  std::filesystem::create_directories(dir);
  return dir;
}
} // namespace XTestEnvironment
