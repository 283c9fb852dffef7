/*
 * Turns a page message's bytes into JSON and reads single members out of it without throwing.
 * ParseMessagePayload strips trailing zero bytes and then parses. ReadJsonInt and ReadJsonDouble
 * both start from FindMember, which treats a non-object, an absent key and a null alike. They then
 * accept any JSON number kind or numeric text, and give the caller's default for anything else.
 */
#include "plugin/JsonFields.h"

#include <climits>
#include <cmath>
#include <cstdint>

#include "framework/BoundedJson.h"
#include "framework/NumberText.h"

bool ParseMessagePayload(int size, const void* data, nlohmann::json& out)
{
  if (!data || size < 1)
    return false;
  std::string text(static_cast<const char*>(data), static_cast<size_t>(size));
  // A sender may end its text with one or more zero bytes: size 6 holding "{}" and four zeros
  // parses as "{}".
  while (!text.empty() && text.back() == '\0')
    text.pop_back();
  if (text.empty())
    return false;
  // A parse failure throws past this line, so out is assigned and true returned only after a
  // successful parse.
  out = ParseBoundedJson(text);
  return true;
}

namespace
{
const nlohmann::json* FindMember(const nlohmann::json& object, const std::string& key)
{
  if (!object.is_object())
    return nullptr;
  const auto it = object.find(key);
  // A null member counts as missing, so both readers give their default without a separate type
  // test.
  if (it == object.end() || it->is_null())
    return nullptr;
  return &*it;
}
} // namespace

int ReadJsonInt(const nlohmann::json& object, const std::string& key, int defaultValue)
{
  try
  {
    const nlohmann::json* member = FindMember(object, key);
    if (!member)
      return defaultValue;
    // An integer beyond 32 bits is refused like an over-long numeric text, never wrapped.
    if (member->is_number_unsigned())
    {
      const uint64_t value = member->get<uint64_t>();
      return value <= static_cast<uint64_t>(INT_MAX) ? static_cast<int>(value) : defaultValue;
    }
    if (member->is_number_integer())
    {
      const int64_t value = member->get<int64_t>();
      return value >= INT_MIN && value <= INT_MAX ? static_cast<int>(value) : defaultValue;
    }
    if (member->is_number_float())
    {
      const double value = member->get<double>();
      if (!std::isfinite(value))
        return defaultValue;
      // The range test runs on the rounded value: 2147483647.4 gives INT_MAX, while 2147483647.6
      // rounds to 2147483648 and gives the default.
      const double rounded = std::round(value);
      if (rounded < INT_MIN || rounded > INT_MAX)
        return defaultValue;
      return static_cast<int>(rounded);
    }
    if (member->is_string())
    {
      int value = 0;
      return ParseInt32C(member->get_ref<const std::string&>().c_str(), value) ? value : defaultValue;
    }
  }
  catch (...)
  {}
  // Reached for booleans, arrays and objects, and after any exception from a get.
  return defaultValue;
}

double ReadJsonDouble(const nlohmann::json& object, const std::string& key, double defaultValue)
{
  try
  {
    const nlohmann::json* member = FindMember(object, key);
    if (!member)
      return defaultValue;
    // Integer kinds convert to double as well; one above 2^53 can lose its low digits.
    if (member->is_number())
      return member->get<double>();
    if (member->is_string())
    {
      double value = 0.0;
      bool outOfRange = false;
      // The text is refused when ParseDoubleC returns zero or flags the value as out of range.
      if (ParseDoubleC(member->get_ref<const std::string&>().c_str(), value, outOfRange) == 0 || outOfRange)
        return defaultValue;
      return value;
    }
  }
  catch (...)
  {}
  return defaultValue;
}
