/*
 * Reads and writes whole audio files through libsndfile. Reading fetches all frames interleaved
 * and splits them into one vector per channel. Writing does the reverse and always produces 32-bit
 * float WAV. Both functions return false with a message and own no state between calls.
 */
#include "tools/cli/WavFile.h"

#include <sndfile.h>

bool ReadAudioFile(const std::string& path, AudioData& audio, std::string& error)
{
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (!file)
  {
    // With a null handle, sf_strerror reports the error of the last failed open.
    error = "cannot read " + path + ": " + sf_strerror(nullptr);
    return false;
  }
  if (info.channels < 1 || info.samplerate < 1 || info.frames < 0)
  {
    sf_close(file);
    error = "cannot read " + path + ": no audio in it";
    return false;
  }
  // Interleaved order puts the frames side by side: stereo is L0 R0 L1 R1.
  std::vector<double> interleaved(static_cast<size_t>(info.frames) * static_cast<size_t>(info.channels));
  const sf_count_t read = sf_readf_double(file, interleaved.data(), info.frames);
  sf_close(file);
  audio.sampleRate = info.samplerate;
  // Channels are sized by the frames actually read, which may be fewer than the header claims.
  audio.channels.assign(static_cast<size_t>(info.channels), std::vector<double>(static_cast<size_t>(read)));
  for (sf_count_t i = 0; i < read; ++i)
    for (int ch = 0; ch < info.channels; ++ch)
      audio.channels[static_cast<size_t>(ch)][static_cast<size_t>(i)] =
          interleaved[static_cast<size_t>(i) * static_cast<size_t>(info.channels) + static_cast<size_t>(ch)];
  return true;
}

bool WriteWavFile(const std::string& path, const AudioData& audio, std::string& error)
{
  SF_INFO info{};
  // The rate is truncated to an int, so 44100.7 is written as 44100.
  info.samplerate = static_cast<int>(audio.sampleRate);
  info.channels = audio.NumChannels();
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!file)
  {
    error = "cannot write " + path + ": " + sf_strerror(nullptr);
    return false;
  }
  const size_t frames = audio.NumFrames();
  // NumFrames comes from the first channel, and every channel is read up to that length.
  std::vector<double> interleaved(frames * static_cast<size_t>(info.channels));
  for (size_t i = 0; i < frames; ++i)
    for (int ch = 0; ch < info.channels; ++ch)
      interleaved[i * static_cast<size_t>(info.channels) + static_cast<size_t>(ch)] =
          audio.channels[static_cast<size_t>(ch)][i];
  const sf_count_t written = sf_writef_double(file, interleaved.data(), static_cast<sf_count_t>(frames));
  // The close result is checked as well, because libsndfile finishes the header when it closes.
  const int closed = sf_close(file);
  if (written != static_cast<sf_count_t>(frames) || closed != 0)
  {
    error = "cannot write " + path + ": the file is incomplete";
    return false;
  }
  return true;
}
