// The Linux editor's cost with the real page: the built bundle is loaded through its entry
// point and its editor opened in a plain Xlib host window under Xvfb (software GL), the way
// Linux VST3 hosts open it, while an audio thread runs the plug-in at real-time pace.
//
//   BM_EditorOpen    attached() until the page shows its theme and the plug-in's values
//                    (the final first paint), how long the host's UI thread spends inside
//                    attached() itself, the CPU time the opening took, and the memory of
//                    the editor's process tree.
//   BM_EditorCpu     CPU of the editor's processes, idle (silence) and playing (a key and
//                    programme material), each shown and with the host's window unmapped.
//   BM_HelperTestPage  the helper alone with a tiny test page: WebKit's own floor.
//   BM_HelperMessageFlood  the helper's and the web process's memory while a page posts 100 KB
//                    messages, 500 a second (50 MB/s) or as fast as it can, with the plug-in's
//                    end reading all or nothing.
//   BM_FloodingHelper  a helper stand-in that floods the plug-in's end with window frames (each
//                    placing the window on the X server) or page messages: the longest the host's
//                    UI thread stays in one round of its loop, the most read and not yet handled,
//                    and how long until the helper is ended.
//
// CPU is the editor's processes' utime + stime from /proc over whole windows (the helper,
// WebKit's processes and the host's UI thread, which runs the plug-in's editor timer; not
// the audio thread, not the X server, which is reported apart), as a percentage of one core;
// each figure is the median of several windows. The machine's load average is reported
// beside them: on a loaded machine the figures are noisy. Run by hand (not in CI):
//   ninja -C build-dev dravelune_editor_bench && build-dev/bench/dravelune_editor_bench
// DRAVELUNE_BENCH_WINDOW_S sets the length of one CPU window (default 6 s);
// DRAVELUNE_BENCH_FLOOD_S the length of the message flood (default 30 s);
// DRAVELUNE_BENCH_BUNDLE another bundle than the built one (to compare two builds). Skips itself
// when no X server can be started.

#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "HostPlugFrame.h"
#include "ProcessCensus.h"
#include "ScopedSettingsFolder.h"
#include "TestPage.h"
#include "TestRunLoop.h"
#include "TestSignals.h"
#include "XHostWindow.h"
#include "XvfbServer.h"
#include "platform/linux/LinuxWebView.h"
#include "pluginterfaces/gui/iplugview.h"
#include "tools/host/BlockRunner.h"
#include "tools/host/PluginInstance.h"
#include "tools/host/Vst3Module.h"

namespace
{
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using namespace Steinberg;

constexpr int kWidth = 1024;
constexpr int kHeight = 768;
constexpr double kSampleRate = 48000.0;
constexpr int kBlock = 512;
constexpr Vst::ParamID kAmount = 0;
constexpr double kAmountValue = 0.3; // not the default: the page shows it only once it has the values

// Points on the page at 1024 x 768 (as in the editor's bundle tests): the space between the
// panels shows the theme's ground; the Amount knob's cap below its centre, and above its
// centre where the indicator is before the values arrive.
constexpr int kGapX = 340, kGapY = 430;
constexpr int kCapX = 52, kCapY = 553;
constexpr int kAmountTopX = 52, kAmountTopY = 522;
constexpr XHostWindow::Rgb kLightGround{250, 247, 242};
constexpr XHostWindow::Rgb kAmountCap{255, 205, 67};

XvfbServer* Server(std::string& problem)
{
  static XvfbServer server;
  static std::string startProblem = [] {
    // WebKit's processes outlive the helper briefly: keep them as our descendants.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    std::string error;
    return server.Start(error) ? std::string() : error;
  }();
  problem = startProblem;
  return problem.empty() ? &server : nullptr;
}

int XvfbPid()
{
  for (const auto& child : ProcessCensus::ChildrenOf(getpid()))
    if (child.name == "Xvfb")
      return child.pid;
  return -1;
}

// The helper and everything below it (WebKit's web and network processes).
std::vector<int> EditorTree()
{
  std::vector<int> tree;
  const int xvfb = XvfbPid();
  for (int pid : ProcessCensus::Descendants(getpid()))
    if (pid != xvfb)
      tree.push_back(pid);
  return tree;
}

std::string ProcessName(int pid)
{
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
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

// utime + stime in clock ticks from a stat file (the process's, dead threads included, or
// one thread's).
long StatTicks(const std::string& path)
{
  std::ifstream stat(path);
  std::string text;
  std::getline(stat, text);
  const auto close = text.rfind(')');
  if (close == std::string::npos)
    return 0;
  std::istringstream rest(text.substr(close + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i)
  {
    if (i == 14)
      utime = std::atol(field.c_str());
    if (i == 15)
      stime = std::atol(field.c_str());
  }
  return utime + stime;
}

long ProcessTicks(int pid) { return StatTicks("/proc/" + std::to_string(pid) + "/stat"); }

double LoadAverage()
{
  std::ifstream in("/proc/loadavg");
  double load = 0;
  in >> load;
  return load;
}

double Median(std::vector<double> values)
{
  if (values.empty())
    return 0;
  std::sort(values.begin(), values.end());
  const size_t mid = values.size() / 2;
  return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

std::chrono::milliseconds CpuWindow()
{
  const char* text = std::getenv("DRAVELUNE_BENCH_WINDOW_S");
  const double seconds = text ? std::atof(text) : 6.0;
  return std::chrono::milliseconds(static_cast<long>(std::clamp(seconds, 1.0, 120.0) * 1000));
}

// Runs the plug-in on a thread of its own at real-time pace, as a host's audio thread does:
// silence, or a broadband main signal with a key that pulses twice a second.
class AudioThread
{
public:
  explicit AudioThread(Vst::IAudioProcessor* processor) : mProcessor(processor)
  {
    Noise noise(7);
    const size_t length = static_cast<size_t>(kSampleRate) * 2;
    mMain = noise.Block(length, 0.25);
    mKey.resize(length);
    for (size_t i = 0; i < length; ++i)
    {
      const double t = static_cast<double>(i) / kSampleRate;
      const double phase = std::fmod(t, 0.5);
      const double envelope = phase < 0.2 ? std::exp(-phase * 12.0) : 0.0;
      mKey[i] =
          envelope * (0.6 * std::sin(2 * M_PI * 90 * t) + 0.3 * std::sin(2 * M_PI * 700 * t) + 0.1 * noise.Next());
    }
    mThread = std::thread([this] { Run(); });
  }
  ~AudioThread()
  {
    mStop = true;
    mThread.join();
  }
  void SetPlaying(bool playing) { mPlaying = playing; }
  int Tid() const { return mTid.load(); }

private:
  void Run()
  {
    mTid = static_cast<int>(syscall(SYS_gettid));
    BlockRunner runner(kBlock, 2, 2, 2, false);
    size_t position = 0;
    auto due = Clock::now();
    const auto period =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(kBlock / kSampleRate));
    while (!mStop)
    {
      const bool playing = mPlaying;
      for (int i = 0; i < kBlock; ++i)
      {
        const size_t at = (position + static_cast<size_t>(i)) % mMain.size();
        for (int ch = 0; ch < 2; ++ch)
        {
          runner.SetInput(BlockRunner::kMainBus, ch, i, playing ? mMain[at] : 0.0);
          runner.SetInput(BlockRunner::kSidechainBus, ch, i, playing ? mKey[at] : 0.0);
        }
      }
      position = (position + kBlock) % mMain.size();
      runner.Process(mProcessor, kBlock);
      due += period;
      std::this_thread::sleep_until(due);
    }
  }

  Vst::IAudioProcessor* mProcessor;
  std::vector<double> mMain, mKey;
  std::atomic<bool> mStop{false};
  std::atomic<bool> mPlaying{false};
  std::atomic<int> mTid{0};
  std::thread mThread;
};

// One plug-in instance of the built bundle with its editor in a host window.
class EditorSession
{
public:
  bool Start(std::string& problem)
  {
    if (!Server(problem))
    {
      problem = "no X server: " + problem;
      return false;
    }
    const char* bundle = std::getenv("DRAVELUNE_BENCH_BUNDLE");
    mModule = Vst3Module::Open(bundle ? bundle : DRAVELUNE_VST3_BUNDLE_PATH, problem);
    if (!mModule)
      return false;
    const auto classes = mModule->Classes();
    const Vst3ClassEntry* effect = Vst3Module::FindAudioEffect(classes);
    if (!effect)
    {
      problem = "the bundle offers no audio effect";
      return false;
    }
    mInstance = PluginInstance::Create(*mModule, effect->cid, problem);
    if (!mInstance)
      return false;
    if (!mInstance->SetLayout(2, 2, 2) || !mInstance->Start(kSampleRate, kBlock, false))
    {
      problem = "the plug-in refused the processing set-up";
      return false;
    }
    mInstance->Controller()->setParamNormalized(kAmount, kAmountValue);
    mAudio = std::make_unique<AudioThread>(mInstance->Processor());
    if (!mHost.Open(kWidth, kHeight))
    {
      problem = "cannot open a window";
      return false;
    }
    mLoop.extraFd = mHost.ConnectionFd();
    mLoop.onRound = [this] {
      mHost.Pump();
    };
    return true;
  }

  ~EditorSession()
  {
    CloseEditor();
    mAudio.reset();
    if (mInstance)
      mInstance->Stop();
    mInstance.reset();
  }

  // attached() until the final first paint; negative when the page never showed.
  double OpenEditor()
  {
    mView = mInstance->Controller()->createView(Vst::ViewType::kEditor);
    if (!mView || mView->setFrame(&mFrame) != kResultTrue)
      return -1;
    const auto start = Clock::now();
    if (mView->attached(reinterpret_cast<void*>(static_cast<uintptr_t>(mHost.Window())),
                        kPlatformTypeX11EmbedWindowID) != kResultOk)
      return -1;
    mAttachedCallSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!mLoop.RunUntil([&] { return ShowsFinalPage(); }, 30s))
      return -1;
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // Every process of the tree started with this opening.
    long ticks = 0;
    for (int pid : EditorTree())
      ticks += ProcessTicks(pid);
    mOpenTreeCpuSeconds = static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
    return seconds;
  }

  void CloseEditor()
  {
    if (!mView)
      return;
    mView->removed();
    mView->setFrame(nullptr);
    mView->release();
    mView = nullptr;
  }

  bool ShowsFinalPage()
  {
    return Near(mHost.Pixel(kGapX, kGapY), kLightGround) && Near(mHost.Pixel(kCapX, kCapY), kAmountCap) &&
           Near(mHost.Pixel(kAmountTopX, kAmountTopY), kAmountCap);
  }

  void SetHostWindowMapped(bool mapped)
  {
    if (mapped)
      XMapWindow(mHost.Display(), mHost.Window());
    else
      XUnmapWindow(mHost.Display(), mHost.Window());
    XSync(mHost.Display(), False);
  }

  // CPU over one window in percent of one core: the editor's processes (the helper's tree
  // and the host's UI thread), the web process alone, the helper alone, the host process
  // without its audio thread alone, and the X server.
  struct Cpu
  {
    double editor = 0;
    double web = 0;
    double helper = 0;
    double host = 0;
    double x = 0;
  };
  Cpu MeasureCpu(std::chrono::milliseconds window)
  {
    const auto tree = EditorTree();
    std::vector<int> web, helper;
    for (int pid : tree)
    {
      const std::string name = ProcessName(pid);
      if (name == "WebKitWebProces")
        web.push_back(pid);
      else if (name == "dravelune-webvi")
        helper.push_back(pid);
    }
    const int xvfb = XvfbPid();
    const auto ticksOf = [](const std::vector<int>& pids) {
      long ticks = 0;
      for (int pid : pids)
        ticks += ProcessTicks(pid);
      return ticks;
    };
    // This process without its audio thread.
    const auto hostTicks = [&] {
      return ProcessTicks(getpid()) -
             StatTicks("/proc/self/task/" + std::to_string(mAudio ? mAudio->Tid() : 0) + "/stat");
    };
    const long treeBefore = ticksOf(tree), webBefore = ticksOf(web), helperBefore = ticksOf(helper),
               hostBefore = hostTicks(), xBefore = ProcessTicks(xvfb);
    const auto start = Clock::now();
    mLoop.RunFor(window);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const double scale = 100.0 / static_cast<double>(sysconf(_SC_CLK_TCK)) / seconds;
    Cpu cpu;
    cpu.host = static_cast<double>(hostTicks() - hostBefore) * scale;
    cpu.editor = static_cast<double>(ticksOf(tree) - treeBefore) * scale + cpu.host;
    cpu.web = static_cast<double>(ticksOf(web) - webBefore) * scale;
    cpu.helper = static_cast<double>(ticksOf(helper) - helperBefore) * scale;
    cpu.x = static_cast<double>(ProcessTicks(xvfb) - xBefore) * scale;
    return cpu;
  }

  // The host window as a PNG among the test artifacts.
  void Screenshot(const std::string& name)
  {
    const std::string dir = DRAVELUNE_TEST_ARTIFACTS_DIR "/linux-editor";
    std::filesystem::create_directories(dir);
    mHost.Screenshot(dir + "/" + name, kWidth, kHeight);
  }

  TestRunLoop& Loop() { return mLoop; }
  AudioThread& Audio() { return *mAudio; }
  // How long the last attached() call kept the host's UI thread.
  double AttachedCallSeconds() const { return mAttachedCallSeconds; }
  // The CPU time the editor's processes spent from their start to the last final paint: the
  // work of an opening, which a busy machine stretches less than the time to the paint.
  double OpenTreeCpuSeconds() const { return mOpenTreeCpuSeconds; }

private:
  ScopedSettingsFolder mSettings; // default preferences: the theme follows the system (light here)
  std::unique_ptr<Vst3Module> mModule;
  std::unique_ptr<PluginInstance> mInstance;
  std::unique_ptr<AudioThread> mAudio;
  XHostWindow mHost;
  TestRunLoop mLoop;
  HostPlugFrame mFrame{mLoop};
  IPlugView* mView = nullptr;
  double mAttachedCallSeconds = 0;
  double mOpenTreeCpuSeconds = 0;
};

void WaitForNoDescendants()
{
  const auto deadline = Clock::now() + 10s;
  while (Clock::now() < deadline)
  {
    int status;
    while (waitpid(-1, &status, WNOHANG) > 0)
    {}
    if (EditorTree().empty())
      return;
    std::this_thread::sleep_for(20ms);
  }
}

void BM_EditorOpen(benchmark::State& state)
{
  EditorSession session;
  std::string problem;
  if (!session.Start(problem))
  {
    state.SkipWithError(problem.c_str());
    return;
  }
  double pssMb = 0, webPssMb = 0, rssMb = 0, webRssMb = 0, ussMb = 0;
  std::vector<double> paints, attachedCalls, openCpu;
  for (auto _ : state)
  {
    const double paint = session.OpenEditor();
    if (paint < 0)
    {
      state.SkipWithError("the editor's page did not appear");
      return;
    }
    state.SetIterationTime(paint);
    paints.push_back(paint);
    attachedCalls.push_back(session.AttachedCallSeconds() * 1000.0);
    openCpu.push_back(session.OpenTreeCpuSeconds() * 1000.0);
    // Memory once the page has settled (fonts, chart, first messages).
    session.Loop().RunFor(3s);
    const auto tree = EditorTree();
    std::vector<int> web;
    for (int pid : tree)
      if (ProcessName(pid) == "WebKitWebProces")
        web.push_back(pid);
    webRssMb += SumField(web, "status", "VmRSS:") / 1024.0;
    ussMb +=
        (SumField(tree, "smaps_rollup", "Private_Clean:") + SumField(tree, "smaps_rollup", "Private_Dirty:")) / 1024.0;
    pssMb += SumField(tree, "smaps_rollup", "Pss:") / 1024.0;
    webPssMb += SumField(web, "smaps_rollup", "Pss:") / 1024.0;
    rssMb += SumField(tree, "status", "VmRSS:") / 1024.0;
    state.PauseTiming();
    session.CloseEditor();
    WaitForNoDescendants();
    state.ResumeTiming();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["attached_to_paint_median_s"] = Median(paints);
  state.counters["attached_to_paint_max_s"] = *std::max_element(paints.begin(), paints.end());
  state.counters["attached_call_median_ms"] = Median(attachedCalls);
  state.counters["attached_call_max_ms"] = *std::max_element(attachedCalls.begin(), attachedCalls.end());
  state.counters["open_tree_cpu_median_ms"] = Median(openCpu);
  state.counters["tree_pss_MB"] = pssMb / n;
  state.counters["web_process_pss_MB"] = webPssMb / n;
  state.counters["tree_rss_MB"] = rssMb / n;
  // Private memory only: unlike PSS it does not depend on other programs sharing WebKit's
  // libraries on the machine.
  state.counters["tree_uss_MB"] = ussMb / n;
  state.counters["web_process_rss_MB"] = webRssMb / n;
  state.counters["load_avg"] = LoadAverage();
}
BENCHMARK(BM_EditorOpen)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_EditorCpu(benchmark::State& state)
{
  EditorSession session;
  std::string problem;
  if (!session.Start(problem))
  {
    state.SkipWithError(problem.c_str());
    return;
  }
  const auto window = CpuWindow();
  constexpr int kWindows = 3;
  for (auto _ : state)
  {
    if (session.OpenEditor() < 0)
    {
      state.SkipWithError("the editor's page did not appear");
      return;
    }
    const double loadBefore = LoadAverage();
    for (const bool playing : {false, true})
    {
      session.Audio().SetPlaying(playing);
      for (const bool shown : {true, false})
      {
        session.SetHostWindowMapped(shown);
        session.Loop().RunFor(2s); // let the change settle
        std::vector<double> editor, web, helper, host, x;
        for (int i = 0; i < kWindows; ++i)
        {
          const auto cpu = session.MeasureCpu(window);
          editor.push_back(cpu.editor);
          web.push_back(cpu.web);
          helper.push_back(cpu.helper);
          host.push_back(cpu.host);
          x.push_back(cpu.x);
        }
        const std::string name = std::string(playing ? "playing" : "idle") + (shown ? "_shown" : "_hidden");
        state.counters[name + "_pct"] = Median(editor);
        state.counters[name + "_web_pct"] = Median(web);
        state.counters[name + "_helper_pct"] = Median(helper);
        state.counters[name + "_host_ui_pct"] = Median(host);
        state.counters[name + "_xserver_pct"] = Median(x);
        if (shown)
          session.Screenshot("bench-" + name + ".png"); // what was drawn meanwhile
      }
      session.SetHostWindowMapped(true);
    }
    state.counters["load_avg"] = (loadBefore + LoadAverage()) / 2;
  }
}
BENCHMARK(BM_EditorCpu)->Iterations(1)->Unit(benchmark::kSecond);

void BM_HelperTestPage(benchmark::State& state)
{
  std::string problem;
  if (!Server(problem))
  {
    state.SkipWithError(("no X server: " + problem).c_str());
    return;
  }
  XHostWindow host;
  if (!host.Open(kWidth, kHeight))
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
  double pssMb = 0;
  for (auto _ : state)
  {
    LinuxWebView view({}, DRAVELUNE_HELPER_PATH);
    std::string error;
    const auto start = Clock::now();
    if (!view.Open(host.Window(), kWidth, kHeight, &loop, error))
    {
      state.SkipWithError(error.c_str());
      return;
    }
    view.LoadPageHtml(TestPage::kHtml);
    if (!loop.RunUntil([&] { return Near(host.Pixel(20, 20), background); }, 20s))
    {
      state.SkipWithError("the helper's page did not appear");
      return;
    }
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    loop.RunFor(1s);
    pssMb += SumField(EditorTree(), "smaps_rollup", "Pss:") / 1024.0;
    view.Close();
    state.PauseTiming();
    WaitForNoDescendants();
    state.ResumeTiming();
  }
  state.counters["tree_pss_MB"] = pssMb / static_cast<double>(state.iterations());
}
BENCHMARK(BM_HelperTestPage)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// Kilobytes of one /proc/<pid>/status field of one process.
long StatusKb(int pid, const std::string& field) { return SumField({pid}, "status", field); }

void BM_HelperMessageFlood(benchmark::State& state)
{
  const bool reads = state.range(0) != 0;
  const int perSecond = static_cast<int>(state.range(1));
  std::string problem;
  if (!Server(problem))
  {
    state.SkipWithError(("no X server: " + problem).c_str());
    return;
  }
  XHostWindow host;
  if (!host.Open(kWidth, kHeight))
  {
    state.SkipWithError("cannot open a window");
    return;
  }
  const char* text = std::getenv("DRAVELUNE_BENCH_FLOOD_S");
  const int seconds = std::clamp(text ? std::atoi(text) : 30, 1, 600);
  constexpr int kMessageBytes = 100 << 10;
  for (auto _ : state)
  {
    HelperProcess helper;
    HelperArgs args;
    args.parentWindow = host.Window();
    args.width = kWidth;
    args.height = kHeight;
    std::string error;
    if (!helper.Start(DRAVELUNE_HELPER_PATH, args, error))
    {
      state.SkipWithError(error.c_str());
      return;
    }
    std::string frame;
    WebViewFrames::Encode(WebViewFrames::Kind::kLoadHtml, TestPage::kFloodHtml, frame);
    send(helper.Socket(), frame.data(), frame.size(), MSG_NOSIGNAL);
    WebViewFrames::FrameReader reader(WebViewFrames::Sender::kHelper);
    double readMb = 0;
    bool ready = false;
    // Reads what the helper sent (the bytes counted, the page's messages looked at).
    const auto drain = [&] {
      char buffer[65536];
      ssize_t n;
      while ((n = recv(helper.Socket(), buffer, sizeof buffer, MSG_DONTWAIT)) > 0)
      {
        readMb += static_cast<double>(n) / (1 << 20);
        reader.Append(buffer, static_cast<size_t>(n));
        WebViewFrames::Frame message;
        while (reader.Next(message) == WebViewFrames::FrameReader::Result::kFrame)
          ready = ready || message.payload.find("JSREADY") != std::string::npos;
      }
    };
    const auto waitForSocket = [&] {
      pollfd fd{helper.Socket(), POLLIN, 0};
      poll(&fd, 1, 10);
      host.Pump();
    };
    const auto readyBy = Clock::now() + 20s;
    while (!ready && Clock::now() < readyBy)
    {
      waitForSocket();
      drain();
    }
    if (!ready)
    {
      state.SkipWithError("the flood page did not load");
      return;
    }
    readMb = 0;
    frame.clear();
    WebViewFrames::Encode(WebViewFrames::Kind::kScript,
                          "FLOOD(" + std::to_string(kMessageBytes) + ", " + std::to_string(perSecond) + ", " +
                              std::to_string(seconds) + ")",
                          frame);
    send(helper.Socket(), frame.data(), frame.size(), MSG_NOSIGNAL);
    int web = 0;
    for (int pid : EditorTree())
      if (ProcessName(pid) == "WebKitWebProces")
        web = pid;
    long helperPeakKb = 0, webPeakKb = 0;
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < end)
    {
      waitForSocket();
      if (reads)
        drain();
      helperPeakKb = std::max(helperPeakKb, StatusKb(helper.Pid(), "VmRSS:"));
      webPeakKb = std::max(webPeakKb, StatusKb(web, "VmRSS:"));
    }
    state.counters["helper_rss_peak_MB"] = static_cast<double>(helperPeakKb) / 1024.0;
    state.counters["helper_rss_end_MB"] = static_cast<double>(StatusKb(helper.Pid(), "VmRSS:")) / 1024.0;
    state.counters["web_process_rss_peak_MB"] = static_cast<double>(webPeakKb) / 1024.0;
    state.counters["read_MB"] = readMb;
    helper.Stop(std::chrono::milliseconds(500));
    WaitForNoDescendants();
  }
}
BENCHMARK(BM_HelperMessageFlood)
    ->ArgNames({"reads", "per_s"})
    ->ArgsProduct({{0, 1}, {500, 20000}})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

#ifdef DRAVELUNE_FAKE_HELPER_PATH
// A host's run loop that times every call it makes into the view's handlers.
class TimingRunLoop final : public Linux::IRunLoop
{
public:
  double longestCall = 0; // seconds
  TestRunLoop inner;

  tresult PLUGIN_API registerEventHandler(Linux::IEventHandler* handler, Linux::FileDescriptor fd) override
  {
    auto* timed = new TimedEvent(handler, longestCall);
    mEvents.emplace_back(handler, timed);
    const tresult result = inner.registerEventHandler(timed, fd);
    timed->release();
    return result;
  }
  tresult PLUGIN_API unregisterEventHandler(Linux::IEventHandler* handler) override
  {
    for (auto it = mEvents.begin(); it != mEvents.end(); ++it)
      if (it->first == handler)
      {
        const tresult result = inner.unregisterEventHandler(it->second);
        mEvents.erase(it);
        return result;
      }
    return kInvalidArgument;
  }
  tresult PLUGIN_API registerTimer(Linux::ITimerHandler* handler, Linux::TimerInterval milliseconds) override
  {
    auto* timed = new TimedTimer(handler, longestCall);
    mTimers.emplace_back(handler, timed);
    const tresult result = inner.registerTimer(timed, milliseconds);
    timed->release();
    return result;
  }
  tresult PLUGIN_API unregisterTimer(Linux::ITimerHandler* handler) override
  {
    for (auto it = mTimers.begin(); it != mTimers.end(); ++it)
      if (it->first == handler)
      {
        const tresult result = inner.unregisterTimer(it->second);
        mTimers.erase(it);
        return result;
      }
    return kInvalidArgument;
  }
  tresult PLUGIN_API queryInterface(const TUID, void** obj) override
  {
    *obj = nullptr;
    return kNoInterface;
  }
  uint32 PLUGIN_API addRef() override { return 2; }
  uint32 PLUGIN_API release() override { return 1; }

private:
  template <typename Interface> struct Timed : Interface
  {
    Timed(Interface* handler, double& longest) : handler(handler), longest(longest) { handler->addRef(); }
    virtual ~Timed() { handler->release(); }
    template <typename Call> void Time(Call&& call)
    {
      const auto start = Clock::now();
      call();
      longest = std::max(longest, std::chrono::duration<double>(Clock::now() - start).count());
    }
    tresult PLUGIN_API queryInterface(const TUID, void** obj) override
    {
      *obj = nullptr;
      return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return ++refs; }
    uint32 PLUGIN_API release() override
    {
      const uint32 left = --refs;
      if (left == 0)
        delete this;
      return left;
    }
    Interface* handler;
    double& longest;
    uint32 refs = 1;
  };
  struct TimedEvent : Timed<Linux::IEventHandler>
  {
    using Timed::Timed;
    void PLUGIN_API onFDIsSet(Linux::FileDescriptor fd) override
    {
      Time([&] { handler->onFDIsSet(fd); });
    }
  };
  struct TimedTimer : Timed<Linux::ITimerHandler>
  {
    using Timed::Timed;
    void PLUGIN_API onTimer() override
    {
      Time([&] { handler->onTimer(); });
    }
  };
  std::vector<std::pair<Linux::IEventHandler*, TimedEvent*>> mEvents;
  std::vector<std::pair<Linux::ITimerHandler*, TimedTimer*>> mTimers;
};

void BM_FloodingHelper(benchmark::State& state)
{
  const bool windows = state.range(0) == 0;
  std::string problem;
  if (!Server(problem))
  {
    state.SkipWithError(("no X server: " + problem).c_str());
    return;
  }
  XHostWindow host;
  if (!host.Open(kWidth, kHeight))
  {
    state.SkipWithError("cannot open a window");
    return;
  }
  setenv("DRAVELUNE_FAKE_HELPER", windows ? "flood-windows" : "flood-messages", 1);
  // Enough to outlast the time the view gives a flooding helper (DRAVELUNE_FAKE_HELPER_FLOOD_FRAMES).
  setenv("DRAVELUNE_FAKE_HELPER_FLOOD_FRAMES", "20000000", 0);
  for (auto _ : state)
  {
    TimingRunLoop loop;
    size_t messages = 0;
    bool gone = false;
    LinuxWebView::Callbacks callbacks;
    callbacks.onPageMessage = [&](const std::string&) {
      ++messages;
    };
    callbacks.onHelperGone = [&] {
      gone = true;
    };
    LinuxWebView view(callbacks, DRAVELUNE_FAKE_HELPER_PATH);
    std::string error;
    if (!view.Open(host.Window(), kWidth, kHeight, &loop, error))
    {
      state.SkipWithError(error.c_str());
      return;
    }
    const auto start = Clock::now();
    size_t rounds = 0, mostBuffered = 0;
    uint32_t lastWindow = 0;
    loop.inner.onRound = [&] {
      ++rounds;
      mostBuffered = std::max(mostBuffered, view.BufferedBytes());
      if (view.ChildWindow() != 0)
        lastWindow = view.ChildWindow();
    };
    loop.inner.RunUntil([&] { return gone; }, 120s);
    state.counters["longest_call_ms"] = loop.longestCall * 1000.0;
    state.counters["rounds"] = static_cast<double>(rounds);
    state.counters["frames_handled"] = static_cast<double>(windows ? lastWindow & 0xFFFFFFF : messages);
    state.counters["most_buffered_KB"] = static_cast<double>(mostBuffered) / 1024.0;
    state.counters["ended_after_s"] = gone ? std::chrono::duration<double>(Clock::now() - start).count() : -1.0;
    view.Close();
  }
  unsetenv("DRAVELUNE_FAKE_HELPER");
}
BENCHMARK(BM_FloodingHelper)->ArgName("messages")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);
#endif
} // namespace
