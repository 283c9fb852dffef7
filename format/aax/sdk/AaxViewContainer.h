#pragma once

// The host's window that an effect's editor is placed in.
class AAX_IViewContainer
{
public:
  virtual ~AAX_IViewContainer() = default;
  virtual void* GetPtr() = 0;
};
