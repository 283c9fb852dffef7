/*
 * Exercises the helpers that turn a message's bytes into JSON and read one numeric field from it.
 * ParseMessagePayload returns false for absent input, throws parse_error on bad or too deeply
 * nested text, and leaves its output untouched in both cases. ReadJsonInt and ReadJsonDouble
 * return the given fallback for any value they cannot read as a number in range.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "plugin/JsonFields.h"

using nlohmann::json;

// Copying or writing a JSON value recurses per level: deeper payloads are a parse error.
TEST(ParseMessagePayload, DeepNestingIsAParseError)
{
  json out = 7;
  for (int depth : {65, 100000})
  {
    // The enclosing object adds one level to the depth-1 arrays, giving depth 65 or 100000; 64
    // bare arrays are still accepted.
    const std::string deep = R"({"name":)" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
    EXPECT_THROW(ParseMessagePayload(static_cast<int>(deep.size()), deep.data(), out), json::parse_error) << depth;
  }
  EXPECT_EQ(out, 7);
  const std::string allowed = std::string(64, '[') + std::string(64, ']');
  EXPECT_TRUE(ParseMessagePayload(static_cast<int>(allowed.size()), allowed.data(), out));
}

TEST(ParseMessagePayload, MissingEmptyOrZeroPayloadsAreFalse)
{
  json out = 7;
  EXPECT_FALSE(ParseMessagePayload(0, "{}", out));
  EXPECT_FALSE(ParseMessagePayload(2, nullptr, out));
  // A payload of zeros only counts as absent, but a trailing zero after real text is tolerated.
  EXPECT_FALSE(ParseMessagePayload(2, "\0\0", out));
  EXPECT_EQ(out, 7) << "out is untouched";
  EXPECT_TRUE(ParseMessagePayload(3, "{}\0", out));
  EXPECT_EQ(out, json::object());
}

TEST(ParseMessagePayload, TextThatIsNotJsonThrowsAndKeepsOut)
{
  json out = 7;
  EXPECT_THROW(ParseMessagePayload(1, "{", out), json::parse_error);
  EXPECT_THROW(ParseMessagePayload(10, "{} // note", out), json::parse_error) << "comments are not accepted";
  EXPECT_EQ(out, 7);
}

TEST(ReadJsonInt, Table)
{
  struct Case
  {
    json value;
    int expected;
  };
  // Numbers round half away from zero, strings are read from their leading number, and anything
  // outside -2147483648 to 2147483647 inclusive gives the fallback.
  const Case cases[] = {
      {3, 3},
      {3.5, 4},
      {-2.5, -3},
      {"12abc", 12},
      {" 7", 7},
      {"-15", -15},
      {"abc", -1},
      {"", -1},
      {true, -1},
      {nullptr, -1},
      {json::array(), -1},
      {json::object(), -1},
      {"99999999999", -1},
      {4294967297LL, -1}, // never wrapped to 1
      {-4294967295LL, -1},
      {18446744073709551615ULL, -1},
      {2147483647, 2147483647},
      {-2147483648LL, -2147483648LL},
      {1e300, -1},
      {-3e9, -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ReadJsonInt(json{{"k", c.value}}, "k", -1), c.expected) << c.value.dump();
  // A root that is not an object, or a missing key, also yields the fallback.
  EXPECT_EQ(ReadJsonInt(json::array({1}), "k", 5), 5);
  EXPECT_EQ(ReadJsonInt(json{{"other", 1}}, "k", 5), 5);
}

TEST(ReadJsonDouble, Table)
{
  struct Case
  {
    json value;
    double expected;
  };
  // Strings accept exponent and hex forms and a literal inf, but an exponent that overflows gives
  // the fallback.
  const Case cases[] = {
      {"1e3", 1000},
      {"0x10", 16},
      {5, 5.0},
      {"1e999", -1},
      {"-1e999", -1},
      {false, -1},
      {" 2.5x", 2.5},
      {"inf", std::numeric_limits<double>::infinity()},
      {"abc", -1},
      {nullptr, -1},
      {json::object(), -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ReadJsonDouble(json{{"k", c.value}}, "k", -1), c.expected) << c.value.dump();
  EXPECT_TRUE(std::isnan(ReadJsonDouble(json{{"k", "nan"}}, "k", -1)));
  EXPECT_EQ(ReadJsonDouble(json::array(), "k", 2.0), 2.0);
}
