#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "RenderHarness.h"

// The audio thread renders while other threads change parameters, restore state and read
// the meters and curves, as hosts and the editor do. Run under ThreadSanitizer this shows
// the shared fields are race-free; in every build it shows nothing breaks.
TEST(Threading, RenderingWhileParametersStateAndCurvesChange)
{
  RenderHarness h(48000, 256, 2, 2, 2);
  h.plugin->mEditorOpen = true;
  Signal left = SineWave(256, 1000, 0.5), key = SineWave(256, 1000, 0.9), outL(256), outR(256);
  double* in[] = {left.data(), left.data(), key.data(), key.data()};
  double* out[] = {outL.data(), outR.data()};

  std::atomic<bool> done{false};
  std::thread audio([&] {
    for (int block = 0; block < 400; ++block)
      h.plugin->ProcessBlock(in, 4, out, 2, 256);
    done = true;
  });
  std::thread host([&] {
    ByteChunk state;
    h.plugin->WriteStateChunk(state);
    for (int i = 0; !done; ++i)
    {
      h.plugin->SetParameterFromHost(i % kNumParams == kBypass ? kAmount : i % kNumParams, (i % 7) / 6.0, -1);
      if (i % 50 == 0)
        h.plugin->ReadStateChunk(state, 0);
    }
  });
  DisplayCurves curves;
  double meters = 0.0;
  while (!done)
  {
    h.plugin->BuildDisplayCurves(curves);
    meters += h.plugin->mGrMeterDb + h.plugin->mInPeakL + h.plugin->mOutPeakR;
    h.plugin->mAutoTimeChanged.exchange(false);
  }
  audio.join();
  host.join();
  EXPECT_TRUE(std::isfinite(meters));
  for (double x : outL)
    ASSERT_TRUE(std::isfinite(x));
}
