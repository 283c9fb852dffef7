#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "framework/PageAppearance.h"

// The web-view helper's command line: a fixed list of seven options, all required, in this
// order. The plug-in builds it with MakeHelperArgs; the helper reads it with ParseHelperArgs.
//   --socket-fd=N --parent=HEX --width=N --height=N
//   --theme=system|light|dark --light-ground=RRGGBB --dark-ground=RRGGBB
struct HelperArgs
{
  int socketFd = -1;
  uint32_t parentWindow = 0;
  int width = 0;
  int height = 0;
  // How the page looks until it paints (the helper shows the ground of its theme).
  PageAppearance appearance;
};

// The single option with which the plug-in checks, once, that the helper starts at all.
inline constexpr const char* kHelperProbeArg = "--probe";

// argv[1..] for the helper (argv[0] is the caller's).
std::vector<std::string> MakeHelperArgs(const HelperArgs& args);
// False for anything but exactly the list MakeHelperArgs writes, with values in range.
bool ParseHelperArgs(int argc, const char* const* argv, HelperArgs& args);
