/*
 * Each constant is the integer tag a message carries so that either side can tell the kinds of
 * message apart; every value here differs from all the others.
 */
#pragma once

// Tags of the messages between page and plug-in.
inline constexpr int PARAM_LIST_MSG_TAG = -1;
inline constexpr int PLUGIN_INFO_MSG_TAG = -2;
inline constexpr int RUNTIME_MSG_TAG = 90;
inline constexpr int SPECTRUM_MSG_TAG = 200;
inline constexpr int PRESET_LIST_MSG_TAG = 300;
inline constexpr int PRESET_SAVE_MSG_TAG = 301;
inline constexpr int PRESET_DELETE_MSG_TAG = 302;
inline constexpr int PRESET_LIST_FACTORY_MSG_TAG = 304;
inline constexpr int PRESET_LOAD_FACTORY_MSG_TAG = 305;
inline constexpr int PREFERENCES_MSG_TAG = 999;
inline constexpr int EDITOR_RESIZE_MSG_TAG = -99;
