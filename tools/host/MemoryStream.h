/*
 * Declares the host's in-memory stream. It is reached through IBStream or ISizeableStream, is
 * reference counted, and lets a test inspect its bytes and position after the plug-in has written
 * or read.
 */
#pragma once

#include <cstdint>
#include <vector>

#include "pluginterfaces/base/ibstream.h"
#include "tools/host/RefCounted.h"

// A growable in-memory stream, as hosts pass to getState and setState.
class MemoryStream final : public Steinberg::IBStream, public Steinberg::ISizeableStream
{
  DRAVELUNE_HOST_REFCOUNT

public:
  MemoryStream() = default;
  // Starts with these bytes at position 0, as a stream handed to setState.
  explicit MemoryStream(std::vector<uint8_t> bytes) : mBytes(std::move(bytes)) {}

  const std::vector<uint8_t>& Bytes() const { return mBytes; }
  // May lie past the end of Bytes after a seek.
  int64_t Position() const { return mPosition; }
  // Test aid: the next reads return at most this many bytes each.
  void LimitReadSize(Steinberg::int32 bytes) { mReadLimit = bytes; }

  Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
  Steinberg::tresult PLUGIN_API read(void* buffer, Steinberg::int32 numBytes, Steinberg::int32* numBytesRead) override;
  Steinberg::tresult PLUGIN_API write(void* buffer, Steinberg::int32 numBytes,
                                      Steinberg::int32* numBytesWritten) override;
  Steinberg::tresult PLUGIN_API seek(Steinberg::int64 pos, Steinberg::int32 mode, Steinberg::int64* result) override;
  Steinberg::tresult PLUGIN_API tell(Steinberg::int64* pos) override;
  Steinberg::tresult PLUGIN_API getStreamSize(Steinberg::int64& size) override;
  Steinberg::tresult PLUGIN_API setStreamSize(Steinberg::int64 size) override;

private:
  // Private, so the stream is destroyed only through release.
  ~MemoryStream() = default;

  std::vector<uint8_t> mBytes;
  int64_t mPosition = 0;
  // Zero, the default, leaves reads uncapped.
  Steinberg::int32 mReadLimit = 0;
};
