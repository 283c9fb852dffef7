// The Linux editor's cost: how long from starting the helper until its window is in the
// host's window and until the page has painted, and how much memory the helper's process
// tree (the helper and WebKit's processes) takes. Skips itself when no X server can be
// started.

#include <benchmark/benchmark.h>
#include <fstream>
#include <sstream>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "ProcessCensus.h"
#include "TestPage.h"
#include "TestRunLoop.h"
#include "XHostWindow.h"
#include "XvfbServer.h"
#include "platform/linux/LinuxWebView.h"

namespace
{
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

XvfbServer* Server(std::string& problem)
{
  static XvfbServer server;
  static std::string startProblem = [] {
    setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 1);
    // WebKit's processes outlive the helper briefly: keep them as our descendants.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    std::string error;
    return server.Start(error) ? std::string() : error;
  }();
  problem = startProblem;
  return problem.empty() ? &server : nullptr;
}

// Kilobytes of one field summed over the processes.
long SumField(const std::vector<int>& pids, const std::string& file, const std::string& field)
{
  long total = 0;
  for (int pid : pids)
  {
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
    std::string line;
    while (std::getline(in, line))
      if (line.rfind(field, 0) == 0)
      {
        std::istringstream value(line.substr(field.size()));
        long kb = 0;
        value >> kb;
        total += kb;
      }
  }
  return total;
}

void WaitForNoDescendants()
{
  const auto deadline = Clock::now() + 10s;
  while (Clock::now() < deadline)
  {
    int status;
    while (waitpid(-1, &status, WNOHANG) > 0)
    {}
    size_t others = 0;
    for (const auto& child : ProcessCensus::ChildrenOf(getpid()))
      others += child.name != "Xvfb";
    if (others == 0)
      return;
    std::this_thread::sleep_for(20ms);
  }
}

void BM_EditorHelperStart(benchmark::State& state)
{
  std::string problem;
  if (!Server(problem))
  {
    state.SkipWithError(("no X server: " + problem).c_str());
    return;
  }
  XHostWindow host;
  if (!host.Open(1024, 768))
  {
    state.SkipWithError("cannot open a window");
    return;
  }
  TestRunLoop loop;
  loop.extraFd = host.ConnectionFd();
  loop.onRound = [&] {
    host.Pump();
  };
  const XHostWindow::Rgb background{32, 36, 40};
  double toWindow = 0, toPaint = 0, rssMb = 0, pssMb = 0;
  for (auto _ : state)
  {
    LinuxWebView view({}, DRAVELUNE_HELPER_PATH);
    std::string error;
    const auto start = Clock::now();
    if (!view.Open(host.Window(), 1024, 768, &loop, error))
    {
      state.SkipWithError(error.c_str());
      return;
    }
    view.LoadPageHtml(TestPage::kHtml);
    const bool windowed = loop.RunUntil([&] { return view.ChildWindow() != 0; }, 20s);
    const auto windowAt = Clock::now();
    const bool painted = loop.RunUntil([&] { return Near(host.Pixel(20, 20), background); }, 20s);
    const auto paintAt = Clock::now();
    if (!windowed || !painted)
    {
      state.SkipWithError("the helper's window or page did not appear");
      return;
    }
    state.SetIterationTime(std::chrono::duration<double>(paintAt - start).count());
    toWindow += std::chrono::duration<double>(windowAt - start).count();
    toPaint += std::chrono::duration<double>(paintAt - start).count();
    // The tree once the page shows.
    const auto tree = ProcessCensus::Descendants(getpid());
    std::vector<int> editorTree;
    for (int pid : tree)
    {
      std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
      std::string name;
      std::getline(comm, name);
      if (name != "Xvfb")
        editorTree.push_back(pid);
    }
    rssMb += SumField(editorTree, "status", "VmRSS:") / 1024.0;
    pssMb += SumField(editorTree, "smaps_rollup", "Pss:") / 1024.0;
    view.Close();
    state.PauseTiming();
    WaitForNoDescendants();
    state.ResumeTiming();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["spawn_to_window_s"] = toWindow / n;
  state.counters["spawn_to_paint_s"] = toPaint / n;
  state.counters["tree_rss_MB"] = rssMb / n;
  state.counters["tree_pss_MB"] = pssMb / n;
}
BENCHMARK(BM_EditorHelperStart)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
} // namespace
