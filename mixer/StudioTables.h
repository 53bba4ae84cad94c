// The constant rows of the built-in module and parameter types, from which the studio
// model builds its type records at construction.
#pragma once

#include <cstdint>

constexpr int32_t kStaticModuleTypeCount = 24;
constexpr int32_t kStaticParameterTypeCount = 550;

struct StaticModuleTypeEntry {
  int32_t id;
  const char16_t* idName;
  const char16_t* displayName;
  int32_t channels;  // buses for format 2
  int32_t activeChannels;
  int32_t format;
};

struct StaticParameterTypeEntry {
  int32_t id;
  uint64_t moduleMask;
  int32_t kind;
  int32_t valueType;
  int32_t minimum;
  int32_t maximum;
  int32_t defaultValue;
  int32_t groupCount;
  int32_t groupIndex;
  int32_t flags;
  int32_t followLegs;
  const char16_t* displayName;
  const char16_t* idName;
};

/// Row `id` (0..23) of the module table.
const StaticModuleTypeEntry& GetStaticModuleTypeEntry(int32_t id);
/// Row `id` (0..549) of the parameter table.
const StaticParameterTypeEntry& GetStaticParameterTypeEntry(int32_t id);
