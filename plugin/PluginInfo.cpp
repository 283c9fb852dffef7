#include "plugin/PluginInfo.h"

#include <string>
#include <utility>

#include "plugin/BrenixDravelune.h"
#include "plugin/PluginIdentity.h"
#include "plugin/define.h"
#include "ui/MessageTags.h"

namespace
{
constexpr int kInfoSchemaVersion = 2;
constexpr const char* kCopyrightNotice = "Copyright (c) 2026 Brenix. All rights reserved.";
} // namespace

nlohmann::json BuildPluginInfoDocument(const BrenixDravelune& plugin)
{
  nlohmann::json info = nlohmann::json::object();
  info["buildDate"] = __DATE__;
  info["copyright"] = kCopyrightNotice;
  info["dark"] = plugin.mPreferences.dark;
  info["dbRange"] = plugin.mPreferences.dbRange;
  info["height"] = plugin.Config().plugHeight;
  info["manufacturer"] = kMakerName;
  info["name"] = kPluginName;
  info["numChans"] = plugin.mNumChans.Get();
  info["runtimeContract"] = kRuntimeContract;
  info["sampleRate"] = plugin.mSampleRate.Get();
  info["schemaVersion"] = kInfoSchemaVersion;
  // The page expects a number here, not a JSON boolean.
  info["sidechain"] = plugin.mSidechainPresent.Get() ? 1 : 0;
  info["tilt"] = plugin.mPreferences.tilt;
  info["trackname"] = std::string(plugin.mTrackName);
  info["version"] = kVersionText;
  info["width"] = plugin.Config().plugWidth;
  return info;
}

namespace
{
std::string PluginInfoText(const BrenixDravelune& plugin)
{
  // A host may hand over a track name that is not UTF-8; its bad bytes become U+FFFD rather
  // than the strict writer throwing and the page never getting the information.
  return BuildPluginInfoDocument(plugin).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}
} // namespace

void BrenixDravelune::SendPluginInfo()
{
  mLastSentInfo = PluginInfoText(*this);
  SendArbitraryMsgToPage(PLUGIN_INFO_MSG_TAG, static_cast<int>(mLastSentInfo.size()), mLastSentInfo.data());
}

void BrenixDravelune::SendPluginInfoIfChanged()
{
  std::string text = PluginInfoText(*this);
  if (text == mLastSentInfo)
    return;
  mLastSentInfo = std::move(text);
  SendArbitraryMsgToPage(PLUGIN_INFO_MSG_TAG, static_cast<int>(mLastSentInfo.size()), mLastSentInfo.data());
}

void BrenixDravelune::HandleEditorOpened()
{
  mInfoDirty.exchange(false);
  SendAllParameterValuesToPage();
  mAutoTimesUnseen = false;
  SendPluginInfo();
  // A new page (or one that reloaded) shows nothing yet, even while the transport is stopped.
  ForgetWhatThePageWasSent();
  mEditorOpen = true;
}

void BrenixDravelune::HandleEditorClosed()
{
  mEditorOpen = false;
  // The idle tick stops with the editor: a write-back the host has not heard of is told now.
  if (mAutoTimeHostRefresh.TakePending())
    InformHostOfParameterValuesChanged();
}
