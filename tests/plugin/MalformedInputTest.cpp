/*
 * Feeds deterministic junk to the plug-in's input paths and checks afterwards that every parameter
 * is still finite and inside its range. Garbage picks characters from a fixed alphabet with Noise.
 * Mutated overwrites a few positions of a valid text with such characters, so the input stays
 * close to something the parsers accept. One test sends random bytes and damaged copies of a
 * freshly written state chunk through ReadStateChunk. The other sends damaged page messages and
 * tagged payloads, and each test reuses one instance across all its rounds.
 */
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "RecordingWebView.h"
#include "ScopedSettingsFolder.h"
#include "TestSignals.h"
#include "plugin/BrenixDravelune.h"
#include "ui/MessageTags.h"

namespace
{
// Deterministic bytes: mostly JSON punctuation, digits and letters, so the parsers get deep.
std::string Garbage(Noise& noise, size_t length)
{
  // The literal contains an embedded zero byte, so the string is built with an explicit length;
  // sizeof minus one drops only the terminator.
  static const char kAlphabet[] = "{}[]\":,0123456789.-+eE tfnaluersvidpm\\\x00\xff\xc3";
  static const std::string alphabet(kAlphabet, sizeof(kAlphabet) - 1);
  std::string text;
  // The index is (n + 1) * 0.5 * size. The modulo folds the top end back, so an n of 1.0 gives
  // exactly size and wraps to index 0.
  for (size_t i = 0; i < length; ++i)
    text += alphabet[static_cast<size_t>((noise.Next() + 1.0) * 0.5 * static_cast<double>(alphabet.size())) %
                     alphabet.size()];
  return text;
}

// Mutates a valid text at a few random places.
std::string Mutated(Noise& noise, std::string text)
{
  // An empty text is returned unchanged, because the modulo by its size would divide by zero. Two
  // edits can land on the same position, so fewer than three bytes may change.
  for (int edits = 0; edits < 3 && !text.empty(); ++edits)
  {
    const size_t at = static_cast<size_t>((noise.Next() + 1.0) * 0.5 * static_cast<double>(text.size())) % text.size();
    // Each edit draws two Noise values, one for the position and one inside Garbage.
    text[at] = Garbage(noise, 1)[0];
  }
  return text;
}

// A failing ASSERT returns only from this helper. The first bad parameter ends the scan, and the
// calling test goes on; the parameter's name identifies the failure.
void ExpectParametersSane(const BrenixDravelune& plugin)
{
  for (int i = 0; i < plugin.NParams(); ++i)
  {
    const IParam& p = *plugin.GetParam(i);
    ASSERT_TRUE(std::isfinite(p.Value())) << p.Name();
    ASSERT_GE(p.Value(), p.GetMin()) << p.Name();
    ASSERT_LE(p.Value(), p.GetMax()) << p.Name();
  }
}
} // namespace

// Damaged state chunks, whether random bytes or a valid state with a few bytes changed, never
// crash the reader and never leave a parameter non-finite or out of range.
TEST(MalformedInput, StateChunksNeverBreakTheParameters)
{
  // A separate fresh instance, so the valid bytes are the default state.
  BrenixDravelune writer{InstanceInfo{}};
  ByteChunk valid;
  writer.WriteStateChunk(valid);
  const std::string validBytes(reinterpret_cast<const char*>(valid.GetData()), static_cast<size_t>(valid.Size()));

  // A fixed seed feeds the same inputs on every run, so a failure reproduces.
  Noise noise(77);
  BrenixDravelune reader{InstanceInfo{}};
  for (int round = 0; round < 400; ++round)
  {
    // Odd rounds damage the valid state. Even rounds send round % 120 random bytes, so round 0
    // sends an empty chunk.
    const std::string bytes = round % 2 ? Mutated(noise, validBytes) : Garbage(noise, static_cast<size_t>(round % 120));
    ByteChunk chunk;
    chunk.PutBytes(bytes.data(), static_cast<int>(bytes.size()));
    // The second argument cycles through 0 to 4.
    reader.ReadStateChunk(chunk, round % 5);
    ExpectParametersSane(reader);
  }
}

// The page-message dispatcher and the tagged-message handlers take any text without harm.
TEST(MalformedInput, PageMessagesNeverBreakTheEditorBridge)
{
  // Keeps the preference saves caused by PREFERENCES_MSG_TAG inside a temporary folder.
  ScopedSettingsFolder settings;
  BrenixDravelune plugin{InstanceInfo{}};
  RecordingWebView view;
  plugin.AttachWebView(&view);
  // One well-formed example of each page-message kind, as the starting point for damage.
  const std::vector<std::string> valid = {
      R"({"msg":"SPVFUI","paramIdx":3,"value":0.5})",
      R"({"msg":"SAMFUI","msgTag":301,"ctrlTag":0,"data":"eyJuYW1lIjoiQSIsInZhbHVlcyI6e319"})",
      R"({"msg":"CTXMFUI","paramIdx":1,"x":10,"y":20,"dpr":2})",
      R"({"msg":"SKPFUI","keyCode":32,"utf8":" ","S":false,"C":false,"A":false,"isUp":false})",
  };
  const int tags[] = {PRESET_LIST_MSG_TAG,         PRESET_SAVE_MSG_TAG,         PRESET_DELETE_MSG_TAG,
                      PRESET_LIST_FACTORY_MSG_TAG, PRESET_LOAD_FACTORY_MSG_TAG, PREFERENCES_MSG_TAG,
                      EDITOR_RESIZE_MSG_TAG};
  Noise noise(78);
  for (int round = 0; round < 300; ++round)
  {
    // Odd rounds cycle through the valid messages in turn and damage them; even rounds send up to
    // 89 random bytes.
    plugin.OnPageMessage(round % 2 ? Mutated(noise, valid[static_cast<size_t>(round) % valid.size()])
                                   : Garbage(noise, static_cast<size_t>(round % 90)));
    // Rounds not divisible by 3 send 40 random bytes; the rest send a damaged preferences-like
    // object.
    const std::string payload = round % 3 ? Garbage(noise, 40) : Mutated(noise, R"({"name":"A","dark":1,"x":900})");
    // The payload goes with its exact size and no terminator, so the handlers must respect the
    // length.
    plugin.HandleTaggedMessage(tags[round % 7], 0, static_cast<int>(payload.size()), payload.data());
    ExpectParametersSane(plugin);
  }
  // Preferences accumulate over all 300 rounds, so their final values must still be in range.
  EXPECT_GE(plugin.mPreferences.dark, 0);
  EXPECT_LE(plugin.mPreferences.dark, 2);
  EXPECT_TRUE(std::isfinite(plugin.mPreferences.tilt));
}
