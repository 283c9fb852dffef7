/*
 * Opens an audio file through libsndfile and serves it to the host as planar doubles. Open checks
 * the path with the filesystem first and turns libsndfile's failure codes into plain messages. It
 * rejects files without channels or a sample rate, and it refuses a WAV whose header promises more
 * frames than it holds, or only warns about it. Read then fills the caller's per-channel buffers
 * through an interleaved scratch buffer, and the destructor closes the handle.
 */
#include "tools/cli/AudioFileReader.h"

#include <sndfile.h>

#include <filesystem>

#include "tools/cli/WavHeader.h"

namespace
{
// Why the audio library would not open the file, in plain words.
std::string OpenFailure(const std::string& path, int code)
{
  // Header faults are checked before libsndfile's code, so a WAV with a 0 Hz rate or a missing
  // chunk gets a specific reason.
  if (const auto header = ReadWavHeader(path))
  {
    if (header->hasFormat && header->sampleRate == 0)
      return "its header gives a sample rate of 0 Hz";
    if (header->hasFormat && header->channels == 0)
      return "its header gives no channels";
    if (!header->hasFormat || !header->hasData)
      return std::string("it is a damaged WAV file (no ") + (header->hasFormat ? "data" : "format") + " chunk)";
  }
  switch (code)
  {
    case SF_ERR_UNRECOGNISED_FORMAT:
      return "it is not an audio file in a format this program reads (WAV, AIFF, FLAC, Ogg Vorbis, ...)";
    case SF_ERR_UNSUPPORTED_ENCODING: return "its sample encoding is not supported";
    default: return std::string("it is damaged or not an audio file (") + sf_error_number(code) + ")";
  }
}
} // namespace

std::unique_ptr<AudioFileReader> AudioFileReader::Open(const std::string& path, const std::string& role,
                                                       bool acceptCutShort, std::string& error, std::string& warning)
{
  namespace fs = std::filesystem;
  const std::string what = role + " " + path;
  std::error_code ec;
  // The error_code overload does not throw; a status it cannot get counts as not existing.
  const fs::file_status status = fs::status(path, ec);
  if (!fs::exists(status))
  {
    error = what + " does not exist";
    return nullptr;
  }
  if (fs::is_directory(status))
  {
    error = what + " is a folder, not an audio file";
    return nullptr;
  }

  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (!file)
  {
    const int code = sf_error(nullptr);
    error = "cannot read " + what + ": " +
            (code == SF_ERR_SYSTEM ? std::string(sf_strerror(nullptr)) : OpenFailure(path, code));
    return nullptr;
  }
  // The reader owns the handle before the checks below, so an early return still closes the file.
  std::unique_ptr<AudioFileReader> reader(new AudioFileReader());
  reader->mDescription = what;
  reader->mFile = file;
  reader->mChannels = info.channels;
  reader->mSampleRate = info.samplerate;
  // A negative or unknown frame count becomes 0.
  reader->mFrames = info.frames > 0 ? static_cast<uint64_t>(info.frames) : 0;
  if (info.channels < 1 || info.samplerate < 1)
  {
    error = "cannot read " + what + ": " + (info.channels < 1 ? "it has no channels" : "it has no sample rate");
    return nullptr;
  }

  if (const auto header = ReadWavHeader(path); header && header->IsCutShort())
  {
    const std::string cut = what + " is cut short: its header promises " + std::to_string(*header->DeclaredFrames()) +
                            " frames, it holds " + std::to_string(info.frames);
    if (!acceptCutShort)
    {
      error = cut + " (--accept-truncated renders what is there)";
      return nullptr;
    }
    warning = cut + "; rendering those";
  }
  return reader;
}

AudioFileReader::~AudioFileReader()
{
  if (mFile)
    sf_close(mFile);
}

bool AudioFileReader::Read(double* const* channels, size_t frames, size_t& got, std::string& error)
{
  const auto width = static_cast<size_t>(mChannels);
  // The scratch buffer only grows, so later calls of the same or a smaller size reuse it.
  if (mInterleaved.size() < frames * width)
    mInterleaved.resize(frames * width);
  got = 0;
  // libsndfile may return fewer frames than asked for, so reading continues until the buffer is
  // full or the file ends or fails.
  while (got < frames)
  {
    const sf_count_t read =
        sf_readf_double(mFile, mInterleaved.data() + got * width, static_cast<sf_count_t>(frames - got));
    if (read <= 0)
      break;
    got += static_cast<size_t>(read);
  }
  // A short read without a library error means the end of the file and still succeeds, with `got`
  // below `frames`.
  if (got < frames && sf_error(mFile) != SF_ERR_NO_ERROR)
  {
    error = "cannot read " + mDescription + ": " + sf_strerror(mFile);
    return false;
  }
  // The interleaved index is frame × channels + channel: in stereo, the right sample of frame 3 is
  // element 7.
  for (size_t i = 0; i < got; ++i)
    for (size_t ch = 0; ch < width; ++ch)
      channels[ch][i] = mInterleaved[i * width + ch];
  return true;
}
