#pragma once

#include <string>

#include "dsp/DisplayCurves.h"

// Lowest level a meter shows, in dB; a silent block reads this.
inline constexpr double kMeterFloorDb = -120.0;

// A block peak (|sample|) as a meter value: 20 log10 of the peak, floored at kMeterFloorDb.
double PeakToMeterDb(double peak);

// The runtime message as compact JSON text: {"gr":<meter dB>,"sidechain":<0 or 1>}.
std::string BuildRuntimeMessage(double grMeterDb, bool sidechainPresent);

// The spectrum message as compact JSON text with the keys sorted: fftSize, freqs, gr, input,
// output, sampleRate.
std::string BuildSpectrumMessage(double sampleRate, const DisplayCurves& curves);
