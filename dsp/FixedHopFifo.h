#pragma once

#include <algorithm>
#include <cstring>
#include <vector>

// Runs a hop-based process (the spectral engines) at one fixed hop whatever the lengths of
// the blocks around it. Input collects until a hop is complete; the process turns each hop
// of every input into a hop of every output; the outputs leave through a queue that starts
// with `delay` zeros, so every output sample is the process output of `delay` samples
// earlier. With a delay of hop - 1 the queue never runs dry, whatever the block lengths:
// after T samples in and out it holds hop - 1 - (T mod hop). (With blocks of a constant
// length N, hop - gcd(N, hop) is enough.) A block that finds it dry gets zeros for the
// missing samples, and as many later process samples are dropped, so the output keeps its
// place in time.
class FixedHopFifo
{
public:
  static constexpr int kMaxInputs = 3;
  static constexpr int kMaxOutputs = 2;

  // Sizes the buffers for blocks of at most maxBlock samples and clears (allocates only
  // when a size grows).
  void Prepare(int numInputs, int numOutputs, int hop, int delay, int maxBlock);

  // Empty input, the output queue holding `delay` zeros. Allocates nothing.
  void Clear();

  int Hop() const { return mHop; }
  // Samples of the current hop collected so far: the next input sample is this far into a hop.
  int Collected() const { return mFill; }
  int Delay() const { return mDelay; }

  // Pushes n samples of every input, runs runHop(const double* const* in, double* const* out)
  // once per completed hop, and writes n samples to every output. n is at most maxBlock.
  // Before Prepare there are no channels, and nothing happens.
  template <typename RunHop> void Process(const double* const* in, double* const* out, int n, RunHop&& runHop)
  {
    if (mQueue[0].empty()) // never prepared: no channels to run
      return;
    for (int offset = 0; offset < n;)
    {
      if (mFill == 0 && n - offset >= mHop) // a whole hop in place: no need to collect it
      {
        const double* hopIn[kMaxInputs] = {};
        for (int ch = 0; ch < mNumInputs; ++ch)
          hopIn[ch] = in[ch] + offset;
        RunAndEnqueue(hopIn, runHop);
        offset += mHop;
        continue;
      }
      const int take = std::min(mHop - mFill, n - offset);
      for (int ch = 0; ch < mNumInputs; ++ch)
        std::memcpy(mHopIn[ch].data() + mFill, in[ch] + offset, sizeof(double) * static_cast<std::size_t>(take));
      mFill += take;
      offset += take;
      if (mFill == mHop)
      {
        const double* hopIn[kMaxInputs] = {mHopIn[0].data(), mHopIn[1].data(), mHopIn[2].data()};
        RunAndEnqueue(hopIn, runHop);
        mFill = 0;
      }
    }
    Dequeue(out, n);
  }

private:
  // Runs one hop and queues its output: written straight into the queue where its place there
  // is one run (always, unless a dry queue has dropped samples), else through mHopOut.
  template <typename RunHop> void RunAndEnqueue(const double* const* hopIn, RunHop& runHop)
  {
    double* hopOut[kMaxOutputs] = {mHopOut[0].data(), mHopOut[1].data()};
    const int length = static_cast<int>(mQueue[0].size());
    const int write = (mRead + mQueued) % length;
    const bool inQueue = mOwed == 0 && write + mHop <= length && mQueued + mHop <= length;
    if (inQueue)
      for (int ch = 0; ch < mNumOutputs; ++ch)
        hopOut[ch] = mQueue[ch].data() + write;
    runHop(hopIn, hopOut);
    if (inQueue)
      mQueued += mHop;
    else
      Enqueue(mHop);
  }

  void Enqueue(int count);
  void Dequeue(double* const* out, int n);

  int mNumInputs = 0;
  int mNumOutputs = 0;
  int mHop = 1;
  int mDelay = 0;
  int mFill = 0;   // samples of the current hop collected so far
  int mRead = 0;   // queue position of the next output sample
  int mQueued = 0; // samples waiting in the queue
  int mOwed = 0;   // process samples to drop because their time has passed
  std::vector<double> mHopIn[kMaxInputs];
  std::vector<double> mHopOut[kMaxOutputs];
  std::vector<double> mQueue[kMaxOutputs];
};
