#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Audio that flows through a render a piece at a time, as separate channels of doubles.
class AudioSource
{
public:
  virtual ~AudioSource() = default;
  virtual int NumChannels() const = 0;
  // Fills up to `frames` frames of each channel; `got` is less than `frames` only at the end.
  // False with a message when reading fails.
  virtual bool Read(double* const* channels, size_t frames, size_t& got, std::string& error) = 0;
};

class AudioSink
{
public:
  virtual ~AudioSink() = default;
  // False with a message when writing fails.
  virtual bool Write(const double* const* channels, size_t frames, std::string& error) = 0;
};

// Audio held whole in memory (generated signals, tests).
struct AudioData
{
  double sampleRate = 0.0;
  std::vector<std::vector<double>> channels;

  int NumChannels() const { return static_cast<int>(channels.size()); }
  size_t NumFrames() const { return channels.empty() ? 0 : channels[0].size(); }
};

class MemorySource : public AudioSource
{
public:
  explicit MemorySource(const AudioData& audio) : mAudio(audio) {}
  int NumChannels() const override { return mAudio.NumChannels(); }
  bool Read(double* const* channels, size_t frames, size_t& got, std::string& error) override;

private:
  const AudioData& mAudio;
  size_t mPosition = 0;
};

// Appends to `audio`, which must already have the channel count of what is written.
class MemorySink : public AudioSink
{
public:
  explicit MemorySink(AudioData& audio) : mAudio(audio) {}
  bool Write(const double* const* channels, size_t frames, std::string& error) override;

private:
  AudioData& mAudio;
};
