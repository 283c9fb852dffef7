/*
 * Renders signals through RenderHarness at 48 kHz and checks the plug-in's audio path: with
 * nothing ducked the output is the input delayed by kLatency, ducking lowers the main input only
 * where the key has energy in the same band, and the listen modes play the key or what was
 * removed. Further tests cover meter ballistics, automatic times, bus changes, non-finite input,
 * allocation and unusual block sizes. Each harness is built as sample rate, block size, then main,
 * sidechain and output channel counts; most tests render whole signals and compare them with
 * MaxDiffShifted or PeakOf, while a few call RenderBlock or ProcessBlock directly to choose block
 * lengths.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "AllocationCounter.h"
#include "RenderHarness.h"

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
// The delay every comparison below shifts the input by; tests using other block sizes read
// GetLatency instead.
constexpr int kLatency = 2047 + 240; // 48 kHz
} // namespace

TEST(AudioPath, WithoutSidechainTheOutputIsTheInputDelayed)
{
  // The two-argument harness has no sidechain bus, which mSidechainPresent confirms below.
  RenderHarness h(kRate, kBlock);
  const Signal left = NoiseSignal(16 * kBlock, 0.5, 1), right = NoiseSignal(16 * kBlock, 0.5, 2);
  const auto out = h.Render({left, right});
  EXPECT_LT(MaxDiffShifted(out[0], left, kLatency), 1e-12);
  EXPECT_LT(MaxDiffShifted(out[1], right, kLatency), 1e-12);
  // The first kLatency output samples must be silent apart from rounding.
  EXPECT_LT(PeakOf(Signal(out[0].begin(), out[0].begin() + kLatency)), 1e-12) << "silence to rounding";
  EXPECT_FALSE(h.plugin->mSidechainPresent);
}

TEST(AudioPath, MixZeroIsTheDryPathExactly)
{
  RenderHarness h(kRate, kBlock, 2, 2, 2);
  h.Set(kMix, 0);
  const Signal left = NoiseSignal(8 * kBlock, 0.5, 3), right = NoiseSignal(8 * kBlock, 0.5, 4);
  // Even with a loud key at 0.9 in the ducked band, Mix 0 must give the delayed input bit for bit,
  // hence EXPECT_EQ against 0.0 rather than a tolerance.
  const auto out = h.Render({left, right, SineWave(8 * kBlock, 1000, 0.9), SineWave(8 * kBlock, 1000, 0.9)});
  EXPECT_EQ(MaxDiffShifted(out[0], left, kLatency), 0.0);
  EXPECT_EQ(MaxDiffShifted(out[1], right, kLatency), 0.0);
}

TEST(AudioPath, DeltaIsSilentWhenNothingIsDucked)
{
  RenderHarness h(kRate, kBlock);
  // Listen mode 2 is Delta, the part that ducking removed; with no sidechain nothing is removed.
  h.Set(kListenMode, 2);
  const auto out = h.Render({NoiseSignal(12 * kBlock, 0.5, 5), NoiseSignal(12 * kBlock, 0.5, 6)});
  EXPECT_LT(PeakOf(out[0]), 1e-12);
  EXPECT_LT(PeakOf(out[1]), 1e-12);
}

TEST(AudioPath, DucksWhereTheKeyHasEnergyAndDeltaHoldsWhatWasRemoved)
{
  const int frames = 40 * kBlock;
  const Signal mainTone = SineWave(frames, 1000, 0.25), keyTone = SineWave(frames, 1000, 0.9);
  RenderHarness ducked(kRate, kBlock, 2, 2, 2);
  const auto out = ducked.Render({mainTone, mainTone, keyTone, keyTone});
  const size_t settled = 30 * kBlock;
  // 0.25 * 0.3 = 0.075, about 10.5 dB below the tone's amplitude, checked only after 30 blocks so
  // the gains have settled.
  EXPECT_LT(PeakOf(out[0], settled), 0.25 * 0.3) << "more than 10 dB down";
  EXPECT_GT(ducked.plugin->mGrMeterDb, 12.0);

  RenderHarness delta(kRate, kBlock, 2, 2, 2);
  delta.Set(kListenMode, 2);
  const auto removed = delta.Render({mainTone, mainTone, keyTone, keyTone});
  for (size_t i = settled; i < static_cast<size_t>(frames); ++i)
    ASSERT_NEAR(removed[0][i] + out[0][i], mainTone[i - kLatency], 1e-9) << "dry = wet + delta at " << i;

  RenderHarness elsewhere(kRate, kBlock, 2, 2, 2);
  const Signal lowKey = SineWave(frames, 100, 0.9);
  const auto untouched = elsewhere.Render({mainTone, mainTone, lowKey, lowKey});
  // The bound is 0.225, under 1 dB below the tone, so a 100 Hz key must barely touch a 1000 Hz
  // tone.
  EXPECT_GT(PeakOf(untouched[0], settled), 0.25 * 0.9) << "a key in another band leaves the tone alone";
}

TEST(AudioPath, ListenSidechainPlaysTheBandLimitedKey)
{
  const int frames = 8 * kBlock;
  const Signal keyL = SineWave(frames, 700, 0.5), keyR = SineWave(frames, 3000, 0.25);
  RenderHarness stereo(kRate, kBlock, 2, 2, 2);
  stereo.Set(kListenMode, 1);
  stereo.Set(kOutputGain, -6);
  const auto out = stereo.Render({NoiseSignal(frames, 0.5, 7), NoiseSignal(frames, 0.5, 8), keyL, keyR});
  // Listen mode 1 with a key: nothing at all, not even rounding, may appear before the latency.
  EXPECT_EQ(PeakOf(Signal(out[0].begin(), out[0].begin() + kLatency)), 0.0);
  // In the pass band the filter is close to unity: the key returns, delayed and scaled.
  const double gain = std::exp(-6 * 0.1151292546497);
  Signal unscaledL = out[0], unscaledR = out[1];
  for (size_t i = 0; i < unscaledL.size(); ++i)
  {
    unscaledL[i] /= gain;
    unscaledR[i] /= gain;
  }
  // The first two blocks are excluded, and the bound is 5 % of the left key's amplitude and 10 %
  // of the right's, allowing for the filter's pass-band ripple.
  EXPECT_LT(MaxDiffShifted(unscaledL, keyL, kLatency, 2 * kBlock), 0.5 * 0.05);
  EXPECT_LT(MaxDiffShifted(unscaledR, keyR, kLatency, 2 * kBlock), 0.25 * 0.1);

  RenderHarness mono(kRate, kBlock, 2, 1, 2);
  mono.Set(kListenMode, 1);
  const auto monoOut = mono.Render({NoiseSignal(frames, 0.5, 9), NoiseSignal(frames, 0.5, 10), keyL, keyR});
  // Bit-identical channels: with one sidechain channel the same key goes to both outputs.
  EXPECT_EQ(monoOut[0], monoOut[1]) << "a mono key feeds both listen channels";
  // The peak is taken from one block past the latency onward, once the key has come through the
  // delay.
  EXPECT_GT(PeakOf(monoOut[0], kLatency + kBlock), 0.4);

  RenderHarness none(kRate, kBlock);
  none.Set(kListenMode, 1);
  const auto silent = none.Render({NoiseSignal(frames, 0.5, 11), NoiseSignal(frames, 0.5, 12), keyL, keyR});
  // Listen mode with no sidechain bus gives exact silence even though key signals are passed in.
  EXPECT_EQ(PeakOf(silent[0]), 0.0) << "no sidechain bus, nothing to listen to";
}

TEST(AudioPath, MidOnlyLeavesTheSideUntouchedButAligned)
{
  const int frames = 40 * kBlock;
  const Signal mid = SineWave(frames, 1000, 0.25), side = SineWave(frames, 5000, 0.1);
  // Builds L = M + S and R = M - S, so half the sum and half the difference of the outputs recover
  // mid and side.
  Signal left(static_cast<size_t>(frames)), right(static_cast<size_t>(frames));
  for (size_t i = 0; i < left.size(); ++i)
  {
    left[i] = mid[i] + side[i];
    right[i] = mid[i] - side[i];
  }
  const Signal key = SineWave(frames, 1000, 0.9);
  RenderHarness h(kRate, kBlock, 2, 2, 2);
  // Mid-side mode 1 is Mid Only, as ConstructionTest pins its display text.
  h.Set(kMsMode, 1);
  const auto out = h.Render({left, right, key, key});
  Signal outMid(out[0].size()), outSide(out[0].size());
  for (size_t i = 0; i < out[0].size(); ++i)
  {
    outMid[i] = 0.5 * (out[0][i] + out[1][i]);
    outSide[i] = 0.5 * (out[0][i] - out[1][i]);
  }
  // The 5000 Hz side must come back delayed like the mid but unducked.
  EXPECT_LT(MaxDiffShifted(outSide, side, kLatency), 1e-12);
  EXPECT_LT(PeakOf(outMid, 30 * kBlock), 0.25 * 0.3);
}

TEST(AudioPath, MeterRisesWithFiveMillisecondBallistics)
{
  // A target that jumps from 0 to 12 dB: one 480-frame block at 48 kHz reaches 12 (1 - e^-2).
  const int block = 480;
  RenderHarness h(kRate, block, 2, 2, 2);
  // Auto Time and Attack off, full range 12 dB and maximal sharpness make the meter follow only
  // its own ballistics.
  h.Set(kAutoTime, 0);
  h.Set(kAttack, 0);
  h.Set(kRange, 12);
  h.Set(kSharpness, 100);
  h.Set(kAmount, 0);
  const int frames = 20 * block;
  // 50 * 48000 / 2048 = 1171.875 Hz for both tones, a main far quieter than the key.
  const Signal mainTone = SineWave(frames, 50 * kRate / 2048, 0.01), key = SineWave(frames, 50 * kRate / 2048, 0.5);
  h.Render({mainTone, mainTone, key, key});
  // With Amount 0 nothing is ducked, so the meter stays exactly at zero before the jump.
  EXPECT_EQ(h.plugin->mGrMeterDb, 0.0);
  h.Set(kAmount, 100);
  h.Render({Signal(mainTone.begin(), mainTone.begin() + block), Signal(mainTone.begin(), mainTone.begin() + block),
            Signal(key.begin(), key.begin() + block), Signal(key.begin(), key.begin() + block)});
  // 12 * (1 - e^-2) is about 10.376 dB after exactly one 480-frame block.
  EXPECT_NEAR(h.plugin->mGrMeterDb, 12 * (1 - std::exp(-2.0)), 1e-6);
}

TEST(AudioPath, NonFiniteSamplesCountAsSilence)
{
  const int frames = 12 * kBlock;
  const Signal key = SineWave(frames, 1000, 0.9);
  Signal clean = NoiseSignal(frames, 0.5, 13);
  // The reference carries exact zeros where the poisoned copies carry NaN and infinity, so equal
  // outputs show non-finite samples are read as 0.
  clean[1000] = 0.0;
  Signal bad = clean;
  bad[1000] = std::numeric_limits<double>::quiet_NaN();
  Signal badKey = key;
  badKey[2000] = std::numeric_limits<double>::infinity();
  Signal cleanKey = key;
  cleanKey[2000] = 0.0;

  RenderHarness reference(kRate, kBlock, 2, 2, 2), poisoned(kRate, kBlock, 2, 2, 2);
  const auto expected = reference.Render({clean, clean, cleanKey, cleanKey});
  const auto actual = poisoned.Render({bad, bad, badKey, badKey});
  EXPECT_EQ(actual[0], expected[0]);
  EXPECT_EQ(actual[1], expected[1]);
  // The meters must not be poisoned either.
  EXPECT_TRUE(std::isfinite(poisoned.plugin->mGrMeterDb));
  EXPECT_TRUE(std::isfinite(poisoned.plugin->mInPeakL));
}

TEST(AudioPath, HostBlockLongerThanPreparedRunsAsShorterBlocks)
{
  const int frames = 12 * kBlock;
  const Signal left = NoiseSignal(frames, 0.5, 14), key = SineWave(frames, 1000, 0.9);
  RenderHarness expected(kRate, kBlock, 2, 2, 2), longBlocks(kRate, kBlock, 2, 2, 2);
  const auto reference = expected.Render({left, left, key, key});

  // Straight into RenderBlock, past the framework's own splitting.
  Signal outL(static_cast<size_t>(frames)), outR(static_cast<size_t>(frames));
  Signal in0 = left, in1 = left, sc0 = key, sc1 = key;
  // 6144 frames in four calls of 1536, three times the prepared block, must match the harness
  // render exactly.
  for (int offset = 0; offset < frames; offset += 3 * kBlock)
  {
    double* in[] = {in0.data() + offset, in1.data() + offset, sc0.data() + offset, sc1.data() + offset};
    double* out[] = {outL.data() + offset, outR.data() + offset};
    longBlocks.plugin->RenderBlock(in, out, 3 * kBlock);
  }
  EXPECT_EQ(outL, reference[0]);
  EXPECT_EQ(outR, reference[1]);
}

TEST(AudioPath, LargeBlocksReconstructTheWholeBlock)
{
  RenderHarness h(kRate, 4096);
  // Read from the plug-in because a 4096 block may not give kLatency.
  const int latency = h.plugin->GetLatency();
  const Signal left = NoiseSignal(6 * 4096, 0.5, 15);
  const auto out = h.Render({left, left});
  EXPECT_LT(MaxDiffShifted(out[0], left, latency), 1e-12);
  // Frames 7096 to 8191 lie near the end of the second host block; a peak over 0.1 there shows
  // that part of each large block is output rather than left silent.
  EXPECT_GT(PeakOf(Signal(out[0].begin() + 4096 + 3000, out[0].begin() + 2 * 4096)), 0.1);
}

// Ducking never raises the level, whatever the host's block size: without enough overlap the
// resynthesis would turn the gains into spikes at the frame edges.
TEST(AudioPath, DuckingStaysBelowTheInputAtEveryBlockSize)
{
  const int frames = 4 * 48000;
  const Signal left = NoiseSignal(frames, 1.0, 21), right = NoiseSignal(frames, 1.0, 22);
  Signal key = NoiseSignal(frames, 1.0, 23);
  for (int i = 0; i < frames; ++i)
    if ((i / 6000) % 2)
      key[static_cast<size_t>(i)] = 0.0; // bursts, so the gains move
  // The block sizes include ones off powers of two, 1536 and 2000, as well as sizes above 2048.
  for (int block : {256, 512, 1024, 1536, 2000, 2048, 4096})
  {
    RenderHarness h(kRate, block, 2, 2, 2);
    const auto out = h.Render({left, right, key, key});
    EXPECT_LT(PeakOf(out[0]), 1.0) << "block " << block;
  }
}

TEST(AudioPath, SidechainIsTakenByBus)
{
  const int frames = 8 * kBlock;
  const Signal mainTone = SineWave(frames, 440, 0.5), keyL = SineWave(frames, 900, 0.5),
               keyR = SineWave(frames, 2000, 0.5);
  // Mono main, stereo key, stereo out: the key never reaches the main path, and the mono main
  // feeds both outputs.
  RenderHarness monoMain(kRate, kBlock, 1, 2, 2);
  monoMain.Set(kAmount, 0);
  // Signal{} fills the second main slot, which a mono main bus does not read; Amount 0 keeps this
  // a pure delay.
  const auto out = monoMain.Render({mainTone, Signal{}, keyL, keyR});
  EXPECT_LT(MaxDiffShifted(out[0], mainTone, kLatency), 1e-12);
  EXPECT_LT(MaxDiffShifted(out[1], mainTone, kLatency), 1e-12);
  EXPECT_TRUE(monoMain.plugin->mSidechainPresent);

  // Stereo main, mono key, mono out: the second main channel is not read as the key.
  RenderHarness monoOut(kRate, kBlock, 2, 1, 1);
  monoOut.Set(kListenMode, 1);
  // A silent key in the third slot and a live one in the fourth: exact silence shows only the
  // first sidechain channel is the key.
  const auto listened = monoOut.Render({mainTone, mainTone, Signal(frames, 0.0), keyR});
  EXPECT_EQ(PeakOf(listened[0]), 0.0);

  RenderHarness toggled(kRate, kBlock, 2, 0, 2);
  toggled.Render({mainTone, mainTone});
  // Cleared by hand so that only the bus change below can set it again.
  toggled.plugin->mInfoDirty = false;
  toggled.plugin->SetBusConnections(2, 2, 2);
  toggled.Render({mainTone, mainTone, keyL, keyR});
  // exchange clears the flag while testing it, so the next check sees only what the following
  // render sets.
  EXPECT_TRUE(toggled.plugin->mInfoDirty.exchange(false)) << "connecting the key is news for the page";
  toggled.Render({mainTone, mainTone, keyL, keyR});
  EXPECT_TRUE(toggled.plugin->mAutoTimeChanged.load());
  // The render that changes the automatic times must leave the flag unset.
  EXPECT_FALSE(toggled.plugin->mInfoDirty.load()) << "automatic times are not in the information";
  toggled.plugin->SetBusConnections(2, 0, 2);
  toggled.Render({mainTone, mainTone});
  // Disconnecting the key marks the information dirty again.
  EXPECT_TRUE(toggled.plugin->mInfoDirty.load());
}

TEST(AudioPath, AutoTimeDerivesTimesFromTheKey)
{
  RenderHarness h(kRate, kBlock, 2, 2, 2);
  const int frames = 8 * kBlock;
  const Signal key = SineWave(frames, 1000, 0.9);
  h.Render({NoiseSignal(frames, 0.3, 16), NoiseSignal(frames, 0.3, 17), key, key});
  EXPECT_TRUE(h.plugin->mAutoTimeChanged.load());
  // Automatic attack stays within 1 to 50 ms and release within 20 to 500 ms.
  EXPECT_GE(h.plugin->mEffAttackMs, 1.0);
  EXPECT_LE(h.plugin->mEffAttackMs, 50.0);
  EXPECT_GE(h.plugin->mEffReleaseMs, 20.0);
  EXPECT_LE(h.plugin->mEffReleaseMs, 500.0);
  // mAttackMs follows the derived attack while Auto Time is on.
  EXPECT_EQ(h.plugin->mAttackMs, h.plugin->mEffAttackMs);
}

TEST(AudioPath, DisplayFedOnlyWhileTheEditorIsOpen)
{
  RenderHarness h(kRate, kBlock, 2, 2, 2);
  const Signal tone = SineWave(4 * kBlock, 1000, 0.5);
  h.Render({tone, tone, tone, tone});
  // Four blocks with the editor closed leave the analyser unfed.
  EXPECT_FALSE(h.plugin->mDisplayAnalyser.mSpectrumReady.load());
  h.plugin->mEditorOpen = true;
  const Signal longTone = SineWave(16 * kBlock, 1000, 0.5);
  h.Render({longTone, longTone, longTone, longTone});
  EXPECT_TRUE(h.plugin->mDisplayAnalyser.mSpectrumReady.load());
  DisplayCurves curves;
  h.plugin->BuildDisplayCurves(curves);
  // The display curves start at 20 Hz; input reaches above -20 dB and reduction above 1 dB for a
  // 0.5 tone keyed by itself.
  EXPECT_EQ(curves.freqs.front(), 20.0);
  EXPECT_GT(*std::max_element(curves.input.begin(), curves.input.end()), -20.0);
  EXPECT_GT(*std::max_element(curves.gr.begin(), curves.gr.end()), 1.0);
}

TEST(AudioPath, ProcessingAllocatesNothingOnceReset)
{
  for (int block : {kBlock, 4097}) // 4097: the engines run behind their fixed-hop FIFO
  {
    RenderHarness h(kRate, block, 2, 2, 2);
    h.plugin->mEditorOpen = true;
    Signal left = SineWave(block, 1000, 0.5), right = left, keyL = left, keyR = left, outL(block), outR(block);
    double* in[] = {left.data(), right.data(), keyL.data(), keyR.data()};
    double* out[] = {outL.data(), outR.data()};
    const auto renderBlocks = [&] {
      for (int b = 0; b < 6; ++b)
        h.plugin->ProcessBlock(in, 4, out, 2, block);
    };
    // Counting starts after the harness is built, so only processing is measured.
    AllocationScope scope;
    renderBlocks();
    // Lookahead changes from the audio thread, so the reset it forces must also run without
    // allocating.
    h.Set(kLookahead, 1); // forces a reset from the audio path
    renderBlocks();
    // The layout shrinks to one channel per bus while four input and two output pointers are still
    // passed.
    h.plugin->SetBusConnections(1, 1, 1);
    renderBlocks();
    EXPECT_EQ(scope.Count(), 0u) << "block " << block;
  }
}
