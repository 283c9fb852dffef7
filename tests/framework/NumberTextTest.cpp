/*
 * Tests ParseDoubleC and ParseInt32C against tables: ParseDoubleC returns how many characters it
 * read and must read exactly the prefix strtod reads in the C locale, flagging overflow but not
 * underflow to zero.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "framework/NumberText.h"

namespace
{
struct DoubleCase
{
  const char* text;
  // Characters read; a trailing part that cannot complete, such as the e in 1e or the x in 0x, is
  // left unread.
  std::size_t consumed; // 0: nothing read
  double value;
  bool outOfRange;
};

// What strtod reads in the C locale, on every platform.
const DoubleCase kDoubleCases[] = {
    {"6.5", 3, 6.5, false},
    {"  \t-12.25dB", 9, -12.25, false},
    {"+3", 2, 3.0, false},
    {"1e3", 3, 1000.0, false},
    {"1e", 1, 1.0, false},
    {"1e+", 1, 1.0, false},
    {".5", 2, 0.5, false},
    {"5.", 2, 5.0, false},
    {"0x10", 4, 16.0, false},
    {"-0X1.8p1", 8, -3.0, false},
    {"0x.8", 4, 0.5, false},
    {"0x", 1, 0.0, false},
    {"0xg", 1, 0.0, false},
    {"inf", 3, HUGE_VAL, false},
    {"-Infinity", 9, -HUGE_VAL, false},
    {"1e400", 5, HUGE_VAL, true},
    {"-1e400", 6, -HUGE_VAL, true},
    {"1e-400", 6, 0.0, false},
    {"6,5", 1, 6.0, false},
    {"", 0, 0.0, false},
    {"   ", 0, 0.0, false},
    {"+-1", 0, 0.0, false},
    {"--1", 0, 0.0, false},
    {"-", 0, 0.0, false},
    {"loud", 0, 0.0, false},
    {".", 0, 0.0, false},
};
} // namespace

TEST(NumberText, ParseDoubleReadsWhatStrtodReadsInTheCLocale)
{
  for (const DoubleCase& c : kDoubleCases)
  {
    SCOPED_TRACE(std::string("text \"") + c.text + "\"");
    // Sentinels: the value must stay -999 when nothing is read, and outOfRange starts opposite its
    // expected result so the parser must write it.
    double value = -999.0;
    bool outOfRange = !c.outOfRange;
    EXPECT_EQ(ParseDoubleC(c.text, value, outOfRange), c.consumed);
    if (c.consumed == 0)
    {
      EXPECT_EQ(value, -999.0);
      continue;
    }
    EXPECT_EQ(value, c.value);
    EXPECT_EQ(outOfRange, c.outOfRange);
  }
}

TEST(NumberText, ParseDoubleReadsNan)
{
  // NaN spellings, signed or with a parenthesised payload, are read whole and never flagged out of
  // range.
  for (const char* text : {"nan", "NaN", "-nan", "nan(123)"})
  {
    double value = 0.0;
    bool outOfRange = true;
    EXPECT_EQ(ParseDoubleC(text, value, outOfRange), std::string(text).size()) << text;
    EXPECT_TRUE(std::isnan(value)) << text;
    EXPECT_FALSE(outOfRange) << text;
  }
}

// The int parser succeeds despite trailing text, but fails on overflow past 2147483647 and on a
// sign not followed by a digit.
TEST(NumberText, ParseInt32)
{
  const struct
  {
    const char* text;
    bool ok;
    int value;
  } cases[] = {
      {"12", true, 12},
      {" -7x", true, -7},
      {"+2147483647", true, 2147483647},
      {"-2147483648", true, std::numeric_limits<int>::min()},
      {"2147483648", false, 0},
      {"", false, 0},
      {"x1", false, 0},
      {"+-1", false, 0},
  };
  for (const auto& c : cases)
  {
    int value = 0;
    EXPECT_EQ(ParseInt32C(c.text, value), c.ok) << c.text;
    if (c.ok)
    {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
}
