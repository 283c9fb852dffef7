#include "CliTestSupport.h"

namespace fs = std::filesystem;

TEST_F(CliTest, RendersMainAndKeyIntoAFileOfTheSameShape)
{
  WriteWav("main.wav", 2, 44100, 10000);
  WriteWav("key.wav", 1, 44100, 6000);
  const HostRun run = Host("--main main.wav --sidechain key.wav --out out.wav --block 300 --param Mix=50"
                           " --param 'Output Gain=-6 dB' --compensate-latency");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("Class:    BrenixDravelune"), std::string::npos);
  EXPECT_NE(run.out.find("Latency:"), std::string::npos);
  EXPECT_NE(run.out.find("Param:    Output Gain = -6.0 dB"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("32-bit float WAV"), std::string::npos) << run.out;
  SF_INFO info;
  std::vector<float> samples;
  ASSERT_TRUE(ReadWav(PathOf("out.wav"), info, samples));
  EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
  EXPECT_EQ(info.channels, 2);
  EXPECT_EQ(info.samplerate, 44100);
  EXPECT_EQ(info.frames, 10000);
  for (float x : samples)
    ASSERT_TRUE(std::isfinite(x));
  EXPECT_EQ(Listing(), (std::set<std::string>{"main.wav", "key.wav", "out.wav"}));
}

// Bypass through a parameter: the file must come back as it went in (latency compensated),
// also with a length that is no multiple of the block and spans several reading chunks.
TEST_F(CliTest, BypassedMonoRenderReturnsTheInput)
{
  WriteWav("main.wav", 1, 48000, 40001);
  const HostRun run = Host("--main main.wav --out out.wav --param Bypass=on --compensate-latency --block 333");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  SF_INFO inInfo, outInfo;
  std::vector<float> in, out;
  ASSERT_TRUE(ReadWav(PathOf("main.wav"), inInfo, in));
  ASSERT_TRUE(ReadWav(PathOf("out.wav"), outInfo, out));
  EXPECT_EQ(outInfo.channels, 1);
  EXPECT_EQ(out, in);
}

// Parameter values are typed as the plug-in displays them, with or without the unit and in
// any letter case for named values.
TEST_F(CliTest, ParameterValuesInTheirDisplayForms)
{
  WriteWav("main.wav", 2, 48000, 1000);
  const HostRun run = Host("--main main.wav --out out.wav --param 'Amount=40 %' --param 'msmode=mid only'"
                           " --param 'Release=+120ms' --param 'HP Detector=1e2'");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  for (const char* line : {"Amount = 40 %", "MSMode = Mid Only", "Release = 120 ms", "HP Detector = 100 Hz"})
    EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out;
}

TEST_F(CliTest, StateFilesRoundTripAndSayWhatWasRestored)
{
  WriteWav("main.wav", 2, 48000, 2000);
  HostRun run = Host("--main main.wav --out a.wav --preset 'Classic Kick-Bass' --param Sharpness=60"
                     " --state-out state.bin");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::string state = Slurp(PathOf("state.bin"));
  EXPECT_NE(state.find(R"({"id":0,"name":"Amount","value":75.0})"), std::string::npos) << state;
  EXPECT_NE(state.find(R"({"id":2,"name":"Sharpness","value":60.0})"), std::string::npos);

  // Restored, then saved again in place: the same file read first and replaced whole.
  run = Host("--main main.wav --out b.wav --state-in state.bin --state-out state.bin");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("State:    restored 14 of 14 parameters from state.bin"), std::string::npos) << run.out;
  EXPECT_EQ(Slurp(PathOf("state.bin")), state);

  // A state of the default settings changes nothing, and is still a state.
  ASSERT_EQ(Host("--main main.wav --out c.wav --state-out default.bin").exitCode, 0);
  run = Host("--main main.wav --out c.wav --state-in default.bin");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("restored 14 of 14"), std::string::npos) << run.out;

  WriteState("mix.bin", R"({"params":[{"id":3,"name":"Mix","value":50.0}]})");
  run = Host("--main main.wav --out d.wav --state-in mix.bin --state-out d.bin");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("restored 1 of 14 parameters"), std::string::npos) << run.out;
  EXPECT_NE(Slurp(PathOf("d.bin")).find(R"({"id":3,"name":"Mix","value":50.0})"), std::string::npos);
}

TEST_F(CliTest, DemoOnlyWhenAskedFor)
{
  // No arguments: the usage, and nothing written.
  HostRun run = Host("", false);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("Usage:"), std::string::npos) << run.err;
  EXPECT_TRUE(Listing().empty());
  EXPECT_FALSE(fs::exists(mDir / "config" / "BrenixDravelune"));

  run = Host("--demo demo");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(Listing(), (std::set<std::string>{"demo/", "demo/ducked.wav", "demo/demo-music.wav", "demo/demo-voice.wav",
                                              "demo/ducked-with-voice.wav"}));
}

TEST_F(CliTest, HelpSaysWhatIsWritten)
{
  const HostRun run = Host("--help", false);
  ASSERT_EQ(run.exitCode, 0);
  for (const char* words : {"32-bit float WAV", "temporary name", "--demo FOLDER", "--accept-truncated",
                            "may not\n                         be one of the input files"})
    EXPECT_NE(run.out.find(words), std::string::npos) << words;
}

// A WAV file that holds less than its header promises is refused, or rendered for what it
// holds when the user accepts that.
TEST_F(CliTest, CutShortInputIsRenderedOnlyWhenAccepted)
{
  WriteRawWav("cut.wav", 48000, 2, 96000, 47996);
  HostRun run = Host("--main cut.wav --out out.wav");
  EXPECT_EQ(run.exitCode, 3);
  EXPECT_NE(run.err.find("cut.wav is cut short: its header promises 96000 frames, it holds 47996"), std::string::npos)
      << run.err;
  EXPECT_FALSE(fs::exists(PathOf("out.wav")));

  run = Host("--main cut.wav --out out.wav --accept-truncated");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.err.find("warning: main input cut.wav is cut short"), std::string::npos) << run.err;
  SF_INFO info;
  std::vector<float> samples;
  ASSERT_TRUE(ReadWav(PathOf("out.wav"), info, samples));
  EXPECT_EQ(info.frames, 47996);
}
