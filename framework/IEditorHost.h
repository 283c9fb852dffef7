#pragma once

// What the plug-in format offers the editor page while the host shows the editor. The
// format layer installs it on the editor delegate; page requests that need the host go
// through it and do nothing while none is installed.
class IEditorHost
{
public:
  virtual ~IEditorHost() = default;
  // The page asks for another editor size, in CSS pixels of the page (the format layer
  // converts to the host's window pixels).
  virtual void RequestEditorResize(int width, int height) = 0;
  // The host's own menu for a parameter (a negative index asks for its general menu), at the
  // pointer position in CSS pixels of the page and the page's device pixel ratio.
  virtual void OpenParameterContextMenu(int paramIdx, float x, float y, float devicePixelRatio) = 0;
};
