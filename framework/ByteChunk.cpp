/*
 * Appends and reads raw bytes. Integers and doubles are stored as their in-memory bytes, and the
 * static_assert ties that to little-endian order.
 */
#include "framework/ByteChunk.h"

#include <bit>

static_assert(std::endian::native == std::endian::little, "chunk byte order assumes a little-endian machine");

int ByteChunk::PutBytes(const void* data, int size)
{
  // A null pointer or a size of zero or less appends nothing, and the current size is still
  // returned.
  if (size > 0 && data)
  {
    const auto* bytes = static_cast<const uint8_t*>(data);
    mBytes.insert(mBytes.end(), bytes, bytes + size);
  }
  return Size();
}

int ByteChunk::PutInt32LE(int32_t value) { return PutBytes(&value, sizeof(value)); }

int ByteChunk::PutDoubleLE(double value) { return PutBytes(&value, sizeof(value)); }

int ByteChunk::GetBytes(void* out, int size, int position) const
{
  if (position < 0 || size < 0)
    return -1;
  // The sum is taken in 64 bits so it cannot overflow int. For example, position 8 and size 4 on a
  // 10-byte chunk give an end of 12, which is past 10, so the result is -1.
  const int64_t end = static_cast<int64_t>(position) + size;
  if (end > Size())
    return -1;
  if (size > 0)
    std::memcpy(out, mBytes.data() + position, static_cast<size_t>(size));
  return static_cast<int>(end);
}

int ByteChunk::GetInt32LE(int32_t& value, int position) const { return GetBytes(&value, sizeof(value), position); }

int ByteChunk::GetDoubleLE(double& value, int position) const { return GetBytes(&value, sizeof(value), position); }
