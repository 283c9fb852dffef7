#pragma once

#include <mutex>

// The user's editor preferences: theme, spectrum tilt and display range. Whenever stored,
// dark lies in 0..2, tilt is finite and dbRange lies in -144..0.
struct PreferencesState
{
  int dark = 0;       // theme: 0 follow the system, 1 light, 2 dark
  double tilt = 0.0;  // spectrum tilt in dB per octave
  int dbRange = -120; // lower end of the spectrum display in dB
};

// Reads "preferences.json"; any problem gives the defaults (a wrong-typed member its own) and
// a line on standard error. Never throws: the plug-in is made whatever the file holds.
PreferencesState LoadPreferences();

// Writes "preferences.json" from the state, clamped once more, under the file's lock and
// holding fileMutex. A failure leaves the previous file whole and is reported on standard
// error only; the result tells whether the file was written.
bool SavePreferences(std::mutex& fileMutex, const PreferencesState& preferences);

// Applies a preferences message from the page to the state: members that are missing or not
// numbers keep their values. False (and nothing changed) when the payload is empty or not
// JSON; a JSON payload that is not an object changes nothing but counts as accepted.
bool ApplyPreferencesMessage(PreferencesState& preferences, int size, const void* data);
