#pragma once

// Parameter indices, in the order the host, the page and the state chunk use.
enum EParams
{
  kAmount = 0,
  kRange,
  kSharpness,
  kMix,
  kHpDetector,
  kLpDetector,
  kAttack,
  kRelease,
  kAutoTime,
  kLookahead,
  kMsMode,
  kListenMode,
  kOutputGain,
  kBypass,
  kNumParams
};

inline constexpr int kNumPresets = 11;

// Written into the state chunk, the plug-in information and both settings files.
inline constexpr const char* kRuntimeContract = "dravelune-mvp-v1";
inline constexpr int kStateSchemaVersion = 2;

// dB to a linear factor: exp(dB * ln(10) / 20).
inline constexpr double kDbToLinear = 0.1151292546497;
