/*
 * Encodes and decodes the frames of the socket protocol and reassembles them from arriving bytes.
 * Encode checks a payload against its kind's bound from MaxPayload and writes length, kind and
 * payload; the typed encoders and decoders fix each payload's shape. FrameReader's Append checks
 * each header with Acceptable as soon as its five bytes are in. Next then hands out frames once
 * their payloads are complete. After one bad header, Break discards everything and the reader
 * stays broken.
 */
#include "platform/linux/FrameProtocol.h"

#include <algorithm>
#include <cmath>

namespace WebViewFrames
{
namespace
{
// Least significant byte first: 0x01020304 is written as 04 03 02 01.
void PutU32(std::string& out, uint32_t value)
{
  for (int i = 0; i < 4; ++i)
    out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

uint32_t GetU32(const char* p)
{
  uint32_t value = 0;
  for (int i = 0; i < 4; ++i)
    value |= static_cast<uint32_t>(static_cast<unsigned char>(p[i])) << (8 * i);
  return value;
}
} // namespace

std::optional<uint32_t> MaxPayload(uint8_t kind)
{
  // A byte that names no enumerator matches no case and falls through to nullopt, making the kind
  // unknown.
  switch (static_cast<Kind>(kind))
  {
    case Kind::kLoadHtml: return kMaxHtmlBytes;
    case Kind::kScript: return kMaxScriptBytes;
    case Kind::kResize: return 8;
    case Kind::kQuit: return 0;
    case Kind::kScale: return 4;
    case Kind::kLoadHtmlFile: return 0;
    case Kind::kPageMessage: return kMaxPageMessageBytes;
    case Kind::kChildWindow: return 4;
    case Kind::kLoadFinished: return 0;
    case Kind::kKeySource: return 1;
    case Kind::kVisibility: return 1;
  }
  return std::nullopt;
}

std::optional<Sender> SenderOf(uint8_t kind)
{
  switch (static_cast<Kind>(kind))
  {
    case Kind::kLoadHtml:
    case Kind::kScript:
    case Kind::kResize:
    case Kind::kQuit:
    case Kind::kScale:
    case Kind::kLoadHtmlFile: return Sender::kPlugin;
    case Kind::kPageMessage:
    case Kind::kChildWindow:
    case Kind::kLoadFinished:
    case Kind::kKeySource:
    case Kind::kVisibility: return Sender::kHelper;
  }
  return std::nullopt;
}

bool Encode(Kind kind, std::string_view payload, std::string& out)
{
  const auto bound = MaxPayload(static_cast<uint8_t>(kind));
  if (!bound || payload.size() > *bound)
    return false;
  // Appends to whatever out already holds, so several frames can be built into one string.
  out.reserve(out.size() + kHeaderSize + payload.size());
  PutU32(out, static_cast<uint32_t>(payload.size()));
  out.push_back(static_cast<char>(kind));
  out.append(payload);
  return true;
}

std::string EncodeResize(int width, int height)
{
  std::string payload;
  PutU32(payload, static_cast<uint32_t>(width));
  PutU32(payload, static_cast<uint32_t>(height));
  std::string out;
  Encode(Kind::kResize, payload, out);
  return out;
}

std::string EncodeWindow(uint32_t window)
{
  std::string payload;
  PutU32(payload, window);
  std::string out;
  Encode(Kind::kChildWindow, payload, out);
  return out;
}

namespace
{
std::string EncodeFlag(Kind kind, bool flag)
{
  std::string out;
  // The payload is a single byte, 0 or 1, within the bound of 1 that both flag kinds have.
  Encode(kind, std::string(1, flag ? '\x01' : '\x00'), out);
  return out;
}

bool DecodeFlag(std::string_view payload, bool& flag)
{
  if (payload.size() != 1 || static_cast<unsigned char>(payload[0]) > 1)
    return false;
  flag = payload[0] == 1;
  return true;
}
} // namespace

std::string EncodeKeySource(bool fromHost) { return EncodeFlag(Kind::kKeySource, fromHost); }

std::string EncodeVisibility(bool visible) { return EncodeFlag(Kind::kVisibility, visible); }

std::string EncodeScale(double scale)
{
  // Out-of-range and non-finite scales are sent as the nearest bound (NaN as 1.0).
  const double bounded = std::isnan(scale) ? 1.0 : std::clamp(scale, kMinScale, kMaxScale);
  std::string payload;
  PutU32(payload, static_cast<uint32_t>(bounded * 1000.0 + 0.5));
  std::string out;
  Encode(Kind::kScale, payload, out);
  return out;
}

bool DecodeSize(std::string_view payload, int& width, int& height)
{
  if (payload.size() != 8)
    return false;
  const uint32_t w = GetU32(payload.data());
  const uint32_t h = GetU32(payload.data() + 4);
  // Sizes are X window sizes: positive and 16-bit.
  if (w == 0 || h == 0 || w > 0x7FFF || h > 0x7FFF)
    return false;
  width = static_cast<int>(w);
  height = static_cast<int>(h);
  return true;
}

bool DecodeWindow(std::string_view payload, uint32_t& window)
{
  if (payload.size() != 4)
    return false;
  window = GetU32(payload.data());
  // A window id of 0 is refused even though the payload has the right length.
  return window != 0;
}

bool DecodeKeySource(std::string_view payload, bool& fromHost) { return DecodeFlag(payload, fromHost); }

bool DecodeVisibility(std::string_view payload, bool& visible) { return DecodeFlag(payload, visible); }

bool DecodeScale(std::string_view payload, double& scale)
{
  if (payload.size() != 4)
    return false;
  const uint32_t thousandths = GetU32(payload.data());
  // Accepts 500 through 4000, the same range EncodeScale clamps to.
  if (thousandths < kMinScale * 1000.0 || thousandths > kMaxScale * 1000.0)
    return false;
  scale = thousandths / 1000.0;
  return true;
}

bool FrameReader::Acceptable(const char* header) const
{
  const uint8_t kind = static_cast<uint8_t>(header[4]);
  const auto bound = MaxPayload(kind);
  // All three must hold: a known kind, a length within its bound, and a kind that the reader's end
  // sends.
  return bound && GetU32(header) <= *bound && SenderOf(kind) == mFrom;
}

void FrameReader::Break()
{
  mBroken = true;
  mBuffer = std::string();
  mOffset = 0;
  mChecked = 0;
}

void FrameReader::Append(const char* data, size_t size)
{
  if (mBroken)
    return;
  // Drop what has been handed out before growing the buffer.
  if (mOffset > 0 && mOffset >= mBuffer.size() / 2)
  {
    mBuffer.erase(0, mOffset);
    // mChecked never lies below mOffset, so this cannot wrap.
    mChecked -= mOffset;
    mOffset = 0;
  }
  mBuffer.append(data, size);
  // mChecked jumps over each checked frame's payload even before that payload has arrived. Only
  // headers are inspected, and each only once.
  while (mChecked + kHeaderSize <= mBuffer.size())
  {
    const char* header = mBuffer.data() + mChecked;
    if (!Acceptable(header))
    {
      Break();
      return;
    }
    mChecked += kHeaderSize + GetU32(header);
  }
}

FrameReader::Result FrameReader::Next(Frame& frame)
{
  if (mBroken)
    return Result::kBroken;
  if (Buffered() < kHeaderSize)
    return Result::kNeedMore;
  // Append has checked this header.
  const char* header = mBuffer.data() + mOffset;
  const uint32_t length = GetU32(header);
  // Buffered() is at least 5 here, so the subtraction cannot wrap.
  if (Buffered() - kHeaderSize < length)
    return Result::kNeedMore;
  frame.kind = static_cast<Kind>(header[4]);
  frame.payload.assign(header + kHeaderSize, length);
  mOffset += kHeaderSize + length;
  // Fully drained: the buffer is emptied in place, keeping its capacity for the next bytes.
  if (mOffset == mBuffer.size())
  {
    mBuffer.clear();
    mOffset = 0;
    mChecked = 0;
  }
  return Result::kFrame;
}
} // namespace WebViewFrames
