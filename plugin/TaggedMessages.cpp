#include "plugin/BrenixDravelune.h"
#include "ui/MessageTags.h"

bool BrenixDravelune::HandleTaggedMessage(int msgTag, int, int dataSize, const void* data)
{
  if (msgTag == PREFERENCES_MSG_TAG && ApplyPreferencesMessage(mPreferences, dataSize, data))
  {
    SavePreferences(mFileMutex, mPreferences);
    mInfoDirty.exchange(true);
  }
  // Every page message counts as handled, also the ones without an effect.
  return true;
}
