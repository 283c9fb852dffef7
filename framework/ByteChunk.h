#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

// Growable byte buffer for state chunks and preset slots. Writing appends at the end;
// reading takes an explicit position and never reads past the end.
class ByteChunk
{
public:
  int Size() const { return static_cast<int>(mBytes.size()); }
  const uint8_t* GetData() const { return mBytes.data(); }
  uint8_t* GetData() { return mBytes.data(); }
  void Clear() { mBytes.clear(); }
  void Resize(int size) { mBytes.resize(size > 0 ? static_cast<size_t>(size) : 0); }

  // Appends `size` bytes; returns the new size.
  int PutBytes(const void* data, int size);
  int PutInt32LE(int32_t value);
  int PutDoubleLE(double value);

  // Reads `size` bytes at `position`; returns the position after them, or -1 when they do
  // not all lie inside the chunk.
  int GetBytes(void* out, int size, int position) const;
  int GetInt32LE(int32_t& value, int position) const;
  int GetDoubleLE(double& value, int position) const;

private:
  std::vector<uint8_t> mBytes;
};
