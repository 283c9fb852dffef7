#pragma once

#include "pluginterfaces/base/ipluginbase.h"

// Create function of the VST3 module's one class: a new plug-in object in its VST3 wrapper,
// as the audio-processor interface with one reference. The context is not used. Throws when
// the object cannot be made (the factory turns that into no object).
Steinberg::FUnknown* CreatePluginInstance(void* context);

// GetPluginFactory, the module's exported entry point, is declared by the SDK
// (pluginterfaces/base/ipluginbase.h).
