#pragma once

#include <optional>
#include <utility>

#include "pluginterfaces/base/ftypes.h"

namespace Steinberg
{
class IPlugView;
namespace Vst
{
class IComponentHandler;
}
} // namespace Steinberg

// Where the host's menu opens: the page's pointer position in CSS pixels times its device
// pixel ratio, in device pixels of the view. Computed in double, truncated toward zero and
// clamped to the 32-bit range first; nothing when a product is not finite.
std::optional<std::pair<Steinberg::int32, Steinberg::int32>> HostMenuPosition(float x, float y, float devicePixelRatio);

// Opens the host's own context menu for a parameter (a negative index: the host's general
// menu) over the view, and releases it when it has closed. Does nothing when the host offers
// no IComponentHandler3, makes no menu, or the position is not finite.
void PopupHostParameterMenu(Steinberg::Vst::IComponentHandler* handler, Steinberg::IPlugView* view, int paramIdx,
                            float x, float y, float devicePixelRatio);
