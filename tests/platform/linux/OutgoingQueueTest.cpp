#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/linux/OutgoingQueue.h"

namespace
{
// Takes up to `bytes` from the front the way a partial send does, and returns them.
std::string Take(OutgoingQueue& queue, size_t bytes)
{
  iovec buffers[3];
  const size_t filled = queue.Peek(buffers, 3);
  std::string taken;
  for (size_t i = 0; i < filled && taken.size() < bytes; ++i)
    taken.append(static_cast<const char*>(buffers[i].iov_base), std::min(buffers[i].iov_len, bytes - taken.size()));
  queue.Consume(taken.size());
  return taken;
}
} // namespace

TEST(OutgoingQueue, PartialSendsOfAnySizeTakeTheBytesInOrder)
{
  std::string frames;
  for (int i = 0; i < 40; ++i)
    frames += std::string(static_cast<size_t>(i % 7 + 1), static_cast<char>('a' + i % 26));
  for (const size_t step : {size_t(1), size_t(2), size_t(5), size_t(13), frames.size()})
  {
    OutgoingQueue queue;
    size_t pushed = 0;
    for (int i = 0; i < 40; ++i)
    {
      const size_t size = static_cast<size_t>(i % 7 + 1);
      ASSERT_TRUE(queue.Push(frames.substr(pushed, size)));
      pushed += size;
    }
    EXPECT_EQ(queue.Bytes(), frames.size());
    std::string sent;
    while (!queue.Empty())
      sent += Take(queue, step);
    EXPECT_EQ(sent, frames) << "step " << step;
    EXPECT_EQ(queue.Bytes(), 0u);
  }
}

TEST(OutgoingQueue, AFrameThatDoesNotFitIsRefusedWhole)
{
  OutgoingQueue queue(10);
  EXPECT_TRUE(queue.Push("123456"));
  EXPECT_FALSE(queue.Push("abcde"));
  EXPECT_TRUE(queue.Push("abcd"));
  EXPECT_FALSE(queue.Push("x"));
  EXPECT_FALSE(queue.Push(std::string(11, 'y')));
  // Room comes back as bytes leave.
  EXPECT_EQ(Take(queue, 3), "123");
  EXPECT_TRUE(queue.Push("xyz"));
  EXPECT_EQ(Take(queue, 100), "456abcdxyz");
  queue.Push("left over");
  queue.Clear();
  EXPECT_TRUE(queue.Empty());
  EXPECT_TRUE(queue.Push("0123456789"));
}

namespace
{
// A pipe whose write end the queue takes as a frame's descriptor: the read end sees the end
// of the pipe once the queue has closed it.
struct WatchedDescriptor
{
  WatchedDescriptor() { EXPECT_EQ(pipe2(ends, O_CLOEXEC | O_NONBLOCK), 0); }
  ~WatchedDescriptor() { close(ends[0]); }
  int Give() const { return ends[1]; }
  bool Closed() const
  {
    char byte;
    return read(ends[0], &byte, 1) == 0;
  }
  int ends[2] = {-1, -1};
};
} // namespace

TEST(OutgoingQueue, ADescriptorWaitsForItsFramesFirstByteAndIsClosedOnceSentRefusedOrCleared)
{
  OutgoingQueue queue(100);
  WatchedDescriptor sent, refused, cleared;
  ASSERT_TRUE(queue.Push("ab"));
  ASSERT_TRUE(queue.Push("cde", sent.Give()));
  EXPECT_FALSE(queue.Push(std::string(200, 'x'), refused.Give()));
  EXPECT_TRUE(refused.Closed());
  ASSERT_TRUE(queue.Push("fg"));
  // The frame ahead goes alone; the descriptor goes with "cde" and the frames behind it.
  EXPECT_EQ(queue.FrontDescriptor(), -1);
  EXPECT_EQ(Take(queue, 100), "ab");
  EXPECT_EQ(queue.FrontDescriptor(), sent.Give());
  EXPECT_FALSE(sent.Closed());
  EXPECT_EQ(Take(queue, 1), "c");
  EXPECT_TRUE(sent.Closed());
  EXPECT_EQ(queue.FrontDescriptor(), -1);
  EXPECT_EQ(Take(queue, 100), "defg");

  ASSERT_TRUE(queue.Push("hi", cleared.Give()));
  queue.Clear();
  EXPECT_TRUE(cleared.Closed());
}
