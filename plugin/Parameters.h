#pragma once

class PluginBase;

// Defines the fourteen parameters in index order.
void DefineParameters(PluginBase& plugin);
// Fills the eleven factory preset slots in order.
void MakeFactoryPresets(PluginBase& plugin);
