/*
 * Passes the host's view container to and from the plug-in's view interface; with no interface,
 * setting does nothing and getting returns null.
 */
#include "format/aax/AaxEditorGui.h"

void AaxEditorGui::SetViewContainer(AAX_IViewContainer* container)
{
  if (IPlugAAXView_Interface* view = mPlugin.ProvideAaxViewInterface())
    view->SetViewContainer(container);
}

AAX_IViewContainer* AaxEditorGui::GetViewContainer()
{
  IPlugAAXView_Interface* view = mPlugin.ProvideAaxViewInterface();
  return view ? view->GetViewContainer() : nullptr;
}
