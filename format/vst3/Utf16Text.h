#pragma once

#include <cstddef>
#include <string>

#include "pluginterfaces/base/ftypes.h"

// UTF-8 <-> UTF-16 for the SDK's strings. Header-only so that the module and the host tools
// share it. Malformed UTF-8 bytes become U+FFFD; unpaired surrogates likewise.

// The SDK's UTF-16 code unit is char16_t on Linux and wchar_t under MinGW (both 16 bits);
// everything that holds SDK text uses this string type.
using Utf16String = std::basic_string<Steinberg::char16>;
static_assert(sizeof(Steinberg::char16) == 2, "VST3 strings are UTF-16");

inline Utf16String Utf8ToUtf16(const std::string& text)
{
  Utf16String out;
  out.reserve(text.size());
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n)
  {
    const unsigned char lead = bytes[i];
    char32_t cp = 0xFFFD;
    std::size_t len = 1;
    if (lead < 0x80)
      cp = lead;
    else if ((lead & 0xE0) == 0xC0)
      len = 2, cp = lead & 0x1F;
    else if ((lead & 0xF0) == 0xE0)
      len = 3, cp = lead & 0x0F;
    else if ((lead & 0xF8) == 0xF0)
      len = 4, cp = lead & 0x07;
    else
      len = 0;
    if (len > 1)
    {
      bool valid = i + len <= n;
      for (std::size_t k = 1; valid && k < len; ++k)
        if ((bytes[i + k] & 0xC0) != 0x80)
          valid = false;
        else
          cp = (cp << 6) | (bytes[i + k] & 0x3F);
      if (!valid)
        cp = 0xFFFD, len = 1;
    }
    i += len == 0 ? 1 : len;
    if (cp >= 0x10000 && cp <= 0x10FFFF)
    {
      cp -= 0x10000;
      out.push_back(static_cast<Steinberg::char16>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<Steinberg::char16>(0xDC00 + (cp & 0x3FF)));
    }
    else
      out.push_back(static_cast<Steinberg::char16>(cp > 0xFFFF || (cp >= 0xD800 && cp <= 0xDFFF) ? 0xFFFD : cp));
  }
  return out;
}

// Reads at most maxChars code units, stopping at the first zero.
inline std::string Utf16ToUtf8(const Steinberg::char16* text, std::size_t maxChars = static_cast<std::size_t>(-1))
{
  std::string out;
  if (!text)
    return out;
  for (std::size_t i = 0; i < maxChars && text[i] != 0; ++i)
  {
    char32_t cp = static_cast<char16_t>(text[i]);
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < maxChars && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF)
    {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<char16_t>(text[i + 1]) - 0xDC00);
      ++i;
    }
    else if (cp >= 0xD800 && cp <= 0xDFFF)
      cp = 0xFFFD;
    if (cp < 0x80)
      out.push_back(static_cast<char>(cp));
    else if (cp < 0x800)
    {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
    else if (cp < 0x10000)
    {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
    else
    {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

// Copies into a fixed field of `capacity` code units, always zero-terminated. A surrogate
// pair that would be cut is dropped whole.
inline void CopyUtf8ToField(const std::string& text, Steinberg::char16* field, std::size_t capacity)
{
  if (!field || capacity == 0)
    return;
  const Utf16String wide = Utf8ToUtf16(text);
  std::size_t n = wide.size() < capacity - 1 ? wide.size() : capacity - 1;
  if (n > 0 && n < wide.size() && wide[n - 1] >= 0xD800 && wide[n - 1] <= 0xDBFF)
    --n;
  for (std::size_t i = 0; i < n; ++i)
    field[i] = wide[i];
  field[n] = 0;
}

// Copies into a fixed 8-bit field of `capacity` bytes, always zero-terminated.
inline void CopyToField8(const std::string& text, Steinberg::char8* field, std::size_t capacity)
{
  if (!field || capacity == 0)
    return;
  const std::size_t n = text.size() < capacity - 1 ? text.size() : capacity - 1;
  for (std::size_t i = 0; i < n; ++i)
    field[i] = text[i];
  field[n] = 0;
}
