#pragma once

#include <cstdint>
#include <optional>
#include <string>

// What a RIFF WAVE file's header says, read directly: the audio library silently shortens a
// file whose data chunk promises more than the file holds, and gives no plain reason for a
// header it refuses.
struct WavHeaderFacts
{
  uint16_t channels = 0;
  uint32_t sampleRate = 0;
  uint16_t blockAlign = 0; // bytes per frame
  bool hasFormat = false;
  bool hasData = false;
  uint64_t dataOffset = 0;
  uint32_t dataBytes = 0;      // as declared
  uint64_t bytesAfterData = 0; // what the file holds from the data chunk's start

  // Frames the data chunk promises; nothing when unknown (no format, the "unknown length"
  // marker 0xFFFFFFFF that streaming writers leave).
  std::optional<uint64_t> DeclaredFrames() const;
  bool IsCutShort() const;
};

// Nothing when the file is not a RIFF WAVE file.
std::optional<WavHeaderFacts> ReadWavHeader(const std::string& path);
