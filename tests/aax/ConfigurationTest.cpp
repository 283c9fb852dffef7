/*
 * Tests how the AAX format layer turns a channel-IO text such as "2.1-2" into described
 * configurations and how it maps channel counts to stem formats. Each selection case pairs a text
 * with the configurations expected in order: input and output bus channel counts, native and
 * AudioSuite type IDs, and the side-chain flag. A text made only of side-chain configurations, or
 * an empty one, describes nothing.
 */
#include <gtest/gtest.h>

#include "format/aax/AaxConfigurations.h"
#include "format/aax/AaxStemFormats.h"
#include "tests/aax/FourCharCode.h"

namespace
{
// The type IDs are written as four-character text and turned into codes by FourCharCode before
// they are compared.
struct Described
{
  std::vector<int> inputs;
  std::vector<int> outputs;
  const char* nativeId;
  const char* audioSuiteId;
  bool sideChain;
};

struct SelectionCase
{
  const char* channelIO;
  std::vector<Described> expected;
};

TEST(AaxConfigurations, SelectsTheConfigurationsThatBecomeComponents)
{
  const SelectionCase cases[] = {
      // The plug-in's own text: side-chain configurations exist, so only the one-bus ones
      // are described, each with the side-chain flag.
      {"1-1 1.1-1 1.2-1 1.2-2 2.1-1 2.1-2 2-2 2.2-2",
       {{{1}, {1}, "IEF1", "IEA1", true}, {{2}, {2}, "IEF2", "IEA2", true}}},
      {"1-1 2-2", {{{1}, {1}, "IEF1", "IEA1", false}, {{2}, {2}, "IEF2", "IEA2", false}}},
      {"2.1-2 1-1", {{{1}, {1}, "IEF1", "IEA1", true}}},
      {"1.1-1 2.1-2", {}},
      // Only two pairs of type IDs exist; a third configuration is left out.
      {"1-1 2-2 1-2", {{{1}, {1}, "IEF1", "IEA1", false}, {{2}, {2}, "IEF2", "IEA2", false}}},
      {"", {}},
  };
  for (const auto& c : cases)
  {
    // Labels any failure with the channel-IO text of the case that produced it.
    SCOPED_TRACE(c.channelIO);
    const auto described = SelectAaxConfigurations(c.channelIO);
    // ASSERT ends the whole test on a count mismatch, so the loop below never indexes past the
    // shorter list.
    ASSERT_EQ(described.size(), c.expected.size());
    for (size_t i = 0; i < described.size(); ++i)
    {
      EXPECT_EQ(described[i].config.inputBuses, c.expected[i].inputs);
      EXPECT_EQ(described[i].config.outputBuses, c.expected[i].outputs);
      EXPECT_EQ(described[i].nativeId, FourCharCode(c.expected[i].nativeId));
      EXPECT_EQ(described[i].audioSuiteId, FourCharCode(c.expected[i].audioSuiteId));
      EXPECT_EQ(described[i].sideChainInput, c.expected[i].sideChain);
    }
  }
}

TEST(AaxConfigurations, SplitReportsTheMostInputBuses)
{
  // A dotted input such as "2.1" counts as two buses, so it sets the maximum; an empty text gives
  // 0.
  EXPECT_EQ(SplitChannelConfigurations("1-1 2.1-2").maxInputBuses, 2);
  EXPECT_EQ(SplitChannelConfigurations("1-1 2-2").maxInputBuses, 1);
  EXPECT_EQ(SplitChannelConfigurations("").maxInputBuses, 0);
}

TEST(AaxStemFormats, FormatByChannelCount)
{
  EXPECT_EQ(AaxStemFormatForChannels(1), AAX_EStemFormat::Mono);
  EXPECT_EQ(AaxStemFormatForChannels(2), AAX_EStemFormat::Stereo);
  // Any count that yields a format must get that same count back from it, so no count maps to a
  // format of another width.
  for (int channels = -1; channels <= 16; ++channels)
  {
    SCOPED_TRACE(channels);
    const auto format = AaxStemFormatForChannels(channels);
    if (format != AAX_EStemFormat::None)
    {
      EXPECT_EQ(AAX_StemFormatChannelCount(format), channels);
    }
  }
  EXPECT_EQ(AaxStemFormatForChannels(0), AAX_EStemFormat::None);
  EXPECT_EQ(AaxStemFormatForChannels(9), AAX_EStemFormat::None);
  EXPECT_EQ(AaxStemFormatForChannels(16), AAX_EStemFormat::None);
  EXPECT_EQ(AaxStemFormatForChannels(-1), AAX_EStemFormat::None);
}
} // namespace
