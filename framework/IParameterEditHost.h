#pragma once

// How the plug-in tells the host about parameter values that changed on its side: edits the
// user made in the editor, and values the plug-in set itself. The format layer installs it
// on the plug-in; every call comes from the UI thread, never from the audio thread.
class IParameterEditHost
{
public:
  virtual ~IParameterEditHost() = default;
  // One user edit of a parameter: begin, any number of values (normalized 0..1), end. The
  // host may record it as automation.
  virtual void BeginParameterEdit(int paramIdx) = 0;
  virtual void PerformParameterEdit(int paramIdx, double normalized) = 0;
  virtual void EndParameterEdit(int paramIdx) = 0;
  // Values changed without a user edit of each (a preset's program, values the plug-in wrote
  // itself): the host reads every value again and records nothing.
  virtual void ParameterValuesChanged() = 0;
};
