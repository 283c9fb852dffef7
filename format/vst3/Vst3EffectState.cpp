#include <algorithm>
#include <cstdint>

#include "format/vst3/HostCallScope.h"
#include "format/vst3/Vst3Effect.h"
#include "pluginterfaces/base/ibstream.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace
{
constexpr int32 kStreamReadPiece = 128;

// Reads up to `size` bytes, piece by piece as the stream delivers them, until it has them all
// or the stream ends. A count above what was asked for is not believed.
int32 ReadUpTo(IBStream* stream, char* into, int32 size)
{
  int32 total = 0;
  while (total < size)
  {
    int32 read = 0;
    if (stream->read(into + total, size - total, &read) != kResultOk || read <= 0)
      break;
    total += std::min(read, size - total);
  }
  return total;
}

bool WriteAll(IBStream* stream, const void* data, int32 size)
{
  if (size <= 0)
    return true;
  int32 written = 0;
  return stream->write(const_cast<void*>(data), size, &written) == kResultOk && written == size;
}
} // namespace

// The plug-in's chunk, then the bypass flag as a 32-bit little-endian integer.
tresult PLUGIN_API Vst3Effect::getState(IBStream* state)
{
  return GuardHostEntry<tresult>(kInternalError, [&]() -> tresult {
    if (!state)
      return kInvalidArgument;
    TellHostBeforeItTakesTheState();
    ByteChunk chunk;
    if (!mPlugin->WriteStateChunk(chunk))
      return kResultFalse;
    chunk.PutInt32LE(mPlugin->mBypassFlag.load() ? 1 : 0);
    return WriteAll(state, chunk.GetData(), chunk.Size()) ? kResultOk : kResultFalse;
  });
}

// Reads the rest of the stream, lets the plug-in restore from it, then reads the bypass
// integer just past what the plug-in consumed. The integer only sets the host bypass
// parameter: the plug-in's Bypass (and so its bypass flag) comes from its own chunk.
tresult PLUGIN_API Vst3Effect::setState(IBStream* state)
{
  return GuardHostEntry<tresult>(kInternalError, [&]() -> tresult {
    if (!state)
      return kInvalidArgument;
    // The state may sit inside a larger host stream: positions are relative to its start.
    int64 start = 0;
    if (state->tell(&start) != kResultOk || start < 0)
      start = 0;

    ByteChunk chunk;
    char piece[kStreamReadPiece];
    for (int32 read = 0; (read = ReadUpTo(state, piece, kStreamReadPiece)) > 0;)
      chunk.PutBytes(piece, read);

    const int pos = mPlugin->ReadStateChunk(chunk, 0);
    if (pos >= 0)
      SupersedeReportsToHost();
    if (pos >= 0 && state->seek(start + pos, IBStream::kIBSeekSet, nullptr) == kResultOk)
    {
      unsigned char bypass[4] = {};
      if (ReadUpTo(state, reinterpret_cast<char*>(bypass), 4) == 4)
        mHostBypass.store((bypass[0] | bypass[1] | bypass[2] | bypass[3]) != 0 ? 1.0 : 0.0);
    }
    // The host re-reads the values it restored; the open page is shown them.
    mPlugin->SendAllParameterValuesToPage();
    return kResultOk;
  });
}

// The component state has already been applied to this same object through setState.
tresult PLUGIN_API Vst3Effect::setComponentState(IBStream* state) { return state ? kResultOk : kInvalidArgument; }
