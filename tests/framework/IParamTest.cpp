/*
 * Tests IParam definitions: how Set clamps and rounds stored values, how each shape maps values to
 * and from the normalized 0..1 range, and how display text, precision and parsing behave,
 * including under a comma-decimal locale.
 */
#include <clocale>
#include <cmath>

#include <gtest/gtest.h>

#include "CommaLocale.h"

#include "framework/IParam.h"

TEST(IParam, StoresSteppedAndClamped)
{
  IParam integer;
  integer.DefineInt("Amount", 100, 0, 100, "%");
  IParam continuous;
  continuous.DefineDouble("Range", 24, 0, 24, 0.1, "dB");
  IParam enumerated;
  enumerated.DefineEnum("Mode", 0, 3);

  struct Case
  {
    IParam* param;
    double in;
    double stored;
  };
  // Integer and enum stores round to the nearest whole value (7.5 to 8) and clamp to the range, so
  // -0.5 lands on 0 and enum 2.5 on 2; the continuous value keeps 6.54 despite its 0.1 step.
  const Case cases[] = {
      {&integer, 150, 100},  {&integer, -3, 0},         {&integer, 7.5, 8},    {&integer, 7.49, 7},
      {&integer, -0.5, 0},   {&continuous, 6.54, 6.54}, {&continuous, 30, 24}, {&enumerated, 2.5, 2},
      {&enumerated, 1.5, 2}, {&enumerated, 0.4, 0},
  };
  for (const Case& c : cases)
  {
    c.param->Set(c.in);
    EXPECT_DOUBLE_EQ(c.param->Value(), c.stored) << c.param->Name() << " <- " << c.in;
  }
  // A valid 50 is stored first, so the check shows the NaN and infinity stores left it unchanged.
  integer.Set(50);
  integer.Set(std::nan(""));
  integer.Set(INFINITY);
  EXPECT_EQ(integer.Value(), 50) << "non-finite stores are ignored";
}

TEST(IParam, NormalizesThroughItsShape)
{
  IParam frequency;
  frequency.DefineFrequency("LP", 20000, 2000, 20000, 1);
  EXPECT_EQ(frequency.Label(), "Hz");
  EXPECT_EQ(frequency.GetShape(), IParam::Shape::Exponential);
  EXPECT_NEAR(frequency.ToNormalized(2000), 0.0, 1e-12);
  EXPECT_NEAR(frequency.ToNormalized(20000), 1.0, 1e-12);
  // Exponential shape: halfway is the geometric mean, sqrt(2000 * 20000), about 6324.6 Hz.
  EXPECT_NEAR(frequency.FromNormalized(0.5), std::sqrt(2000.0 * 20000.0), 1e-6); // geometric middle
  EXPECT_NEAR(frequency.FromNormalized(frequency.ToNormalized(6324.5)), 6324.5, 1e-9);
  // NaN means the current value both ways.
  frequency.Set(6324.5);
  EXPECT_EQ(frequency.ToNormalized(std::nan("")), frequency.GetNormalized());
  EXPECT_EQ(frequency.FromNormalized(std::nan("")), 6324.5);

  IParam linear;
  linear.DefineDouble("Gain", 0, -12, 12, 0.1, "dB");
  EXPECT_DOUBLE_EQ(linear.ToNormalized(0), 0.5);
  EXPECT_DOUBLE_EQ(linear.FromNormalized(1.0), 12);

  IParam stepped;
  stepped.DefineEnum("Listen", 0, 3);
  // Three enum values give two steps; normalized 0.74 times 2 is 1.48, rounding to 1, while 0.75
  // gives 1.5, rounding to 2.
  EXPECT_EQ(stepped.StepCount(), 2);
  EXPECT_EQ(stepped.FromNormalized(0.74), 1);
  EXPECT_EQ(stepped.FromNormalized(0.75), 2);
}

TEST(IParam, DisplayTextsAndPrecision)
{
  IParam boolean;
  boolean.DefineBool("Auto Time", true, "", 0, "", "off", "on");
  EXPECT_TRUE(boolean.Stepped());
  EXPECT_EQ(boolean.DisplayForHost(1), "on");
  EXPECT_EQ(boolean.DisplayForHost(0), "off");

  IParam range;
  range.DefineDouble("Range", 24, 0, 24, 0.1, "dB");
  IParam release;
  release.DefineDouble("Release", 90, 5, 2000, 1, "ms");
  // Decimals follow the step: 0.1 gives one, 1 gives none.
  EXPECT_EQ(range.DisplayPrecision(), 1);
  EXPECT_EQ(release.DisplayPrecision(), 0);
  EXPECT_EQ(range.DisplayForHost(6.54), "6.5");
  EXPECT_EQ(release.DisplayForHost(90.4), "90");

  double value = 0;
  EXPECT_TRUE(boolean.StringToValue("off", value));
  EXPECT_EQ(value, 0);
  EXPECT_TRUE(range.StringToValue("12.25", value));
  EXPECT_DOUBLE_EQ(value, 12.25);
  EXPECT_FALSE(range.StringToValue("loud", value));
}

TEST(IParam, NumberTextsIgnoreACommaLocale)
{
  if (!SetCommaDecimalLocale(LC_NUMERIC))
    GTEST_SKIP() << "no German locale installed";
  IParam range;
  range.DefineDouble("Range", 24, 0, 24, 0.1, "dB");
  double value = 0;
  const bool parsed = range.StringToValue("6.5", value);
  const std::string shown = range.DisplayForHost(6.5);
  // The results are taken first and the locale reset before any check, so later tests run in the C
  // locale.
  std::setlocale(LC_NUMERIC, "C");
  EXPECT_TRUE(parsed);
  EXPECT_DOUBLE_EQ(value, 6.5);
  EXPECT_EQ(shown, "6.5");
}
