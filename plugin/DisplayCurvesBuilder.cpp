#include <algorithm>
#include <mutex>

#include "plugin/BrenixDravelune.h"

void BrenixDravelune::BuildDisplayCurves(DisplayCurves& curves)
{
  // The engines' latest gains, as decibels of reduction (a row not shown reads 0).
  if (mDisplayGains.Fetch())
  {
    const DisplayGains& latest = mDisplayGains.Read();
    std::lock_guard<std::mutex> lock(mGrMutex);
    for (int e = 0; e < 2; ++e)
    {
      if (latest.shown[e])
        GainReductionDbBins(latest.gain[e], kNumGrBins, mGrBins[e], kNumGrBins);
      else
        std::fill(std::begin(mGrBins[e]), std::end(mGrBins[e]), 0.0);
    }
    mGrReady.store(true);
  }
  ::BuildDisplayCurves(mDisplayAnalyser, mSampleRate, mGrMutex, mGrBins, mGrReady, curves);
}
