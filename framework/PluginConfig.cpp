/*
 * Turns a packed vendor version into dotted text: the top 16 bits, then one byte each.
 */
#include "framework/PluginConfig.h"

std::string VersionText(int32_t vendorVersion)
{
  const int major = (vendorVersion >> 16) & 0xFFFF;
  const int minor = (vendorVersion >> 8) & 0xFF;
  const int patch = vendorVersion & 0xFF;
  return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}
