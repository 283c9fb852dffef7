#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The frames that the plug-in and its web-view helper exchange over their socket pair. A
// frame is a 4-byte little-endian payload length, a 1-byte kind, then the payload. Each kind
// has its own size bound and one end that sends it; a frame over its bound, of an unknown
// kind, or of a kind only the receiving end may send breaks the connection (the peer is then
// treated as gone).
namespace WebViewFrames
{
enum class Kind : uint8_t
{
  // Plug-in to helper.
  kLoadHtml = 1,     // the page's HTML text, where no memory file can be made (see kLoadHtmlFile)
  kScript = 2,       // the text of one page call
  kResize = 3,       // width and height, two 32-bit little-endian integers
  kQuit = 4,         // empty
  kScale = 5,        // the display scale in thousandths, a 32-bit little-endian integer
  kLoadHtmlFile = 6, // empty; the frame carries the page's HTML as a sealed memory file (SealedFile.h)
  // Helper to plug-in.
  kPageMessage = 16,  // the JSON text of one message the page posted
  kChildWindow = 17,  // the helper's X window, a 32-bit little-endian integer
  kLoadFinished = 18, // empty: the page has loaded (first paint follows)
  kKeySource = 19,    // one byte, 1 when the host forwarded the last space-bar press, else 0
  kVisibility = 20,   // one byte, 1 when the editor can be seen, 0 when it cannot
};

inline constexpr size_t kHeaderSize = 5;
inline constexpr uint32_t kMaxHtmlBytes = 16u << 20;
inline constexpr uint32_t kMaxScriptBytes = 2u << 20;
inline constexpr uint32_t kMaxPageMessageBytes = 1u << 20;

enum class Sender
{
  kPlugin,
  kHelper,
};

// The largest payload a frame of this kind may carry; nothing for an unknown kind.
std::optional<uint32_t> MaxPayload(uint8_t kind);
// The end that sends frames of this kind; nothing for an unknown kind.
std::optional<Sender> SenderOf(uint8_t kind);

struct Frame
{
  Kind kind = Kind::kQuit;
  std::string payload;
};

// A whole frame as bytes; false when the payload is over the kind's bound.
bool Encode(Kind kind, std::string_view payload, std::string& out);
std::string EncodeResize(int width, int height);
std::string EncodeWindow(uint32_t window);
std::string EncodeKeySource(bool fromHost);
std::string EncodeVisibility(bool visible);
// The display scale travels in thousandths (1000 is 1.0), within kMinScale..kMaxScale.
inline constexpr double kMinScale = 0.5;
inline constexpr double kMaxScale = 4.0;
std::string EncodeScale(double scale);
// Payload decoders; false for a payload of the wrong shape.
bool DecodeSize(std::string_view payload, int& width, int& height);
bool DecodeWindow(std::string_view payload, uint32_t& window);
bool DecodeScale(std::string_view payload, double& scale);
bool DecodeKeySource(std::string_view payload, bool& fromHost);
bool DecodeVisibility(std::string_view payload, bool& visible);

// Collects the bytes that one end sends as they arrive and hands out whole frames in order.
// Every header is checked as soon as it is complete, so a frame that breaks the connection is
// refused before its payload is buffered.
class FrameReader
{
public:
  enum class Result
  {
    kFrame,    // `frame` holds the next frame
    kNeedMore, // no whole frame yet
    kBroken,   // oversized, unknown or wrong-way frame: the connection must be dropped
  };

  // A reader of the frames that `from` sends.
  explicit FrameReader(Sender from) : mFrom(from) {}

  void Append(const char* data, size_t size);
  Result Next(Frame& frame);
  size_t Buffered() const { return mBuffer.size() - mOffset; }
  // True once a frame broke the connection: nothing more is taken in.
  bool Broken() const { return mBroken; }

private:
  bool Acceptable(const char* header) const;
  void Break();

  Sender mFrom;
  std::string mBuffer;
  size_t mOffset = 0;
  // Where the next header not yet checked starts (may lie beyond the buffer's end).
  size_t mChecked = 0;
  bool mBroken = false;
};
} // namespace WebViewFrames
