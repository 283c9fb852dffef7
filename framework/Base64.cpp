/*
 * Converts bytes to and from base64 text using the alphabet in kAlphabet. Encoding turns each
 * group of three bytes into four characters and pads a short last group with '='. Decoding gathers
 * six bits per character and emits a byte whenever eight are available.
 */
#include "framework/Base64.h"

namespace
{
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int SextetOf(char c)
{
  if (c >= 'A' && c <= 'Z')
    return c - 'A';
  if (c >= 'a' && c <= 'z')
    return c - 'a' + 26;
  if (c >= '0' && c <= '9')
    return c - '0' + 52;
  if (c == '+')
    return 62;
  if (c == '/')
    return 63;
  return -1;
}
} // namespace

std::string Base64Encode(const void* data, std::size_t size)
{
  const auto* bytes = static_cast<const uint8_t*>(data);
  std::string text;
  // Four characters per started group of three bytes; for example, 5 bytes give (5 + 2) / 3 = 2
  // groups, so 8 characters.
  text.reserve((size + 2) / 3 * 4);
  for (std::size_t i = 0; i < size; i += 3)
  {
    const uint32_t b0 = bytes[i];
    const uint32_t b1 = i + 1 < size ? bytes[i + 1] : 0;
    const uint32_t b2 = i + 2 < size ? bytes[i + 2] : 0;
    const uint32_t triple = (b0 << 16) | (b1 << 8) | b2;
    text += kAlphabet[(triple >> 18) & 63];
    text += kAlphabet[(triple >> 12) & 63];
    // With one byte left only two characters carry data and the group ends "=="; with two left it
    // ends in one "=".
    text += i + 1 < size ? kAlphabet[(triple >> 6) & 63] : '=';
    text += i + 2 < size ? kAlphabet[triple & 63] : '=';
  }
  return text;
}

std::size_t Base64Decode(const char* text, std::size_t length, uint8_t* out, std::size_t capacity)
{
  std::size_t written = 0;
  uint32_t accumulator = 0;
  int bits = 0;
  for (std::size_t i = 0; i < length && written < capacity; ++i)
  {
    const int sextet = SextetOf(text[i]);
    if (sextet < 0)
      break;
    accumulator = (accumulator << 6) | static_cast<uint32_t>(sextet);
    bits += 6;
    if (bits >= 8)
    {
      bits -= 8;
      // For example, the first character leaves bits at 6, and the second makes 12, emits the top
      // eight and leaves 4. Bits left over when the text ends are dropped.
      out[written++] = static_cast<uint8_t>((accumulator >> bits) & 0xFF);
    }
  }
  return written;
}
