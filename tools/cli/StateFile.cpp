/*
 * Reads plug-in state files and measures how much of a state a plug-in takes. ReadStateFile checks
 * that the path exists, is not a folder and is not over 16 MiB before it reads the bytes.
 * ProbeState makes a separate instance with a controller and keeps only the plug-in's own
 * parameters. It restores the state twice, once after putting every parameter at 0 and once after
 * putting every parameter at 1, and counts the parameters whose values end equal.
 */
#include "tools/cli/StateFile.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace
{
// A state holds a few parameters as text; this is far beyond any.
constexpr uintmax_t kLargestState = 16u << 20;

bool IsPluginParameter(const ParamEntry& param)
{
  return !(param.flags & (ParameterInfo::kIsProgramChange | ParameterInfo::kIsBypass));
}

// Parameters are set through the controller and read back from it after SetState, so the result
// shows what the controller holds after the restore.
std::vector<double> ValuesAfterRestore(PluginInstance& instance, const std::vector<ParamEntry>& params, double start,
                                       const std::vector<uint8_t>& bytes)
{
  for (const ParamEntry& param : params)
    instance.Controller()->setParamNormalized(param.id, start);
  instance.SetState(bytes);
  std::vector<double> values;
  for (const ParamEntry& param : params)
    values.push_back(instance.Controller()->getParamNormalized(param.id));
  return values;
}
} // namespace

bool ReadStateFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error)
{
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  // A status that cannot be read also counts as "does not exist".
  if (!fs::exists(status))
    error = "state file " + path + " does not exist";
  else if (fs::is_directory(status))
    error = "state file " + path + " is a folder, not a file";
  else if (const uintmax_t size = fs::file_size(path, ec); !ec && size > kLargestState)
    error = "state file " + path + " is not a plug-in state (" + std::to_string(size) + " bytes; states are small)";
  if (!error.empty())
    return false;

  std::ifstream file(path, std::ios::binary);
  if (!file)
  {
    error = "cannot read state file " + path + ": " + std::strerror(errno);
    return false;
  }
  // Reads the whole file. An empty file gives empty bytes and true.
  bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  if (file.bad())
  {
    error = "cannot read state file " + path;
    return false;
  }
  return true;
}

std::optional<StateProbe> ProbeState(const Vst3Module& module, const TUID cid, const std::vector<uint8_t>& bytes)
{
  std::string error;
  auto probe = PluginInstance::Create(module, cid, error);
  // A class without a separate controller cannot be probed.
  if (!probe || !probe->Controller())
    return std::nullopt;
  std::vector<ParamEntry> params = probe->Parameters();
  std::erase_if(params, [](const ParamEntry& param) { return !IsPluginParameter(param); });
  const std::vector<double> fromMinimum = ValuesAfterRestore(*probe, params, 0.0, bytes);
  const std::vector<double> fromMaximum = ValuesAfterRestore(*probe, params, 1.0, bytes);
  StateProbe result;
  result.total = static_cast<int>(params.size());
  for (size_t i = 0; i < params.size(); ++i)
    result.set += fromMinimum[i] == fromMaximum[i] ? 1 : 0;
  return result;
}
