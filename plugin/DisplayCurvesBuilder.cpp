#include "plugin/BrenixDravelune.h"

void BrenixDravelune::BuildDisplayCurves(DisplayCurves& curves)
{
  ::BuildDisplayCurves(mDisplayAnalyser, mSampleRate, mGrMutex, mGrBins, mGrReady, curves);
}
