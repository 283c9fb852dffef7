/*
 * Keeps three parameter sets: the target last given, the set a glide started from, and the set in
 * use. The cascade is redesigned from the set in use through the Butterworth or RBJ designer.
 * SetParams starts a glide. Process advances the glide one sample at a time, redesigning before
 * each sample until the target is reached, then filters the rest of the block with fixed sections.
 */
#include "platform/filters/SmoothedDesign.h"

#include "platform/filters/ButterworthDesign.h"
#include "platform/filters/RbjDesign.h"

#include <cmath>

namespace filters
{
namespace
{

constexpr int kImmediateSlot = 1;

// This test relies on every Butterworth enumerator following the RBJ ones in DesignType.
bool IsButterworth(DesignType type) { return type >= DesignType::ButterworthLowPass; }

} // namespace

SmoothedDesign::SmoothedDesign(DesignType type, int transitionSamples)
    : mType(type), mTransition(transitionSamples > 0 ? transitionSamples : 0)
{
  // No design is made here; the sections are first designed by the first accepted SetParams.
  mTarget = mFrom = mCurrent = GetDefaultFilterParams();
}

FilterParams SmoothedDesign::GetDefaultFilterParams() const
{
  const DesignLayout& layout = LayoutOf(mType);
  FilterParams params{};
  for (int i = 0; i < layout.count; ++i)
    params[i] = layout.slots[i].defaultValue;
  return params;
}

void SmoothedDesign::SetParams(const FilterParams& params)
{
  // A non-finite value would turn every coefficient, and with them the output, into NaN.
  for (double value : params)
    if (!std::isfinite(value))
      return;
  if (!mHasParams)
  {
    mHasParams = true;
    mTarget = mFrom = mCurrent = params;
    mRemaining = 0;
    Redesign();
    return;
  }
  if (params == mTarget)
    return; // nothing new: a glide in progress keeps its schedule

  mTarget = params;
  // Slot 1 is copied into the in-use set before that set becomes the start. A glide restarted
  // mid-way therefore begins from the values reached so far, with the new slot-1 value already in
  // place.
  mCurrent[kImmediateSlot] = params[kImmediateSlot];
  mFrom = mCurrent;
  // A change in slot 1 only, or a transition of 0, leaves nothing to glide, so the target applies
  // at once.
  mRemaining = mFrom == mTarget ? 0 : mTransition;
  if (mRemaining == 0)
    mCurrent = mTarget;
  Redesign();
}

int SmoothedDesign::FindFilterParamIndex(ParamId id) const
{
  const DesignLayout& layout = LayoutOf(mType);
  for (int i = 0; i < layout.count; ++i)
    if (layout.slots[i].id == id)
      return i;
  return -1;
}

void SmoothedDesign::WriteFilterParam(ParamId id, double value)
{
  const int index = FindFilterParamIndex(id);
  if (index < 0)
    return;
  // The change is built on the target rather than the in-use set, so other slots keep heading
  // where they were going. Before any SetParams the target holds the defaults, and this call
  // becomes the first, immediate set.
  FilterParams params = mTarget;
  params[index] = value;
  SetParams(params);
}

void SmoothedDesign::Process(int frames, double* samples)
{
  int i = 0;
  for (; i < frames && mRemaining > 0; ++i)
  {
    --mRemaining;
    if (mRemaining == 0)
      mCurrent = mTarget;
    else
    {
      // With a transition of 4, the first sample leaves 3 remaining and t = 0.25, then 0.5 and
      // 0.75. The fourth sample sets the target exactly instead of interpolating.
      const double t = 1.0 - static_cast<double>(mRemaining) / mTransition;
      for (int slot = 0; slot < kMaxParams; ++slot)
        if (slot != kImmediateSlot)
          mCurrent[slot] = mFrom[slot] + (mTarget[slot] - mFrom[slot]) * t;
    }
    Redesign();
    samples[i] = mCascade.ProcessSample(samples[i]);
  }
  for (; i < frames; ++i)
    samples[i] = mCascade.ProcessSample(samples[i]);
  mCascade.ResetIfNotFinite();
}

void SmoothedDesign::Redesign()
{
  if (IsButterworth(mType))
    DesignButterworth(mType, mCurrent, mCascade);
  else
    DesignRbj(mType, mCurrent, mCascade);
}

} // namespace filters
