#pragma once

// The user's editor preferences: theme, spectrum tilt and display range.
struct PreferencesState
{
  int dark = 0;           // theme 0..2
  double tilt = 0.0;      // spectrum tilt in dB per octave
  double dbRange = -120.; // lower end of the spectrum display, -144..0
};

// Reads the preferences file; any failure gives the defaults.
PreferencesState LoadPreferences();
