/*
 * Primes ring lines, runs them over blocks and works out each path's line length and delay. Prime
 * zero-fills a line and marks it full. ProcessBlock gives the same output as per-sample Process
 * but copies whole runs once the line is full. ComputeDelayLayout makes each line one slot longer
 * than its delay.
 */
#include "dsp/DelayLine.h"

#include <algorithm>
#include <cstring>

void DelayLine::Prime(int length)
{
  const int size = std::max(length, 0);
  buffer.assign(static_cast<std::size_t>(size), 0.0);
  writeIndex = 0;
  count = size;
}

void DelayLine::ProcessBlock(const double* in, double* out, int numFrames, int d)
{
  const int length = static_cast<int>(buffer.size());
  if (numFrames <= 0)
    return;
  // The fast path writes out before storing in into the ring, so in-place blocks, partly filled
  // lines and delays outside 1..length-1 go sample by sample.
  if (length == 0 || count < length || d < 1 || d >= length || in == out)
  {
    for (int i = 0; i < numFrames; ++i)
      out[i] = Process(in[i], d);
    return;
  }

  // Output i is the sample written d calls before it: from the ring for the
  // first d outputs, from this block's input after that.
  const int fromRing = std::min(numFrames, d);
  // For example, length 5, writeIndex 1 and d 3 start reading at slot 3.
  int readIndex = writeIndex - d;
  if (readIndex < 0)
    readIndex += length;
  for (int done = 0; done < fromRing;)
  {
    const int run = std::min(fromRing - done, length - readIndex);
    std::memcpy(out + done, buffer.data() + readIndex, sizeof(double) * static_cast<std::size_t>(run));
    done += run;
    readIndex = (readIndex + run) % length;
  }
  if (numFrames > d)
    std::memcpy(out + d, in, sizeof(double) * static_cast<std::size_t>(numFrames - d));

  // The ring keeps the last `length` samples written.
  const int skip = std::max(numFrames - length, 0);
  // With length 5 and 12 frames, skip is 7 and writing ends at (writeIndex + 12) % 5, the same
  // index that per-sample calls leave.
  int position = (writeIndex + skip) % length;
  for (int done = skip; done < numFrames;)
  {
    const int run = std::min(numFrames - done, length - position);
    std::memcpy(buffer.data() + position, in + done, sizeof(double) * static_cast<std::size_t>(run));
    done += run;
    position = (position + run) % length;
  }
  writeIndex = position;
}

DelayLayout ComputeDelayLayout(int lookaheadSamples, int engineLag, int sidechainCompSamples)
{
  const int c = lookaheadSamples;
  const int alignment = std::max(0, engineLag);
  DelayLayout layout;
  // With c 0 the lookahead and sidechain lines have length 0, and IsUsable rejects them since
  // their delay is below 1.
  layout.lookaheadLength = c >= 1 ? c + 1 : 0;
  layout.lookaheadDelay = c;
  layout.dryLength = alignment + 1;
  layout.dryDelay = alignment;
  layout.listenLength = alignment + c + 1;
  layout.listenDelay = alignment + c;
  layout.sidechainLength = c >= 1 ? c + 1 : 0;
  layout.sidechainDelay = std::min(c, sidechainCompSamples);
  return layout;
}
