/*
 * Answers the host's unit and program-list queries with a fixed shape: only index 0 is valid for
 * either, and the list exists only while HasProgramList is true. Program names come from the
 * plug-in's preset slots. Program info, pitch names and unit program data are reported as not
 * provided.
 */
#include "format/vst3/HostCallScope.h"
#include "format/vst3/Utf16Text.h"
#include "format/vst3/Vst3Effect.h"
#include "format/vst3/Vst3ParamIds.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

// One unit, the root, whose program list is the plug-in's factory presets. Hosts select a
// preset through the program-change parameter.

int32 PLUGIN_API Vst3Effect::getUnitCount() { return 1; }

tresult PLUGIN_API Vst3Effect::getUnitInfo(int32 unitIndex, UnitInfo& info)
{
  if (unitIndex != 0)
    return kInvalidArgument;
  info = UnitInfo{};
  info.id = kRootUnitId;
  info.parentUnitId = kNoParentUnitId;
  CopyUtf8ToField("Root", info.name, 128);
  // Follows HasProgramList, as getProgramListCount does, so a plug-in without presets reports the
  // root unit with no list at all.
  info.programListId = HasProgramList() ? kFactoryProgramListId : kNoProgramListId;
  return kResultOk;
}

int32 PLUGIN_API Vst3Effect::getProgramListCount() { return HasProgramList() ? 1 : 0; }

tresult PLUGIN_API Vst3Effect::getProgramListInfo(int32 listIndex, ProgramListInfo& info)
{
  if (listIndex != 0 || !HasProgramList())
    return kInvalidArgument;
  info = ProgramListInfo{};
  info.id = kFactoryProgramListId;
  CopyUtf8ToField("Factory Presets", info.name, 128);
  info.programCount = mPlugin->NPresets();
  return kResultOk;
}

tresult PLUGIN_API Vst3Effect::getProgramName(ProgramListID listId, int32 programIndex, String128 name)
{
  return GuardHostEntry<tresult>(kInternalError, [&]() -> tresult {
    // The preset is looked up before the list ID is checked, and a null slot gives
    // kInvalidArgument along with a wrong list or a null name buffer.
    const PresetSlot* preset = mPlugin->GetPreset(programIndex);
    if (listId != kFactoryProgramListId || !preset || !name)
      return kInvalidArgument;
    // The 128 matches the length of String128, so long preset names are cut to fit.
    CopyUtf8ToField(preset->name, name, 128);
    return kResultOk;
  });
}

tresult PLUGIN_API Vst3Effect::getProgramInfo(ProgramListID, int32, Vst::CString, String128) { return kResultFalse; }

tresult PLUGIN_API Vst3Effect::hasProgramPitchNames(ProgramListID, int32) { return kResultFalse; }

tresult PLUGIN_API Vst3Effect::getProgramPitchName(ProgramListID, int32, int16, String128) { return kResultFalse; }

UnitID PLUGIN_API Vst3Effect::getSelectedUnit() { return kRootUnitId; }

// Only the root can be selected, and selecting it changes nothing.
tresult PLUGIN_API Vst3Effect::selectUnit(UnitID unitId) { return unitId == kRootUnitId ? kResultOk : kResultFalse; }

tresult PLUGIN_API Vst3Effect::getUnitByBus(MediaType, BusDirection, int32, int32, UnitID& unitId)
{
  // Every bus, whatever its type, direction or index, belongs to the root unit.
  unitId = kRootUnitId;
  return kResultOk;
}

tresult PLUGIN_API Vst3Effect::setUnitProgramData(int32, int32, IBStream*) { return kNotImplemented; }
