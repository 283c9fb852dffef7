#include "framework/BoundedJson.h"

#include <string>

nlohmann::json ParseBoundedJson(std::string_view text)
{
  // The parser itself does not recurse; the callback sees every container as it opens, with
  // the number of containers around it, and stops the parse before the tree gets too deep.
  const nlohmann::json::parser_callback_t refuseDeepNesting = [](int depth, nlohmann::json::parse_event_t event,
                                                                 nlohmann::json&) {
    if ((event == nlohmann::json::parse_event_t::object_start || event == nlohmann::json::parse_event_t::array_start) &&
        depth >= kMaxJsonDepth)
      throw nlohmann::json::parse_error::create(
          101, 0, "JSON nested deeper than " + std::to_string(kMaxJsonDepth) + " levels", nullptr);
    return true;
  };
  return nlohmann::json::parse(text, refuseDeepNesting, true, false);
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
