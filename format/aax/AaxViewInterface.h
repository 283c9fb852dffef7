#pragma once

#include "format/aax/sdk/AaxViewContainer.h"

// The plug-in's end of the AAX editor: the host's view container the editor is placed in.
// One object lives inside each plug-in instance of the AAX modules.
class IPlugAAXView_Interface
{
public:
  virtual ~IPlugAAXView_Interface() = default;

  void SetViewContainer(AAX_IViewContainer* container) { mViewContainer = container; }
  AAX_IViewContainer* GetViewContainer() const { return mViewContainer; }

private:
  AAX_IViewContainer* mViewContainer = nullptr;
};

// Implemented by the plug-in class in the AAX modules: the AAX editor object reaches the
// instance's view interface through it.
class IAaxViewProvider
{
public:
  virtual ~IAaxViewProvider() = default;
  virtual IPlugAAXView_Interface* ProvideAaxViewInterface() = 0;
};
