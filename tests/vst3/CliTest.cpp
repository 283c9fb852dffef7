#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

// dravelune-host run as a script would run it: exit codes, messages, files.
namespace
{
struct HostRun
{
  int exitCode = -1;
  std::string out;
  std::string err;
};

class CliTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    mDir = fs::temp_directory_path() / ("dravelune-cli-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(mDir);
    fs::create_directories(mDir);
  }
  void TearDown() override { fs::remove_all(mDir); }

  std::string PathOf(const std::string& name) const { return (mDir / name).string(); }

  static std::string Slurp(const fs::path& path)
  {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }

  HostRun Host(const std::string& args, bool withBundle = true) const
  {
    const std::string command = std::string("'") + DRAVELUNE_HOST_EXE + "' " +
                                (withBundle ? std::string("--bundle '") + DRAVELUNE_VST3_BUNDLE_PATH + "' " : "") +
                                args + " >'" + PathOf("stdout.txt") + "' 2>'" + PathOf("stderr.txt") + "'";
    HostRun run;
    const int status = std::system(command.c_str());
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = Slurp(mDir / "stdout.txt");
    run.err = Slurp(mDir / "stderr.txt");
    return run;
  }

  // A WAV file of a decaying sine per channel.
  std::string WriteWav(const std::string& name, int channels, int rate, int frames) const
  {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    const std::string path = PathOf(name);
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    EXPECT_NE(file, nullptr);
    std::vector<float> samples(static_cast<size_t>(frames * channels));
    for (int i = 0; i < frames; ++i)
      for (int ch = 0; ch < channels; ++ch)
        samples[static_cast<size_t>(i * channels + ch)] =
            static_cast<float>(0.5 * std::sin(0.01 * (ch + 1) * i) * std::exp(-i / 20000.0));
    sf_writef_float(file, samples.data(), frames);
    sf_close(file);
    return path;
  }

  static bool ReadWav(const std::string& path, SF_INFO& info, std::vector<float>& samples)
  {
    info = SF_INFO{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file)
      return false;
    samples.resize(static_cast<size_t>(info.frames * info.channels));
    sf_readf_float(file, samples.data(), info.frames);
    sf_close(file);
    return true;
  }

  fs::path mDir;
};
} // namespace

TEST_F(CliTest, RendersMainAndKeyIntoAFileOfTheSameShape)
{
  const std::string main = WriteWav("main.wav", 2, 44100, 10000);
  const std::string key = WriteWav("key.wav", 1, 44100, 6000);
  const HostRun run = Host("--main '" + main + "' --sidechain '" + key + "' --out '" + PathOf("out.wav") +
                           "' --block 300 --param Mix=50 --param 'Output Gain=-6 dB' --compensate-latency");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("Class:    BrenixDravelune"), std::string::npos);
  EXPECT_NE(run.out.find("Latency:"), std::string::npos);
  EXPECT_NE(run.out.find("Param:    Output Gain = -6.0 dB"), std::string::npos) << run.out;
  SF_INFO info;
  std::vector<float> samples;
  ASSERT_TRUE(ReadWav(PathOf("out.wav"), info, samples));
  EXPECT_EQ(info.channels, 2);
  EXPECT_EQ(info.samplerate, 44100);
  EXPECT_EQ(info.frames, 10000);
  for (float x : samples)
    ASSERT_TRUE(std::isfinite(x));
}

// Bypass through a parameter: the file must come back as it went in (latency compensated).
TEST_F(CliTest, BypassedMonoRenderReturnsTheInput)
{
  const std::string main = WriteWav("main.wav", 1, 48000, 5000);
  const HostRun run =
      Host("--main '" + main + "' --out '" + PathOf("out.wav") + "' --param Bypass=on --compensate-latency");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  SF_INFO inInfo, outInfo;
  std::vector<float> in, out;
  ASSERT_TRUE(ReadWav(main, inInfo, in));
  ASSERT_TRUE(ReadWav(PathOf("out.wav"), outInfo, out));
  EXPECT_EQ(outInfo.channels, 1);
  EXPECT_EQ(out, in);
}

TEST_F(CliTest, PresetAndStateFilesRoundTrip)
{
  const std::string main = WriteWav("main.wav", 2, 48000, 2000);
  HostRun run =
      Host("--main '" + main + "' --out '" + PathOf("a.wav") + "' --preset 'Classic Kick-Bass' --param Sharpness=60" +
           " --state-out '" + PathOf("state.bin") + "'");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::string state = Slurp(mDir / "state.bin");
  EXPECT_NE(state.find(R"({"id":0,"name":"Amount","value":75.0})"), std::string::npos) << state;
  EXPECT_NE(state.find(R"({"id":2,"name":"Sharpness","value":60.0})"), std::string::npos);

  run = Host("--main '" + main + "' --out '" + PathOf("b.wav") + "' --state-in '" + PathOf("state.bin") +
             "' --state-out '" + PathOf("again.bin") + "'");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(Slurp(mDir / "again.bin"), state);
}

TEST_F(CliTest, DemoWithoutInputFiles)
{
  const HostRun run = Host("--out '" + PathOf("demo/ducked.wav") + "'");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  for (const char* name : {"ducked.wav", "demo-music.wav", "demo-voice.wav", "ducked-with-voice.wav"})
    EXPECT_TRUE(fs::exists(mDir / "demo" / name)) << name;
}

TEST_F(CliTest, ErrorsExitWithTheirCodes)
{
  const std::string main = WriteWav("main.wav", 2, 48000, 1000);
  const std::string key48 = WriteWav("key48.wav", 1, 48000, 1000);
  const std::string key44 = WriteWav("key44.wav", 1, 44100, 1000);
  const std::string wide = WriteWav("wide.wav", 3, 48000, 100);
  std::ofstream(PathOf("notaudio.wav")) << "hello";
  const std::string out = " --out '" + PathOf("out.wav") + "'";
  struct Case
  {
    const char* name;
    std::string args;
    bool withBundle;
    int exitCode;
    const char* message;
  };
  const Case cases[] = {
      {"unknown option", "--loud", true, 1, "unknown argument"},
      {"bad block size", "--main '" + main + "'" + out + " --block 0", true, 1, "--block"},
      {"missing bundle", "--bundle '" + PathOf("Nope.vst3") + "' --main '" + main + "'" + out, false, 2,
       "no VST3 bundle"},
      {"not a bundle", "--bundle '" + PathOf("notaudio.wav") + "' --main '" + main + "'" + out, false, 2,
       "cannot load"},
      {"unreadable audio", "--main '" + PathOf("notaudio.wav") + "'" + out, true, 3, "cannot read"},
      {"three channels", "--main '" + wide + "'" + out, true, 3, "1 or 2 are supported"},
      {"rate mismatch", "--main '" + main + "' --sidechain '" + key44 + "'" + out, true, 4, "sample rates differ"},
      {"unknown preset", "--main '" + main + "'" + out + " --preset 'Loud Bass'", true, 5, "Classic Kick-Bass"},
      {"unknown parameter", "--main '" + main + "'" + out + " --param Loudness=3", true, 6, "unknown parameter"},
      {"unreadable value", "--main '" + main + "' --sidechain '" + key48 + "'" + out + " --param MSMode=Sideways", true,
       6, "does not take the value"},
      {"missing state file", "--main '" + main + "'" + out + " --state-in '" + PathOf("none.bin") + "'", true, 3,
       "cannot read state"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    const HostRun run = Host(c.args, c.withBundle);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
  EXPECT_FALSE(fs::exists(PathOf("out.wav")));
}
