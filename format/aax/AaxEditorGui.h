#pragma once

#include "format/aax/AaxViewInterface.h"
#include "format/aax/sdk/AaxEffectDescriptor.h"

// The AAX editor object of one instance: the host hands it the view container to place the
// editor in, and it passes the container on to the plug-in's view interface, which it
// reaches through the plug-in's ProvideAaxViewInterface.
class AaxEditorGui : public AAX_IEffectGUI
{
public:
  explicit AaxEditorGui(IAaxViewProvider& plugin) : mPlugin(plugin) {}

  // The host's container for the editor; null when the host takes the editor away.
  void SetViewContainer(AAX_IViewContainer* container);
  AAX_IViewContainer* GetViewContainer();

private:
  IAaxViewProvider& mPlugin;
};
