#pragma once

#include "format/aax/AaxViewInterface.h"
#include "plugin/BrenixDravelune.h"

// The plug-in object of the AAX modules: the plug-in with the AAX view interface that the
// AAX editor object reaches. AAX has no host context menu: no editor host is installed, so
// the page's menu requests do nothing.
class BrenixDraveluneAax final : public BrenixDravelune, public IAaxViewProvider
{
public:
  explicit BrenixDraveluneAax(const InstanceInfo& info) : BrenixDravelune(info) {}

  IPlugAAXView_Interface* ProvideAaxViewInterface() override { return &mAaxViewInterface; }

private:
  IPlugAAXView_Interface mAaxViewInterface;
};
