// FxRig: the effects manager over a bridge of its own, as the program sets them up,
// for the developer commands that run effects outside the program (fx, play --insert).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "actions/Actions.h"
#include "effects/Effects.h"
#include "effects/TestPluginFactory.h"
#include "engines/SoftwareAudioBridge.h"

struct FxRig {
  /// `waiting`: the bridge waits for the effects' returns (simulated time).
  FxRig(int32_t block, int32_t threads, bool singleThread, bool waiting, int32_t channels = 64);
  ~FxRig();
  FxRig(const FxRig&) = delete;
  FxRig& operator=(const FxRig&) = delete;

  bool Load(const std::string& name, int32_t handle);
  bool Unload(int32_t handle);
  bool PatchInsert(int32_t type, int32_t channel, int32_t handle);
  bool PatchInput(int32_t type, int32_t channel, int32_t handle);
  /// The effects on an insert, one line each: position, handle, plug-in, thread.
  std::string Dump();

  Actions dispatcher;
  TestPluginFactory factory;
  SoftwareAudioBridge bridge{&dispatcher};
  std::unique_ptr<Effects> effects;
};
