/*
 * Parses the host program's arguments in one pass over argv, then checks how the options combine.
 * Flags set booleans. String options, --block and --param read their value through one shared
 * lambda that rejects repeats, a missing value and an empty one, and that consumes the value so
 * the loop skips it. --block and --param add their own format checks. ProblemWith runs last, so a
 * combination error appears only when every argument has parsed on its own.
 */
#include "tools/cli/CommandLine.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <set>

namespace
{
// Digits only and at most six of them, so atoi cannot overflow: "0" fails the range, "070" gives
// 70, and "-5" and "1000000" fail before atoi runs.
bool ParseBlockSize(const std::string& text, int& value)
{
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 6)
    return false;
  value = std::atoi(text.c_str());
  return value >= 1 && value <= 65536;
}

std::string Lowered(std::string text)
{
  // The cast to unsigned char keeps tolower defined for bytes above 127.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// Returns the first rule broken, in this order, or an empty text when the options fit together.
std::string ProblemWith(const CommandLine& cl)
{
  // Demo mode makes its own inputs and outputs, so it rules out all three file options.
  if (cl.Demo() && (!cl.mainFile.empty() || !cl.sidechainFile.empty() || !cl.outFile.empty()))
    return "--demo makes its own inputs and writes its own files; leave out --main, --sidechain and --out";
  if (cl.mainFile.empty() && !cl.sidechainFile.empty())
    return "--sidechain needs --main";
  if (cl.mainFile.empty() && !cl.outFile.empty())
    return "--out needs --main";
  // --info lifts the need for --out.
  if (!cl.mainFile.empty() && cl.outFile.empty() && !cl.infoOnly)
    return "--main needs --out";
  // The extension test ignores case: "out.WAV" passes and "out" fails, as does ".wav", whose
  // extension std::filesystem reports as empty.
  if (!cl.outFile.empty() && Lowered(std::filesystem::path(cl.outFile).extension().string()) != ".wav")
    return "--out writes a 32-bit float WAV file, so its name must end in .wav, not " + Quoted(cl.outFile);
  // --help or --info alone is enough to pass.
  if (cl.mainFile.empty() && !cl.Demo() && !cl.infoOnly && !cl.help)
    return "nothing to do: give --main and --out, --demo FOLDER or --info";
  return {};
}
} // namespace

std::optional<CommandLine> ParseCommandLine(int argc, const char* const* argv, std::string& error)
{
  CommandLine cl;
  std::set<std::string> given;
  std::set<std::string> paramNames;
  for (int i = 1; i < argc; ++i)
  {
    const std::string arg = argv[i];
    // The value of an option that takes one: present, not empty, and the option given once.
    const auto value = [&](std::string& out) {
      // Every value option is recorded in `given`, and only --param may repeat, because its names
      // are checked separately.
      if (!given.insert(arg).second && arg != "--param")
      {
        error = arg + " is given twice; give it once";
        return false;
      }
      if (i + 1 >= argc)
      {
        error = arg + " needs a value";
        return false;
      }
      // The pre-increment consumes the value, so the for loop does not read it as an option.
      out = argv[++i];
      if (out.empty())
      {
        error = arg + " needs a value, not an empty text";
        return false;
      }
      return true;
    };
    std::string text;
    if (arg == "--help" || arg == "-h")
      cl.help = true;
    else if (arg == "--info")
      cl.infoOnly = true;
    else if (arg == "--compensate-latency")
      cl.compensateLatency = true;
    else if (arg == "--accept-truncated")
      cl.acceptTruncated = true;
    else if (arg == "--bundle" || arg == "--main" || arg == "--sidechain" || arg == "--out" || arg == "--demo" ||
             arg == "--preset" || arg == "--state-in" || arg == "--state-out")
    {
      // A reference to the matching field, so one call of `value` serves all eight options; the
      // last branch is --state-out.
      std::string& field = arg == "--bundle"      ? cl.bundle
                           : arg == "--main"      ? cl.mainFile
                           : arg == "--sidechain" ? cl.sidechainFile
                           : arg == "--out"       ? cl.outFile
                           : arg == "--demo"      ? cl.demoFolder
                           : arg == "--preset"    ? cl.preset
                           : arg == "--state-in"  ? cl.stateIn
                                                  : cl.stateOut;
      if (!value(field))
        return std::nullopt;
    }
    else if (arg == "--block")
    {
      if (!value(text))
        return std::nullopt;
      if (!ParseBlockSize(text, cl.blockSize))
      {
        error = "--block takes a whole number from 1 to 65536, not " + Quoted(text);
        return std::nullopt;
      }
    }
    else if (arg == "--param")
    {
      if (!value(text))
        return std::nullopt;
      const auto equals = text.find('=');
      // Rejects a text with no '=', an empty name ("=5") and an empty value ("gain="); the split
      // is at the first '=', so "a=b=c" sets a to "b=c".
      if (equals == std::string::npos || equals == 0 || equals + 1 == text.size())
      {
        error = "--param takes NAME=VALUE, not " + Quoted(text);
        return std::nullopt;
      }
      const std::string name = text.substr(0, equals);
      // Names are compared in lower case, so "Gain=1" followed by "gain=2" counts as a repeat.
      if (!paramNames.insert(Lowered(name)).second)
      {
        error = "--param sets " + Quoted(name) + " twice; set it once";
        return std::nullopt;
      }
      // The name keeps its original spelling, and params stay in command-line order.
      cl.params.emplace_back(name, text.substr(equals + 1));
    }
    else
    {
      error = "unknown argument " + Quoted(arg);
      return std::nullopt;
    }
  }
  // The combination rules run only after all arguments parse, and an empty result means none was
  // broken.
  error = ProblemWith(cl);
  if (!error.empty())
    return std::nullopt;
  return cl;
}

// The exit codes listed here match the values of ExitCode, so the two must change together.
std::string UsageText(const std::string& program)
{
  return "Usage: " + program +
         " --main in.wav [--sidechain key.wav] --out out.wav [options]\n"
         "       " +
         program +
         " --demo FOLDER [options]\n"
         "       " +
         program +
         " --info [--bundle PATH]\n"
         "\n"
         "Loads a VST3 bundle the way a host does, prints its factory, class, buses and parameters,\n"
         "and renders audio through it, a piece at a time (memory does not grow with the length).\n"
         "\n"
         "  --bundle PATH          the .vst3 bundle (default: the one built with this program, else\n"
         "                         ~/.vst3/BrenixDravelune.vst3; on Windows\n"
         "                         %COMMONPROGRAMFILES%\\VST3\\BrenixDravelune.vst3)\n"
         "  --main FILE            main input: WAV, AIFF, FLAC, Ogg Vorbis; 1 or 2 channels\n"
         "  --sidechain FILE       key input, 1 or 2 channels at the main input's sample rate\n"
         "  --out FILE.wav         the output: a 32-bit float WAV file (up to 4 GB) with the main\n"
         "                         input's channels, sample rate and length. It is written\n"
         "                         under a temporary name in the same folder and takes the name only\n"
         "                         when complete; an existing file is replaced only then. It may not\n"
         "                         be one of the input files.\n"
         "  --demo FOLDER          render a built-in demo instead (a music bed ducked by a voice-like\n"
         "                         key) into FOLDER: demo-music.wav, demo-voice.wav, ducked.wav,\n"
         "                         ducked-with-voice.wav\n"
         "  --block N              block size, 1 to 65536 (default 512)\n"
         "  --preset NAME          a factory preset, chosen through the plug-in's program list\n"
         "  --param NAME=VALUE     a parameter by title, VALUE as the plug-in displays it, with or\n"
         "                         without its unit (\"50\", \"-6 dB\", \"Mid Only\"); applied after the\n"
         "                         preset, once per parameter\n"
         "  --state-in F           restore a saved plug-in state before preset and parameters\n"
         "  --state-out F          save the plug-in state after rendering (written like --out)\n"
         "  --compensate-latency   drop the reported latency from the start of the output\n"
         "  --accept-truncated     render a WAV input that holds less than its header promises\n"
         "                         (with a warning) instead of refusing it\n"
         "  --info                 print the information only\n"
         "\n"
         "Each option is given once. Exit codes: 0 ok, 1 usage, 2 bundle, 3 audio or state file,\n"
         "4 sample-rate mismatch, 5 unknown preset, 6 unknown parameter or value, 7 refused by the\n"
         "plug-in (bus layout, set-up, state).\n";
}
