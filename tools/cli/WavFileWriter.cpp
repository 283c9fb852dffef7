/*
 * Streams 32-bit float WAV data into a PendingFile, so the target appears only once it is
 * complete. Create opens libsndfile on the pending file's descriptor. Write interleaves each block
 * of channel arrays and refuses anything past the 4 GB WAV limit. Finish closes libsndfile, which
 * writes the header, and then commits the pending file. A writer destroyed without Finish removes
 * the temporary file along with its PendingFile.
 */
#include "tools/cli/WavFileWriter.h"

#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace
{
std::string WriteFailure(SNDFILE* file, int systemError)
{
  // errno is zeroed before each call, so a nonzero value comes from this write. Otherwise
  // libsndfile's own message is used.
  return systemError != 0 ? std::strerror(systemError) : sf_strerror(file);
}
} // namespace

std::unique_ptr<WavFileWriter> WavFileWriter::Create(std::unique_ptr<PendingFile> file, int channels, double sampleRate,
                                                     std::string& error)
{
  SF_INFO info{};
  info.samplerate = static_cast<int>(sampleRate);
  info.channels = channels;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  std::unique_ptr<WavFileWriter> writer(new WavFileWriter());
  // SF_FALSE leaves the descriptor open when libsndfile closes, so PendingFile stays the one that
  // closes it.
  writer->mSoundFile = sf_open_fd(file->Descriptor(), SFM_WRITE, &info, SF_FALSE);
  if (!writer->mSoundFile)
  {
    error = "cannot write " + file->FinalPath() + ": " + sf_strerror(nullptr);
    // On failure the PendingFile is destroyed with the parameter, which removes its temporary
    // file.
    return nullptr;
  }
  writer->mFile = std::move(file);
  writer->mChannels = channels;
  return writer;
}

WavFileWriter::~WavFileWriter()
{
  if (mSoundFile)
    sf_close(mSoundFile);
}

uint64_t WavFileWriter::MostFrames(int channels)
{
  // A WAV chunk size is a 32-bit field, and 4096 bytes are kept for the header. Stereo gives
  // (4294967295 − 4096) / 8 = 536870399 frames.
  constexpr uint64_t kMostDataBytes = 0xFFFFFFFFu - 4096u; // room for the header chunks
  return kMostDataBytes / (4u * static_cast<uint64_t>(std::max(channels, 1)));
}

bool WavFileWriter::Write(const double* const* channels, size_t frames, std::string& error)
{
  // Checked before anything is written, so a refused block leaves the file as it was.
  if (mFrames + frames > MostFrames(mChannels))
  {
    error = "cannot write " + Path() + ": a WAV file holds at most " + std::to_string(MostFrames(mChannels)) +
            " frames of " + std::to_string(mChannels) + " channels (4 GB)";
    return false;
  }
  const auto width = static_cast<size_t>(mChannels);
  // The buffer only grows and is reused by later blocks.
  if (mInterleaved.size() < frames * width)
    mInterleaved.resize(frames * width);
  for (size_t i = 0; i < frames; ++i)
    for (size_t ch = 0; ch < width; ++ch)
      mInterleaved[i * width + ch] = channels[ch][i];
  errno = 0;
  const sf_count_t written = sf_writef_double(mSoundFile, mInterleaved.data(), static_cast<sf_count_t>(frames));
  if (written != static_cast<sf_count_t>(frames))
  {
    error = "cannot write " + Path() + ": " + WriteFailure(mSoundFile, errno);
    return false;
  }
  mFrames += frames;
  return true;
}

bool WavFileWriter::Finish(std::string& error)
{
  errno = 0;
  SNDFILE* file = mSoundFile;
  // Cleared before closing, so the destructor cannot close it again when sf_close fails.
  mSoundFile = nullptr;
  if (sf_close(file) != 0)
  {
    error = "cannot write " + Path() + ": " + (errno != 0 ? std::strerror(errno) : "the header could not be written");
    return false;
  }
  // Commit syncs the data, closes the descriptor and renames the file over the target.
  return mFile->Commit(error);
}
