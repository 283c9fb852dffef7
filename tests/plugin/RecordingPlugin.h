/*
 * Lets tests see which parameter-change hooks fired: host-side changes are logged and then passed
 * on to the plug-in, editor changes are only logged, and Values reads each parameter's current
 * value in index order.
 */
#pragma once

#include <utility>
#include <vector>

#include "plugin/BrenixDravelune.h"

// The plug-in with a log of its change-hook calls.
class RecordingPlugin : public BrenixDravelune
{
public:
  RecordingPlugin() : BrenixDravelune(InstanceInfo{}) {}

  void HandleParameterChange(int paramIdx, ParamChangeSource source, int sampleOffset) override
  {
    changes.emplace_back(paramIdx, source);
    BrenixDravelune::HandleParameterChange(paramIdx, source, sampleOffset);
  }
  void HandleEditorParameterChange(int paramIdx, ParamChangeSource source) override
  {
    editorChanges.emplace_back(paramIdx, source);
  }

  std::vector<double> Values() const
  {
    std::vector<double> values;
    for (int i = 0; i < NParams(); ++i)
      values.push_back(GetParam(i)->Value());
    return values;
  }

  // Each entry pairs a parameter index with its change source, kept in call order.
  std::vector<std::pair<int, int>> changes;
  std::vector<std::pair<int, int>> editorChanges;
};
