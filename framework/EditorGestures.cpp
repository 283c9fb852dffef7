#include "framework/EditorGestures.h"

#include <algorithm>

#include "framework/HostCallTime.h"
#include "framework/IParameterEditHost.h"

EditorGestures::EditorGestures(int numParams, HostCallTime* hostCallTime)
    : mNumParams(std::max(0, numParams)), mHostCallTime(hostCallTime),
      mOpen(std::make_unique<std::atomic<bool>[]>(std::max(1, mNumParams)))
{
  for (int i = 0; i < mNumParams; ++i)
    mOpen[i].store(false);
}

void EditorGestures::SetHost(IParameterEditHost* host)
{
  std::lock_guard<std::recursive_mutex> lock(mMutex);
  if (host == mHost)
    return;
  EndAll(); // the old host hears the end of what it heard begin
  mHost = host;
}

void EditorGestures::Begin(int paramIdx)
{
  const HostCallTime::Scope inHost(mHostCallTime);
  std::lock_guard<std::recursive_mutex> lock(mMutex);
  if (!Valid(paramIdx) || mOpen[paramIdx].exchange(true))
    return; // a second begin of the same gesture is not a second edit
  if (mHost)
    mHost->BeginParameterEdit(paramIdx);
}

void EditorGestures::Change(int paramIdx, double normalized, bool changed)
{
  const HostCallTime::Scope inHost(mHostCallTime);
  std::lock_guard<std::recursive_mutex> lock(mMutex);
  if (!Valid(paramIdx) || !mHost)
    return;
  if (mOpen[paramIdx].load())
  {
    mHost->PerformParameterEdit(paramIdx, normalized);
    return;
  }
  if (!changed)
    return;
  // Held for the length of the edit: the host's echo of it is not taken for a change of its
  // own. A host that reacts inside a call by ending every gesture (closing the editor, giving
  // a new handler) has ended this one too, and hears nothing more of it.
  mOpen[paramIdx].store(true);
  mHost->BeginParameterEdit(paramIdx);
  if (!mOpen[paramIdx].load() || !mHost)
    return;
  mHost->PerformParameterEdit(paramIdx, normalized);
  if (mOpen[paramIdx].exchange(false) && mHost)
    mHost->EndParameterEdit(paramIdx);
}

void EditorGestures::End(int paramIdx)
{
  const HostCallTime::Scope inHost(mHostCallTime);
  std::lock_guard<std::recursive_mutex> lock(mMutex);
  if (!Valid(paramIdx) || !mOpen[paramIdx].exchange(false))
    return; // an end without a begin has nothing to end
  if (mHost)
    mHost->EndParameterEdit(paramIdx);
}

void EditorGestures::EndAll()
{
  const HostCallTime::Scope inHost(mHostCallTime);
  std::lock_guard<std::recursive_mutex> lock(mMutex);
  for (int i = 0; i < mNumParams; ++i)
    if (mOpen[i].exchange(false) && mHost)
      mHost->EndParameterEdit(i);
}

bool EditorGestures::Holds(int paramIdx) const { return Valid(paramIdx) && mOpen[paramIdx].load(); }
