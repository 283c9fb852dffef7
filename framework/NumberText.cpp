#include "framework/NumberText.h"

#include <cctype>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <locale.h>

namespace
{
// One C locale for the whole process, created on first use and never freed (it must outlive
// every caller, including static destructors).
locale_t CLocale()
{
  static locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return locale;
}
} // namespace

std::size_t ParseDoubleC(const char* text, double& value, bool& outOfRange)
{
  outOfRange = false;
  if (!text)
    return 0;
  char* end = nullptr;
  errno = 0;
  const double parsed = strtod_l(text, &end, CLocale());
  const std::size_t consumed = static_cast<std::size_t>(end - text);
  if (consumed == 0)
    return 0;
  if (errno == ERANGE && std::isinf(parsed))
    outOfRange = true;
  value = parsed;
  return consumed;
}

bool ParseInt32C(const char* text, int& value)
{
  if (!text)
    return false;
  const char* p = text;
  while (*p && std::isspace(static_cast<unsigned char>(*p)))
    ++p;
  bool negative = false;
  if (*p == '+' || *p == '-')
  {
    negative = (*p == '-');
    ++p;
  }
  if (!std::isdigit(static_cast<unsigned char>(*p)))
    return false;
  long long magnitude = 0;
  for (; std::isdigit(static_cast<unsigned char>(*p)); ++p)
  {
    magnitude = magnitude * 10 + (*p - '0');
    if (magnitude > static_cast<long long>(INT_MAX) + 1)
      return false;
  }
  const long long signedValue = negative ? -magnitude : magnitude;
  if (signedValue < INT_MIN || signedValue > INT_MAX)
    return false;
  value = static_cast<int>(signedValue);
  return true;
}

std::string FormatFixedC(double value, int decimals)
{
  if (!std::isfinite(value))
    return std::isnan(value) ? "nan" : (value > 0 ? "inf" : "-inf");
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::fixed, decimals);
  std::string text(buffer, result.ptr);
  // Values that round to zero are shown without a sign.
  if (!text.empty() && text[0] == '-' && text.find_first_not_of("-0.") == std::string::npos)
    text.erase(0, 1);
  return text;
}
