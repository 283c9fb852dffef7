/*
 * Builds and parses the web-view helper's command line. MakeHelperArgs writes seven prefix=value
 * arguments in a fixed order, and ParseHelperArgs reads them back by position from argv[1] to
 * argv[7], argv[0] being the program. Numbers go through from_chars and must use all their text.
 * The parent window is hexadecimal without a prefix, colours are six hex digits, and the theme is
 * one of three names. The result is filled only when every argument is well formed and in range.
 */
#include "platform/linux/HelperArgs.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>

namespace
{
constexpr std::string_view kSocketFd = "--socket-fd=";
constexpr std::string_view kParent = "--parent=";
constexpr std::string_view kWidth = "--width=";
constexpr std::string_view kHeight = "--height=";
constexpr std::string_view kTheme = "--theme=";
constexpr std::string_view kLightGround = "--light-ground=";
constexpr std::string_view kDarkGround = "--dark-ground=";
constexpr int kMaxSide = 0x7FFF;
constexpr size_t kColourDigits = 6;

constexpr std::pair<PageAppearance::Scheme, std::string_view> kSchemes[] = {
    {PageAppearance::Scheme::kSystem, "system"},
    {PageAppearance::Scheme::kLight, "light"},
    {PageAppearance::Scheme::kDark, "dark"},
};

std::optional<std::string_view> Value(const char* arg, std::string_view prefix)
{
  const std::string_view text(arg);
  // substr clips a text shorter than the prefix, so such an argument simply fails to match.
  if (text.substr(0, prefix.size()) != prefix)
    return std::nullopt;
  return text.substr(prefix.size());
}

template <typename T> bool ReadValue(const char* arg, std::string_view prefix, int base, T& value)
{
  const auto digits = Value(arg, prefix);
  if (!digits || digits->empty())
    return false;
  const auto [end, ec] = std::from_chars(digits->data(), digits->data() + digits->size(), value, base);
  // The whole value must be consumed: "12x" or "12 " fails.
  return ec == std::errc() && end == digits->data() + digits->size();
}

// Exactly six hexadecimal digits, RRGGBB.
bool ReadColour(const char* arg, std::string_view prefix, uint32_t& colour)
{
  const auto digits = Value(arg, prefix);
  // Checking length and digits first rejects values that from_chars alone would take, such as
  // fewer than six digits.
  if (!digits || digits->size() != kColourDigits ||
      digits->find_first_not_of("0123456789abcdefABCDEF") != std::string_view::npos)
    return false;
  return ReadValue(arg, prefix, 16, colour);
}

bool ReadScheme(const char* arg, PageAppearance::Scheme& scheme)
{
  const auto name = Value(arg, kTheme);
  for (const auto& [value, text] : kSchemes)
    if (name && *name == text)
    {
      scheme = value;
      return true;
    }
  return false;
}

std::string Colour(uint32_t colour)
{
  char digits[kColourDigits + 1];
  // Masks to 24 bits and pads with zeros, so 0x00FF00 is written as 00ff00, in lowercase.
  std::snprintf(digits, sizeof digits, "%06x", static_cast<unsigned>(colour & 0xFFFFFF));
  return digits;
}

std::string_view SchemeName(PageAppearance::Scheme scheme)
{
  for (const auto& [value, text] : kSchemes)
    if (value == scheme)
      return text;
  // An unknown scheme value is written as the first name, system.
  return kSchemes[0].second;
}
} // namespace

std::vector<std::string> MakeHelperArgs(const HelperArgs& args)
{
  char parent[16];
  // The parent window is written in hexadecimal without 0x, as ReadValue with base 16 expects.
  std::to_chars_result r = std::to_chars(parent, parent + sizeof parent, args.parentWindow, 16);
  return {std::string(kSocketFd) + std::to_string(args.socketFd),
          std::string(kParent) + std::string(parent, r.ptr),
          std::string(kWidth) + std::to_string(args.width),
          std::string(kHeight) + std::to_string(args.height),
          std::string(kTheme) + std::string(SchemeName(args.appearance.scheme)),
          std::string(kLightGround) + Colour(args.appearance.lightGround),
          std::string(kDarkGround) + Colour(args.appearance.darkGround)};
}

bool ParseHelperArgs(int argc, const char* const* argv, HelperArgs& args)
{
  if (argc != 8)
    return false;
  HelperArgs parsed;
  if (!ReadValue(argv[1], kSocketFd, 10, parsed.socketFd) || !ReadValue(argv[2], kParent, 16, parsed.parentWindow) ||
      !ReadValue(argv[3], kWidth, 10, parsed.width) || !ReadValue(argv[4], kHeight, 10, parsed.height) ||
      !ReadScheme(argv[5], parsed.appearance.scheme) ||
      !ReadColour(argv[6], kLightGround, parsed.appearance.lightGround) ||
      !ReadColour(argv[7], kDarkGround, parsed.appearance.darkGround))
    return false;
  // Ranges are checked after parsing: the descriptor must not be negative, the window must not be
  // 0, and each side must lie from 1 to 0x7FFF, as in DecodeSize.
  if (parsed.socketFd < 0 || parsed.parentWindow == 0 || parsed.width <= 0 || parsed.height <= 0 ||
      parsed.width > kMaxSide || parsed.height > kMaxSide)
    return false;
  // The caller's struct is written only here, so a failed parse leaves it untouched.
  args = parsed;
  return true;
}
