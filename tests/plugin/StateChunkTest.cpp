/*
 * Checks the plug-in's state chunk, a 4-byte little-endian length followed by JSON text that lists
 * each parameter with its id, name and value. PrefixedText builds chunks in that layout for the
 * reader, and ChunkText strips the prefix from what the writer produced. The tests cover the exact
 * default text, independence from the decimal locale and a full round trip. They also cover a
 * partial restore and what it notifies, addressing an element by id or by name, clamping, stepping
 * and non-finite values, the fallback to raw doubles, damaged chunks, and reading at an offset.
 */
#include <clocale>
#include <cmath>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "CommaLocale.h"
#include "RecordingPlugin.h"

namespace
{
// Lays the text out as the writer does: the length, then the bytes with no terminator. For
// example, "{}" gives a 6-byte chunk whose prefix holds 2.
ByteChunk PrefixedText(const std::string& text)
{
  ByteChunk chunk;
  chunk.PutInt32LE(static_cast<int32_t>(text.size()));
  chunk.PutBytes(text.data(), static_cast<int>(text.size()));
  return chunk;
}

std::string ChunkText(const ByteChunk& chunk)
{
  // Skips the 4-byte prefix, so the chunk must hold at least that prefix.
  return std::string(reinterpret_cast<const char*>(chunk.GetData()) + 4, static_cast<size_t>(chunk.Size() - 4));
}

// Expected text of a fresh plug-in, compared byte for byte. The parameters appear in index order,
// each value is written with a decimal point, and the keys are sorted. Any change to the defaults,
// the key order or the number format must update this text.
const std::string kDefaultState =
    R"({"params":[{"id":0,"name":"Amount","value":100.0},{"id":1,"name":"Range","value":24.0},)"
    R"({"id":2,"name":"Sharpness","value":30.0},{"id":3,"name":"Mix","value":100.0},)"
    R"({"id":4,"name":"HP Detector","value":20.0},{"id":5,"name":"LP Detector","value":20000.0},)"
    R"({"id":6,"name":"Attack","value":8.0},{"id":7,"name":"Release","value":90.0},)"
    R"({"id":8,"name":"Auto Time","value":1.0},{"id":9,"name":"Lookahead","value":0.0},)"
    R"({"id":10,"name":"MSMode","value":0.0},{"id":11,"name":"Listen Mode","value":0.0},)"
    R"({"id":12,"name":"Output Gain","value":0.0},{"id":13,"name":"Bypass","value":0.0}],)"
    R"("pluginVersion":"1.0.1","runtimeContract":"dravelune-mvp-v1","schemaVersion":2})";
} // namespace

TEST(StateChunk, DefaultStateText)
{
  RecordingPlugin plugin;
  ByteChunk chunk;
  ASSERT_TRUE(plugin.WriteStateChunk(chunk));
  int32_t length = 0;
  // The prefix counts only the text bytes, so it must equal the length of the expected text
  // exactly.
  chunk.GetInt32LE(length, 0);
  EXPECT_EQ(length, static_cast<int32_t>(kDefaultState.size()));
  EXPECT_EQ(ChunkText(chunk), kDefaultState);
}

TEST(StateChunk, WrittenUnderACommaLocaleIsTheSame)
{
  RecordingPlugin plugin;
  // A fractional value makes the written text contain a decimal separator, which is what a comma
  // locale would alter.
  plugin.GetParam(kRange)->Set(6.5);
  ByteChunk cLocale;
  plugin.WriteStateChunk(cLocale);
  // The first chunk was written under the C locale; when no comma locale can be set, the
  // comparison is impossible and the test is skipped.
  if (!SetCommaDecimalLocale(LC_ALL))
    GTEST_SKIP() << "no German locale installed";
  ByteChunk commaLocale;
  plugin.WriteStateChunk(commaLocale);
  RecordingPlugin reader;
  // The read also runs under the comma locale. The text "6.5" must still parse with a point, and
  // id 3 (Mix) receives 42.5, which Mix stores as 43.
  const int pos =
      reader.ReadStateChunk(PrefixedText(R"({"params":[{"name":"Range","value":"6.5"},{"id":3,"value":42.5}]})"), 0);
  // The C locale is restored before the checks, so later tests do not run under the comma locale.
  std::setlocale(LC_ALL, "C");
  EXPECT_EQ(ChunkText(commaLocale), ChunkText(cLocale));
  EXPECT_GT(pos, 0);
  EXPECT_EQ(reader.GetParam(kRange)->Value(), 6.5);
  EXPECT_EQ(reader.GetParam(kMix)->Value(), 43);
}

TEST(StateChunk, RoundTripsEveryValue)
{
  RecordingPlugin writer;
  // There is one value per parameter in index order, each inside its range and on its step, so the
  // values read back must equal them exactly; the last one turns Bypass on.
  const double values[kNumParams] = {37, 6.5, 71, 12, 123.25, 7777.5, 150, 1234, 0, 1, 2, 1, -7.3, 1};
  for (int i = 0; i < kNumParams; ++i)
    writer.GetParam(i)->Set(values[i]);
  ByteChunk chunk;
  writer.WriteStateChunk(chunk);
  RecordingPlugin reader;
  // A complete read returns the position just past the chunk, which from start 0 is its size.
  EXPECT_EQ(reader.ReadStateChunk(chunk, 0), chunk.Size());
  EXPECT_EQ(reader.Values(), writer.Values());
  // Restoring Bypass to 1 also sets the atomic flag, so a restored value takes effect beyond the
  // parameter itself.
  EXPECT_TRUE(reader.mBypassFlag.load());
}

TEST(StateChunk, PartialRestore)
{
  RecordingPlugin plugin;
  const std::string text = R"({"params":[{"name":"Mix","value":50}]})";
  const int result = plugin.ReadStateChunk(PrefixedText(text), 0);
  // The returned position is the 4 prefix bytes plus the text.
  EXPECT_EQ(result, 4 + static_cast<int>(text.size()));
  EXPECT_EQ(plugin.GetParam(kMix)->Value(), 50);
  // The derived field follows the restored parameter: 50 becomes 0.5.
  EXPECT_EQ(plugin.mMix, 0.5);
  EXPECT_EQ(plugin.GetParam(kAmount)->Value(), 100);
  // Every parameter is reported with the restore source in index order, not just the one named,
  // and each is passed to the editor as well.
  ASSERT_EQ(plugin.changes.size(), 14u);
  for (int i = 0; i < kNumParams; ++i)
    EXPECT_EQ(plugin.changes[i], std::make_pair(i, static_cast<int>(kSourceRestore)));
  EXPECT_EQ(plugin.editorChanges.size(), 14u);
  EXPECT_TRUE(plugin.mInfoDirty.load());
}

TEST(StateChunk, ElementsAddressedByIdOrName)
{
  struct Case
  {
    const char* element;
    int index;
    double value;
  };
  // Each element is read into a fresh plug-in. 4294967299 is 2^32 + 3 and -4294967293 is -(2^32) +
  // 3; truncating either to 32 bits would give 3 (Mix), so both must count as out of range and
  // fall back to the name Range.
  const Case cases[] = {
      {R"({"id":3,"name":"Amount","value":40})", kMix, 40},         // a valid id wins over the name
      {R"({"id":99,"name":"Range","value":5})", kRange, 5},         // an id out of range falls back to the name
      {R"({"id":"2","name":"Range","value":6})", kRange, 6},        // a non-integer id does too
      {R"({"id":4294967299,"name":"Range","value":7})", kRange, 7}, // no wrap onto id 3
      {R"({"id":-4294967293,"name":"Range","value":8})", kRange, 8},
      {R"({"name":"Amount","value":150})", kAmount, 100},     // clamped
      {R"({"name":"Sharpness","value":7.6})", kSharpness, 8}, // stepped
      {R"({"name":"Lookahead","value":2.5})", kLookahead, 1}, // rounds to 3, clamped to 1
      {R"({"name":"LP Detector","value":100})", kLpDetector, 2000},
      {R"({"name":"Range","value":"6.5"})", kRange, 6.5}, // numeric text
      {R"({"name":"Range","value":[1]})", kRange, 24},    // unreadable value keeps the current one
  };
  for (const Case& c : cases)
  {
    RecordingPlugin plugin;
    plugin.ReadStateChunk(PrefixedText(std::string(R"({"params":[)") + c.element + "]}"), 0);
    // Streaming the element text names the failing case in the report.
    EXPECT_EQ(plugin.GetParam(c.index)->Value(), c.value) << c.element;
  }

  RecordingPlugin plugin;
  // An id of -1 with no name skips that element, and the following element still applies.
  plugin.ReadStateChunk(PrefixedText(R"({"params":[{"id":-1,"value":3},{"name":"Mix","value":10}]})"), 0);
  EXPECT_EQ(plugin.GetParam(kMix)->Value(), 10);
  EXPECT_EQ(plugin.GetParam(kAmount)->Value(), 100) << "id -1 without a name is skipped";
}

TEST(StateChunk, NonFiniteValuesNeverReachAParameter)
{
  // Numeric text is accepted elsewhere (the "6.5" case), so these texts check that text which
  // parses to a non-finite number is refused.
  for (const char* value : {R"("nan")", R"("inf")", R"("-Infinity")"})
  {
    RecordingPlugin plugin;
    const std::string text = std::string(R"({"params":[{"name":"Range","value":)") + value + "}]}";
    // The whole chunk is still consumed even though the value is refused.
    EXPECT_EQ(plugin.ReadStateChunk(PrefixedText(text), 0), 4 + static_cast<int>(text.size()));
    EXPECT_EQ(plugin.GetParam(kRange)->Value(), 24) << value;
    EXPECT_EQ(plugin.changes.size(), 14u) << "the element still counts as restored";
  }
}

TEST(StateChunk, FrameworkFormFallsBackToOneDoublePerParameter)
{
  RecordingPlugin plugin;
  ByteChunk chunk;
  // Fourteen doubles with no length prefix are not JSON, so the reader takes one double per
  // parameter. Index 5 (LP Detector) gets 80 and is clamped up to 2000.
  const double values[kNumParams] = {60, 12, 70, 100, 20, 80, 8, 90, 1, 1, 0, 0, 0, 0};
  for (double v : values)
    chunk.PutDoubleLE(v);
  // 4 is the position this fallback reports.
  EXPECT_EQ(plugin.ReadStateChunk(chunk, 0), 4);
  EXPECT_EQ(plugin.GetParam(kAmount)->Value(), 60);
  EXPECT_EQ(plugin.GetParam(kLpDetector)->Value(), 2000);
  EXPECT_EQ(plugin.changes.size(), 14u);

  // Only two doubles are given: the first applies, and the NaN leaves Range at its default of 24.
  RecordingPlugin nanPlugin;
  ByteChunk withNan;
  withNan.PutDoubleLE(50);
  withNan.PutDoubleLE(std::nan(""));
  nanPlugin.ReadStateChunk(withNan, 0);
  EXPECT_EQ(nanPlugin.GetParam(kAmount)->Value(), 50);
  EXPECT_EQ(nanPlugin.GetParam(kRange)->Value(), 24) << "a NaN double keeps the current value";
}

TEST(StateChunk, DamagedChunksLeaveTheParametersAlone)
{
  struct Case
  {
    const char* what;
    ByteChunk chunk;
    int start;
    int expected;
  };
  // The expected results show that -1 comes back for a negative start or a prefix that cannot be
  // read. Otherwise the result is start + 4 + the stored length, even when that length is negative
  // (4 - 20 = -16), runs past the chunk (4 + 1000), or the text is unusable.
  ByteChunk threeBytes;
  threeBytes.PutBytes("abc", 3);
  ByteChunk longPrefix;
  longPrefix.PutInt32LE(1000);
  longPrefix.PutBytes(R"({"params":[]})", 13);
  ByteChunk overflowing;
  overflowing.PutInt32LE(0x7FFFFFFF);
  overflowing.PutBytes("{}", 2);
  // The element nests 100000 arrays; reading it must return without touching any parameter.
  const std::string deep =
      R"({"params":[{"name":"Mix","value":1,"x":)" + std::string(100000, '[') + std::string(100000, ']') + "}]}";
  ByteChunk negative;
  negative.PutInt32LE(-20);
  negative.PutBytes("0123456789abcdef", 16);
  Case cases[] = {
      {"3-byte chunk", threeBytes, 0, -1},
      {"negative start", PrefixedText("{}"), -1, -1},
      {"prefix past the end", longPrefix, 0, 1004},
      {"prefix end beyond int", overflowing, 4, -1},
      {"negative prefix", negative, 0, -16},
      {"not JSON", PrefixedText("{\"params\":[{\"name\":\"Mix\""), 0, 4 + 24},
      {"root not an object", PrefixedText("[1,2]"), 0, 9},
      {"params missing", PrefixedText(R"({"param":[]})"), 0, 16},
      {"no usable element", PrefixedText(R"({"params":[{"name":"Nope","value":1},3]})"), 0, 4 + 40},
      {"zero byte inside", PrefixedText(std::string("{\"params\"\0:[]}", 14)), 0, 18},
      {"nested 100000 deep", PrefixedText(deep), 0, 4 + static_cast<int>(deep.size())},
  };
  for (Case& c : cases)
  {
    RecordingPlugin plugin;
    // Setting Mix away from its default makes a reset to defaults detectable as well as any other
    // write.
    plugin.GetParam(kMix)->Set(33);
    const auto before = plugin.Values();
    EXPECT_EQ(plugin.ReadStateChunk(c.chunk, c.start), c.expected) << c.what;
    EXPECT_EQ(plugin.Values(), before) << c.what;
    // A failed restore notifies nothing, unlike the non-finite case, where an element with a known
    // name still counts as restored.
    EXPECT_TRUE(plugin.changes.empty()) << c.what;
    EXPECT_FALSE(plugin.mInfoDirty.load()) << c.what;
  }
}

TEST(StateChunk, ReadsAtAStartPosition)
{
  RecordingPlugin plugin;
  ByteChunk chunk;
  // Three bytes of other data come before the prefix, so reading starts at offset 3.
  chunk.PutBytes("xyz", 3);
  const std::string text = R"({"params":[{"id":1,"value":3}]})";
  chunk.PutInt32LE(static_cast<int32_t>(text.size()));
  chunk.PutBytes(text.data(), static_cast<int>(text.size()));
  chunk.PutInt32LE(1); // a trailing integer as a format wrapper appends it
  // The trailing integer is not consumed: the result points at it, 3 + 4 + the text length.
  EXPECT_EQ(plugin.ReadStateChunk(chunk, 3), 3 + 4 + static_cast<int>(text.size()));
  // Id 1 is Range.
  EXPECT_EQ(plugin.GetParam(kRange)->Value(), 3);
}
