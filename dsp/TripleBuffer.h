#pragma once

#include <atomic>

// Hands the latest of a stream of values from one writer thread to one reader thread
// without locks, waiting or allocation. Three slots: the writer's, the reader's, and one in
// between that they swap theirs with. The writer fills its slot and publishes it; the
// reader takes the slot in between when it holds something newer than its own. A value
// the reader has not taken is simply replaced by the next one.
template <class T> class TripleBuffer
{
public:
  // Writer: the slot to fill (what it held before is unspecified), then Publish.
  T& WriteSlot() { return mSlots[mWrite]; }
  void Publish() { mWrite = mMiddle.exchange(mWrite | kFresh, std::memory_order_acq_rel) & kIndex; }

  // Reader: true when a value published since the last Fetch is now in Read().
  bool Fetch()
  {
    if ((mMiddle.load(std::memory_order_relaxed) & kFresh) == 0)
      return false;
    mRead = mMiddle.exchange(mRead, std::memory_order_acq_rel) & kIndex;
    return true;
  }
  const T& Read() const { return mSlots[mRead]; }

private:
  static constexpr unsigned kIndex = 3;
  static constexpr unsigned kFresh = 4;
  T mSlots[3] = {};
  std::atomic<unsigned> mMiddle{1};
  unsigned mWrite = 0; // writer thread only
  unsigned mRead = 2;  // reader thread only
};
