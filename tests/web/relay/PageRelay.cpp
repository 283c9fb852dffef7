// Test-only bridge between the real plug-in object and a page in a real browser. The plug-in
// is prepared at 48 kHz / 512 frames; its web view is RelayWebView (page loads and scripts go
// out on standard output as JSON lines; the plug-in's own diagnostic lines are moved to
// standard error), and the test's commands come in on standard input:
//
//   {"type":"open"}                          open the editor: the editor-init callback loads the page
//   {"type":"close"}                         close it
//   {"type":"message","json":"..."}          a message the page posted (JSON text)
//   {"type":"host","paramIdx":i,"value":v}   a host-side change (normalized), as a wrapper makes it
//   {"type":"audio","on":true}               start (or stop) rendering the demo bed and key
//   {"type":"query","id":n,"what":"params"|"editor"|"file","name":"presets.json"}
//   {"type":"quit"}
//
// A UI thread runs the idle tick every 50 ms and handles the commands; an audio thread renders
// blocks at about real time. The settings folder is a fresh temporary folder.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "RelayWebView.h"
#include "plugin/BrenixDravelune.h"
#include "plugin/PluginFactory.h"
#include "tools/cli/DemoSignals.h"

namespace
{
constexpr double kSampleRate = 48000.0;
constexpr int kBlockSize = 512;

// Lines from standard input, read on a thread of their own.
class CommandQueue
{
public:
  void Start()
  {
    mReader = std::thread([this] {
      std::string line;
      while (std::getline(std::cin, line))
        Push(line);
      Push(R"({"type":"quit"})");
    });
    mReader.detach();
  }

  // Waits until a line arrives or the deadline passes.
  bool Pop(std::string& line, std::chrono::steady_clock::time_point deadline)
  {
    std::unique_lock<std::mutex> lock(mMutex);
    if (!mReady.wait_until(lock, deadline, [this] { return !mLines.empty(); }))
      return false;
    line = std::move(mLines.front());
    mLines.pop_front();
    return true;
  }

private:
  void Push(std::string line)
  {
    {
      std::lock_guard<std::mutex> lock(mMutex);
      mLines.push_back(std::move(line));
    }
    mReady.notify_one();
  }

  std::thread mReader;
  std::mutex mMutex;
  std::condition_variable mReady;
  std::deque<std::string> mLines;
};

// Renders the demo music (main) and voice (key) in a loop, one block per block period.
class AudioThread
{
public:
  explicit AudioThread(BrenixDravelune& plugin) : mPlugin(plugin)
  {
    mMusic = MakeDemoMusic(kSampleRate, 8.0);
    mVoice = MakeDemoVoice(kSampleRate, 8.0);
    for (auto& channel : mScratch)
      channel.resize(kBlockSize);
  }
  ~AudioThread() { Stop(); }

  void Start()
  {
    if (mRunning.exchange(true))
      return;
    mThread = std::thread([this] { Run(); });
  }

  void Stop()
  {
    if (!mRunning.exchange(false))
      return;
    mThread.join();
  }

private:
  void Run()
  {
    const auto period = std::chrono::duration<double>(kBlockSize / kSampleRate);
    auto next = std::chrono::steady_clock::now();
    const size_t frames = std::min(mMusic.NumFrames(), mVoice.NumFrames());
    while (mRunning.load())
    {
      for (int i = 0; i < kBlockSize; ++i)
      {
        const size_t at = (mPosition + static_cast<size_t>(i)) % frames;
        mScratch[0][i] = mMusic.channels[0][at];
        mScratch[1][i] = mMusic.channels[mMusic.NumChannels() > 1 ? 1 : 0][at];
        mScratch[2][i] = mVoice.channels[0][at];
        mScratch[3][i] = mVoice.channels[0][at];
      }
      mPosition = (mPosition + kBlockSize) % frames;
      double* inputs[] = {mScratch[0].data(), mScratch[1].data(), mScratch[2].data(), mScratch[3].data()};
      double* outputs[] = {mScratch[4].data(), mScratch[5].data()};
      mPlugin.ProcessBlock(inputs, 4, outputs, 2, kBlockSize);
      next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(period);
      std::this_thread::sleep_until(next);
    }
  }

  BrenixDravelune& mPlugin;
  AudioData mMusic;
  AudioData mVoice;
  std::vector<double> mScratch[6];
  size_t mPosition = 0;
  std::atomic<bool> mRunning{false};
  std::thread mThread;
};

std::string ReadFile(const std::filesystem::path& path, bool& found)
{
  std::ifstream file(path, std::ios::binary);
  found = static_cast<bool>(file);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// The relay stands in for the format wrapper as the editor's host: it resizes at once.
class RelayHost
{
public:
  RelayHost(BrenixDravelune& plugin, RelayWebView& view) : mPlugin(plugin), mView(view) {}

  void Handle(const nlohmann::json& command, const std::filesystem::path& settings, AudioThread& audio)
  {
    const std::string type = command.value("type", "");
    if (type == "open")
    {
      mPlugin.AttachWebView(&mView);
      if (mPlugin.mEditorInitFunc)
        mPlugin.mEditorInitFunc();
    }
    else if (type == "close")
    {
      mPlugin.AttachWebView(nullptr);
      mPlugin.HandleEditorClosed();
    }
    else if (type == "message")
      mPlugin.OnPageMessage(command.value("json", ""));
    else if (type == "host")
    {
      const int index = command.value("paramIdx", -1);
      const double value = command.value("value", 0.0);
      if (index >= 0 && index < mPlugin.NParams())
      {
        // What a format wrapper does with a host-side change: the plug-in takes it, and the
        // open editor is told on the UI thread.
        mPlugin.SetParameterFromHost(index, value, 0);
        mPlugin.SendParameterValueFromDelegate(index, value, true);
      }
    }
    else if (type == "audio")
    {
      if (command.value("on", false))
        audio.Start();
      else
        audio.Stop();
    }
    else if (type == "query")
      Answer(command, settings);
  }

private:
  void Answer(const nlohmann::json& query, const std::filesystem::path& settings)
  {
    nlohmann::json reply = {{"type", "reply"}, {"id", query.value("id", 0)}};
    const std::string what = query.value("what", "");
    if (what == "params")
    {
      nlohmann::json plain = nlohmann::json::array();
      nlohmann::json normalized = nlohmann::json::array();
      for (int i = 0; i < mPlugin.NParams(); ++i)
      {
        const IParam* param = mPlugin.GetParam(i);
        plain.push_back(param->Value());
        normalized.push_back(param->ToNormalized(param->Constrain(param->Value())));
      }
      reply["plain"] = plain;
      reply["normalized"] = normalized;
    }
    else if (what == "editor")
    {
      reply["width"] = mPlugin.GetEditorWidth();
      reply["height"] = mPlugin.GetEditorHeight();
    }
    else if (what == "file")
    {
      const std::string name = query.value("name", "");
      bool found = false;
      if (name == "presets.json" || name == "preferences.json")
      {
        const std::string text = ReadFile(settings / "BrenixDravelune" / name, found);
        if (found)
          reply["text"] = text;
      }
      if (!found)
        reply["text"] = nullptr;
    }
    mView.Send(reply);
  }

  BrenixDravelune& mPlugin;
  RelayWebView& mView;
};
} // namespace

int main()
{
  char pattern[] = "/tmp/dravelune-relay-XXXXXX";
  const char* folder = mkdtemp(pattern);
  if (!folder)
    return 1;
  const std::filesystem::path settings = std::filesystem::path(folder) / "config";
  setenv("XDG_CONFIG_HOME", settings.c_str(), 1);

  // The protocol keeps standard output to itself; whatever else is printed goes to stderr.
  std::FILE* protocol = fdopen(dup(STDOUT_FILENO), "w");
  if (!protocol || dup2(STDERR_FILENO, STDOUT_FILENO) < 0)
    return 1;
  RelayWebView view(protocol);
  {
    std::unique_ptr<BrenixDravelune> plugin(MakePluginObject(InstanceInfo{}));
    plugin->SetProcessingSetup(kSampleRate, kBlockSize);
    plugin->SetBusConnections(2, 2, 2);
    plugin->NotifyAllParametersChanged(kSourceInit);
    plugin->PrepareEngines();

    RelayHost host(*plugin, view);
    AudioThread audio(*plugin);
    CommandQueue commands;
    commands.Start();
    view.Send({{"type", "ready"}, {"settings", settings.string()}});

    const auto tick = std::chrono::milliseconds(50);
    auto nextTick = std::chrono::steady_clock::now() + tick;
    for (bool running = true; running;)
    {
      std::string line;
      if (commands.Pop(line, nextTick))
      {
        const nlohmann::json command = nlohmann::json::parse(line, nullptr, false);
        if (!command.is_object())
          continue;
        if (command.value("type", "") == "quit")
          running = false;
        else
          host.Handle(command, settings, audio);
        continue;
      }
      plugin->ServiceIdleTick();
      nextTick += tick;
      const auto now = std::chrono::steady_clock::now();
      if (nextTick < now)
        nextTick = now + tick;
    }
    audio.Stop();
    plugin->AttachWebView(nullptr);
  }
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  std::fclose(protocol);
  return 0;
}
