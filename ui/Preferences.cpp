#include "ui/PreferencesState.h"

// The preferences file is not read yet: every instance starts from the defaults.
PreferencesState LoadPreferences() { return PreferencesState{}; }
