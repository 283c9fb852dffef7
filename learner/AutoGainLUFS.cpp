#include "learner/AutoGainLUFS.h"

#include "learner/UsableSample.h"

#include <algorithm>
#include <cmath>
#include <span>

namespace
{
// Smoothing time constant of the gain follower, both directions.
constexpr double kGainTimeSeconds = 0.6;
// Largest boost the follower aims for; cuts are unlimited.
constexpr double kMaxBoostDb = 30.0;
constexpr double kDbToNeper = 0.1151292546497; // ln(10) / 20
} // namespace

AutoGainLUFS::~AutoGainLUFS() { destroyMeters(); }

int AutoGainLUFS::meterCount() const
{
  if (!mPerChannel)
    return 1;
  return std::clamp(static_cast<int>(mNumChannels), 0, kMaxMeters);
}

void AutoGainLUFS::destroyMeters()
{
  for (auto& meter : mMeters)
  {
    if (meter != nullptr)
      ebur128_destroy(&meter);
  }
}

void AutoGainLUFS::prepare(int sampleRate)
{
  mSampleRate = sampleRate;
  mAttackCoef = std::exp(-1.0 / (kGainTimeSeconds * sampleRate));
  mReleaseCoef = mAttackCoef;
  {
    // A second prepare would otherwise leak the states it replaces.
    std::lock_guard lock(mMutex);
    destroyMeters();
  }
  init(sampleRate);
  mTargetGain = 1.0;
  mAcceptedLoudness = -100.0;
  mCurrentGain = 1.0;
  mSmoothedGain = 0.0;
}

void AutoGainLUFS::setTargetLoudness(double lufs)
{
  mTargetLoudness = lufs;
  updateTargetGain();
}

void AutoGainLUFS::init(int sampleRate)
{
  const auto rate = static_cast<unsigned long>(std::max(sampleRate, 0));
  const auto mode = static_cast<int>(mMode);
  if (mPerChannel)
  {
    for (int i = 0; i < meterCount(); ++i)
    {
      mMeters[i] = ebur128_init(1, rate, mode);
      if (mMeters[i] != nullptr)
        ebur128_set_channel(mMeters[i], 0, EBUR128_CENTER);
    }
    return;
  }

  // The library refuses zero channels or an unsupported rate; such a meter stays empty.
  const auto channels = static_cast<unsigned>(std::max(static_cast<int>(mNumChannels), 0));
  mMeters[0] = ebur128_init(channels, rate, mode);
  ebur128_state* meter = mMeters[0];
  if (meter == nullptr)
    return;
  // Channel roles by channel count; 4, 7 or more channels keep the library's default map.
  static constexpr int kMono[] = {EBUR128_CENTER};
  static constexpr int kStereo[] = {EBUR128_LEFT, EBUR128_RIGHT};
  static constexpr int kThree[] = {EBUR128_LEFT, EBUR128_RIGHT, EBUR128_CENTER};
  static constexpr int kFive[] = {EBUR128_LEFT, EBUR128_RIGHT, EBUR128_CENTER, EBUR128_LEFT_SURROUND,
                                  EBUR128_RIGHT_SURROUND};
  static constexpr int kSix[] = {EBUR128_LEFT,   EBUR128_RIGHT,         EBUR128_CENTER,
                                 EBUR128_UNUSED, EBUR128_LEFT_SURROUND, EBUR128_RIGHT_SURROUND};
  std::span<const int> roles;
  switch (mNumChannels)
  {
    case 1: roles = kMono; break;
    case 2: roles = kStereo; break;
    case 3: roles = kThree; break;
    case 5: roles = kFive; break;
    case 6: roles = kSix; break;
    default: break;
  }
  for (std::size_t channel = 0; channel < roles.size(); ++channel)
    ebur128_set_channel(meter, static_cast<unsigned>(channel), roles[channel]);
}

void AutoGainLUFS::reset()
{
  std::lock_guard lock(mMutex);
  destroyMeters();
  init(mSampleRate);
}

void AutoGainLUFS::addFrames(double** channels, int frames)
{
  if (frames < 1 || channels == nullptr)
    return;
  std::lock_guard lock(mMutex);
  // The library would carry a non-finite (or, once squared, overflowing) sample into every
  // later reading; such samples are measured as silence.
  const auto numFrames = static_cast<std::size_t>(frames);
  if (mPerChannel)
  {
    // A mono buffer is its own interleaved form; it is cleaned through the scratch buffer.
    if (mInterleaved.size() < numFrames)
      mInterleaved.resize(numFrames, 0.0);
    for (int i = 0; i < meterCount(); ++i)
    {
      if (mMeters[i] == nullptr)
        continue;
      const double* source = channels[i];
      for (std::size_t j = 0; j < numFrames; ++j)
        mInterleaved[j] = usableSample(source[j]);
      ebur128_add_frames_double(mMeters[i], mInterleaved.data(), numFrames);
    }
    return;
  }

  if (mMeters[0] == nullptr || mNumChannels < 1)
    return;
  const auto numChannels = static_cast<std::size_t>(mNumChannels);
  // Grows only, so blocks of constant size interleave without allocating after the first.
  if (mInterleaved.size() < numChannels * numFrames)
    mInterleaved.resize(numChannels * numFrames, 0.0);
  for (std::size_t c = 0; c < numChannels; ++c)
  {
    const double* source = channels[c];
    for (std::size_t j = 0; j < numFrames; ++j)
      mInterleaved[j * numChannels + c] = usableSample(source[j]);
  }
  ebur128_add_frames_double(mMeters[0], mInterleaved.data(), numFrames);
}

void AutoGainLUFS::updateTargetGain() { updateTargetGainAndReportLatch(); }

bool AutoGainLUFS::updateTargetGainAndReportLatch()
{
  const double loudness = getLoudness();
  mLastLoudness = loudness;
  const double ratio = loudness / mAcceptedLoudness;

  if (mLatchEnabled && ratio > 0.8 && ratio < 1.2)
  {
    if (!mLatched)
    {
      mLatched = true;
      return true;
    }
  }
  else if (!mLatchEnabled && loudness <= mAcceptedLoudness)
  {
    // Without the latch the target gain follows only a rising loudness.
    return false;
  }

  if (loudness >= mFloorLoudness)
  {
    mAcceptedLoudness = loudness;
    const double gainDb = std::min(mTargetLoudness - loudness, kMaxBoostDb);
    mTargetGain = std::exp(gainDb * kDbToNeper);
  }
  return false;
}

void AutoGainLUFS::process(double** channels, int frames)
{
  addFrames(channels, frames);
  const bool latchedNow = updateTargetGainAndReportLatch();
  const bool applyGain = mApplyGain && mNumChannels >= 1 && channels != nullptr;

  if (latchedNow)
  {
    // The smoother skips this block; the held gain still applies so the block does not
    // jump to unity gain.
    if (applyGain)
    {
      for (int c = 0; c < mNumChannels; ++c)
      {
        for (int j = 0; j < frames; ++j)
          channels[c][j] *= mCurrentGain;
      }
    }
    return;
  }

  const double target = std::abs(mTargetGain);
  for (int j = 0; j < frames; ++j)
  {
    const double coef = target <= mSmoothedGain ? mReleaseCoef : mAttackCoef;
    mSmoothedGain = (mSmoothedGain - target) * coef + target;
    mCurrentGain = mSmoothedGain;
    if (applyGain)
    {
      for (int c = 0; c < mNumChannels; ++c)
        channels[c][j] *= mCurrentGain;
    }
  }
}

void AutoGainLUFS::process(std::vector<std::vector<double>> channels)
{
  if (channels.empty() || channels.front().empty())
    return;
  // Pointers to the copies; the meter reads at most mNumChannels of them.
  std::vector<double*> pointers;
  pointers.reserve(channels.size());
  for (auto& channel : channels)
    pointers.push_back(channel.data());
  process(pointers.data(), static_cast<int>(channels.front().size()));
}
