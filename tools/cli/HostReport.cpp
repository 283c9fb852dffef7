/*
 * Prints plain-text reports about a loaded module and one plug-in instance. PrintModuleReport
 * writes the binary path, then the factory's vendor details and flags in hex, then one line for
 * each class. PrintInstanceReport asks the component for its audio buses in both directions and
 * skips any bus whose info it does not return. It then prints one table row for each parameter
 * and, only when there are any, a line of preset names.
 */
#include "tools/cli/HostReport.h"

#include <iomanip>

#include "format/vst3/Utf16Text.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

void PrintModuleReport(std::ostream& out, const Vst3Module& module)
{
  const Vst3FactoryEntry factory = module.FactoryInfo();
  out << "Module:   " << module.BinaryPath() << "\n";
  // std::dec after the hex flags restores decimal output for the numbers printed later.
  out << "Factory:  " << factory.vendor << ", " << factory.url << ", " << factory.email << " (flags 0x" << std::hex
      << factory.flags << std::dec << ")\n";
  for (const Vst3ClassEntry& cls : module.Classes())
    out << "Class:    " << cls.name << " [" << cls.category << "] " << cls.subCategories << ", version " << cls.version
        << ", " << cls.sdkVersion << ", flags " << cls.classFlags << ", id " << ClassIdToHex(cls.cid) << "\n";
}

void PrintInstanceReport(std::ostream& out, const PluginInstance& instance)
{
  IComponent* component = instance.Component();
  for (const BusDirection dir : {kInput, kOutput})
    for (int32 i = 0; i < component->getBusCount(kAudio, dir); ++i)
    {
      BusInfo bus{};
      if (component->getBusInfo(kAudio, dir, i, bus) != kResultTrue)
        continue;
      // The name is converted from at most 128 UTF-16 units, the size of the SDK's bus-name field.
      out << "Bus:      " << (dir == kInput ? "in  " : "out ") << Utf16ToUtf8(bus.name, 128) << " ("
          << (bus.busType == kMain ? "main" : "aux") << ", " << bus.channelCount << " ch)\n";
    }
  out << "Parameters:\n";
  for (const ParamEntry& param : instance.Parameters())
  {
    // setw applies only to the next item. std::left pads the title on the right, and std::right
    // restores the default for later columns.
    out << "  " << std::setw(10) << param.id << "  " << std::left << std::setw(12) << param.title << std::right
        << " default " << instance.ParamText(param.id, param.defaultNormalized);
    if (!param.units.empty())
      out << " " << param.units;
    if (param.stepCount > 0)
      out << ", " << param.stepCount + 1 << " steps";
    if (param.flags & ParameterInfo::kIsBypass)
      out << ", host bypass";
    if (param.flags & ParameterInfo::kIsProgramChange)
      out << ", program change";
    out << "\n";
  }
  const auto programs = instance.Programs();
  if (!programs.empty())
  {
    out << "Presets: ";
    for (size_t i = 0; i < programs.size(); ++i)
      out << (i ? ", " : " ") << '"' << programs[i].name << '"';
    out << "\n";
  }
}
