#include "framework/BoundedJson.h"

#include <string>

namespace
{
// The deepest nesting of arrays and objects in the text, counting brackets outside strings.
// For valid JSON that is its depth; invalid text is left to the parser to refuse. The scan
// stops as soon as the limit is passed.
int NestingDepth(std::string_view text, int limit)
{
  int depth = 0;
  int deepest = 0;
  bool inString = false;
  bool escaped = false;
  for (const char c : text)
  {
    if (inString)
    {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        inString = false;
    }
    else if (c == '"')
      inString = true;
    else if (c == '[' || c == '{')
    {
      if (++depth > deepest && (deepest = depth) > limit)
        break;
    }
    else if (c == ']' || c == '}')
      --depth;
  }
  return deepest;
}
} // namespace

nlohmann::json ParseBoundedJson(std::string_view text)
{
  // The parser itself does not recurse, but copying, comparing, writing and destroying what it
  // builds do: deeper input is refused before a tree is built at all.
  if (NestingDepth(text, kMaxJsonDepth) > kMaxJsonDepth)
    throw nlohmann::json::parse_error::create(
        101, 0, "JSON nested deeper than " + std::to_string(kMaxJsonDepth) + " levels", nullptr);
  return nlohmann::json::parse(text, nullptr, true, false);
}

bool TryParseBoundedJson(std::string_view text, nlohmann::json& out) noexcept
{
  try
  {
    out = ParseBoundedJson(text);
    return true;
  }
  catch (...)
  {
    return false;
  }
}
