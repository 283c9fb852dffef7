/*
 * AutoEqLearner records cleaned audio blocks, one buffer per channel, while it is armed, and
 * meters their integrated loudness. A run starts through startRun once the rounded loudness has
 * stayed unchanged for kStableSeconds, at once in offline mode, or when the recording is full; it
 * runs learnWorker on a worker thread, or inline when offline. processEQ applies the high-pass and
 * then the six band filters, with gains drawn from the learned gains, tilt, EQ amount and maximum
 * correction. mMutex guards the gains, levels, state and settings that the getters and the worker
 * share. Setting a band by hand disarms learning until reset.
 */
#include "learner/AutoEqLearner.h"

#include "learner/UsableSample.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iostream>

namespace
{
// Blocks below this peak level are not recorded: silence says nothing about the EQ.
constexpr double kSilenceGateDb = -90.0;
constexpr double kDbPerNeper = 8.685889638065037; // 20 / ln(10)
// Seconds of unchanged loudness after which a threaded run starts.
constexpr int kStableSeconds = 2;
// The target loudness handed to each new meter.
constexpr double kRecordingTargetLufs = -24.0;
// The floor loudness handed to each new meter.
constexpr double kMeterFloorLufs = -100.0;

} // namespace

// Sets up stereo filters at 44.1 kHz and a 30 Hz high-pass with Q 0.7 that is enabled, then arms
// learning through reset.
AutoEqLearner::AutoEqLearner(bool offlineMode) : mOfflineMode(offlineMode)
{
  for (auto& band : mBands)
    band.setChannels(2);
  mHighPass.setChannels(2);
  setSampleRate(44100);
  mHighPass.setQ(0.7);
  mHighPass.setFrequency(30);
  mHighPass.setEnabled(true);
  reset();
}

AutoEqLearner::~AutoEqLearner()
{
  // Set before the join, which keeps this object alive until a running learnWorker returns.
  mCancel = true;
  if (mWorker.joinable())
    mWorker.join();
  mThreadActive = false;
  mLUFSAnalyzer.reset();
}

void AutoEqLearner::setSampleRate(int sampleRate)
{
  std::lock_guard lock(mMutex);
  mSampleRate = sampleRate;
  applyEQ();
}

void AutoEqLearner::setNumChannels(int n)
{
  mNumChannels = n;
  for (auto& band : mBands)
    band.setChannels(n);
  mHighPass.setChannels(n);
}

void AutoEqLearner::reset()
{
  // Also joins a worker that has finished but was never joined.
  if (mThreadActive || mWorker.joinable())
  {
    mCancel = true;
    if (mWorker.joinable())
      mWorker.join();
    mCancel = false;
  }
  mThreadActive = false;
  mRunning = false;
  mArmed = true;
  mState = kIdle;
  mStableCountdown = 0;
  // One empty recording per channel; a negative channel count gives none.
  mAudioLearned.assign(static_cast<std::size_t>(std::max(mNumChannels, 0)), {});

  std::lock_guard lock(mMutex);
  for (int b = 0; b < kNumBands; ++b)
  {
    mBandGains[static_cast<std::size_t>(b)] = 0.0;
    mBands[static_cast<std::size_t>(b)].setGain(0.0);
    mBands[static_cast<std::size_t>(b)].markDirty();
    mBandLevels[static_cast<std::size_t>(b)] = -48.0;
  }
  mHighPass.markDirty();
  mReferenceLevel = -100.0;
  mArmed = true;
  mState = kIdle;
}

// audioData must hold one pointer per channel, each to frames samples.
void AutoEqLearner::learn(double** audioData, int frames)
{
  if (!mArmed)
    return;
  if (audioData == nullptr)
  {
    std::cerr << "ERROR: audioData is null in learn()" << std::endl;
    return;
  }
  // Capped at kMaxChannels, the size of the recorded pointer array below.
  const int channels = std::min(mNumChannels, kMaxChannels);
  // A missing channel would leave the recording ragged: the block is not usable.
  for (int c = 0; c < channels; ++c)
  {
    if (audioData[c] == nullptr)
      return;
  }

  // Non-finite and absurd samples count as silence here, are recorded as silence and so
  // never reach the meter or the run.
  double peak = 1e-9;
  for (int c = 0; c < channels; ++c)
  {
    for (int j = 0; j < frames; ++j)
      peak = std::max(peak, std::abs(usableSample(audioData[c][j])));
  }
  // With the peak floored at 1e-9 (-180 dB), an all-silent block always fails the gate. A peak of
  // 1e-5 gives -100 dB and is skipped; a peak of 0.001 gives -60 dB and is kept.
  if (std::log(peak) * kDbPerNeper < kSilenceGateDb)
  {
    mState = kIdle;
    return;
  }

  // A change of channel count throws the recording away, and with it a meter that would
  // read the old number of channel buffers.
  if (mAudioLearned.size() != static_cast<std::size_t>(channels))
  {
    mAudioLearned.assign(static_cast<std::size_t>(channels), {});
    if (mLUFSAnalyzer != nullptr && mLUFSAnalyzer->mNumChannels != channels)
      mLUFSAnalyzer.reset();
  }

  // A full recording is learned from as it stands rather than left waiting for a reset.
  if (static_cast<std::int64_t>(mAudioLearned[0].size()) > mRecordingLimit)
  {
    std::cout << "WARNING: Learning buffer full, processing with current data" << std::endl;
    // This block is not recorded; startRun does nothing if a run is already going.
    startRun();
    return;
  }

  // The meter reads the block as recorded, cleaned, rather than the caller's buffers.
  const auto blockFrames = static_cast<std::size_t>(std::max(frames, 0));
  std::array<double*, kMaxChannels> recorded{};
  for (int c = 0; c < channels; ++c)
  {
    auto& recording = mAudioLearned[static_cast<std::size_t>(c)];
    const std::size_t start = recording.size();
    recording.resize(start + blockFrames);
    for (std::size_t j = 0; j < blockFrames; ++j)
      recording[start + j] = usableSample(audioData[c][j]);
    // Points into the recording just resized; it stays valid until that vector grows again.
    recorded[static_cast<std::size_t>(c)] = recording.data() + start;
  }
  mState = kRecording;

  // Created lazily, so it is made again after a channel change drops it.
  if (mLUFSAnalyzer == nullptr)
  {
    mLUFSAnalyzer = std::make_unique<AutoGainLUFSIntegrated>();
    mLUFSAnalyzer->setNumChannels(channels);
    mLUFSAnalyzer->prepare(mSampleRate);
    mLUFSAnalyzer->reset();
    mLUFSAnalyzer->setFloorLoudness(kMeterFloorLufs);
    mLUFSAnalyzer->setTargetLoudness(kRecordingTargetLufs);
  }

  if (mOfflineMode)
  {
    std::cout << "   Measuring audio LUFS..." << std::endl;
    mLUFSAnalyzer->process(recorded.data(), frames);
    std::cout << " Done!" << std::endl;
    startRun();
    return;
  }

  mLUFSAnalyzer->process(recorded.data(), frames);
  // Rounded to 0.1 LU, so -23.47 and -23.52 both read -23.5 and count as unchanged.
  const double roundedLoudness = std::round(mLUFSAnalyzer->getLoudness() * 10.0) * 0.1;
  if (roundedLoudness != mLastRoundedLoudness)
  {
    // A changed reading restarts the countdown in frames, without counting this block. At 44.1 kHz
    // that is 88200 frames: with 512-frame blocks, the 173rd unchanged block brings it to -376 and
    // starts the run.
    mStableCountdown = kStableSeconds * mSampleRate;
    mLastRoundedLoudness = roundedLoudness;
    return;
  }
  mState = kStable;
  mStableCountdown -= frames;
  if (mStableCountdown > 0)
    return;
  startRun();
}

void AutoEqLearner::startRun()
{
  // A call while a run is going does nothing.
  if (mRunning || mThreadActive)
    return;
  // Disarming makes learn return at once, so no more audio is recorded during or after the run.
  mArmed = false;
  if (mOfflineMode)
  {
    // Offline, learnWorker runs on the caller's thread, so learn returns only after the run.
    mRunning.exchange(true);
    mStartTimeNs =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    learnWorker();
    return;
  }
  mRunning.exchange(true);
  mThreadActive.exchange(true);
  mCancel.exchange(false);
  mStartTimeNs =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
  // Assigning to a joinable std::thread calls std::terminate, so a finished earlier worker is
  // joined first.
  if (mWorker.joinable())
    mWorker.join();
  mWorker = std::thread(&AutoEqLearner::learnWorker, this);
}

// Stores raw pointers into the vectors, so they must not be resized or destroyed while those
// pointers are in use. Slots beyond data's size keep their earlier pointers.
void AutoEqLearner::assignDataToPtr(std::vector<std::vector<double>>* data)
{
  if (data == nullptr || data->empty())
  {
    std::cerr << "ERROR: assignDataToPtr called with null or empty data" << std::endl;
    return;
  }
  const std::size_t count = std::min(data->size(), static_cast<std::size_t>(kMaxChannels));
  for (std::size_t i = 0; i < count; ++i)
  {
    auto& channel = (*data)[i];
    if (!channel.empty())
    {
      mChannelPtrs[i] = channel.data();
    }
    else
    {
      std::cerr << "WARNING: Channel " << i << " is empty or out of bounds" << std::endl;
      mChannelPtrs[i] = nullptr;
    }
  }
}

// Tilt adds its magnitude times the band's down or up weight, the amount scales only when below 1,
// and the result is clamped. For example, learned 2, tilt -0.5 and mTiltDown 4 give 4; an amount
// of 0.5 gives 2; a max of 6 leaves 2.
double AutoEqLearner::appliedGain(int b, double learnedGain) const
{
  const auto band = static_cast<std::size_t>(b);
  double g = learnedGain;
  if (mTilt < 0.0)
    g += std::abs(mTilt) * mTiltDown[band];
  if (mTilt > 0.0)
    g += mTilt * mTiltUp[band];
  if (mEqAmount < 1.0)
    g *= mEqAmount;
  return std::max(-mMaxCorrection, std::min(g, mMaxCorrection));
}

void AutoEqLearner::processEQ(double** channels, int frames)
{
  if (channels == nullptr)
    return;
  std::array<double, kNumBands> gains{};
  {
    // Applied gains are worked out with the gains they come from, so a getter on another
    // thread never sees a half-written set.
    std::lock_guard lock(mMutex);
    for (int b = 0; b < kNumBands; ++b)
    {
      const auto band = static_cast<std::size_t>(b);
      // A band whose frequency does not fit the sample rate applies no gain.
      gains[band] = bandFitsSampleRate(band) ? appliedGain(b, mBandGains[band]) : 0.0;
    }
    mAppliedGains = gains;
  }
  // Filters run in place on the caller's buffers: the high-pass first, then the bands in order.
  mHighPass.process(channels, frames);
  for (int b = 0; b < kNumBands; ++b)
  {
    // Set from the snapshot taken under the lock, so the filters run without holding it.
    mBands[static_cast<std::size_t>(b)].setGain(gains[static_cast<std::size_t>(b)]);
    mBands[static_cast<std::size_t>(b)].process(channels, frames);
  }
}

void AutoEqLearner::process(std::vector<std::vector<double>>& channels)
{
  if (channels.empty())
    return;
  std::array<double*, kMaxChannels> pointers{};
  // Frames bounded by the shortest vector so no filter runs past the end of one.
  std::size_t frames = channels[0].size();
  const std::size_t count = std::min(channels.size(), static_cast<std::size_t>(kMaxChannels));
  for (std::size_t c = 0; c < count; ++c)
  {
    pointers[c] = channels[c].data();
    frames = std::min(frames, channels[c].size());
  }
  processEQ(pointers.data(), static_cast<int>(frames));
}

std::int32_t AutoEqLearner::getState() const
{
  std::lock_guard lock(mMutex);
  return mState;
}

double AutoEqLearner::getBandGain(int i) const
{
  // An out-of-range index reads as 0.
  if (!isBandIndex(i))
    return 0.0;
  std::lock_guard lock(mMutex);
  return mBandGains[static_cast<std::size_t>(i)];
}

double AutoEqLearner::getBandLevel(int i) const
{
  if (!isBandIndex(i))
    return 0.0;
  std::lock_guard lock(mMutex);
  return mBandLevels[static_cast<std::size_t>(i)];
}

double AutoEqLearner::getAppliedGain(int i) const
{
  if (!isBandIndex(i))
    return 0.0;
  std::lock_guard lock(mMutex);
  return mAppliedGains[static_cast<std::size_t>(i)];
}

bool AutoEqLearner::bandFitsSampleRate(std::size_t b) const
{
  // Truncated to whole hertz, as the band is set up.
  return FilterBand::fitsSampleRate(static_cast<int>(mBandFrequencies[b]), mSampleRate);
}

bool AutoEqLearner::isBandAvailable(int i) const
{
  if (!isBandIndex(i))
    return false;
  std::lock_guard lock(mMutex);
  return bandFitsSampleRate(static_cast<std::size_t>(i));
}

void AutoEqLearner::setBandGain(int i, double dB)
{
  if (!isBandIndex(i))
    return;
  std::lock_guard lock(mMutex);
  mBandGains[static_cast<std::size_t>(i)] = dB;
  applyEQ();
  // A hand-set gain stops learning and reports the state as done until reset.
  mArmed = false;
  mState = kDone;
}

void AutoEqLearner::setBandLevel(int i, double lufs)
{
  if (!isBandIndex(i))
    return;
  std::lock_guard lock(mMutex);
  mBandLevels[static_cast<std::size_t>(i)] = lufs;
  mArmed = false;
  mState = kDone;
}

double AutoEqLearner::getHighPassFrequency() const
{
  std::lock_guard lock(mMutex);
  // A disabled high-pass reads -1, matching setHighPassFrequency, where a negative value disables
  // it.
  return mHighPass.isEnabled() ? static_cast<double>(mHighPass.getFrequency()) : -1.0;
}

void AutoEqLearner::setHighPassFrequency(double hz)
{
  std::lock_guard lock(mMutex);
  if (hz >= 0.0)
  {
    mHighPass.setEnabled(true);
    // Truncated to whole hertz.
    mHighPass.setFrequency(static_cast<int>(hz));
  }
  else
  {
    mHighPass.setEnabled(false);
  }
  applyEQ();
  mArmed = false;
}

// The three settings are read by the worker's evaluations, so they change under the lock.
void AutoEqLearner::setEqAmount(double amount)
{
  std::lock_guard lock(mMutex);
  mEqAmount = amount;
}

void AutoEqLearner::setTilt(double tilt)
{
  std::lock_guard lock(mMutex);
  mTilt = tilt;
}

void AutoEqLearner::setMaxCorrection(double dB)
{
  std::lock_guard lock(mMutex);
  mMaxCorrection = dB;
}

double AutoEqLearner::getMaxCorrection() const
{
  std::lock_guard lock(mMutex);
  return mMaxCorrection;
}

double AutoEqLearner::getBandFrequency(unsigned i) const
{
  // The unsigned index makes negative values fail this same check; out of range gives 0, as
  // getBandType gives kPeaking.
  if (i >= static_cast<unsigned>(kNumBands))
    return 0.0;
  std::lock_guard lock(mMutex);
  return static_cast<double>(mBands[i].getFrequency());
}

double AutoEqLearner::getBandQ(unsigned i) const
{
  if (i >= static_cast<unsigned>(kNumBands))
    return 0.0;
  std::lock_guard lock(mMutex);
  return mBands[i].getQ();
}

int AutoEqLearner::getBandType(unsigned i) const
{
  if (i >= static_cast<unsigned>(kNumBands))
    return kPeaking;
  std::lock_guard lock(mMutex);
  return mBands[i].getType();
}
