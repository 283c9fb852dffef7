#pragma once

#include "framework/PageAppearance.h"
#include "ui/PreferencesState.h"

// The page's ground colours (its --bx-bg in css/theme.css), light and dark.
inline constexpr uint32_t kPageLightGround = 0xFAF7F2;
inline constexpr uint32_t kPageDarkGround = 0x050505;

// The appearance the editor opens in with these preferences (theme "dark": 0 follow the
// system, 1 light, 2 dark).
inline PageAppearance EditorAppearance(const PreferencesState& preferences)
{
  PageAppearance appearance;
  appearance.scheme = preferences.dark == 2   ? PageAppearance::Scheme::kDark
                      : preferences.dark == 1 ? PageAppearance::Scheme::kLight
                                              : PageAppearance::Scheme::kSystem;
  appearance.lightGround = kPageLightGround;
  appearance.darkGround = kPageDarkGround;
  return appearance;
}
