#pragma once

#include <atomic>
#include <string>
#include <utility>
#include <vector>

// One automatable parameter: its definition (kind, range, step, shape, texts) and its
// current value. The value is atomic so that the audio, UI and host threads may read it
// while another thread stores a new one; every store is stepped and clamped first.
class IParam
{
public:
  enum class Kind
  {
    None,
    Bool,
    Enum,
    Int,
    Double
  };
  enum class Shape
  {
    Linear,
    Exponential
  };
  enum class Unit
  {
    Custom,
    Percentage,
    Seconds,
    Milliseconds,
    Frequency,
    Decibels,
    Enum,
    Boolean
  };

  static constexpr int kFlagsNone = 0;

  IParam() = default;
  IParam(const IParam&) = delete;
  IParam& operator=(const IParam&) = delete;

  void DefineInt(const char* name, int defaultValue, int minValue, int maxValue, const char* label = "", int flags = 0,
                 const char* group = "");
  void DefineDouble(const char* name, double defaultValue, double minValue, double maxValue, double step,
                    const char* label = "", int flags = 0, const char* group = "", Shape shape = Shape::Linear,
                    Unit unit = Unit::Custom);
  void DefineFrequency(const char* name, double defaultValue, double minValue, double maxValue, double step,
                       int flags = 0, const char* group = "");
  void DefineBool(const char* name, bool defaultValue, const char* label = "", int flags = 0, const char* group = "",
                  const char* offText = "off", const char* onText = "on");
  void DefineEnum(const char* name, int defaultValue, int numItems, const char* label = "", int flags = 0,
                  const char* group = "");
  void AddDisplayText(double value, const char* text);

  // Value in the parameter's own units.
  double Value() const { return mValue.load(std::memory_order_relaxed); }
  int Int() const { return static_cast<int>(Value()); }
  bool Bool() const { return Value() >= 0.5; }
  // Steps (stepped kinds) and clamps, then stores. Non-finite values are ignored.
  void Set(double value);
  void SetToDefault() { Set(mDefault); }
  // The stored form of a value: stepped to the nearest multiple of the step for stepped
  // kinds (halves away from zero), then clamped to [min, max]. NaN is returned unchanged.
  double Constrain(double value) const;

  // Normalized 0..1 view, through the parameter's shape.
  double ToNormalized(double value) const;
  double FromNormalized(double normalized) const;
  double GetNormalized() const { return ToNormalized(Value()); }
  void SetNormalized(double normalized) { Set(FromNormalized(normalized)); }

  const std::string& Name() const { return mName; }
  const std::string& Label() const { return mLabel; }
  const std::string& Group() const { return mGroup; }
  Kind GetKind() const { return mKind; }
  Shape GetShape() const { return mShape; }
  Unit GetUnit() const { return mUnit; }
  int Flags() const { return mFlags; }
  double GetDefault() const { return mDefault; }
  double GetMin() const { return mMin; }
  double GetMax() const { return mMax; }
  double GetStep() const { return mStep; }
  bool Stepped() const { return mKind == Kind::Int || mKind == Kind::Bool || mKind == Kind::Enum; }
  // Number of steps between min and max for stepped kinds, 0 for continuous ones.
  int StepCount() const;
  // Decimal places shown: one for a step of 0.1, none otherwise.
  int DisplayPrecision() const { return mDisplayPrecision; }

  int NDisplayTexts() const { return static_cast<int>(mDisplayTexts.size()); }
  // Text registered for exactly this value, or nullptr.
  const char* DisplayTextForValue(double value) const;
  // Value whose display text equals text; false when none does.
  bool ValueForDisplayText(const std::string& text, double& value) const;

  // The text a host shows for a value: its display text, or the number with the display
  // precision (C-locale formatting), without the unit label.
  std::string DisplayForHost(double value) const;
  // Parses a host-typed text (display text or number) into a value; false when unreadable.
  bool StringToValue(const std::string& text, double& value) const;

private:
  void Define(Kind kind, const char* name, double defaultValue, double minValue, double maxValue, double step,
              const char* label, int flags, const char* group, Shape shape, Unit unit);

  std::string mName;
  std::string mLabel;
  std::string mGroup;
  Kind mKind = Kind::None;
  Shape mShape = Shape::Linear;
  Unit mUnit = Unit::Custom;
  int mFlags = 0;
  double mDefault = 0.0;
  double mMin = 0.0;
  double mMax = 1.0;
  double mStep = 1.0;
  int mDisplayPrecision = 0;
  std::vector<std::pair<double, std::string>> mDisplayTexts;
  std::atomic<double> mValue{0.0};
};
