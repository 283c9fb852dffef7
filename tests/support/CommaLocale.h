#pragma once

#include <clocale>

// Switches the given locale category to a German (comma-decimal) locale under the names
// Linux and the Windows run time know it by. Null when none is installed.
inline const char* SetCommaDecimalLocale(int category)
{
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "German_Germany.1252", "de-DE"})
    if (const char* set = std::setlocale(category, name))
      return set;
  return nullptr;
}
