#include "platform/linux/HelperArgs.h"

#include <charconv>
#include <cstring>
#include <string_view>

namespace
{
constexpr std::string_view kSocketFd = "--socket-fd=";
constexpr std::string_view kParent = "--parent=";
constexpr std::string_view kWidth = "--width=";
constexpr std::string_view kHeight = "--height=";
constexpr int kMaxSide = 0x7FFF;

template <typename T> bool ReadValue(const char* arg, std::string_view prefix, int base, T& value)
{
  const std::string_view text(arg);
  if (text.substr(0, prefix.size()) != prefix)
    return false;
  const std::string_view digits = text.substr(prefix.size());
  if (digits.empty())
    return false;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
  return ec == std::errc() && end == digits.data() + digits.size();
}
} // namespace

std::vector<std::string> MakeHelperArgs(const HelperArgs& args)
{
  char parent[16];
  std::to_chars_result r = std::to_chars(parent, parent + sizeof parent, args.parentWindow, 16);
  return {std::string(kSocketFd) + std::to_string(args.socketFd), std::string(kParent) + std::string(parent, r.ptr),
          std::string(kWidth) + std::to_string(args.width), std::string(kHeight) + std::to_string(args.height)};
}

bool ParseHelperArgs(int argc, const char* const* argv, HelperArgs& args)
{
  if (argc != 5)
    return false;
  HelperArgs parsed;
  if (!ReadValue(argv[1], kSocketFd, 10, parsed.socketFd) || !ReadValue(argv[2], kParent, 16, parsed.parentWindow) ||
      !ReadValue(argv[3], kWidth, 10, parsed.width) || !ReadValue(argv[4], kHeight, 10, parsed.height))
    return false;
  if (parsed.socketFd < 0 || parsed.parentWindow == 0 || parsed.width <= 0 || parsed.height <= 0 ||
      parsed.width > kMaxSide || parsed.height > kMaxSide)
    return false;
  args = parsed;
  return true;
}
