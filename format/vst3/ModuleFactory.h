#pragma once

#include "pluginterfaces/base/ipluginbase.h"

class ClassFactory;

// The module's one factory object: the same one on every request while the host holds a
// reference, a new one after the host has released them all.
namespace ModuleFactory
{
using MakeFactoryFunc = ClassFactory* (*)();

// Returns the live factory with one more reference, or makes one (with one reference) by
// calling make. Null when make fails.
Steinberg::IPluginFactory* Acquire(MakeFactoryFunc make);

// Called by a factory that is being destroyed, so that the slot no longer hands it out.
void Forget(const ClassFactory* factory);
} // namespace ModuleFactory
