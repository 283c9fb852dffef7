#pragma once

#include "tools/host/AudioStream.h"

// A few seconds of a stereo music bed (pad chords, bass, hi-hats) and a mono voice-like key
// (a pitched pulse through moving formants, in syllables and phrases), so that the ducking
// can be heard without any input files.
AudioData MakeDemoMusic(double sampleRate, double seconds);
AudioData MakeDemoVoice(double sampleRate, double seconds);
