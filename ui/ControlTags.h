#pragma once

// Control tags of the level meters the idle tick sends to the page (values in dB).
inline constexpr int INPUT_LEVEL_L_CTRL_TAG = 101;
inline constexpr int INPUT_LEVEL_R_CTRL_TAG = 102;
inline constexpr int OUTPUT_LEVEL_L_CTRL_TAG = 103;
inline constexpr int OUTPUT_LEVEL_R_CTRL_TAG = 104;
