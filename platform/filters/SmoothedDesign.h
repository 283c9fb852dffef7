#pragma once

#include "platform/filters/BiquadCascade.h"
#include "platform/filters/FilterParams.h"

#include <complex>

namespace filters
{

// One channel of a filter design whose parameter changes glide. The first parameter set takes
// effect at once. After that every slot but slot 1 moves linearly to its new value over the
// transition, the sections being redesigned for each sample; slot 1 (an RBJ frequency or a
// Butterworth order) switches at once. Processing is direct form II, in place, and never
// allocates. A non-finite sample spoils at most the rest of its block: the history is cleared
// after it.
class SmoothedDesign
{
public:
  SmoothedDesign(DesignType type, int transitionSamples);

  DesignType Type() const { return mType; }
  ResponseKind Kind() const { return LayoutOf(mType).kind; }

  FilterParams GetDefaultFilterParams() const;
  // The set last given, i.e. where a glide in progress is heading.
  const FilterParams& GetParams() const { return mTarget; }
  // A set holding a non-finite value is refused: the design keeps what it had.
  void SetParams(const FilterParams& params);

  // Slot of a parameter, or -1 when the design does not take it.
  int FindFilterParamIndex(ParamId id) const;
  // Sets one parameter and redesigns; ignored for a parameter the design does not take.
  void WriteFilterParam(ParamId id, double value);

  void Process(int frames, double* samples);
  void Reset() { mCascade.Reset(); }

  // Response of the sections as they stand now (mid-glide included).
  std::complex<double> Response(double normalizedFrequency) const { return mCascade.Response(normalizedFrequency); }

private:
  void Redesign();

  DesignType mType;
  int mTransition;
  int mRemaining = 0;
  bool mHasParams = false;
  FilterParams mTarget{};
  FilterParams mFrom{};
  FilterParams mCurrent{};
  BiquadCascade mCascade;
};

} // namespace filters
