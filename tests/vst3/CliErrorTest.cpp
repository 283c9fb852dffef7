/*
 * Runs the host program on a table of bad command lines and checks how each one fails. Every case
 * goes through CliTest::Host in the test's own work folder. It must end with its expected exit
 * code, and each of its phrases must appear as a substring of standard error. The work folder's
 * listing must also match the snapshot taken before the first case. The fixture files are written
 * once, up front. A single file often serves several cases: notaudio.wav is used as a main input,
 * as a bundle and as a state file.
 */
#include "CliTestSupport.h"

namespace fs = std::filesystem;

namespace
{
#ifdef _WIN32
// The path that the "bundle without binary" message must contain, since the Empty.vst3 folder made
// below holds no binary. It differs between the platforms because the expected binary path
// differs.
const std::string kEmptyBundleBinary = "Empty.vst3\\Contents\\x86_64-win\\Empty.vst3";
#else
const std::string kEmptyBundleBinary = "x86_64-linux/Empty.so";
#endif
} // namespace

// Every bad command line gets its exit code and a message that names the option or the
// file, and leaves no file behind (no output, no temporary file, no changed input).
TEST_F(CliTest, BadCommandLinesExitWithTheirCodesAndWriteNothing)
{
  // A valid stereo input at 48 kHz. Most cases reach their error only because the other inputs are
  // sound.
  WriteWav("main.wav", 2, 48000, 1000);
  WriteWav("key48.wav", 1, 48000, 1000);
  // Mono key at 44.1 kHz against the 48 kHz main, so that only the "rate mismatch" case fails and
  // with code 4.
  WriteWav("key44.wav", 1, 44100, 1000);
  WriteWav("wide.wav", 3, 48000, 100);
  // The header declares a rate of 0 Hz, which sf-based writers would not produce, so WriteRawWav
  // writes the bytes itself.
  WriteRawWav("rate0.wav", 0, 2, 100, 100);
  // Its header declares 96000 frames, but only 47996 frames of samples follow. Without
  // --accept-truncated this input must be refused with both numbers in the message.
  WriteRawWav("cut.wav", 48000, 2, 96000, 47996);
  std::ofstream(PathOf("notaudio.wav")) << "hello";
  std::ofstream(PathOf("empty.bin")).flush();
  // Four prefix bytes plus 22 bytes of JSON cut off inside a name, 26 bytes in all. The explicit
  // length is needed because the literal holds NUL bytes, and std::string would stop at the first
  // one. The prefix promises more text than follows.
  std::ofstream(PathOf("cut.bin")) << std::string("\x30\x00\x00\x00{\"params\":[{\"id\":3,\"na", 26);
  // A folder with a .wav name passes the extension check, so the folder checks for --main and
  // --out are the ones that fire.
  fs::create_directories(PathOf("folder.wav"));
  fs::create_directories(PathOf("Empty.vst3"));
  fs::create_directories(PathOf("sub"));
  // A second name for the same file. The output check must compare files, not spellings, to catch
  // it.
  fs::create_hard_link(PathOf("key48.wav"), PathOf("key-link.wav"));
#ifndef _WIN32 // Wine's symbolic links do not resolve for the program
  ASSERT_TRUE(CreateFileSymlink(PathOf("main.wav"), PathOf("main-link.wav")));
#endif
  // A single snapshot for all cases. Any output, temporary file or folder that a case leaves
  // behind makes that case and every later case fail.
  const std::set<std::string> before = Listing();
  const std::string in = "--main main.wav --out out.wav";
  const std::string inKey = "--main main.wav --sidechain key48.wav --out out.wav";

  // One bad command line with its expected exit code and the phrases its error message must
  // contain.
  struct Case
  {
    const char* name;
    std::string args;
    int exitCode;
    std::vector<std::string> words;
    // False for the bundle cases: they pass their own --bundle, and Host would otherwise put the
    // real bundle before them as well.
    bool withBundle = true;
  };
  const Case cases[] = {
      // Usage.
      {"unknown option", "--loud", 1, {"unknown argument \"--loud\""}},
      {"nothing to do", "", 1, {"nothing to do"}},
      {"bad block size", in + " --block 0", 1, {"--block", "\"0\""}},
      {"empty preset", in + " --preset ''", 1, {"--preset needs a value"}},
      {"empty main", "--main '' --out out.wav", 1, {"--main needs a value"}},
      {"repeated main", in + " --main key48.wav", 1, {"--main is given twice"}},
      {"repeated out", in + " --out other.wav", 1, {"--out is given twice"}},
      {"repeated preset", in + " --preset Init --preset Init", 1, {"--preset is given twice"}},
      {"repeated parameter", in + " --param Mix=50 --param mix=60", 1, {"--param sets \"mix\" twice"}},
      {"param without value", in + " --param Mix=", 1, {"--param takes NAME=VALUE"}},
      {"not a WAV name", "--main main.wav --out out.flac", 1, {"--out", ".wav", "out.flac"}},
      {"out without main", "--out out.wav", 1, {"--out needs --main"}},
      {"demo with out", "--demo d --out out.wav", 1, {"--demo", "leave out"}},
      // An output that is an input, however it is spelled.
      {"out is main",
       "--main main.wav --out ./sub/../main.wav",
       1,
       {"--out ./sub/../main.wav is the same file as --main"}},
      {"out links to main", "--main main.wav --out main-link.wav", 1, {"same file as --main"}},
      {"out is a hard link of the key",
       "--main main.wav --sidechain key48.wav --out key-link.wav",
       1,
       {"same file as --sidechain"}},
      {"state out is main", in + " --state-out main.wav", 1, {"--state-out main.wav is the same file as --main"}},
      {"out is the state in",
       "--main main.wav --out notaudio.wav --state-in notaudio.wav",
       1,
       {"--out notaudio.wav is the same file as --state-in"}},
      {"two outputs on one file", in + " --state-out ./out.wav", 1, {"--out and --state-out both name"}},
      // Bundle.
      {"missing bundle", "--bundle Nope.vst3 " + in, 2, {"Nope.vst3", "does not exist"}, false},
      {"folder as bundle", "--bundle sub " + in, 2, {"sub is a folder but not a VST3 bundle"}, false},
      {"file as bundle", "--bundle notaudio.wav " + in, 2, {"notaudio.wav is not a VST3 bundle"}, false},
      {"bundle without binary", "--bundle Empty.vst3 " + in, 2, {"Empty.vst3", kEmptyBundleBinary}, false},
      // Audio files.
      {"missing main", "--main none.wav --out out.wav", 3, {"main input none.wav does not exist"}},
      {"folder as main", "--main folder.wav --out out.wav", 3, {"main input folder.wav is a folder"}},
      {"not audio", "--main notaudio.wav --out out.wav", 3, {"notaudio.wav", "not an audio file"}},
      {"sample rate 0", "--main rate0.wav --out out.wav", 3, {"rate0.wav", "sample rate of 0 Hz"}},
      {"cut short", "--main cut.wav --out out.wav", 3, {"cut.wav is cut short", "96000", "47996"}},
      {"three channels", "--main wide.wav --out out.wav", 3, {"wide.wav has 3 channels"}},
      {"missing key", "--main main.wav --sidechain none.wav --out out.wav", 3, {"sidechain none.wav does not exist"}},
      {"output folder missing", "--main main.wav --out none/out.wav", 3, {"none/out.wav", "none does not exist"}},
      {"output is a folder", "--main main.wav --out folder.wav", 3, {"folder.wav: it is a folder"}},
      {"state output is a folder", in + " --state-out sub", 3, {"sub: it is a folder"}},
      {"rate mismatch",
       "--main main.wav --sidechain key44.wav --out out.wav",
       4,
       {"sample rates differ", "48000", "44100"}},
      // Preset and parameters.
      {"unknown preset", in + " --preset 'Loud Bass'", 5, {"--preset", "\"Loud Bass\"", "Classic Kick-Bass"}},
      {"unknown parameter", in + " --param Loudness=3", 6, {"--param Loudness=3", "unknown parameter"}},
      {"value with trailing text", in + " --param Amount=50=60", 6, {"--param Amount=50=60", "\"50=60\""}},
      {"decimal comma", in + " --param Range=6,5", 6, {"--param Range=6,5", "decimals take a point"}},
      {"wrong unit", in + " --param 'HP Detector=2 kHz'", 6, {"\"2 kHz\"", "\"Hz\""}},
      {"unknown named value", inKey + " --param MSMode=Sideways", 6, {"\"Sideways\"", "\"Mid Only\""}},
      // State files.
      {"missing state", in + " --state-in none.bin", 3, {"state file none.bin does not exist"}},
      {"folder as state", in + " --state-in sub", 3, {"state file sub is a folder"}},
      {"text as state", in + " --state-in notaudio.wav", 7, {"notaudio.wav", "no parameter was restored"}},
      {"empty state", in + " --state-in empty.bin", 7, {"empty.bin", "no parameter was restored"}},
      {"WAV as state", in + " --state-in key48.wav", 7, {"key48.wav", "no parameter was restored"}},
      {"cut JSON as state", in + " --state-in cut.bin", 7, {"cut.bin", "no parameter was restored"}},
  };
  for (const Case& c : cases)
  {
    // Names the case in every failure message, since all cases share one test.
    SCOPED_TRACE(c.name);
#ifdef _WIN32
    // main-link.wav is only created off Windows, so this case has nothing to point at there.
    if (std::string(c.name) == "out links to main")
      continue;
#endif
    const HostRun run = Host(c.args, c.withBundle);
    // Standard error is printed on a mismatch, so the actual message shows in the failure.
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    for (const std::string& words : c.words)
      EXPECT_NE(run.err.find(words), std::string::npos) << words << "\n" << run.err;
    // The listing is checked after every case, so a stray file is blamed on the case that left it.
    EXPECT_EQ(Listing(), before);
  }
}
