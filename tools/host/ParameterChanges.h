#pragma once

#include <utility>
#include <vector>

#include "pluginterfaces/vst/ivstparameterchanges.h"
#include "tools/host/RefCounted.h"

// One parameter's points for one block. Storage is reserved up front so that reading or
// filling it during process() does not allocate.
class ParamValueQueue final : public Steinberg::Vst::IParamValueQueue
{
  DRAVELUNE_HOST_REFCOUNT

public:
  explicit ParamValueQueue(int capacity);

  void Reset(Steinberg::Vst::ParamID id);

  Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
  Steinberg::Vst::ParamID PLUGIN_API getParameterId() override { return mId; }
  Steinberg::int32 PLUGIN_API getPointCount() override { return static_cast<Steinberg::int32>(mPoints.size()); }
  Steinberg::tresult PLUGIN_API getPoint(Steinberg::int32 index, Steinberg::int32& sampleOffset,
                                         Steinberg::Vst::ParamValue& value) override;
  Steinberg::tresult PLUGIN_API addPoint(Steinberg::int32 sampleOffset, Steinberg::Vst::ParamValue value,
                                         Steinberg::int32& index) override;

private:
  ~ParamValueQueue() = default;

  struct Point
  {
    Steinberg::int32 offset;
    Steinberg::Vst::ParamValue value;
  };
  Steinberg::Vst::ParamID mId = 0;
  int mCapacity;
  std::vector<Point> mPoints;
};

// The changes of one block, for ProcessData::inputParameterChanges. Fixed capacity; Clear()
// between blocks.
class ParameterChanges final : public Steinberg::Vst::IParameterChanges
{
  DRAVELUNE_HOST_REFCOUNT

public:
  explicit ParameterChanges(int maxParams = 64, int maxPointsPerParam = 64);

  void Clear() { mUsed = 0; }
  // Adds a point to the parameter's queue (made on first use); false when full.
  bool Add(Steinberg::Vst::ParamID id, Steinberg::int32 sampleOffset, Steinberg::Vst::ParamValue value);
  // Each queue's parameter with its last point's value, in queue order: what a host applies.
  std::vector<std::pair<Steinberg::Vst::ParamID, Steinberg::Vst::ParamValue>> LastValues();

  Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
  Steinberg::int32 PLUGIN_API getParameterCount() override { return mUsed; }
  Steinberg::Vst::IParamValueQueue* PLUGIN_API getParameterData(Steinberg::int32 index) override;
  Steinberg::Vst::IParamValueQueue* PLUGIN_API addParameterData(const Steinberg::Vst::ParamID& id,
                                                                Steinberg::int32& index) override;

private:
  ~ParameterChanges();

  std::vector<ParamValueQueue*> mQueues;
  Steinberg::int32 mUsed = 0;
};
