/*
 * Defines a parameter and converts its values between its own units, the normalized 0..1 view and
 * host text. Every Define variant funnels into Define, which orders the bounds, forces a positive
 * step and stores the constrained default as the current value. Constrain is the shared gate that
 * Set, FromNormalized, DisplayForHost and StringToValue pass values through, so stepping and
 * clamping happen in one place. Display texts are matched by exact value or exact text before
 * falling back to C-locale numbers.
 */
#include "framework/IParam.h"

#include <algorithm>
#include <cmath>

#include "framework/NumberText.h"

void IParam::Define(Kind kind, const char* name, double defaultValue, double minValue, double maxValue, double step,
                    const char* label, int flags, const char* group, Shape shape, Unit unit)
{
  mKind = kind;
  mName = name ? name : "";
  mLabel = label ? label : "";
  mGroup = group ? group : "";
  mShape = shape;
  mUnit = unit;
  mFlags = flags;
  // Swapped bounds are reordered: min 10 and max 0 give the range 0..10.
  mMin = std::min(minValue, maxValue);
  mMax = std::max(minValue, maxValue);
  // A zero or negative step becomes 1.
  mStep = step > 0.0 ? step : 1.0;
  // Only a step within 1e-12 of 0.1 shows one decimal; steps of 0.01 or 0.5 show none.
  mDisplayPrecision = (std::fabs(mStep - 0.1) < 1e-12) ? 1 : 0;
  // Texts from an earlier definition are dropped; DefineBool adds its own after this call.
  mDisplayTexts.clear();
  // An Int default of 12 with range 0..10 is stored as 10.
  mDefault = Constrain(defaultValue);
  mValue.store(mDefault, std::memory_order_relaxed);
}

void IParam::DefineInt(const char* name, int defaultValue, int minValue, int maxValue, const char* label, int flags,
                       const char* group)
{
  Define(Kind::Int, name, defaultValue, minValue, maxValue, 1.0, label, flags, group, Shape::Linear, Unit::Custom);
}

void IParam::DefineDouble(const char* name, double defaultValue, double minValue, double maxValue, double step,
                          const char* label, int flags, const char* group, Shape shape, Unit unit)
{
  Define(Kind::Double, name, defaultValue, minValue, maxValue, step, label, flags, group, shape, unit);
}

void IParam::DefineFrequency(const char* name, double defaultValue, double minValue, double maxValue, double step,
                             int flags, const char* group)
{
  Define(Kind::Double, name, defaultValue, minValue, maxValue, step, "Hz", flags, group, Shape::Exponential,
         Unit::Frequency);
}

void IParam::DefineBool(const char* name, bool defaultValue, const char* label, int flags, const char* group,
                        const char* offText, const char* onText)
{
  Define(Kind::Bool, name, defaultValue ? 1.0 : 0.0, 0.0, 1.0, 1.0, label, flags, group, Shape::Linear, Unit::Boolean);
  AddDisplayText(0.0, offText ? offText : "off");
  AddDisplayText(1.0, onText ? onText : "on");
}

void IParam::DefineEnum(const char* name, int defaultValue, int numItems, const char* label, int flags,
                        const char* group)
{
  // Three items give the range 0..2; zero or one item gives 0..0.
  Define(Kind::Enum, name, defaultValue, 0.0, std::max(0, numItems - 1), 1.0, label, flags, group, Shape::Linear,
         Unit::Enum);
}

void IParam::AddDisplayText(double value, const char* text) { mDisplayTexts.emplace_back(value, text ? text : ""); }

double IParam::Constrain(double value) const
{
  if (std::isnan(value))
    return value;
  // Steps count from zero, not from min: with step 1, 2.5 becomes 3 and -2.5 becomes -3.
  if (Stepped())
    value = mStep * std::round(value / mStep); // std::round takes halves away from zero
  return std::clamp(value, mMin, mMax);
}

void IParam::Set(double value)
{
  // NaN and infinities keep the old value instead of being clamped.
  if (!std::isfinite(value))
    return;
  mValue.store(Constrain(value), std::memory_order_relaxed);
}

int IParam::StepCount() const
{
  if (!Stepped())
    return 0;
  // An Int range of 0..10 gives 10 steps; a Bool gives 1.
  return static_cast<int>(std::lround((mMax - mMin) / mStep));
}

double IParam::ToNormalized(double value) const
{
  // An empty range maps every value to 0.
  if (mMax <= mMin)
    return 0.0;
  // No value at all: the current one, as FromNormalized answers a normalized NaN.
  const double v = std::clamp(std::isnan(value) ? Value() : value, mMin, mMax);
  double normalized;
  // The logarithmic mapping needs a positive min; otherwise it falls back to linear. For 20..20000
  // Hz, 632.5 Hz gives about 0.5.
  if (mShape == Shape::Exponential && mMin > 0.0)
    normalized = std::log(v / mMin) / std::log(mMax / mMin);
  else
    normalized = (v - mMin) / (mMax - mMin);
  // Keeps rounding in the logarithm from leaving 0..1.
  return std::clamp(normalized, 0.0, 1.0);
}

double IParam::FromNormalized(double normalized) const
{
  if (std::isnan(normalized))
    return Value();
  const double n = std::clamp(normalized, 0.0, 1.0);
  double value;
  // For 20..20000 Hz, 0.5 gives 20 times the square root of 1000, about 632.5 Hz.
  if (mShape == Shape::Exponential && mMin > 0.0)
    value = mMin * std::exp(std::log(mMax / mMin) * n);
  else
    value = mMin + n * (mMax - mMin);
  return Constrain(value);
}

const char* IParam::DisplayTextForValue(double value) const
{
  // Exact floating comparison; the first matching entry wins.
  for (const auto& [textValue, text] : mDisplayTexts)
    if (textValue == value)
      return text.c_str();
  return nullptr;
}

bool IParam::ValueForDisplayText(const std::string& text, double& value) const
{
  for (const auto& [textValue, displayText] : mDisplayTexts)
    if (displayText == text)
    {
      value = textValue;
      return true;
    }
  return false;
}

std::string IParam::DisplayForHost(double value) const
{
  const double constrained = Constrain(value);
  // Looking up the constrained value lets 0.7 on a Bool find the on text.
  if (const char* text = DisplayTextForValue(constrained))
    return text;
  return FormatFixedC(constrained, mDisplayPrecision);
}

bool IParam::StringToValue(const std::string& text, double& value) const
{
  // A display text wins over reading the text as a number.
  if (ValueForDisplayText(text, value))
    return true;
  double parsed = 0.0;
  bool outOfRange = false;
  // Only a nonzero count of characters read is required, so trailing text such as a unit is
  // ignored.
  if (ParseDoubleC(text.c_str(), parsed, outOfRange) == 0 || outOfRange || !std::isfinite(parsed))
    return false;
  value = Constrain(parsed);
  return true;
}
