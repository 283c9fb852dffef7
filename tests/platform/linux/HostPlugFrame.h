#pragma once

#include <functional>
#include <utility>
#include <vector>

#include "pluginterfaces/gui/iplugview.h"

// A Linux host's frame for the editor view: it offers the host's run loop and grants every
// resize (the host's window follows through `onResize`, then the view hears onSize). Owned
// by the test; its reference count is not used to free it.
class HostPlugFrame final : public Steinberg::IPlugFrame
{
public:
  HostPlugFrame(Steinberg::Linux::IRunLoop& loop, std::function<void(int, int)> onResize = {})
      : mLoop(loop), mOnResize(std::move(onResize))
  {}

  Steinberg::tresult PLUGIN_API resizeView(Steinberg::IPlugView* view, Steinberg::ViewRect* rect) override
  {
    if (!view || !rect)
      return Steinberg::kInvalidArgument;
    resizes.push_back({rect->getWidth(), rect->getHeight()});
    if (mOnResize)
      mOnResize(rect->getWidth(), rect->getHeight());
    return view->onSize(rect);
  }
  Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override
  {
    if (Steinberg::FUnknownPrivate::iidEqual(iid, Steinberg::Linux::IRunLoop::iid))
      return mLoop.queryInterface(iid, obj);
    if (Steinberg::FUnknownPrivate::iidEqual(iid, Steinberg::IPlugFrame::iid) ||
        Steinberg::FUnknownPrivate::iidEqual(iid, Steinberg::FUnknown::iid))
    {
      *obj = this;
      return Steinberg::kResultOk;
    }
    *obj = nullptr;
    return Steinberg::kNoInterface;
  }
  Steinberg::uint32 PLUGIN_API addRef() override { return 2; }
  Steinberg::uint32 PLUGIN_API release() override { return 1; }

  std::vector<std::pair<int, int>> resizes;

private:
  Steinberg::Linux::IRunLoop& mLoop;
  std::function<void(int, int)> mOnResize;
};
