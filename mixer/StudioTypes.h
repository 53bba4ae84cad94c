// Module and parameter type records of the studio model.
//
// A module type is a kind of console module (a track strip, a bus, the transport);
// a parameter type is one control such modules carry (a fader level, a mute). The
// built-in types come from the tables of StudioTables.cpp; dynamic types are made at
// run time for modules that exist only while the program runs (effects).
#pragma once

#include <atomic>
#include <cstdint>

class IntParameterHandler;
class PtuParameterHandler;

namespace studio {
/// Kinds of parameter value.
enum Kind : int32_t { kText = 0, kInt = 1, kPtu = 2 };
/// Value types: how the store and the displays treat a value.
enum ValueType : int32_t {
  kPlainNumber = 0,
  kLevel = 1,
  kSwitch = 2,
  kPatchInput = 3,
  kPatchSource = 4,
  kAssignment = 5,
  kNameText = 6,
  kTime = 7,
};
/// Parameter flags.
constexpr int32_t kPersistent = 0x100;
constexpr int32_t kReapplyAtLoad = 0x200;
/// Module formats.
constexpr int32_t kFormatBus = 2;
constexpr int32_t kFormatDynamic = 3;
/// Channels kept per bus of a bus module: its master and eight legs.
constexpr int32_t kChannelsPerBus = 9;
/// Name fields hold 31 characters and a terminating zero.
constexpr int kNameUnits = 32;
/// First dynamic ids, and the end of the id walks.
constexpr int32_t kFirstDynamicModule = 25;
constexpr int32_t kFirstDynamicParameter = 551;
constexpr int32_t kDynamicIdEnd = 2000;
}  // namespace studio

struct ModuleType {
  int32_t id = 0;
  uint64_t moduleMask = 0;
  int32_t channelCount = 0;
  int32_t activeChannelCount = 0;
  int32_t format = 0;
  char16_t displayName[studio::kNameUnits] = {};
  char16_t idName[studio::kNameUnits] = {};
};

struct ParameterType {
  int32_t id = 0;
  /// Static types: the set of module types that carry it. Dynamic types: the owning
  /// module type's id.
  uint64_t moduleMask = 0;
  int32_t kind = 0;
  int32_t valueType = 0;
  /// Range; changed at run time by the installed handler (UpdateParameterProperty).
  std::atomic<int32_t> minimum{0};
  std::atomic<int32_t> maximum{0};
  int32_t defaultValue = 0;
  int32_t groupCount = 0;
  int32_t groupIndex = 0;
  int32_t flags = 0;
  int32_t followLegs = 0;
  char16_t displayName[studio::kNameUnits] = {};
  char16_t idName[studio::kNameUnits] = {};
  /// The installed handler: an IntParameterHandler for int types, a
  /// PtuParameterHandler for 64-bit ones, none for text.
  std::atomic<IntParameterHandler*> intHandler{nullptr};
  std::atomic<PtuParameterHandler*> ptuHandler{nullptr};
};

/// Copies `text` into a name field, cut to 31 characters.
void CopyStudioName(char16_t (&field)[studio::kNameUnits], const char16_t* text);

/// The group helpers of the parameter table (consecutive ids such as the 24 aux
/// send levels).
int32_t GetGroupParBase(int32_t parameter);
int32_t GetGroupParIndex(int32_t parameter);
int32_t GetGroupParameter(int32_t index, int32_t firstMember);
int32_t GetEqBandCount();
