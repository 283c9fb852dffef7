#pragma once

// Exit codes of dravelune-host, for scripts.
enum ExitCode : int
{
  kExitOk = 0,
  kExitUsage = 1,            // unknown, repeated or empty option, malformed argument, an output
                             // that is one of the inputs, nothing to do
  kExitBundle = 2,           // bundle missing, not a VST3 module, no effect class, no instance
  kExitAudioFile = 3,        // audio or state file missing, unreadable, unwritable or cut short,
                             // unsupported channel count
  kExitRateMismatch = 4,     // main and sidechain sample rates differ
  kExitUnknownPreset = 5,    // --preset names no program of the plug-in
  kExitUnknownParameter = 6, // --param names no parameter, or the plug-in cannot read the value
  kExitPluginRefused = 7,    // the plug-in refused the bus layout or the set-up, or took nothing
                             // from the state
};
