/*
 * Turns the page's pointer position into device pixels of the view and opens the host's context
 * menu there, asking the host's IComponentHandler3 for the menu; each step that fails ends the
 * call quietly.
 */
#include "format/vst3/HostContextMenu.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "pluginterfaces/base/smartpointer.h"
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/ivstcontextmenu.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace
{
std::optional<int32> DevicePixels(float cssPixels, float devicePixelRatio)
{
  // Example: x 10.7 at ratio 1.5 gives 16.05, truncated to 16; 3e9 clamps to the int32 maximum; a
  // NaN or infinite ratio gives nothing.
  const double product = static_cast<double>(cssPixels) * static_cast<double>(devicePixelRatio);
  if (!std::isfinite(product))
    return std::nullopt;
  const double clamped = std::clamp(std::trunc(product), static_cast<double>(std::numeric_limits<int32>::min()),
                                    static_cast<double>(std::numeric_limits<int32>::max()));
  return static_cast<int32>(clamped);
}
} // namespace

std::optional<std::pair<int32, int32>> HostMenuPosition(float x, float y, float devicePixelRatio)
{
  const auto deviceX = DevicePixels(x, devicePixelRatio);
  const auto deviceY = DevicePixels(y, devicePixelRatio);
  if (!deviceX || !deviceY)
    return std::nullopt;
  return std::make_pair(*deviceX, *deviceY);
}

void PopupHostParameterMenu(IComponentHandler* handler, IPlugView* view, int paramIdx, float x, float y,
                            float devicePixelRatio)
{
  if (!handler || !view)
    return;
  const auto position = HostMenuPosition(x, y, devicePixelRatio);
  if (!position)
    return;
  // Queries the handler for IComponentHandler3; a host that lacks it gets no menu.
  FUnknownPtr<IComponentHandler3> handler3(handler);
  if (!handler3)
    return;
  // The 0 fallback is never passed: a negative index sends nullptr instead.
  const ParamID paramId = paramIdx >= 0 ? static_cast<ParamID>(paramIdx) : 0;
  // The host hands the menu over with one reference, which is ours to release.
  IPtr<IContextMenu> menu = owned(handler3->createContextMenu(view, paramIdx >= 0 ? &paramId : nullptr));
  if (menu)
    menu->popup(position->first, position->second);
}
