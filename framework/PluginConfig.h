#pragma once

#include <cstdint>
#include <string>

// Identity and capabilities of a plug-in, fixed at build time and handed to the framework
// by the plug-in's constructor.
struct PluginConfig
{
  int nParams = 0;
  int nPresets = 0;
  std::string channelIOStr;
  std::string pluginName;
  std::string productName;
  std::string mfrName;
  int32_t vendorVersion = 0;
  uint32_t uniqueID = 0;
  uint32_t mfrID = 0;
  int latency = 0;
  bool plugDoesMidiIn = false;
  bool plugDoesMidiOut = false;
  bool plugDoesMPE = false;
  bool plugDoesChunks = false;
  int plugType = 0;
  bool plugHasUI = false;
  int plugWidth = 0;
  int plugHeight = 0;
  int plugMinWidth = 0;
  int plugMaxWidth = 0;
  int plugMinHeight = 0;
  int plugMaxHeight = 0;
  bool plugHostResize = false;
  std::string bundleID;
  std::string appGroupID;
};

// Per-instance information from the format wrapper's create path. Nothing in it is read by
// the formats this project builds; it exists so that every create path has the same shape.
struct InstanceInfo
{};

// "1.0.1" from 0x00010001.
std::string VersionText(int32_t vendorVersion);
