#include "dsp/FixedHopFifo.h"

void FixedHopFifo::Prepare(int numInputs, int numOutputs, int hop, int delay, int maxBlock)
{
  mNumInputs = std::clamp(numInputs, 0, kMaxInputs);
  mNumOutputs = std::clamp(numOutputs, 0, kMaxOutputs);
  mHop = std::max(hop, 1);
  mDelay = std::max(delay, 0);
  // The queue holds at most delay + hop + n samples before a block's output is taken. A whole
  // number of hops, with the first hop's place at its start (Clear), keeps each hop's place in
  // one run.
  const int needed = mDelay + mHop + std::max(maxBlock, 1);
  const auto queueLength = static_cast<std::size_t>((needed + mHop - 1) / mHop * mHop);
  for (auto& buffer : mHopIn)
    buffer.assign(static_cast<std::size_t>(mHop), 0.0);
  for (auto& buffer : mHopOut)
    buffer.assign(static_cast<std::size_t>(mHop), 0.0);
  for (auto& buffer : mQueue)
    buffer.assign(queueLength, 0.0);
  Clear();
}

void FixedHopFifo::Clear()
{
  for (auto& buffer : mQueue)
    std::fill(buffer.begin(), buffer.end(), 0.0);
  const int length = static_cast<int>(mQueue[0].size());
  mFill = 0;
  mQueued = std::min(mDelay, length);
  mRead = length > 0 ? (length - mQueued) % length : 0; // the first hop goes to the queue's start
  mOwed = 0;
}

void FixedHopFifo::Enqueue(int count)
{
  const int length = static_cast<int>(mQueue[0].size());
  const int dropped = std::min(mOwed, count);
  mOwed -= dropped;
  // Never more than the queue holds; with blocks of at most maxBlock this never cuts.
  const int kept = std::min(count - dropped, length - mQueued);
  int write = (mRead + mQueued) % length;
  for (int done = 0; done < kept;)
  {
    const int run = std::min(kept - done, length - write);
    for (int ch = 0; ch < mNumOutputs; ++ch)
      std::memcpy(mQueue[ch].data() + write, mHopOut[ch].data() + dropped + done,
                  sizeof(double) * static_cast<std::size_t>(run));
    done += run;
    write = (write + run) % length;
  }
  mQueued += kept;
}

void FixedHopFifo::Dequeue(double* const* out, int n)
{
  const int length = static_cast<int>(mQueue[0].size());
  const int available = std::min(mQueued, n);
  for (int done = 0; done < available;)
  {
    const int run = std::min(available - done, length - mRead);
    for (int ch = 0; ch < mNumOutputs; ++ch)
      std::memcpy(out[ch] + done, mQueue[ch].data() + mRead, sizeof(double) * static_cast<std::size_t>(run));
    done += run;
    mRead = (mRead + run) % length;
  }
  mQueued -= available;
  for (int ch = 0; ch < mNumOutputs; ++ch)
    std::fill(out[ch] + available, out[ch] + n, 0.0);
  mOwed += n - available;
}
