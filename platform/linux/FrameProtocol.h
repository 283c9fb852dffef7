#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The frames that the plug-in and its web-view helper exchange over their socket pair. A
// frame is a 4-byte little-endian payload length, a 1-byte kind, then the payload. Each kind
// has its own size bound; a frame over its bound, or of an unknown kind, breaks the
// connection (the peer is then treated as gone).
namespace WebViewFrames
{
enum class Kind : uint8_t
{
  // Plug-in to helper.
  kLoadHtml = 1, // the page's HTML text, once per opening
  kScript = 2,   // the text of one page call
  kResize = 3,   // width and height, two 32-bit little-endian integers
  kQuit = 4,     // empty
  kScale = 5,    // the display scale in thousandths, a 32-bit little-endian integer
  // Helper to plug-in.
  kPageMessage = 16,  // the JSON text of one message the page posted
  kChildWindow = 17,  // the helper's X window, a 32-bit little-endian integer
  kLoadFinished = 18, // empty: the page has loaded (first paint follows)
};

inline constexpr size_t kHeaderSize = 5;
inline constexpr uint32_t kMaxHtmlBytes = 16u << 20;
inline constexpr uint32_t kMaxScriptBytes = 2u << 20;
inline constexpr uint32_t kMaxPageMessageBytes = 1u << 20;

// The largest payload a frame of this kind may carry; nothing for an unknown kind.
std::optional<uint32_t> MaxPayload(uint8_t kind);

struct Frame
{
  Kind kind = Kind::kQuit;
  std::string payload;
};

// A whole frame as bytes; false when the payload is over the kind's bound.
bool Encode(Kind kind, std::string_view payload, std::string& out);
std::string EncodeResize(int width, int height);
std::string EncodeWindow(uint32_t window);
// The display scale travels in thousandths (1000 is 1.0), within kMinScale..kMaxScale.
inline constexpr double kMinScale = 0.5;
inline constexpr double kMaxScale = 4.0;
std::string EncodeScale(double scale);
// Payload decoders; false for a payload of the wrong shape.
bool DecodeSize(std::string_view payload, int& width, int& height);
bool DecodeWindow(std::string_view payload, uint32_t& window);
bool DecodeScale(std::string_view payload, double& scale);

// Collects bytes as they arrive and hands out whole frames in order.
class FrameReader
{
public:
  enum class Result
  {
    kFrame,    // `frame` holds the next frame
    kNeedMore, // no whole frame yet
    kBroken,   // oversized or unknown frame: the connection must be dropped
  };

  void Append(const char* data, size_t size);
  Result Next(Frame& frame);
  size_t Buffered() const { return mBuffer.size() - mOffset; }

private:
  std::string mBuffer;
  size_t mOffset = 0;
  bool mBroken = false;
};
} // namespace WebViewFrames
