#include "dsp/TripleBuffer.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <thread>

namespace
{
struct Snapshot
{
  std::array<long, 64> values;
};

TEST(TripleBuffer, ReaderGetsTheLatestPublishedValueOnce)
{
  TripleBuffer<Snapshot> buffer;
  EXPECT_FALSE(buffer.Fetch());
  for (long v : {1L, 2L, 3L})
  {
    buffer.WriteSlot().values.fill(v);
    buffer.Publish();
  }
  ASSERT_TRUE(buffer.Fetch());
  EXPECT_EQ(buffer.Read().values[0], 3);
  EXPECT_FALSE(buffer.Fetch()) << "nothing newer";
  EXPECT_EQ(buffer.Read().values[63], 3);
}

// One thread publishes numbered snapshots as fast as it can while another fetches: every
// snapshot read is whole (all values alike) and never older than the one before.
TEST(TripleBuffer, SnapshotsCrossThreadsWholeAndInOrder)
{
  TripleBuffer<Snapshot> buffer;
  constexpr long kLast = 200000;
  std::thread writer([&] {
    for (long v = 1; v <= kLast; ++v)
    {
      buffer.WriteSlot().values.fill(v);
      buffer.Publish();
    }
  });
  long previous = 0;
  while (previous < kLast)
  {
    if (!buffer.Fetch())
    {
      std::this_thread::yield();
      continue;
    }
    const Snapshot& s = buffer.Read();
    const long v = s.values[0];
    for (long x : s.values)
      ASSERT_EQ(x, v);
    ASSERT_GT(v, previous);
    previous = v;
  }
  writer.join();
  EXPECT_EQ(previous, kLast);
}
} // namespace
