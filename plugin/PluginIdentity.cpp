/*
 * Fills the framework's configuration record from the identity constants and fixed editor sizes.
 */
#include "plugin/PluginIdentity.h"

#include "plugin/define.h"

PluginConfig MakeDraveluneConfig()
{
  PluginConfig config;
  config.nParams = kNumParams;
  config.nPresets = kNumPresets;
  config.channelIOStr = kChannelIO;
  config.pluginName = kPluginName;
  config.productName = kPluginName;
  config.mfrName = kMakerName;
  config.vendorVersion = kVendorVersion;
  config.uniqueID = kUniqueId;
  config.mfrID = kMakerId;
  config.latency = 0; // the real latency is reported when processing is prepared
  config.plugDoesMidiIn = false;
  config.plugDoesMidiOut = false;
  config.plugDoesMPE = false;
  config.plugDoesChunks = true;
  config.plugType = 0;
  config.plugHasUI = true;
  // The limits are a third and three times the 1024 by 768 default: 1024/3 gives 341 and 768 × 3
  // gives 2304.
  config.plugWidth = 1024;
  config.plugHeight = 768;
  config.plugMinWidth = 341;
  config.plugMaxWidth = 3072;
  config.plugMinHeight = 256;
  config.plugMaxHeight = 2304;
  config.plugHostResize = false;
  return config;
}
