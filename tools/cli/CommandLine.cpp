#include "tools/cli/CommandLine.h"

#include <cstdlib>

namespace
{
bool ParseBlockSize(const std::string& text, int& value)
{
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 6)
    return false;
  value = std::atoi(text.c_str());
  return value >= 1 && value <= 65536;
}
} // namespace

std::optional<CommandLine> ParseCommandLine(int argc, const char* const* argv, std::string& error)
{
  CommandLine cl;
  for (int i = 1; i < argc; ++i)
  {
    const std::string arg = argv[i];
    const auto value = [&](std::string& out) {
      if (i + 1 >= argc)
      {
        error = arg + " needs a value";
        return false;
      }
      out = argv[++i];
      return true;
    };
    std::string text;
    if (arg == "--help" || arg == "-h")
      cl.help = true;
    else if (arg == "--info")
      cl.infoOnly = true;
    else if (arg == "--compensate-latency")
      cl.compensateLatency = true;
    else if (arg == "--bundle")
    {
      if (!value(cl.bundle))
        return std::nullopt;
    }
    else if (arg == "--main")
    {
      if (!value(cl.mainFile))
        return std::nullopt;
    }
    else if (arg == "--sidechain")
    {
      if (!value(cl.sidechainFile))
        return std::nullopt;
    }
    else if (arg == "--out")
    {
      if (!value(cl.outFile))
        return std::nullopt;
    }
    else if (arg == "--preset")
    {
      if (!value(cl.preset))
        return std::nullopt;
    }
    else if (arg == "--state-in")
    {
      if (!value(cl.stateIn))
        return std::nullopt;
    }
    else if (arg == "--state-out")
    {
      if (!value(cl.stateOut))
        return std::nullopt;
    }
    else if (arg == "--block")
    {
      if (!value(text))
        return std::nullopt;
      if (!ParseBlockSize(text, cl.blockSize))
      {
        error = "--block takes a whole number from 1 to 65536, not \"" + text + "\"";
        return std::nullopt;
      }
    }
    else if (arg == "--param")
    {
      if (!value(text))
        return std::nullopt;
      const auto equals = text.find('=');
      if (equals == std::string::npos || equals == 0)
      {
        error = "--param takes NAME=VALUE, not \"" + text + "\"";
        return std::nullopt;
      }
      cl.params.emplace_back(text.substr(0, equals), text.substr(equals + 1));
    }
    else
    {
      error = "unknown argument \"" + arg + "\"";
      return std::nullopt;
    }
  }
  if (cl.mainFile.empty() && !cl.sidechainFile.empty())
  {
    error = "--sidechain needs --main";
    return std::nullopt;
  }
  if (!cl.mainFile.empty() && cl.outFile.empty() && !cl.infoOnly)
  {
    error = "--main needs --out";
    return std::nullopt;
  }
  return cl;
}

std::string UsageText(const std::string& program)
{
  return "Usage: " + program +
         " [--bundle PATH] [--main in.wav [--sidechain key.wav] --out out.wav]\n"
         "       [--block N] [--preset NAME] [--param NAME=VALUE]... [--state-in F] [--state-out F]\n"
         "       [--compensate-latency] [--info]\n"
         "\n"
         "Loads a VST3 bundle, prints its factory, class, buses and parameters, and renders audio\n"
         "through it. Without --main it renders a built-in demo (a music bed ducked by a voice-like\n"
         "key) into the folder of --out (default dravelune-demo/ducked.wav).\n"
         "\n"
         "  --bundle PATH          the .vst3 bundle (default: the one built with this program, else\n"
         "                         ~/.vst3/BrenixDravelune.vst3)\n"
         "  --main FILE            main input (WAV, 1 or 2 channels); the output has as many\n"
         "  --sidechain FILE       key input (1 or 2 channels, same sample rate)\n"
         "  --block N              block size, 1 to 65536 (default 512)\n"
         "  --preset NAME          a factory preset, chosen through the plug-in's program list\n"
         "  --param NAME=VALUE     a parameter by title, VALUE as the plug-in displays it\n"
         "                         (\"50\", \"-6 dB\", \"Mid Only\"); applied after the preset\n"
         "  --state-in F           restore a saved plug-in state before preset and parameters\n"
         "  --state-out F          save the plug-in state after rendering\n"
         "  --compensate-latency   drop the reported latency from the start of the output\n"
         "  --info                 print the information only\n"
         "\n"
         "Exit codes: 0 ok, 1 usage, 2 bundle, 3 audio or state file, 4 sample-rate mismatch,\n"
         "5 unknown preset, 6 unknown parameter or value, 7 refused by the plug-in.\n";
}
