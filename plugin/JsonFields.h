#pragma once

#include <string>

#include <nlohmann/json.hpp>

// Parses a message payload. False for a missing, empty or all-zero payload (trailing zero
// bytes are dropped first); text that is not JSON, or nests deeper than kMaxJsonDepth,
// throws nlohmann::json::parse_error and leaves `out` unchanged.
bool ParseMessagePayload(int size, const void* data, nlohmann::json& out);

// Reads object[key] as an integer: numbers (floating ones rounded, halves away from zero)
// and decimal numeric texts. Missing, null, wrongly typed, non-finite or out-of-range
// values (integers beyond 32 bits included) give `defaultValue`. Never throws.
int ReadJsonInt(const nlohmann::json& object, const std::string& key, int defaultValue);

// Reads object[key] as a double: numbers and numeric texts (decimal, hexadecimal, inf, nan).
// Missing, null, wrongly typed or overflowing values give `defaultValue`. Never throws.
double ReadJsonDouble(const nlohmann::json& object, const std::string& key, double defaultValue);
