#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

struct CommandLine
{
  std::string bundle;
  std::string mainFile;
  std::string sidechainFile;
  std::string outFile;
  std::string demoFolder;
  int blockSize = 512;
  std::string preset;
  std::vector<std::pair<std::string, std::string>> params; // NAME=VALUE, in order
  std::string stateIn;
  std::string stateOut;
  bool compensateLatency = false;
  bool acceptTruncated = false;
  bool infoOnly = false;
  bool help = false;

  bool Demo() const { return !demoFolder.empty(); }
};

// Parses argv; on failure returns nothing and sets `error`, which names the option. Every
// option is given at most once (--param once per parameter), no value is empty, and the
// output must end in ".wav". Nothing to do (no --main, --demo, --info or --help) is an error.
std::optional<CommandLine> ParseCommandLine(int argc, const char* const* argv, std::string& error);

// The text printed by --help.
std::string UsageText(const std::string& program);
