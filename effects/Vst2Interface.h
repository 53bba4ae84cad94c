// Vst2Interface: the binary interface of VST 2 effect plug-ins as this host uses it,
// declared from the interface's public description: the effect record a plug-in's
// entry answers, the host callback, and the opcode and flag numbers the host sends or
// answers. Pointer-sized fields follow the platform (LP64 here).
#pragma once

#include <cstdint>

namespace vst2 {

struct Effect;

using HostCallback = intptr_t (*)(Effect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);
using Dispatcher = intptr_t (*)(Effect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);
using ProcessFunction = void (*)(Effect* effect, float** inputs, float** outputs, int32_t frames);
using SetParameterFunction = void (*)(Effect* effect, int32_t index, float value);
using GetParameterFunction = float (*)(Effect* effect, int32_t index);
/// The plug-in's entry ("VSTPluginMain", else "main").
using EntryFunction = Effect* (*)(HostCallback host);

constexpr int32_t kMagic = 0x56737450;  // 'VstP'

struct Effect {
  int32_t magic;
  Dispatcher dispatcher;
  ProcessFunction process;  // the accumulating entry of old plug-ins
  SetParameterFunction setParameter;
  GetParameterFunction getParameter;
  int32_t numPrograms;
  int32_t numParams;
  int32_t numInputs;
  int32_t numOutputs;
  int32_t flags;
  intptr_t reserved1;
  intptr_t reserved2;
  int32_t initialDelay;
  int32_t realQualities;
  int32_t offQualities;
  float ioRatio;
  void* object;
  void* user;
  int32_t uniqueId;
  int32_t version;
  ProcessFunction processReplacing;
  void* processDoubleReplacing;
  char future[56];
};

// Effect flags.
constexpr int32_t kFlagHasEditor = 1 << 0;
constexpr int32_t kFlagCanReplacing = 1 << 4;

// Requests to the plug-in (dispatcher opcodes).
constexpr int32_t kOpen = 0;
constexpr int32_t kClose = 1;
constexpr int32_t kGetParamName = 8;
constexpr int32_t kSetSampleRate = 10;
constexpr int32_t kSetBlockSize = 11;
constexpr int32_t kMainsChanged = 12;
constexpr int32_t kEditGetRect = 13;
constexpr int32_t kEditOpen = 14;
constexpr int32_t kEditClose = 15;
constexpr int32_t kEditIdle = 19;

/// The editor rectangle a plug-in answers to kEditGetRect (through a pointer it owns).
struct EditorRect {
  int16_t top, left, bottom, right;
};

// Requests to the host (callback opcodes).
constexpr int32_t kHostAutomate = 0;
constexpr int32_t kHostVersion = 1;
constexpr int32_t kHostCurrentId = 2;
constexpr int32_t kHostIdle = 3;
constexpr int32_t kHostPinConnected = 4;

}  // namespace vst2
