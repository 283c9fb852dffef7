#pragma once

#include <vector>

// Single-channel delay line: a ring one slot longer than the delay read from
// it. Process reads before it writes, so a line of length d + 1 delays by d.
struct DelayLine
{
  std::vector<double> buffer;
  int writeIndex = 0;
  int count = 0;

  // Sizes the line to length (allocates) and fills it with zeros, leaving it
  // full (count == length) so the first reads are live and return 0.
  void Prime(int length);

  // One sample in, the sample of d calls earlier out. The caller checks
  // IsUsable once per block and bypasses the line when it is false; reads
  // never leave the buffer whatever d is.
  double Process(double x, int d)
  {
    const int length = static_cast<int>(buffer.size());
    if (length == 0)
      return 0.0;
    double y = 0.0;
    if (count > d)
    {
      long long index = static_cast<long long>(writeIndex) - d;
      if (index < 0)
        index += length; // the usual case, 0 <= d < length
      if (index < 0 || index >= length)
        index = (index % length + length) % length; // negative d
      y = buffer[static_cast<std::size_t>(index)];
    }
    buffer[static_cast<std::size_t>(writeIndex)] = x;
    if (++writeIndex == length)
      writeIndex = 0;
    if (count < length)
      ++count;
    return y;
  }

  // Process over a block, with the same result as calling Process per
  // sample; in and out are the same array or do not overlap. A full line (the
  // state after Prime) with 1 <= d < length moves whole runs instead of
  // single samples.
  void ProcessBlock(const double* in, double* out, int numFrames, int d);

  // The line takes part only with a delay of at least 1 and the length that
  // the current settings give; otherwise samples pass through unchanged.
  bool IsUsable(int d, int expectedLength) const { return d >= 1 && static_cast<int>(buffer.size()) == expectedLength; }
};

// Lengths and delays of the four delay-line pairs for lookahead c (samples), the
// lag L of the engine path (the overlap-add and whatever buffering runs it) and sidechain
// compensation (c while Lookahead is off, else 0): the dry and listen paths wait L for the
// engines.
struct DelayLayout
{
  int lookaheadLength = 0; // c + 1, or 0 when c < 1
  int lookaheadDelay = 0;  // c
  int dryLength = 0;       // L + 1
  int dryDelay = 0;        // L
  int listenLength = 0;    // L + c + 1
  int listenDelay = 0;     // L + c
  int sidechainLength = 0; // c + 1, or 0 when c < 1
  int sidechainDelay = 0;  // min(c, sidechainCompSamples)
};

DelayLayout ComputeDelayLayout(int lookaheadSamples, int engineLag, int sidechainCompSamples);
