#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/host/AudioStream.h"

typedef struct sf_private_tag SNDFILE;

// An audio file read a piece at a time (any format the audio library reads: WAV, AIFF, FLAC,
// Ogg Vorbis, ...), as doubles.
class AudioFileReader : public AudioSource
{
public:
  // `role` names the file in messages ("main input"). Null with a plain message when the file
  // is missing, a folder, unreadable or not audio, has no channels or no sample rate. A WAV
  // file that holds fewer frames than its header promises is refused unless `acceptCutShort`
  // is set; then `warning` says so.
  static std::unique_ptr<AudioFileReader> Open(const std::string& path, const std::string& role, bool acceptCutShort,
                                               std::string& error, std::string& warning);
  ~AudioFileReader() override;
  AudioFileReader(const AudioFileReader&) = delete;
  AudioFileReader& operator=(const AudioFileReader&) = delete;

  int NumChannels() const override { return mChannels; }
  double SampleRate() const { return mSampleRate; }
  // As the audio library counts them.
  uint64_t Frames() const { return mFrames; }
  bool Read(double* const* channels, size_t frames, size_t& got, std::string& error) override;

private:
  AudioFileReader() = default;

  std::string mDescription; // role and path, for messages
  SNDFILE* mFile = nullptr;
  int mChannels = 0;
  double mSampleRate = 0.0;
  uint64_t mFrames = 0;
  std::vector<double> mInterleaved;
};
