#include <sys/stat.h>

#include "CliTestSupport.h"

namespace fs = std::filesystem;

#ifndef _WIN32 // a shell's file-size limit, POSIX permissions and symbolic links

// A write that fails part-way (here at the file-size limit) stops the render at once,
// removes its temporary file and leaves an existing output as it was.
TEST_F(CliTest, FailedWriteLeavesTheExistingOutputUntouched)
{
  WriteWav("main.wav", 2, 48000, 96000);
  std::ofstream(PathOf("out.wav")) << "the previous render";
  const std::set<std::string> before = Listing();
  // 32 blocks of 512 bytes or of 1024 (shells differ): either way far below the 768 kB output.
  const HostRun run = Host("--main main.wav --out out.wav --state-out state.bin", true, "ulimit -f 32 &&");
  EXPECT_EQ(run.exitCode, 3) << run.err;
  EXPECT_NE(run.err.find("cannot write out.wav: File too large"), std::string::npos) << run.err;
  EXPECT_EQ(run.out.find("Latency:"), std::string::npos) << "the error should stop the render";
  EXPECT_EQ(Slurp(PathOf("out.wav")), "the previous render");
  EXPECT_EQ(Listing(), before);
}

// An existing output is replaced whole, keeps its permissions, and a link to it stays a link.
TEST_F(CliTest, CompleteOutputReplacesTheOldOneInPlace)
{
  WriteWav("main.wav", 1, 48000, 3000);
  fs::create_directories(PathOf("renders"));
  std::ofstream(PathOf("renders/out.wav")) << "old";
  ::chmod(PathOf("renders/out.wav").c_str(), 0640);
  fs::create_symlink("renders/out.wav", PathOf("latest.wav"));

  const HostRun run = Host("--main main.wav --out latest.wav");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(fs::is_symlink(PathOf("latest.wav")));
  SF_INFO info;
  std::vector<float> samples;
  ASSERT_TRUE(ReadWav(PathOf("renders/out.wav"), info, samples));
  EXPECT_EQ(info.frames, 3000);
  EXPECT_EQ(fs::status(PathOf("renders/out.wav")).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(Listing(), (std::set<std::string>{"main.wav", "renders/", "renders/out.wav", "latest.wav"}));
}

#endif

// The output is checked before the render: a folder that cannot take it fails at once.
TEST_F(CliTest, UnwritableOutputFailsBeforeRendering)
{
  WriteWav("main.wav", 1, 48000, 3000);
  std::ofstream(PathOf("plain")) << "a file, not a folder";
  const HostRun run = Host("--main main.wav --out plain/out.wav");
  EXPECT_EQ(run.exitCode, 3);
  EXPECT_NE(run.err.find("cannot write plain/out.wav: plain is not a folder"), std::string::npos) << run.err;
  EXPECT_EQ(run.out.find("Latency:"), std::string::npos);
}
