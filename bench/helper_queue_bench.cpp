// The web-view helper's outgoing queue drained the way a socket that takes a few kilobytes at a
// time drains it, against a buffer that erases its front on every partial send (how the helper
// drained before) as the cost to stay clear of.
#include "platform/linux/OutgoingQueue.h"

#include <benchmark/benchmark.h>

#include <string>

namespace
{
constexpr size_t kFrameBytes = 64 << 10;

void BM_OutgoingQueueDrain(benchmark::State& state)
{
  const auto sendBytes = static_cast<size_t>(state.range(0));
  const std::string frame(kFrameBytes, 'x');
  for (auto _ : state)
  {
    OutgoingQueue queue;
    while (queue.Push(frame))
    {}
    iovec buffers[64];
    while (!queue.Empty())
    {
      const size_t filled = queue.Peek(buffers, 64);
      benchmark::DoNotOptimize(filled);
      queue.Consume(sendBytes);
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * OutgoingQueue::kMaxBytes);
}
BENCHMARK(BM_OutgoingQueueDrain)->Arg(4 << 10)->Arg(64 << 10)->Arg(208 << 10);

void BM_EraseFrontDrain(benchmark::State& state)
{
  const auto sendBytes = static_cast<size_t>(state.range(0));
  const std::string frame(kFrameBytes, 'x');
  for (auto _ : state)
  {
    std::string buffer;
    while (buffer.size() + frame.size() <= OutgoingQueue::kMaxBytes)
      buffer += frame;
    while (!buffer.empty())
    {
      benchmark::DoNotOptimize(buffer.data());
      buffer.erase(0, std::min(sendBytes, buffer.size()));
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * OutgoingQueue::kMaxBytes);
}
BENCHMARK(BM_EraseFrontDrain)->Arg(4 << 10)->Arg(64 << 10)->Arg(208 << 10);
} // namespace
