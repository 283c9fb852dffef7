#pragma once

#include "learner/EnvelopeFollower.h"
#include "platform/filters/SmoothedDesign.h"

#include <array>
#include <memory>
#include <mutex>

// One equaliser band for one or two channels, processed in place. Fifteen kinds, each backed by
// a main design and a solo (listening) design per channel:
//   0 RBJ low-pass      1 Butterworth low-pass     2 RBJ high-pass    3 Butterworth high-pass
//   4 RBJ bell          5 Butterworth band shelf   6 RBJ low shelf    7 Butterworth low shelf
//   8 RBJ high shelf    9 Butterworth high shelf  10 RBJ band-pass   11 Butterworth band-pass
//  12 RBJ band-stop    13 RBJ all-pass            14 tilt around 700 Hz
// Q also chooses the bandwidth, the shelf slope or the Butterworth order, depending on the kind.
// Parameter changes glide over 100 ms inside the designs (an RBJ frequency and a Butterworth
// order switch at once).
//
// Threading: process() takes no lock. setFrequency, setQ, setSolo, setOrder, prepare and
// getMagnitude (which applies pending changes) must run on the processing thread, or never while
// process() runs. The apply operations are serialised across all bands by one shared mutex.
class eqBand
{
public:
  static constexpr int kKinds = 15;
  static constexpr int kMaxChannels = 2;
  static constexpr int kTiltKind = 14;
  // What the getters report for a parameter the current kind does not take.
  static constexpr double kNotUsed = -999.0;

  eqBand();
  eqBand(const eqBand&) = delete;
  eqBand& operator=(const eqBand&) = delete;

  // Rebuilds every design for the rate (0 means 44100); history and glides are lost.
  void prepare(int sampleRate);
  // 1 or 2; call prepare() afterwards so the designs match.
  void setChannels(int channels) { mChannels = channels; }

  virtual void setType(int kind);
  int getType() const { return mKind; }
  void setFrequency(int hz);
  int getFrequency() const { return mFrequency; }
  void setQ(double q);
  double getQ() const;
  // Applied by the next process() or getMagnitude(); a non-finite gain is ignored.
  void setGain(double gainDb);
  double getGain() const;
  void setOrder(int order);
  void setSolo(bool solo);
  bool isSolo() const { return mSolo; }

  void setEnabled(bool enabled) { mEnabled = enabled; }
  bool isEnabled() const { return mEnabled; }
  void setBypass(bool bypassed) { mBypassed = bypassed; }
  bool isBypassed() const { return mBypassed; }
  void setSaturation(bool saturation) { mSaturation = saturation; }
  bool isSaturation() const { return mSaturation; }
  void setDynamic(bool dynamic) { mDynamic = dynamic; }
  bool isDynamic() const { return mDynamic; }
  // 0 both channels, 1 mid only, 2 side only (two channels only).
  void setStereoMode(int mode) { mStereoMode = mode; }
  int getStereoMode() const { return mStereoMode; }

  // Clears the history of the current kind's main designs.
  void resetFilters();
  void process(double** buffers, int frames);
  // Linear magnitude of what the band plays at the frequency.
  double getMagnitude(double hz);

  // Push the stored parameter into the designs.
  virtual void applyFrequency();
  virtual void applyQ();
  virtual void applyGain();

  // Virtual so that a derived band is destroyed whole through an eqBand pointer.
  virtual ~eqBand();

private:
  using Design = filters::SmoothedDesign;
  using DesignRow = std::array<std::unique_ptr<Design>, kMaxChannels>;

  void buildFilters();
  void destroyFilters();
  void writeOrderToMainDesigns(int order);
  void markAllDirty();
  // Channels that have designs: mChannels kept within 0..2.
  int designChannels() const;
  // Null for a kind outside 0..14 or a channel without designs.
  Design* mainDesign(int kind, int channel) const;
  Design* soloDesign(int kind, int channel) const;
  // Relative drift of a parameter in dynamic mode, 0 otherwise.
  double driftFactor(int channel) const;
  double tiltGainParam() const;
  double edgeLimitedBandwidth(double octaves) const;
  double nyquistLimit() const;
  void filterChannel(int channel, double* samples, int frames);

  int mSampleRate = 44100;
  int mChannels = 2;
  bool mFrequencyDirty = false;
  bool mQDirty = false;
  bool mGainDirty = false;
  int mFrequency = 1000;
  int mOrder = 4;
  double mGainDb = 0.0;
  double mQ = 0.707;
  int mStereoMode = 0;
  int mKind = 4;
  bool mEnabled = false;
  bool mSaturation = false;
  bool mDynamic = false;
  bool mBypassed = false;
  bool mSolo = false;
  double mDrive = 1.0;
  std::array<double, kMaxChannels> mDrift{};
  std::array<double, kMaxChannels> mEnvelopePeak{};
  std::array<EnvelopeFollower, kMaxChannels> mFollowers{};
  std::array<DesignRow, kKinds> mMainDesigns;
  std::array<DesignRow, kKinds> mSoloDesigns;
  DesignRow mTiltSoloHigh;
  DesignRow mTiltSoloLow;
  std::mutex mMutex;

  static inline std::mutex sParamMutex;
};
