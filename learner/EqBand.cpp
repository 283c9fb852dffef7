/*
 * Implements one equaliser band whose audio runs through per-channel filter designs built ahead of
 * time for every kind. buildFilters creates, for each channel that has designs, a main and a solo
 * design of every kind plus a high-pass and a low-pass for the tilt's solo, and prepare rebuilds
 * them all for a new rate. Setters store a value and either push it at once (frequency, Q, solo)
 * or mark it dirty so the next process or getMagnitude pushes it. The apply methods write the
 * stored values, plus a per-channel drift in dynamic mode, into the current kind's designs under a
 * mutex shared by all bands. process then routes plain or mid/side channels through filterChannel
 * and can finish with tanh saturation.
 */
#include "learner/EqBand.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

using filters::DesignType;
using filters::ParamId;

namespace
{

// Indexed by kind. The tilt (14) is an RBJ high shelf: applyGain doubles its gain and
// filterChannel scales the output back down.
constexpr DesignType kMainTypes[eqBand::kKinds] = {
    DesignType::RbjLowPass,           DesignType::ButterworthLowPass,  DesignType::RbjHighPass,
    DesignType::ButterworthHighPass,  DesignType::RbjBandShelf,        DesignType::ButterworthBandShelf,
    DesignType::RbjLowShelf,          DesignType::ButterworthLowShelf, DesignType::RbjHighShelf,
    DesignType::ButterworthHighShelf, DesignType::RbjBandPass,         DesignType::ButterworthBandPass,
    DesignType::RbjBandStop,          DesignType::RbjAllPass,          DesignType::RbjHighShelf,
};

// What solo plays instead: mostly the complementary response, so the band's region can be
// heard on its own. The tilt's solo entry is not heard; processing plays a tilt solo design.
constexpr DesignType kSoloTypes[eqBand::kKinds] = {
    DesignType::RbjHighPass, DesignType::ButterworthHighPass, DesignType::RbjLowPass,   DesignType::ButterworthLowPass,
    DesignType::RbjBandPass, DesignType::ButterworthBandPass, DesignType::RbjLowPass,   DesignType::ButterworthLowPass,
    DesignType::RbjHighPass, DesignType::ButterworthHighPass, DesignType::RbjBandStop,  DesignType::ButterworthBandPass,
    DesignType::RbjBandPass, DesignType::RbjAllPass,          DesignType::RbjHighShelf,
};

constexpr double kTiltFrequency = 700.0;
constexpr double kTiltQ = 0.7;
// Bounds for every frequency written to a design; the upper one is further cut by nyquistLimit.
constexpr double kMinFrequency = 20.0;
constexpr double kMaxFrequency = 20000.0;
// applyQ clamps Q to this range. For Butterworth kinds the clamped Q, rounded, is also the order,
// so orders run from 1 to 8.
constexpr double kMinQ = 0.1;
constexpr double kMaxQ = 8.0;
// ln(10) / 40: exp(-k * g) is 10^(-g / 40).
constexpr double kTiltScalePerDb = 0.05756462732485;
// For small inputs tanh(u) is close to u, so saturation leaves low levels nearly unchanged. The
// output is bounded by kSaturationOut / mDrive.
constexpr double kSaturationIn = 0.125893;
constexpr double kSaturationOut = 7.94325339772664; // 1 / kSaturationIn

// True for kinds 1, 3, 5, 7, 9 and 11. Kind 13 is odd but is an RBJ all-pass.
bool IsButterworthKind(int kind) { return kind % 2 == 1 && kind <= 11; }

// A design takes a parameter only if it has an index for it.
bool Has(const filters::SmoothedDesign& design, ParamId id) { return design.FindFilterParamIndex(id) >= 0; }

// Returns 0 when the design does not take the parameter.
double Param(const filters::SmoothedDesign& design, ParamId id)
{
  const int index = design.FindFilterParamIndex(id);
  return index < 0 ? 0.0 : design.GetParams()[index];
}

// Comparisons written so that a NaN falls to the bound.
double AtLeast(double x, double bound) { return x > bound ? x : bound; }
double AtMost(double x, double bound) { return x < bound ? x : bound; }

} // namespace

// Builds designs for the default 44100 Hz and two channels.
eqBand::eqBand() { buildFilters(); }

eqBand::~eqBand() { destroyFilters(); }

int eqBand::designChannels() const { return std::clamp(mChannels, 0, kMaxChannels); }

// Also null for a channel beyond designChannels at the last build, since that slot was never
// filled.
eqBand::Design* eqBand::mainDesign(int kind, int channel) const
{
  if (kind < 0 || kind >= kKinds || channel < 0 || channel >= kMaxChannels)
    return nullptr;
  return mMainDesigns[kind][channel].get();
}

eqBand::Design* eqBand::soloDesign(int kind, int channel) const
{
  if (kind < 0 || kind >= kKinds || channel < 0 || channel >= kMaxChannels)
    return nullptr;
  return mSoloDesigns[kind][channel].get();
}

// The next process or getMagnitude then re-applies all three parameters.
void eqBand::markAllDirty()
{
  mFrequencyDirty = true;
  mQDirty = true;
  mGainDirty = true;
}

void eqBand::buildFilters()
{
  std::lock_guard lock(mMutex);
  // Glide length in samples, 100 ms of the rate: 44100 gives 4410.
  const int transition = static_cast<int>(std::floor(0.1 * mSampleRate));
  const auto make = [transition](DesignType type) {
    return std::make_unique<Design>(type, transition);
  };

  // Channels beyond designChannels keep null designs, which every caller checks for.
  for (int c = 0; c < designChannels(); ++c)
  {
    for (int kind = 0; kind < kKinds; ++kind)
    {
      mMainDesigns[kind][c] = make(kMainTypes[kind]);
      mSoloDesigns[kind][c] = make(kSoloTypes[kind]);
    }
    mTiltSoloHigh[c] = make(DesignType::RbjHighPass);
    mTiltSoloLow[c] = make(DesignType::RbjLowPass);
  }

  // Slot 1 is an RBJ frequency or a Butterworth order: 8 Hz or order 8 until the band's own
  // values arrive.
  for (int c = 0; c < designChannels(); ++c)
  {
    for (int kind = 0; kind < kKinds; ++kind)
    {
      for (Design* design : {mMainDesigns[kind][c].get(), mSoloDesigns[kind][c].get()})
      {
        filters::FilterParams params = design->GetDefaultFilterParams();
        // Slot 0 of every design is the sample rate.
        params[0] = mSampleRate;
        params[1] = 8.0;
        design->SetParams(params);
      }
    }
    for (Design* design : {mTiltSoloHigh[c].get(), mTiltSoloLow[c].get()})
    {
      filters::FilterParams params = design->GetDefaultFilterParams();
      params[0] = mSampleRate;
      design->SetParams(params);
      // Both tilt solo designs start at the tilt's Q and centre. applyFrequency overwrites the
      // centre with the drifted value while soloing.
      design->WriteFilterParam(ParamId::Q, kTiltQ);
      design->WriteFilterParam(ParamId::Frequency, kTiltFrequency);
    }
  }

  // Each channel gets a fixed random offset in 0..5, which driftFactor weights by 0.01.
  for (double& drift : mDrift)
    drift = std::rand() * 5.0 / RAND_MAX;

  // Every rebuild starts at order 2, written to each main design that takes an order.
  mOrder = 2;
  writeOrderToMainDesigns(mOrder);
  markAllDirty();
}

// Clears all slots, including channels that never had designs.
void eqBand::destroyFilters()
{
  for (auto* rows : {&mMainDesigns, &mSoloDesigns})
    for (DesignRow& row : *rows)
      for (auto& design : row)
        design.reset();
  for (auto* row : {&mTiltSoloHigh, &mTiltSoloLow})
    for (auto& design : *row)
      design.reset();
}

void eqBand::writeOrderToMainDesigns(int order)
{
  for (DesignRow& row : mMainDesigns)
    for (auto& design : row)
      if (design && Has(*design, ParamId::Order))
        design->WriteFilterParam(ParamId::Order, order);
}

// Designs are destroyed before they are rebuilt. Follower coefficients are set later by
// applyFrequency, which runs on the next process because everything is marked dirty.
void eqBand::prepare(int sampleRate)
{
  mSampleRate = sampleRate == 0 ? 44100 : sampleRate;
  destroyFilters();
  buildFilters();
  setType(mKind);
  writeOrderToMainDesigns(mOrder);
  markAllDirty();
  for (int c = 0; c < kMaxChannels; ++c)
  {
    mFollowers[c].sampleRate = mSampleRate;
    mEnvelopePeak[c] = 0.0;
  }
}

// Only marks the parameters dirty; the new kind's designs take over on the next process. An
// out-of-range kind has no designs, so the audio passes unchanged.
void eqBand::setType(int kind)
{
  mKind = kind;
  markAllDirty();
}

// An unchanged value returns early; otherwise it is pushed at once under the shared mutex.
void eqBand::setFrequency(int hz)
{
  if (hz == mFrequency)
    return;
  mFrequency = hz;
  mFrequencyDirty = true;
  applyFrequency();
}

void eqBand::setQ(double q)
{
  if (q == mQ)
    return;
  mQ = q;
  mQDirty = true;
  applyQ();
}

// Reports mQ only if channel 0's main design for the kind takes Q, a bandwidth or a slope.
double eqBand::getQ() const
{
  const Design* design = mainDesign(mKind, 0);
  if (design == nullptr)
    return kNotUsed;
  for (ParamId id : {ParamId::Q, ParamId::BandwidthOctaves, ParamId::BandwidthHz, ParamId::Slope})
    if (Has(*design, id))
      return mQ;
  return kNotUsed;
}

// Only stored: mGainDirty makes the next process or getMagnitude push it.
void eqBand::setGain(double gainDb)
{
  // A non-finite gain has no response to design; the band keeps its gain.
  if (gainDb == mGainDb || !std::isfinite(gainDb))
    return;
  mGainDb = gainDb;
  mGainDirty = true;
}

double eqBand::getGain() const
{
  const Design* design = mainDesign(mKind, 0);
  return design != nullptr && Has(*design, ParamId::GainDb) ? mGainDb : kNotUsed;
}

// For Butterworth kinds the next applyQ overwrites this order with the rounded Q.
void eqBand::setOrder(int order)
{
  mOrder = order;
  writeOrderToMainDesigns(order);
  markAllDirty();
}

// Pushes all three parameters at once, because applyFrequency updates the solo designs only while
// solo is on.
void eqBand::setSolo(bool solo)
{
  mSolo = solo;
  markAllDirty();
  applyQ();
  applyFrequency();
  applyGain();
}

// Only the current kind's main designs; solo designs keep their history.
void eqBand::resetFilters()
{
  for (int c = 0; c < kMaxChannels; ++c)
    if (Design* design = mainDesign(mKind, c))
      design->Reset();
}

// Example: envelope peak 0.5 and drift 2.0 give 0.015 + 0.02 = 0.035, moving a 1000 Hz band to
// 1035 Hz.
double eqBand::driftFactor(int channel) const
{
  return mDynamic ? 0.03 * mEnvelopePeak[channel] + 0.01 * mDrift[channel] : 0.0;
}

// 44100 Hz gives 21049, capped at 20000; 32000 Hz gives 15999.
double eqBand::nyquistLimit() const { return std::min(mSampleRate / 2.0 - 1.0, kMaxFrequency); }

// Reads the already doubled gain from channel 0's tilt design, so its sign picks the tilt solo
// design.
double eqBand::tiltGainParam() const
{
  const Design* design = mainDesign(kTiltKind, 0);
  return design != nullptr ? Param(*design, ParamId::GainDb) : 0.0;
}

void eqBand::applyFrequency()
{
  std::lock_guard lock(sParamMutex);
  const int channels = designChannels();
  if (channels < 1)
  {
    mFrequencyDirty = false;
    return;
  }

  const double base = mKind == kTiltKind ? kTiltFrequency : mFrequency;

  // The level follower tracks with a time constant of 1/base milliseconds.
  const double k = base < 1.0 ? -1.0 : -base;
  for (int c = 0; c < channels; ++c)
  {
    EnvelopeFollower& follower = mFollowers[c];
    // Without a rate the coefficient is 0 and the follower simply copies its input.
    const double coef = follower.sampleRate > 0 ? std::exp(k / (0.001 * follower.sampleRate)) : 0.0;
    follower.attackCoef = coef;
    follower.releaseCoef = coef;
  }

  for (int c = 0; c < channels; ++c)
  {
    // The drift is relative to the band's own frequency, also for the tilt.
    double f = base + mFrequency * driftFactor(c);
    // A NaN frequency lands on 20 Hz, because AtLeast returns its bound.
    f = AtMost(AtLeast(f, kMinFrequency), nyquistLimit());
    if (Design* design = mainDesign(mKind, c))
      design->WriteFilterParam(ParamId::Frequency, f);
    if (!mSolo)
      continue;
    if (mKind == kTiltKind)
    {
      // Both tilt solo designs get the same centre, since filterChannel picks one by the gain's
      // sign.
      for (auto* row : {&mTiltSoloHigh, &mTiltSoloLow})
        if (Design* design = (*row)[c].get())
          design->WriteFilterParam(ParamId::Frequency, f);
    }
    else if (Design* design = soloDesign(mKind, c))
      design->WriteFilterParam(ParamId::Frequency, f);
  }
  mFrequencyDirty = false;
}

// Narrows an octave bandwidth so the band edges fc / 2^(bw/2) and fc * 2^(bw/2) stay between 1 Hz
// and the Nyquist limit. Example: fc 15000 Hz, limit 20000 Hz and bw 2 put the upper edge at 30000
// Hz, so bw becomes 2 * log2(20000 / 15000), about 0.83.
double eqBand::edgeLimitedBandwidth(double bw) const
{
  bw = std::max(bw, 1e-6);
  const double nyq = nyquistLimit();
  const double fc = std::min(static_cast<double>(mFrequency), nyq);
  const double f1 = std::max(fc, 1.0);
  const double h = std::exp2(bw / 2.0);
  if (fc > 1.0 && f1 / h < 1.0)
    bw = std::min(bw, 2.0 * std::log2(f1));
  if (f1 * h > nyq && f1 < nyq)
    bw = std::min(bw, 2.0 * std::log2(nyq / f1));
  return std::max(bw, 1e-6);
}

void eqBand::applyQ()
{
  std::lock_guard lock(sParamMutex);
  const int channels = designChannels();
  if (channels < 1)
  {
    mQDirty = false;
    return;
  }

  for (int c = 0; c < channels; ++c)
  {
    double q = mQ + mQ * driftFactor(c);
    if (mKind == kTiltKind)
      q = kTiltQ;
    const double qc = AtLeast(AtMost(q, kMaxQ), kMinQ);

    Design* designs[] = {mainDesign(mKind, c), soloDesign(mKind, c)};
    for (Design* design : designs)
    {
      if (design == nullptr)
        continue;
      if (Has(*design, ParamId::Q))
        design->WriteFilterParam(ParamId::Q, qc);
      else if (Has(*design, ParamId::BandwidthOctaves))
      {
        // A band-pass reads Q three times narrower than a bell or a notch.
        const double qPrime = design->Kind() == filters::ResponseKind::BandPass ? 3.0 * qc : qc;
        // Converts Q to octaves: Q 0.707 gives x of about 1 and bw = log2(3), about 1.58 octaves.
        // For a band-pass, Q' = 2.12 gives about 0.53 octaves.
        const double x = 0.5 / (qPrime * qPrime);
        double bw = std::log2(1.0 + x + std::sqrt(x));
        // Only the bell and the Butterworth band shelf are held within the audible edges.
        if (mKind == 4 || mKind == 5)
          bw = edgeLimitedBandwidth(bw);
        design->WriteFilterParam(ParamId::BandwidthOctaves, bw);
      }
      else if (Has(*design, ParamId::BandwidthHz))
        design->WriteFilterParam(ParamId::BandwidthHz, mFrequency);
      else if (Has(*design, ParamId::Slope))
        design->WriteFilterParam(ParamId::Slope, qc);
    }

    if (IsButterworthKind(mKind))
    {
      // Q 0.707 rounds to order 1, and Q 8 gives order 8.
      const int order = std::max(1, static_cast<int>(std::lround(qc)));
      for (Design* design : designs)
        if (design != nullptr)
          design->WriteFilterParam(ParamId::Order, order);
    }
  }
  mQDirty = false;
}

void eqBand::applyGain()
{
  std::lock_guard lock(sParamMutex);
  const int channels = designChannels();
  if (channels < 1)
  {
    mGainDirty = false;
    return;
  }

  for (int c = 0; c < channels; ++c)
  {
    double g = mGainDb + mGainDb * driftFactor(c);
    // The tilt shelf gets twice the gain and the output is scaled back by half of it.
    if (mKind == kTiltKind)
      g *= 2.0;
    for (Design* design : {mainDesign(mKind, c), soloDesign(mKind, c)})
      if (design != nullptr && Has(*design, ParamId::GainDb))
        design->WriteFilterParam(ParamId::GainDb, g);
  }
  mGainDirty = false;
}

// The solo path returns before the tilt scaling, so a soloed tilt is heard unscaled.
void eqBand::filterChannel(int channel, double* samples, int frames)
{
  if (mSolo)
  {
    Design* design = mKind == kTiltKind ? (tiltGainParam() > 0.0 ? mTiltSoloHigh[channel] : mTiltSoloLow[channel]).get()
                                        : soloDesign(mKind, channel);
    if (design != nullptr)
      design->Process(frames, samples);
    return;
  }

  Design* design = mainDesign(mKind, channel);
  if (design == nullptr)
    return;
  design->Process(frames, samples);
  if (mKind == kTiltKind)
  {
    // With the user's 3 dB doubled to 6 dB on the shelf, the scale is 10^(-6/40), about 0.708 (-3
    // dB). The lows end at -3 dB and the highs at +3 dB.
    const double scale = std::exp(-kTiltScalePerDb * tiltGainParam());
    for (int i = 0; i < frames; ++i)
      samples[i] *= scale;
  }
}

// A bypassed or disabled band leaves the buffers untouched.
void eqBand::process(double** buffers, int frames)
{
  if (mBypassed || !mEnabled)
    return;

  if (mQDirty)
    applyQ();
  if (mFrequencyDirty)
    applyFrequency();
  if (mGainDirty)
    applyGain();

  const int channels = designChannels();

  // Each block's peak of each channel's rectified level sets the drift for the re-apply below. The
  // peaks are then cleared, so every block's drift depends on that block alone.
  if (mDynamic)
  {
    for (int i = 0; i < frames; ++i)
      for (int c = 0; c < channels; ++c)
      {
        // A non-finite sample would leave the follower NaN for good; it counts as silence.
        const double x = buffers[c][i];
        const double e = mFollowers[c].Process(std::isfinite(x) ? std::abs(x) : 0.0);
        mEnvelopePeak[c] = std::max(mEnvelopePeak[c], e);
      }
    // Gain and Q are re-applied only when the current kind takes them.
    if (const Design* design = mainDesign(mKind, 0))
    {
      if (Has(*design, ParamId::GainDb))
        applyGain();
      const bool takesQ = Has(*design, ParamId::Q) || Has(*design, ParamId::BandwidthOctaves) ||
                          Has(*design, ParamId::BandwidthHz) || Has(*design, ParamId::Slope);
      if (takesQ && mQ > kNotUsed)
        applyQ();
    }
    // Always re-applied, which also refreshes the follower coefficients.
    applyFrequency();
    mEnvelopePeak.fill(0.0);
  }

  if (mChannels == 2)
  {
    // Halving both sums lets mid + side and mid - side restore the inputs. Example: L 1, R 0.5
    // give mid 0.75 and side 0.25.
    const bool midSide = (mStereoMode == 1 || mStereoMode == 2) && frames >= 1;
    double* left = buffers[0];
    double* right = buffers[1];
    if (midSide)
      for (int i = 0; i < frames; ++i)
      {
        const double mid = (left[i] + right[i]) * 0.5;
        const double side = (left[i] - right[i]) * 0.5;
        left[i] = mid;
        right[i] = side;
      }

    // Mode 1 filters only the mid signal and mode 2 only the side signal; mode 0 filters both as
    // left and right.
    if (mStereoMode != 2)
      filterChannel(0, left, frames);
    if (mStereoMode != 1)
      filterChannel(1, right, frames);

    if (midSide)
    {
      if (mSolo)
      {
        // Solo on one of mid or side: that signal alone on both outputs.
        if (mStereoMode == 1)
          std::copy(left, left + frames, right);
        else
          std::copy(right, right + frames, left);
      }
      else
        for (int i = 0; i < frames; ++i)
        {
          const double mid = left[i];
          const double side = right[i];
          left[i] = mid + side;
          right[i] = mid - side;
        }
    }
  }
  else
  {
    for (int c = 0; c < channels; ++c)
      filterChannel(c, buffers[c], frames);
  }

  if (mSaturation && frames >= 1 && channels >= 1)
    for (int c = 0; c < channels; ++c)
      for (int i = 0; i < frames; ++i)
        buffers[c][i] = std::tanh(kSaturationIn * buffers[c][i] * mDrive) * kSaturationOut / mDrive;
}

// Applies pending changes, so it follows the same threading rule as process. The frequency is
// normalised to the rate: 1000 Hz at 48000 Hz gives about 0.0208.
double eqBand::getMagnitude(double hz)
{
  const Design* main = mainDesign(mKind, 0);
  if (mBypassed || main == nullptr)
    return 1.0;
  const double f = AtMost(AtLeast(hz, 1.0), nyquistLimit());
  if (!mEnabled)
    return 1.0;

  if (mQDirty)
    applyQ();
  if (mFrequencyDirty)
    applyFrequency();
  if (mGainDirty)
    applyGain();

  const double normalized = f / mSampleRate;
  if (mSolo)
  {
    // Report what solo plays: for the tilt that is one of its two solo designs, unscaled.
    const Design* design =
        mKind == kTiltKind ? (tiltGainParam() > 0.0 ? mTiltSoloHigh[0] : mTiltSoloLow[0]).get() : soloDesign(mKind, 0);
    return design != nullptr ? std::abs(design->Response(normalized)) : 1.0;
  }
  double magnitude = std::abs(main->Response(normalized));
  // Same scaling as filterChannel applies to the tilt's audio.
  if (mKind == kTiltKind)
    magnitude *= std::exp(-kTiltScalePerDb * tiltGainParam());
  return magnitude;
}
