#pragma once

#include <string>
#include <vector>

// Audio as separate channels of doubles.
struct AudioData
{
  double sampleRate = 0.0;
  std::vector<std::vector<double>> channels;

  int NumChannels() const { return static_cast<int>(channels.size()); }
  size_t NumFrames() const { return channels.empty() ? 0 : channels[0].size(); }
};

// Reads any file libsndfile reads; false with a message on failure.
bool ReadAudioFile(const std::string& path, AudioData& audio, std::string& error);
// Writes a 32-bit float WAV file; false with a message on failure.
bool WriteWavFile(const std::string& path, const AudioData& audio, std::string& error);
