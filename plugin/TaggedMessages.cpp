#include <algorithm>

#include "plugin/BrenixDravelune.h"
#include "plugin/JsonFields.h"
#include "ui/FactoryPresets.h"
#include "ui/MessageTags.h"
#include "ui/UserPresets.h"

namespace
{
// 'VST3' as a 32-bit integer: the host context handed over when a VST3 editor view is made.
constexpr int kHostMenuContextMsgTag = 0x56535433;

constexpr int kDefaultEditorWidth = 1024;
constexpr int kDefaultEditorHeight = 768;
// The sizes the page itself offers; a request outside them is brought back into them.
constexpr int kMinEditorWidth = 512;
constexpr int kMinEditorHeight = 384;
constexpr int kMaxEditorWidth = 2048;
constexpr int kMaxEditorHeight = 1536;
} // namespace

bool BrenixDravelune::HandleTaggedMessage(int msgTag, int, int dataSize, const void* data)
{
  // The VST3 editor view does not exist on this platform, so there is no host context to keep.
  if (msgTag == kHostMenuContextMsgTag)
    return false;

  // A payload that is not JSON, or a member of the wrong type, ends that one message
  // silently; whatever was done before the error stays done.
  try
  {
    nlohmann::json payload;
    switch (msgTag)
    {
      case PRESET_LIST_MSG_TAG: SendUserPresets(*this); break;
      case PRESET_LIST_FACTORY_MSG_TAG: SendFactoryPresetList(*this); break;
      case PRESET_SAVE_MSG_TAG:
        if (ParseMessagePayload(dataSize, data, payload))
          SaveUserPreset(*this, payload);
        break;
      case PRESET_DELETE_MSG_TAG:
        if (ParseMessagePayload(dataSize, data, payload))
          DeleteUserPreset(*this, payload);
        break;
      case PRESET_LOAD_FACTORY_MSG_TAG:
        if (ParseMessagePayload(dataSize, data, payload))
          LoadFactoryPreset(*this, payload);
        break;
      case PREFERENCES_MSG_TAG:
        if (ApplyPreferencesMessage(mPreferences, dataSize, data))
        {
          SavePreferences(mFileMutex, mPreferences);
          mInfoDirty.exchange(true);
        }
        break;
      case EDITOR_RESIZE_MSG_TAG:
        if (ParseMessagePayload(dataSize, data, payload))
        {
          // Empty sizes are refused; any other is kept within the page's own range, so the
          // host is never asked for a window it cannot make.
          const int width = ReadJsonInt(payload, "x", kDefaultEditorWidth);
          const int height = ReadJsonInt(payload, "y", kDefaultEditorHeight);
          if (width > 0 && height > 0)
            ResizeEditorFromPage(std::clamp(width, kMinEditorWidth, kMaxEditorWidth),
                                 std::clamp(height, kMinEditorHeight, kMaxEditorHeight));
        }
        break;
      default: break;
    }
  }
  catch (const nlohmann::json::exception&)
  {}
  // Every page message counts as handled, also the ones without an effect.
  return true;
}
