// The learning run of AutoEqLearner: normalise the recording, find its dominant frequency
// and high-pass corner, then measure and correct the six bands one after the other.
#include "learner/AutoEqBandRules.h"
#include "learner/AutoEqBandSetUp.h"
#include "learner/AutoEqLearner.h"
#include "learner/AutoEqSpectrumPeak.h"

#include <algorithm>
#include <chrono>
#include <iostream>

namespace
{
constexpr double kMeterFloorLufs = -100.0;

std::int64_t steadyNowNs()
{
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
} // namespace

void AutoEqLearner::learnWorker()
{
  if (mCancel)
  {
    mState = kIdle;
    endRun();
    return;
  }
  if (mLUFSAnalyzer == nullptr)
  {
    std::cerr << "ERROR: mLUFSAnalyzer is null in learnWorker" << std::endl;
    endRun();
    return;
  }
  const double normalisingGain = mLUFSAnalyzer->mCurrentGain;
  const double recordedLoudness = mLUFSAnalyzer->getLoudness();
  mLUFSAnalyzer.reset();

  if (mAudioLearned.empty() || mAudioLearned[0].empty())
  {
    std::cerr << "ERROR: mAudioLearned is empty in learnWorker" << std::endl;
    endRun();
    return;
  }
  assignDataToPtr(&mAudioLearned);
  const auto channels = static_cast<std::size_t>(std::max(mNumChannels, 0));
  bool channelsValid = channels <= mChannelPtrs.size() && channels <= mAudioLearned.size();
  const std::size_t length = mAudioLearned[0].size();
  for (std::size_t c = 0; channelsValid && c < channels; ++c)
    channelsValid = mChannelPtrs[c] != nullptr && mAudioLearned[c].size() >= length;
  if (!channelsValid)
  {
    std::cerr << "ERROR: Invalid channel pointers after assignDataToPtr" << std::endl;
    endRun();
    return;
  }

  std::array<bool, kNumBands> available{};
  for (std::size_t b = 0; b < available.size(); ++b)
    available[b] = bandFitsSampleRate(b);
  if (std::none_of(available.begin(), available.end(), [](bool fits) { return fits; }))
  {
    std::cerr << "ERROR: no band fits the sample rate in learnWorker" << std::endl;
    endRun();
    return;
  }
  // A recording that never passed the loudness gate (too quiet, or shorter than one 400 ms
  // loudness block) would make every band read the gate and every verdict meaningless.
  if (!(recordedLoudness > kAutoEqLoudnessGateLufs))
  {
    std::cerr << "ERROR: recording too quiet or too short to measure in learnWorker" << std::endl;
    endRun();
    return;
  }

  for (std::size_t c = 0; c < channels; ++c)
  {
    for (std::size_t j = 0; j < length; ++j)
      mChannelPtrs[c][j] *= normalisingGain;
  }

  mState = kAnalysing;
  analyseSpectrum();
  const int nearest = autoEqNearestBand(mBandFrequencies, available, mDominantFrequency);

  mState = kEvaluating;
  int evaluated = 0;
  for (; evaluated < kNumBands; ++evaluated)
  {
    // Tested only between bands, so a stop request waits for the band in progress.
    if (mCancel)
      break;
    if (mTimeoutEnabled && (steadyNowNs() - mStartTimeNs) / 1'000'000'000 >= mTimeoutSeconds)
      break;

    const int b = (evaluated + nearest) % kNumBands;
    const auto band = static_cast<std::size_t>(b);
    if (!available[band])
    {
      // Left out of the EQ at this rate: nothing to measure, nothing to learn.
      std::cout << "Band " << b << " (" << mBandFrequencies[band] << " Hz) does not fit the sample rate of "
                << mSampleRate << " Hz: left out" << std::endl;
      continue;
    }
    std::vector<std::vector<double>> copy(mAudioLearned.begin(),
                                          mAudioLearned.begin() + static_cast<std::ptrdiff_t>(channels));

    std::cout << "Prepare EQ" << std::endl;
    {
      // Under the lock so the band getters never see a set-up half made.
      std::lock_guard lock(mMutex);
      applyEQ();
    }
    std::cout << "done" << std::endl;

    std::cout << "Evaluate band level" << std::endl;
    const double level = evaluateBandLevel(b, std::move(copy));
    std::cout << "done" << std::endl;

    std::lock_guard lock(mMutex);
    mBandLevels[band] = level;
    if (b == nearest)
      mReferenceLevel = level;
    mBandGains[band] = autoEqLearnedGain(mBandTargets[band], level, mReferenceLevel, mMaxCorrection);
  }

  if (evaluated < kNumBands)
    std::cout << "Learning cancelled or timed out" << std::endl;
  {
    // Also after a stop: no band is left in its evaluation response, and the gains learned
    // so far take effect.
    std::lock_guard lock(mMutex);
    applyEQ();
    mState = kDone;
  }
  mArmed = false;
  endRun();
}

void AutoEqLearner::endRun()
{
  mRunning.exchange(false);
  mThreadActive.exchange(false);
}

void AutoEqLearner::analyseSpectrum()
{
  const int fftSize = autoEqFftSize(mSampleRate);
  const AutoEqSpectrumPeak peak = findAutoEqSpectrumPeak(mAudioLearned, mNumChannels, fftSize);
  // Whole hertz per bin, as the learned EQ has always used.
  const int hzPerBin = mSampleRate / fftSize;
  mDominantFrequency = static_cast<double>(peak.dominantBin) * hzPerBin;

  std::lock_guard lock(mMutex);
  if (mDominantFrequency > 100.0)
  {
    if (peak.highPassBin > 0)
    {
      mHighPass.setEnabled(true);
      mHighPass.setFrequency(peak.highPassBin * hzPerBin);
    }
  }
  else
  {
    mHighPass.setEnabled(false);
  }
}

void AutoEqLearner::applyEQ()
{
  mHighPass.setType(kHighPass);
  mHighPass.setSampleRate(mSampleRate);
  for (std::size_t b = 0; b < mBands.size(); ++b)
  {
    FilterBand& band = mBands[b];
    band.setType(kAutoEqBandSetUp[b].type);
    band.setQ(kAutoEqBandSetUp[b].q);
    band.setGain(mBandGains[b]);
    band.setSampleRate(mSampleRate);
    band.setFrequency(static_cast<int>(mBandFrequencies[b]));
    // A band that does not fit the rate would be designed somewhere else than asked.
    band.setEnabled(bandFitsSampleRate(b));
  }
}

double AutoEqLearner::evaluateBandLevel(int band, std::vector<std::vector<double>> audio)
{
  constexpr double kSilentLufs = -70.0;
  const std::size_t length = audio.empty() ? 0 : audio[0].size();
  bool usable =
      isBandIndex(band) && length > 0 && mNumChannels >= 1 && audio.size() >= static_cast<std::size_t>(mNumChannels);
  for (std::size_t c = 0; usable && c < audio.size(); ++c)
    usable = audio[c].size() >= length;
  if (!usable)
    return kSilentLufs;
  {
    std::lock_guard lock(mMutex);
    FilterBand& filter = mBands[static_cast<std::size_t>(band)];
    filter.setType(kAutoEqEvaluationSetUp[static_cast<std::size_t>(band)].type);
    filter.setQ(kAutoEqEvaluationSetUp[static_cast<std::size_t>(band)].q);
  }

  assignDataToPtr(&audio);
  processEQ(mChannelPtrs.data(), static_cast<int>(length));

  auto meter = std::make_unique<AutoGainLUFSIntegrated>();
  meter->setNumChannels(mNumChannels);
  meter->prepare(mSampleRate);
  meter->reset();
  meter->setFloorLoudness(kMeterFloorLufs);
  // The filtered audio is ours: the meter may take it instead of a copy.
  meter->process(std::move(audio));
  return meter->getLoudness();
}
