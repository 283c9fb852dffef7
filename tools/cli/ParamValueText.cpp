/*
 * Decides whether command-line text is a complete parameter value. The text is trimmed first. A
 * stepped parameter with at most 64 steps has every step's display text fetched from the plug-in
 * and compared without letter case, which also builds the list shown in `hint`. When no name
 * matches, a trailing unit is stripped and what is left must parse completely as a number. The
 * result is the text to hand on, or nothing.
 */
#include "tools/cli/ParamValueText.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace
{
// Parameters with more steps than this get no list of names in the hint and are matched only as
// numbers.
constexpr Steinberg::int32 kMostListedSteps = 64;

std::string Trimmed(const std::string& text)
{
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos)
    return {};
  // For example, "  6.5 dB\t" becomes "6.5 dB". Text of only blanks becomes empty.
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

bool SameIgnoringCase(const std::string& a, const std::string& b)
{
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
           return std::tolower(x) == std::tolower(y);
         });
}

bool IsWholeNumber(std::string text)
{
  // from_chars does not accept a leading '+', so it is dropped. "+3" passes as "3".
  if (!text.empty() && text[0] == '+')
    text.erase(0, 1);
  double value = 0.0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value, std::chars_format::general);
  // The whole text must be consumed: "50=60" stops at '=' and "6,5" stops at ',', so both are
  // rejected.
  return !text.empty() && error == std::errc() && stop == end;
}
} // namespace

std::optional<std::string> WholeParamValue(const PluginInstance& instance, const ParamEntry& param,
                                           const std::string& text, std::string& hint)
{
  const std::string value = Trimmed(text);
  const std::string& unit = param.units;
  std::string names;
  std::optional<std::string> named;
  if (param.stepCount > 0 && param.stepCount <= kMostListedSteps)
    for (Steinberg::int32 step = 0; step <= param.stepCount; ++step)
    {
      // Step k is asked for at k / stepCount. With stepCount 2 the values are 0, 0.5 and 1.
      const std::string display = instance.ParamText(param.id, static_cast<double>(step) / param.stepCount);
      if (SameIgnoringCase(value, display))
        named = display;
      names += (names.empty() ? "\"" : ", \"") + display + "\"";
    }
  hint = "a number" + (unit.empty() ? std::string() : " (optionally followed by \"" + unit + "\")") +
         (names.empty() ? std::string() : " or one of " + names);
  if (value.find(',') != std::string::npos)
    hint += "; decimals take a point (6.5, not 6,5)";
  if (named)
    return named;

  std::string number = value;
  // The text must be longer than the unit, so a bare unit is not stripped to nothing. "6.5dB" and
  // "6.5 dB" both leave "6.5".
  if (!unit.empty() && number.size() > unit.size() &&
      SameIgnoringCase(number.substr(number.size() - unit.size()), unit))
    number = Trimmed(number.substr(0, number.size() - unit.size()));
  if (IsWholeNumber(number))
    return value;
  return std::nullopt;
}
