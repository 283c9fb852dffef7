/*
 * Checks that ParseChannelIO splits space-separated items into per-bus channel lists and drops
 * items that do not parse.
 */
#include <gtest/gtest.h>

#include "framework/ChannelIO.h"

TEST(ChannelIO, ParsesBusesOfEveryItem)
{
  const auto configs = ParseChannelIO("1-1 1.1-1 1.2-1 1.2-2 2.1-1 2.1-2 2-2 2.2-2");
  ASSERT_EQ(configs.size(), 8u);
  EXPECT_EQ(configs[0], (ChannelConfig{{1}, {1}}));
  EXPECT_EQ(configs[3], (ChannelConfig{{1, 2}, {2}}));
  // The item 2.1-1 gives two main inputs, one sidechain input and one output.
  EXPECT_EQ(configs[4].MainInputs(), 2);
  EXPECT_EQ(configs[4].SidechainInputs(), 1);
  EXPECT_EQ(configs[4].MainOutputs(), 1);
  EXPECT_EQ(MaxBusChannels(configs, true, 1), 2);
  EXPECT_EQ(MaxBusChannels(configs, false, 0), 2);
}

TEST(ChannelIO, SkipsMalformedItems)
{
  EXPECT_EQ(ParseChannelIO("2-2 x-1 3 1.-1 -2 2.2-2").size(), 2u);
  EXPECT_TRUE(ParseChannelIO("").empty());
}
