#pragma once

#include <cstdint>
#include <string_view>

// Packs four characters, first character in the top byte.
constexpr uint32_t FourCharCode(std::string_view code)
{
  uint32_t packed = 0;
  for (size_t i = 0; i < 4; ++i)
    packed = (packed << 8) | (i < code.size() ? uint8_t(code[i]) : 0);
  return packed;
}

static_assert(FourCharCode("none") == 0x6E6F6E65);
