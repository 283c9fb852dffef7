/*
 * Builds two plug-in instances at once on separate threads, joins both before reading either
 * pointer, and checks that a Mix change made in percent reaches only the first instance.
 */
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "plugin/BrenixDravelune.h"
#include "plugin/PluginFactory.h"

TEST(PluginFactory, InstancesMadeConcurrentlyAreIndependent)
{
  std::unique_ptr<BrenixDravelune> a, b;
  std::thread first([&] { a.reset(MakePluginObject(InstanceInfo{})); });
  std::thread second([&] { b.reset(MakePluginObject(InstanceInfo{})); });
  first.join();
  second.join();
  ASSERT_TRUE(a && b);
  a->GetParam(kMix)->Set(10);
  a->HandleParameterChange(kMix, kSourceHost, -1);
  EXPECT_EQ(a->mMix, 0.1);
  EXPECT_EQ(b->mMix, 1.0);
  EXPECT_EQ(b->GetParam(kMix)->Value(), 100);
}
