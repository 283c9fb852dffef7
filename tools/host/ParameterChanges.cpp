/*
 * Builds the per-block parameter change lists a host passes to process. All queues are made in the
 * constructor and reused, so adding changes within capacity does not allocate. addParameterData
 * hands out queues in order and resets each one as it is taken, which lets Clear just rewind the
 * used count.
 */
#include "tools/host/ParameterChanges.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

ParamValueQueue::ParamValueQueue(int capacity) : mCapacity(capacity) { mPoints.reserve(static_cast<size_t>(capacity)); }

void ParamValueQueue::Reset(ParamID id)
{
  mId = id;
  // clear keeps the reserved capacity, so a reused queue takes points again without reallocating.
  mPoints.clear();
}

tresult PLUGIN_API ParamValueQueue::queryInterface(const TUID iid, void** obj)
{
  if (!obj)
    return kInvalidArgument;
  if (FUnknownPrivate::iidEqual(iid, IParamValueQueue_iid) || FUnknownPrivate::iidEqual(iid, FUnknown_iid))
  {
    addRef();
    *obj = static_cast<IParamValueQueue*>(this);
    return kResultOk;
  }
  *obj = nullptr;
  return kNoInterface;
}

tresult PLUGIN_API ParamValueQueue::getPoint(int32 index, int32& sampleOffset, ParamValue& value)
{
  if (index < 0 || index >= getPointCount())
    return kInvalidArgument;
  sampleOffset = mPoints[static_cast<size_t>(index)].offset;
  value = mPoints[static_cast<size_t>(index)].value;
  return kResultOk;
}

tresult PLUGIN_API ParamValueQueue::addPoint(int32 sampleOffset, ParamValue value, int32& index)
{
  // Points are stored in the order they were added; offsets are neither checked nor sorted.
  if (getPointCount() >= mCapacity)
    return kResultFalse;
  index = getPointCount();
  mPoints.push_back({sampleOffset, value});
  return kResultOk;
}

ParameterChanges::ParameterChanges(int maxParams, int maxPointsPerParam)
{
  mQueues.reserve(static_cast<size_t>(maxParams));
  for (int i = 0; i < maxParams; ++i)
    mQueues.push_back(new ParamValueQueue(maxPointsPerParam));
}

ParameterChanges::~ParameterChanges()
{
  for (ParamValueQueue* queue : mQueues)
    queue->release();
}

tresult PLUGIN_API ParameterChanges::queryInterface(const TUID iid, void** obj)
{
  if (!obj)
    return kInvalidArgument;
  if (FUnknownPrivate::iidEqual(iid, IParameterChanges_iid) || FUnknownPrivate::iidEqual(iid, FUnknown_iid))
  {
    addRef();
    *obj = static_cast<IParameterChanges*>(this);
    return kResultOk;
  }
  *obj = nullptr;
  return kNoInterface;
}

IParamValueQueue* PLUGIN_API ParameterChanges::getParameterData(int32 index)
{
  return (index >= 0 && index < mUsed) ? mQueues[static_cast<size_t>(index)] : nullptr;
}

IParamValueQueue* PLUGIN_API ParameterChanges::addParameterData(const ParamID& id, int32& index)
{
  // A parameter already present in this block keeps its queue: Add(5, 0, 0.2) followed by Add(5,
  // 64, 0.8) both land in queue 0 as two points.
  for (int32 i = 0; i < mUsed; ++i)
    if (mQueues[static_cast<size_t>(i)]->getParameterId() == id)
    {
      index = i;
      return mQueues[static_cast<size_t>(i)];
    }
  // When every queue is in use, the parameter gets no queue and Add returns false.
  if (mUsed >= static_cast<int32>(mQueues.size()))
    return nullptr;
  index = mUsed++;
  // Resetting here drops any points left from an earlier block.
  mQueues[static_cast<size_t>(index)]->Reset(id);
  return mQueues[static_cast<size_t>(index)];
}

bool ParameterChanges::Add(ParamID id, int32 sampleOffset, ParamValue value)
{
  int32 index = 0;
  IParamValueQueue* queue = addParameterData(id, index);
  int32 pointIndex = 0;
  return queue && queue->addPoint(sampleOffset, value, pointIndex) == kResultOk;
}

std::vector<std::pair<ParamID, ParamValue>> ParameterChanges::LastValues()
{
  std::vector<std::pair<ParamID, ParamValue>> values;
  for (int32 i = 0; i < mUsed; ++i)
  {
    ParamValueQueue* queue = mQueues[static_cast<size_t>(i)];
    int32 offset = 0;
    ParamValue value = 0.0;
    // An empty queue asks for index -1, which getPoint refuses, so that parameter is left out. The
    // example above yields (5, 0.8).
    if (queue->getPoint(queue->getPointCount() - 1, offset, value) == kResultOk)
      values.emplace_back(queue->getParameterId(), value);
  }
  return values;
}
