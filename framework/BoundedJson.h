#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

// Deeper nesting than this is refused wherever JSON comes from outside the process (page
// messages, state chunks, settings files). Copying, comparing and writing a JSON value recurse
// once per level, so unbounded input could overflow the stack; nothing this plug-in reads or
// writes nests more than a few levels.
inline constexpr int kMaxJsonDepth = 64;

// Parses the text as one strict JSON document (nothing but white space after the value, no
// comments). Text that is not JSON, or that nests arrays and objects deeper than
// kMaxJsonDepth, throws nlohmann::json::parse_error.
nlohmann::json ParseBoundedJson(std::string_view text);

// The same without exceptions: false (and `out` untouched) for text that is not JSON or nests
// too deep.
bool TryParseBoundedJson(std::string_view text, nlohmann::json& out) noexcept;
