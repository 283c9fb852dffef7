#pragma once

#include <cstdint>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "framework/Base64.h"

// The decoded data between the quotes of a recorded page call such as
// "SAMFD(tag, size, \"base64\")".
inline std::string PageCallData(const std::string& script)
{
  const std::size_t open = script.find('"');
  const std::size_t close = script.rfind('"');
  if (open == std::string::npos || close <= open)
    return {};
  const std::string base64 = script.substr(open + 1, close - open - 1);
  std::string bytes(base64.size() * 3 / 4, '\0');
  bytes.resize(Base64Decode(base64.data(), base64.size(), reinterpret_cast<uint8_t*>(bytes.data()), bytes.size()));
  return bytes;
}

// The text carried by a recorded SAMFD page call with the expected message tag.
inline std::string SamfdText(const std::string& script, int expectedTag)
{
  const std::string prefix = "SAMFD(" + std::to_string(expectedTag) + ", ";
  EXPECT_EQ(script.rfind(prefix, 0), 0u) << script;
  return PageCallData(script);
}

// The same, parsed as JSON.
inline nlohmann::json SamfdPayload(const std::string& script, int expectedTag)
{
  return nlohmann::json::parse(SamfdText(script, expectedTag));
}
