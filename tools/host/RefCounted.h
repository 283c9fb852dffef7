#pragma once

#include <atomic>

#include "pluginterfaces/base/funknown.h"

// Reference counting for the host's own objects, which the plug-in may hold on to.
// Objects start with one reference owned by their creator.
#define DRAVELUNE_HOST_REFCOUNT                                                                                        \
public:                                                                                                                \
  Steinberg::uint32 PLUGIN_API addRef() override { return ++mRefCount; }                                               \
  Steinberg::uint32 PLUGIN_API release() override                                                                      \
  {                                                                                                                    \
    const Steinberg::uint32 count = --mRefCount;                                                                       \
    if (count == 0)                                                                                                    \
      delete this;                                                                                                     \
    return count;                                                                                                      \
  }                                                                                                                    \
                                                                                                                       \
private:                                                                                                               \
  std::atomic<Steinberg::uint32> mRefCount{1};

// Owning pointer for an SDK interface: releases on destruction.
template <typename Interface> class HostPtr
{
public:
  HostPtr() = default;
  explicit HostPtr(Interface* adopted) : mPtr(adopted) {}
  HostPtr(const HostPtr&) = delete;
  HostPtr& operator=(const HostPtr&) = delete;
  HostPtr(HostPtr&& other) noexcept : mPtr(other.mPtr) { other.mPtr = nullptr; }
  HostPtr& operator=(HostPtr&& other) noexcept
  {
    if (this != &other)
    {
      Reset();
      mPtr = other.mPtr;
      other.mPtr = nullptr;
    }
    return *this;
  }
  ~HostPtr() { Reset(); }

  void Reset()
  {
    if (mPtr)
      mPtr->release();
    mPtr = nullptr;
  }
  Interface* Get() const { return mPtr; }
  Interface* operator->() const { return mPtr; }
  explicit operator bool() const { return mPtr != nullptr; }

  // Queries another interface of the same object; empty when it has none.
  template <typename Other> HostPtr<Other> Query() const
  {
    void* obj = nullptr;
    if (mPtr && mPtr->queryInterface(Other::iid, &obj) == Steinberg::kResultOk && obj)
      return HostPtr<Other>(static_cast<Other*>(obj));
    return HostPtr<Other>();
  }

private:
  Interface* mPtr = nullptr;
};

// Queries an interface of an object the caller does not own; the result holds its own
// reference.
template <typename Other> HostPtr<Other> QueryInterfaceOf(Steinberg::FUnknown* object)
{
  void* obj = nullptr;
  if (object && object->queryInterface(Other::iid, &obj) == Steinberg::kResultOk && obj)
    return HostPtr<Other>(static_cast<Other*>(obj));
  return HostPtr<Other>();
}
