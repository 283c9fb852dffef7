#include "framework/NumberText.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <system_error>

namespace
{
// The C locale's white space, whatever the process locale says.
bool IsCSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
} // namespace

// One parser for every platform and locale: std::from_chars reads the number itself, and the
// parts of strtod's syntax it leaves out (white space, a '+' sign, the "0x" prefix) are
// handled here.
std::size_t ParseDoubleC(const char* text, double& value, bool& outOfRange)
{
  outOfRange = false;
  if (!text)
    return 0;
  const char* const end = text + std::strlen(text);
  const char* p = text;
  while (p < end && IsCSpace(*p))
    ++p;
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-'))
  {
    negative = (*p == '-');
    ++p;
  }
  if (p == end || *p == '+' || *p == '-')
    return 0; // from_chars would take a second sign

  double parsed = 0.0;
  std::from_chars_result result{p, std::errc::invalid_argument};
  const bool hexPrefix = end - p >= 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X');
  if (hexPrefix && (IsHexDigit(p[2]) || (p[2] == '.' && IsHexDigit(p[3]))))
    result = std::from_chars(p + 2, end, parsed, std::chars_format::hex);
  else if (hexPrefix)
    result = {p + 1, std::errc{}}; // "0x" without digits reads as the "0" before it
  else
    result = std::from_chars(p, end, parsed, std::chars_format::general);

  if (result.ec == std::errc::invalid_argument)
    return 0;
  if (result.ec == std::errc::result_out_of_range)
  {
    // from_chars leaves the value alone; strtod gives infinity on overflow and zero on
    // underflow. Without an exponent only an integer part of zeros can underflow; with one,
    // a negative exponent means underflow.
    const char* q = p;
    while (q < result.ptr && *q != 'e' && *q != 'E' && *q != 'p' && *q != 'P')
      ++q;
    bool underflow = q + 1 < result.ptr && q[1] == '-';
    if (q == result.ptr)
    {
      const char* digit = hexPrefix ? p + 2 : p;
      while (digit < result.ptr && *digit == '0')
        ++digit;
      underflow = digit == result.ptr || *digit == '.';
    }
    if (underflow)
      parsed = 0.0;
    else
    {
      parsed = HUGE_VAL;
      outOfRange = true;
    }
  }
  value = negative ? -parsed : parsed;
  return static_cast<std::size_t>(result.ptr - text);
}

bool ParseInt32C(const char* text, int& value)
{
  if (!text)
    return false;
  const char* p = text;
  while (IsCSpace(*p))
    ++p;
  bool negative = false;
  if (*p == '+' || *p == '-')
  {
    negative = (*p == '-');
    ++p;
  }
  if (*p < '0' || *p > '9')
    return false;
  long long magnitude = 0;
  for (; *p >= '0' && *p <= '9'; ++p)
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
