// EffectSettings: the state of one effect kept across unload and reload: the plug-in's
// own state (AudioPlugin::SaveState), its name, and where its editor window was.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct EffectSettings {
  std::vector<uint8_t> state;
  std::u16string pluginName;
  int32_t left = -1;  ///< -1: unknown, as the other three
  int32_t top = -1;
  int32_t width = -1;
  int32_t height = -1;
  bool editorVisible = false;
};
