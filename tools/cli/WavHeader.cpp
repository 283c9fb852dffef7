/*
 * Reads a RIFF WAVE header by hand. After the 12-byte RIFF/WAVE preamble it walks the chunk
 * headers. It takes channels, rate and block alignment from the first "fmt " chunk of at least 16
 * bytes, and stops at the first "data" chunk. DeclaredFrames and IsCutShort compare that chunk's
 * declared size with what the file really holds.
 */
#include "tools/cli/WavHeader.h"

#include <fstream>

namespace
{
uint32_t Le32(const unsigned char* p)
{
  // The top byte is widened first so the shift by 24 stays unsigned; bytes 10 00 00 00 give 16.
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint16_t Le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

constexpr uint32_t kUnknownLength = 0xFFFFFFFFu;
constexpr int kMostChunks = 4096;
} // namespace

std::optional<uint64_t> WavHeaderFacts::DeclaredFrames() const
{
  if (!hasFormat || !hasData || blockAlign == 0 || dataBytes == kUnknownLength)
    return std::nullopt;
  // A trailing partial frame is dropped: 1001 bytes at blockAlign 4 declare 250 frames.
  return dataBytes / blockAlign;
}

bool WavHeaderFacts::IsCutShort() const { return DeclaredFrames().has_value() && bytesAfterData < dataBytes; }

std::optional<WavHeaderFacts> ReadWavHeader(const std::string& path)
{
  std::ifstream file(path, std::ios::binary);
  unsigned char riff[12];
  if (!file.read(reinterpret_cast<char*>(riff), sizeof(riff)) || std::string(riff, riff + 4) != "RIFF" ||
      std::string(riff + 8, riff + 12) != "WAVE")
    return std::nullopt;
  file.seekg(0, std::ios::end);
  const auto fileSize = static_cast<uint64_t>(file.tellg());
  uint64_t at = sizeof(riff);

  WavHeaderFacts facts;
  for (int chunks = 0; chunks < kMostChunks && at + 8 <= fileSize; ++chunks)
  {
    unsigned char header[8];
    file.seekg(static_cast<std::streamoff>(at));
    if (!file.read(reinterpret_cast<char*>(header), sizeof(header)))
      break;
    const std::string id(header, header + 4);
    const uint32_t size = Le32(header + 4);
    if (id == "fmt " && size >= 16)
    {
      unsigned char format[16];
      if (!file.read(reinterpret_cast<char*>(format), sizeof(format)))
        break;
      facts.hasFormat = true;
      facts.channels = Le16(format + 2);
      facts.sampleRate = Le32(format + 4);
      facts.blockAlign = Le16(format + 12);
    }
    else if (id == "data")
    {
      facts.hasData = true;
      facts.dataOffset = at + 8;
      facts.dataBytes = size;
      // Runs to the end of the file, so it also counts any chunks that follow the data chunk.
      facts.bytesAfterData = fileSize - facts.dataOffset;
      break;
    }
    at += 8 + static_cast<uint64_t>(size) + (size & 1u); // chunks are padded to even sizes
  }
  return facts;
}
