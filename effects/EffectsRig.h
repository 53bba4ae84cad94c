// EffectsRig: the effects manager over a bridge of its own, as the program sets them up,
// for the developer commands, benchmarks and tests that run effects outside the program.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "actions/Actions.h"
#include "effects/Effects.h"
#include "effects/TestPluginFactory.h"
#include "engines/SoftwareAudioBridge.h"

struct EffectsRig {
  /// `waiting`: the bridge waits for the effects' returns (simulated time).
  /// `realTime`: the processing threads ask for real-time scheduling.
  /// `wake`: how they wait for the blocks that are due (Effects::Options).
  EffectsRig(int32_t block, int32_t threads, bool singleThread, bool waiting, int32_t channels = 64,
             bool realTime = true, EffectsThread::BlockWake wake = Effects::Options().blockWake);
  ~EffectsRig();
  EffectsRig(const EffectsRig&) = delete;
  EffectsRig& operator=(const EffectsRig&) = delete;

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
