#include <sndfile.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

// Peak memory of dravelune-host rendering a generated stereo file with a mono key, measured
// on the child process (its maximum resident set), for 10 s and 10 min of audio. Streaming
// keeps the two within a few MB; the inputs live in a temporary folder removed afterwards.
namespace
{
namespace fs = std::filesystem;
constexpr int kRate = 48000;

bool WriteSignal(const std::string& path, int channels, int seconds, double hz)
{
  SF_INFO info{};
  info.samplerate = kRate;
  info.channels = channels;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!file)
    return false;
  std::vector<double> chunk(static_cast<size_t>(kRate * channels));
  bool ok = true;
  for (int second = 0; second < seconds && ok; ++second)
  {
    for (int i = 0; i < kRate; ++i)
    {
      const double t = second + static_cast<double>(i) / kRate;
      for (int ch = 0; ch < channels; ++ch)
        chunk[static_cast<size_t>(i * channels + ch)] = 0.3 * std::sin(2.0 * M_PI * hz * (ch + 1) * t);
    }
    ok = sf_writef_double(file, chunk.data(), kRate) == kRate;
  }
  return sf_close(file) == 0 && ok;
}

// Runs the program and returns the child's peak resident memory in MB, or a negative value.
double PeakMegabytes(const std::vector<std::string>& args, const std::string& settingsFolder)
{
  const pid_t child = fork();
  if (child == 0)
  {
    std::vector<char*> argv;
    for (const std::string& arg : args)
      argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    setenv("XDG_CONFIG_HOME", settingsFolder.c_str(), 1);
    if (!freopen("/dev/null", "w", stdout))
      _exit(127);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (child < 0 || wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return -1.0;
  return static_cast<double>(usage.ru_maxrss) / 1024.0; // kB on Linux
}

double RenderPeak(const fs::path& folder, int seconds)
{
  const std::string main = (folder / "main.wav").string(), key = (folder / "key.wav").string();
  if (!WriteSignal(main, 2, seconds, 220.0) || !WriteSignal(key, 1, seconds, 330.0))
    return -1.0;
  const double peak = PeakMegabytes({DRAVELUNE_HOST_EXE, "--bundle", DRAVELUNE_VST3_BUNDLE_PATH, "--main", main,
                                     "--sidechain", key, "--out", (folder / "out.wav").string()},
                                    (folder / "config").string());
  fs::remove(main);
  fs::remove(key);
  fs::remove(folder / "out.wav");
  return peak;
}

void BM_HostRenderPeakMemory(benchmark::State& state)
{
  char pattern[] = "/tmp/dravelune-memory-XXXXXX";
  if (!mkdtemp(pattern))
  {
    state.SkipWithError("no temporary folder");
    return;
  }
  const fs::path folder = pattern;
  double shortPeak = 0.0, longPeak = 0.0;
  for (auto _ : state)
  {
    shortPeak = RenderPeak(folder, 10);
    longPeak = RenderPeak(folder, 600);
  }
  fs::remove_all(folder);
  if (shortPeak < 0.0 || longPeak < 0.0)
  {
    state.SkipWithError("a render failed");
    return;
  }
  state.counters["peak_MB_10s"] = shortPeak;
  state.counters["peak_MB_10min"] = longPeak;
  state.counters["growth_MB"] = longPeak - shortPeak;
  if (longPeak - shortPeak > 10.0)
    state.SkipWithError("memory grows with the file's length by more than 10 MB");
}
} // namespace

BENCHMARK(BM_HostRenderPeakMemory)->Iterations(1)->Unit(benchmark::kSecond);
