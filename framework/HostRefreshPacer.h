#pragma once

// Paces the "values changed" notices for values the plug-in writes itself many times a
// second: hosts re-read every parameter on each notice, so the first change is told at once
// and later ones at most once per interval, the last one included.
class HostRefreshPacer
{
public:
  explicit HostRefreshPacer(double intervalSeconds) : mInterval(intervalSeconds) {}

  void NoteChange() { mPending = true; }

  // True when a notice is to go out now (the time in seconds on a steady clock).
  bool Due(double now)
  {
    if (!mPending || (mToldBefore && now - mLastTold < mInterval))
      return false;
    mPending = false;
    mToldBefore = true;
    mLastTold = now;
    return true;
  }

  // The change not yet told, whatever the time (the timer that would tell it stops).
  bool TakePending()
  {
    const bool pending = mPending;
    mPending = false;
    return pending;
  }

private:
  double mInterval;
  double mLastTold = 0.0;
  bool mToldBefore = false;
  bool mPending = false;
};
