/*
 * Tests the frame protocol and the helper's argument list. Frames are encoded into one byte
 * stream, handed to a FrameReader in any chunking, and pulled out with Next, which gives kFrame,
 * kNeedMore or kBroken. A reader is made for one sender: it breaks on a kind that sender does not
 * send, on a length over the kind's bound or on an unknown kind, and it stays broken afterwards.
 * The payload codecs for sizes, windows, flags and scales are checked both ways and against
 * malformed bytes. An argument list must parse back to what was written, and any changed,
 * reordered, missing or extra option must fail.
 */
#include <limits>

#include <gtest/gtest.h>

#include "platform/linux/FrameProtocol.h"
#include "platform/linux/HelperArgs.h"

using namespace WebViewFrames;

TEST(FrameProtocol, FramesSurviveAnySplitOfTheByteStream)
{
  std::string stream;
  ASSERT_TRUE(Encode(Kind::kLoadHtml, "<html>é</html>", stream));
  ASSERT_TRUE(Encode(Kind::kScript, "SCVFD(1, 0.500000)", stream));
  ASSERT_TRUE(Encode(Kind::kQuit, "", stream));
  // EncodeResize returns a whole frame with its header, so it is appended as it is rather than
  // through Encode.
  stream += EncodeResize(1024, 768);
  // Chunks of 1, 3 and 7 bytes split headers and payloads at awkward points; the full size hands
  // over everything in one Append.
  for (size_t chunk : {size_t(1), size_t(3), size_t(7), stream.size()})
  {
    FrameReader reader(Sender::kPlugin);
    std::vector<Frame> frames;
    for (size_t at = 0; at < stream.size(); at += chunk)
    {
      reader.Append(stream.data() + at, std::min(chunk, stream.size() - at));
      Frame frame;
      // Frames are drained after every Append; kNeedMore (or kBroken) ends this loop until more
      // bytes arrive.
      while (reader.Next(frame) == FrameReader::Result::kFrame)
        frames.push_back(frame);
    }
    ASSERT_EQ(frames.size(), 4u) << "chunk " << chunk;
    EXPECT_EQ(frames[0].payload, "<html>é</html>");
    EXPECT_EQ(frames[1].kind, Kind::kScript);
    EXPECT_EQ(frames[2].kind, Kind::kQuit);
    int w = 0, h = 0;
    ASSERT_TRUE(DecodeSize(frames[3].payload, w, h));
    EXPECT_EQ(w, 1024);
    EXPECT_EQ(h, 768);
    // Nothing may stay buffered once the last frame is taken, whatever the chunking.
    EXPECT_EQ(reader.Buffered(), 0u);
  }
}

TEST(FrameProtocol, OversizedOrUnknownFramesBreakTheConnection)
{
  struct Case
  {
    const char* name;
    uint32_t length;
    uint8_t kind;
  };
  const Case cases[] = {
      {"script over its bound", kMaxScriptBytes + 1, static_cast<uint8_t>(Kind::kScript)},
      {"page message over its bound", kMaxPageMessageBytes + 1, static_cast<uint8_t>(Kind::kPageMessage)},
      {"html over its bound", kMaxHtmlBytes + 1, static_cast<uint8_t>(Kind::kLoadHtml)},
      {"quit with a payload", 1, static_cast<uint8_t>(Kind::kQuit)},
      {"unknown kind", 0, 99},
      {"length near 4 GiB", 0xFFFFFFFFu, static_cast<uint8_t>(Kind::kPageMessage)},
  };
  for (const auto& c : cases)
  {
    std::string header;
    // The header is built by hand, length least significant byte first, then the kind byte; no
    // payload follows.
    for (int i = 0; i < 4; ++i)
      header.push_back(static_cast<char>((c.length >> (8 * i)) & 0xFF));
    header.push_back(static_cast<char>(c.kind));
    // The reader belongs to the kind's own sender, so the break comes from the length or the kind
    // and not from direction; kind 99 has no sender, so kHelper is used.
    FrameReader reader(SenderOf(c.kind).value_or(Sender::kHelper));
    reader.Append(header.data(), header.size());
    Frame frame;
    EXPECT_EQ(reader.Next(frame), FrameReader::Result::kBroken) << c.name;
    // Nothing more is accepted afterwards.
    std::string good;
    // A frame that would be good on its own still gets kBroken once the reader has broken.
    Encode(Kind::kQuit, "", good);
    reader.Append(good.data(), good.size());
    EXPECT_EQ(reader.Next(frame), FrameReader::Result::kBroken) << c.name;
  }
  std::string out;
  // Encode refuses a payload one byte over the script bound and leaves the output untouched.
  EXPECT_FALSE(Encode(Kind::kScript, std::string(kMaxScriptBytes + 1, 'x'), out));
  EXPECT_TRUE(out.empty());
}

TEST(FrameProtocol, EachEndAcceptsOnlyTheOtherEndsKinds)
{
  const struct
  {
    Kind kind;
    Sender sender;
  } kinds[] = {{Kind::kLoadHtml, Sender::kPlugin},    {Kind::kScript, Sender::kPlugin},
               {Kind::kResize, Sender::kPlugin},      {Kind::kQuit, Sender::kPlugin},
               {Kind::kScale, Sender::kPlugin},       {Kind::kPageMessage, Sender::kHelper},
               {Kind::kChildWindow, Sender::kHelper}, {Kind::kLoadFinished, Sender::kHelper},
               {Kind::kKeySource, Sender::kHelper},   {Kind::kLoadHtmlFile, Sender::kPlugin},
               {Kind::kVisibility, Sender::kHelper}};
  for (const auto& k : kinds)
    for (const Sender from : {Sender::kPlugin, Sender::kHelper})
    {
      std::string frame;
      // The payload is 4 bytes or the kind's maximum if that is smaller, so quit gets an empty
      // payload.
      ASSERT_TRUE(
          Encode(k.kind, std::string(std::min<uint32_t>(*MaxPayload(static_cast<uint8_t>(k.kind)), 4), 'x'), frame));
      FrameReader reader(from);
      reader.Append(frame.data(), frame.size());
      Frame out;
      // Only the reader whose sender matches the kind's sender may accept it; the other reader
      // must break.
      EXPECT_EQ(reader.Next(out), from == k.sender ? FrameReader::Result::kFrame : FrameReader::Result::kBroken)
          << "kind " << static_cast<int>(k.kind)
          << (from == Sender::kPlugin ? " from the plug-in" : " from the helper");
    }
}

TEST(FrameProtocol, AWrongWayFrameIsRefusedAtItsHeaderNotBufferedFirst)
{
  // The helper sends a full-size page-load frame, in the chunks a socket delivers; behind a
  // good frame in the same chunk, too.
  std::string frame;
  ASSERT_TRUE(Encode(Kind::kLoadHtml, std::string(kMaxHtmlBytes, 'x'), frame));
  for (const bool behindAGoodFrame : {false, true})
  {
    std::string stream;
    if (behindAGoodFrame)
      Encode(Kind::kPageMessage, "{\"msg\":\"JSREADY\"}", stream);
    stream += frame;
    FrameReader reader(Sender::kHelper);
    // The first 64 KiB already holds the page-load header, so the reader must break at once and
    // buffer nothing rather than wait for the 16 MiB payload.
    reader.Append(stream.data(), 65536);
    EXPECT_TRUE(reader.Broken());
    EXPECT_EQ(reader.Buffered(), 0u);
    // The rest of the frame keeps arriving, as from a socket, and must still not be buffered.
    for (size_t at = 65536; at < stream.size(); at += 65536)
      reader.Append(stream.data() + at, std::min<size_t>(65536, stream.size() - at));
    EXPECT_EQ(reader.Buffered(), 0u);
    Frame out;
    EXPECT_EQ(reader.Next(out), FrameReader::Result::kBroken);
  }
}

TEST(FrameProtocol, SizeAndWindowPayloadsAreChecked)
{
  int w = 0, h = 0;
  uint32_t window = 0;
  // Seven bytes is the wrong length for a size; zero, negative and over-large dimensions are
  // refused too.
  EXPECT_FALSE(DecodeSize("1234567", w, h));
  EXPECT_FALSE(DecodeSize(EncodeResize(0, 10).substr(kHeaderSize), w, h));
  EXPECT_FALSE(DecodeSize(EncodeResize(-1, 10).substr(kHeaderSize), w, h));
  EXPECT_FALSE(DecodeSize(EncodeResize(10, 40000).substr(kHeaderSize), w, h));
  // A window id of 0 is refused; a nonzero id comes back unchanged.
  EXPECT_FALSE(DecodeWindow(EncodeWindow(0).substr(kHeaderSize), window));
  EXPECT_TRUE(DecodeWindow(EncodeWindow(0x2a00007).substr(kHeaderSize), window));
  EXPECT_EQ(window, 0x2a00007u);
}

TEST(FrameProtocol, AKeySourceOrAVisibilityIsOneByteZeroOrOne)
{
  const struct
  {
    const char* name;
    std::string (*encode)(bool);
    bool (*decode)(std::string_view, bool&);
  } flags[] = {{"key source", EncodeKeySource, DecodeKeySource}, {"visibility", EncodeVisibility, DecodeVisibility}};
  for (const auto& flag : flags)
  {
    SCOPED_TRACE(flag.name);
    for (const bool value : {false, true})
    {
      // The value starts as the opposite, so a decode that wrote nothing would fail the check.
      bool decoded = !value;
      ASSERT_TRUE(flag.decode(flag.encode(value).substr(kHeaderSize), decoded));
      EXPECT_EQ(decoded, value);
    }
    bool decoded = false;
    EXPECT_FALSE(flag.decode("", decoded));
    // Only a single byte of 0 or 1 is accepted; an empty payload, the byte 2 and two bytes all
    // fail.
    EXPECT_FALSE(flag.decode("\x02", decoded));
    EXPECT_FALSE(flag.decode(std::string(2, '\x01'), decoded));
  }
}

TEST(FrameProtocol, ScalesTravelInThousandthsWithinTheirBounds)
{
  const struct
  {
    double sent;
    double received;
  } cases[] = {{1.0, 1.0},
               {1.5, 1.5},
               {2.0, 2.0},
               {1.2345, 1.235},
               {0.1, kMinScale},
               {9.0, kMaxScale},
               {std::numeric_limits<double>::quiet_NaN(), 1.0},
               {std::numeric_limits<double>::infinity(), kMaxScale}};
  for (const auto& c : cases)
  {
    double scale = 0;
    ASSERT_TRUE(DecodeScale(EncodeScale(c.sent).substr(kHeaderSize), scale)) << c.sent;
    EXPECT_DOUBLE_EQ(scale, c.received) << c.sent;
  }
  double scale = 0;
  // The decoder refuses these two 4-byte payloads as they stand, and a 3-byte payload.
  EXPECT_FALSE(DecodeScale(std::string("\x00\x00\x00\x00", 4), scale));
  EXPECT_FALSE(DecodeScale(std::string("\xff\xff\xff\xff", 4), scale));
  EXPECT_FALSE(DecodeScale("123", scale));
}

TEST(HelperArgs, TheWrittenListParsesBackAndNothingElseDoes)
{
  HelperArgs args;
  args.socketFd = 3;
  args.parentWindow = 0x4a0000b;
  args.width = 1024;
  args.height = 768;
  // Colours are written as six hex digits without a prefix; the good list below shows that parsing
  // also takes upper case.
  args.appearance = {PageAppearance::Scheme::kDark, 0xFAF7F2, 0x050505};
  const auto list = MakeHelperArgs(args);
  EXPECT_EQ(list, (std::vector<std::string>{"--socket-fd=3", "--parent=4a0000b", "--width=1024", "--height=768",
                                            "--theme=dark", "--light-ground=faf7f2", "--dark-ground=050505"}));
  std::vector<const char*> argv{"helper"};
  for (const auto& a : list)
    argv.push_back(a.c_str());
  HelperArgs parsed;
  ASSERT_TRUE(ParseHelperArgs(static_cast<int>(argv.size()), argv.data(), parsed));
  EXPECT_EQ(parsed.parentWindow, 0x4a0000bu);
  EXPECT_EQ(parsed.width, 1024);
  EXPECT_EQ(parsed.appearance.scheme, PageAppearance::Scheme::kDark);
  EXPECT_EQ(parsed.appearance.lightGround, 0xFAF7F2u);
  EXPECT_EQ(parsed.appearance.darkGround, 0x050505u);

  // Each case changes one option of a good list (index 1..7), or the list itself.
  const std::vector<std::string> good = {"--socket-fd=3",       "--parent=4a0000b", "--width=1024",
                                         "--height=768",        "--theme=system",   "--light-ground=FAF7F2",
                                         "--dark-ground=050505"};
  // An index of 1 to 7 replaces that option and 0 appends. The last case puts a second
  // light-ground where dark-ground belongs, so a repeated option fails as well as a missing one.
  // "Dark" fails because theme names are case-sensitive.
  const std::vector<std::pair<size_t, std::string>> bad = {
      {1, "--socket-fd=3x"},
      {1, "--socket-fd=-1"},
      {2, "--parent=0"},
      {2, "--parent="},
      {3, "--width=0"},
      {4, "--height=99999"},
      {5, "--theme=Dark"},
      {5, "--theme="},
      {5, "--theme=2"},
      {6, "--light-ground=fff"},
      {6, "--light-ground=1234567"},
      {6, "--light-ground=+12345"},
      {7, "--dark-ground=gg0000"},
      {7, "--light-ground=050505"},
      {0, "--extra"},
  };
  const auto parse = [&](std::vector<std::string> list) {
    std::vector<const char*> v{"helper"};
    for (const auto& a : list)
      v.push_back(a.c_str());
    return ParseHelperArgs(static_cast<int>(v.size()), v.data(), parsed);
  };
  EXPECT_TRUE(parse(good));
  for (const auto& [index, text] : bad)
  {
    auto list = good;
    if (index == 0)
      list.push_back(text);
    else
      list[index - 1] = text;
    EXPECT_FALSE(parse(list)) << text;
  }
  // An empty list and a list without its last option both fail.
  EXPECT_FALSE(parse({}));
  EXPECT_FALSE(parse({good.begin(), good.end() - 1}));
  auto swapped = good;
  std::swap(swapped[0], swapped[1]);
  // Swapping the first two options fails, so the options must come in the written order.
  EXPECT_FALSE(parse(swapped));
}
