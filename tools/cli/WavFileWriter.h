#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/cli/FileSafety.h"
#include "tools/host/AudioStream.h"

typedef struct sf_private_tag SNDFILE;

// Writes 32-bit float WAV into a pending file, a piece at a time. The final path changes
// only when Finish succeeds.
class WavFileWriter : public AudioSink
{
public:
  static std::unique_ptr<WavFileWriter> Create(std::unique_ptr<PendingFile> file, int channels, double sampleRate,
                                               std::string& error);
  ~WavFileWriter() override;
  WavFileWriter(const WavFileWriter&) = delete;
  WavFileWriter& operator=(const WavFileWriter&) = delete;

  // A WAV file's sizes are 32-bit: it holds at most this many frames (about 3 h 6 min of
  // stereo at 48 kHz).
  static uint64_t MostFrames(int channels);

  bool Write(const double* const* channels, size_t frames, std::string& error) override;
  // Completes the header and moves the file into place.
  bool Finish(std::string& error);

  const std::string& Path() const { return mFile->FinalPath(); }
  uint64_t FramesWritten() const { return mFrames; }

private:
  WavFileWriter() = default;

  std::unique_ptr<PendingFile> mFile;
  SNDFILE* mSoundFile = nullptr;
  int mChannels = 0;
  uint64_t mFrames = 0;
  std::vector<double> mInterleaved;
};
