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
  int blockSize = 512;
  std::string preset;
  std::vector<std::pair<std::string, std::string>> params; // NAME=VALUE, in order
  std::string stateIn;
  std::string stateOut;
  bool compensateLatency = false;
  bool infoOnly = false;
  bool help = false;
};

// Parses argv; on failure returns nothing and sets `error`.
std::optional<CommandLine> ParseCommandLine(int argc, const char* const* argv, std::string& error);

// The text printed by --help.
std::string UsageText(const std::string& program);
