/*
 * Implements IBStream over a byte vector and a position: reads copy from the position, writes grow
 * the vector, and seek may move past the end.
 */
#include "tools/host/MemoryStream.h"

#include <algorithm>
#include <cstring>

using namespace Steinberg;

tresult PLUGIN_API MemoryStream::queryInterface(const TUID iid, void** obj)
{
  if (!obj)
    return kInvalidArgument;
  if (FUnknownPrivate::iidEqual(iid, IBStream_iid) || FUnknownPrivate::iidEqual(iid, FUnknown_iid))
    *obj = static_cast<IBStream*>(this);
  else if (FUnknownPrivate::iidEqual(iid, ISizeableStream_iid))
    *obj = static_cast<ISizeableStream*>(this);
  else
  {
    *obj = nullptr;
    return kNoInterface;
  }
  addRef();
  return kResultOk;
}

tresult PLUGIN_API MemoryStream::read(void* buffer, int32 numBytes, int32* numBytesRead)
{
  if (numBytesRead)
    *numBytesRead = 0;
  if (!buffer || numBytes < 0)
    return kInvalidArgument;
  // A position past the end leaves nothing to read. With 10 bytes, position 8 and numBytes 5,
  // count is 2 and the result is kResultOk. At the end, count is 0 and the result is kResultFalse
  // unless zero bytes were asked for.
  const int64_t available = std::max<int64_t>(0, static_cast<int64_t>(mBytes.size()) - mPosition);
  int64_t count = std::min<int64_t>(numBytes, available);
  if (mReadLimit > 0)
    count = std::min<int64_t>(count, mReadLimit);
  if (count > 0)
    std::memcpy(buffer, mBytes.data() + mPosition, static_cast<size_t>(count));
  mPosition += count;
  if (numBytesRead)
    *numBytesRead = static_cast<int32>(count);
  return count > 0 || numBytes == 0 ? kResultOk : kResultFalse;
}

tresult PLUGIN_API MemoryStream::write(void* buffer, int32 numBytes, int32* numBytesWritten)
{
  if (numBytesWritten)
    *numBytesWritten = 0;
  if (!buffer || numBytes < 0)
    return kInvalidArgument;
  const size_t end = static_cast<size_t>(mPosition) + static_cast<size_t>(numBytes);
  // Writing past the end fills the gap with zero bytes: with 4 bytes, position 6 and a 2-byte
  // write, the vector grows to 8 bytes and bytes 4 and 5 are zero.
  if (end > mBytes.size())
    mBytes.resize(end);
  std::memcpy(mBytes.data() + mPosition, buffer, static_cast<size_t>(numBytes));
  mPosition = static_cast<int64_t>(end);
  if (numBytesWritten)
    *numBytesWritten = numBytes;
  return kResultOk;
}

tresult PLUGIN_API MemoryStream::seek(int64 pos, int32 mode, int64* result)
{
  int64_t target = pos;
  if (mode == kIBSeekCur)
    target = mPosition + pos;
  else if (mode == kIBSeekEnd)
    target = static_cast<int64_t>(mBytes.size()) + pos;
  else if (mode != kIBSeekSet)
    return kInvalidArgument;
  // A negative target is refused and leaves the position where it was; a target past the end is
  // allowed.
  if (target < 0)
    return kResultFalse;
  mPosition = target;
  if (result)
    *result = mPosition;
  return kResultOk;
}

tresult PLUGIN_API MemoryStream::tell(int64* pos)
{
  if (!pos)
    return kInvalidArgument;
  *pos = mPosition;
  return kResultOk;
}

tresult PLUGIN_API MemoryStream::getStreamSize(int64& size)
{
  size = static_cast<int64>(mBytes.size());
  return kResultOk;
}

tresult PLUGIN_API MemoryStream::setStreamSize(int64 size)
{
  if (size < 0)
    return kInvalidArgument;
  // The position does not move, so shrinking the stream below it leaves later reads empty.
  mBytes.resize(static_cast<size_t>(size));
  return kResultOk;
}
