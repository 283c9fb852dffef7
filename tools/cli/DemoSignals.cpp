/*
 * Synthesises the two demo inputs sample by sample: a stereo bed of detuned chord tones, decaying
 * bass and noise hi-hats, and a mono pulse train with varying pitch passed through three
 * resonators. Both are normalised to a peak of 0.5 at the end, so the mixing gains set only the
 * balance between parts.
 */
#include "tools/cli/DemoSignals.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace
{
// Scales every channel by one factor so the largest magnitude equals `peak`; all-zero audio is
// left as it is.
void NormalizePeak(AudioData& audio, double peak)
{
  double most = 0.0;
  for (const auto& channel : audio.channels)
    for (double x : channel)
      most = std::max(most, std::fabs(x));
  if (most > 0.0)
    for (auto& channel : audio.channels)
      for (double& x : channel)
        x *= peak / most;
}

constexpr double kTwoPi = 6.283185307179586;

double NoteHz(int midi) { return 440.0 * std::pow(2.0, (midi - 69) / 12.0); }

// Two-pole resonator used as a formant filter.
struct Resonator
{
  double y1 = 0.0, y2 = 0.0;
  double Process(double x, double hz, double bandwidthHz, double sampleRate)
  {
    // The pole radius comes from the bandwidth: 80 Hz at 48 kHz gives r ≈ 0.9948, and a narrower
    // band gives r nearer to 1.
    const double r = std::exp(-std::numbers::pi * bandwidthHz / sampleRate);
    const double a1 = 2.0 * r * std::cos(kTwoPi * hz / sampleRate);
    const double a2 = -r * r;
    const double y = (1.0 - r) * x + a1 * y1 + a2 * y2;
    y2 = y1;
    y1 = y;
    return y;
  }
};
} // namespace

AudioData MakeDemoMusic(double sampleRate, double seconds)
{
  const auto frames = static_cast<size_t>(seconds * sampleRate);
  AudioData music;
  music.sampleRate = sampleRate;
  music.channels.assign(2, std::vector<double>(frames, 0.0));
  // Am, F, C, G: two seconds each, as MIDI notes of a close-voiced triad and its bass.
  const int chords[4][4] = {{57, 60, 64, 45}, {57, 60, 65, 41}, {55, 60, 64, 48}, {55, 59, 62, 43}};
  uint32_t noise = 1;
  double hatEnvelope = 0.0;
  for (size_t i = 0; i < frames; ++i)
  {
    const double t = static_cast<double>(i) / sampleRate;
    // The chord changes every 2 s and the sequence repeats every 8 s: t = 5.0 picks index 2, C.
    const int* chord = chords[static_cast<size_t>(t / 2.0) % 4];
    double left = 0.0, right = 0.0;
    for (int n = 0; n < 3; ++n)
    {
      const double hz = NoteHz(chord[n]);
      // Left and right are detuned by ±0.2% and take the 2nd and 3rd harmonics respectively, so
      // the two channels differ.
      left += std::sin(kTwoPi * hz * 1.002 * t) + 0.3 * std::sin(kTwoPi * 2.0 * hz * t);
      right += std::sin(kTwoPi * hz * 0.998 * t) + 0.3 * std::sin(kTwoPi * 3.0 * hz * t);
    }
    const double beat = std::fmod(t, 0.5);
    // The bass restarts each half second and decays to exp(−2) ≈ 0.14 by the next beat.
    const double bass = std::sin(kTwoPi * NoteHz(chord[3]) * t) * std::exp(-beat * 4.0);
    // Hi-hat: a burst of noise on every off-beat eighth.
    if (std::fmod(t + 0.25, 0.5) < 1.0 / sampleRate)
      hatEnvelope = 1.0;
    // Per-sample decay with a 30 ms time constant.
    hatEnvelope *= std::exp(-1.0 / (0.03 * sampleRate));
    noise = noise * 1664525u + 1013904223u;
    // The top 24 bits of the state divided by 2^23, minus 1, give noise from −1 to just under 1.
    const double hat = (static_cast<double>(noise >> 8) / 8388608.0 - 1.0) * hatEnvelope;
    music.channels[0][i] = 0.06 * left + 0.25 * bass + 0.05 * hat;
    music.channels[1][i] = 0.06 * right + 0.25 * bass + 0.05 * hat;
  }
  NormalizePeak(music, 0.5);
  return music;
}

AudioData MakeDemoVoice(double sampleRate, double seconds)
{
  const auto frames = static_cast<size_t>(seconds * sampleRate);
  AudioData voice;
  voice.sampleRate = sampleRate;
  voice.channels.assign(1, std::vector<double>(frames, 0.0));
  // Vowel formants (F1, F2, F3), one per syllable in turn.
  const double vowels[5][3] = {
      {730, 1090, 2440}, {270, 2290, 3010}, {530, 1840, 2480}, {570, 840, 2410}, {300, 870, 2240}};
  Resonator f1, f2, f3;
  double phase = 0.0;
  for (size_t i = 0; i < frames; ++i)
  {
    const double t = static_cast<double>(i) / sampleRate;
    // Two phrases of speech with a pause between them.
    const bool speaking = (t > 1.0 && t < 3.2) || (t > 4.6 && t < 7.0);
    // Syllables last 0.22 s, and sin² of the syllable fraction rises from 0 to 1 and back, so each
    // syllable boundary is silent.
    const double syllable = std::fmod(t, 0.22) / 0.22;
    const double envelope = speaking ? std::pow(std::sin(std::numbers::pi * syllable), 2.0) : 0.0;
    const double pitch = 140.0 + 25.0 * std::sin(kTwoPi * 0.7 * t) + 4.0 * std::sin(kTwoPi * 5.5 * t);
    // Each time the phase accumulator wraps, it emits one single-sample pulse, about 140 per
    // second.
    phase += pitch / sampleRate;
    const double pulse = phase >= 1.0 ? 1.0 : 0.0;
    if (phase >= 1.0)
      phase -= 1.0;
    // The vowel advances with each syllable: at t = 1.0 s, 1.0 / 0.22 ≈ 4.5 picks vowel 4.
    const double* vowel = vowels[static_cast<size_t>(t / 0.22) % 5];
    const double shaped = f1.Process(pulse, vowel[0], 80.0, sampleRate) +
                          0.6 * f2.Process(pulse, vowel[1], 100.0, sampleRate) +
                          0.3 * f3.Process(pulse, vowel[2], 120.0, sampleRate);
    voice.channels[0][i] = envelope * shaped;
  }
  NormalizePeak(voice, 0.5);
  return voice;
}
