#pragma once

// Why a parameter value changed. Passed with every change notification.
enum ParamChangeSource : int
{
  kSourceInit = 0,     // format wrapper announcing values when the host sets the plug-in up
  kSourceHost = 1,     // host automation or a host-side change
  kSourceRestore = 2,  // state chunk or factory preset
  kSourceEditor = 3,   // the editor page
  kSourceDelegate = 4, // reserved by the framework, not passed by the plug-in
  kSourceUnknown = 5,  // reserved by the framework, not passed by the plug-in
};
