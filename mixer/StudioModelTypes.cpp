// The type layer of the studio model: type lookups and walks, dynamic module types,
// parameter types and instances, bus channels, handlers and the patch table.
#include <cstring>

#include "base/AutoLockCS.h"
#include "base/Log.h"
#include "mixer/IntParameterHandler.h"
#include "mixer/PtuParameterHandler.h"
#include "mixer/StudioIds.h"
#include "mixer/StudioModel.h"
#include "mixer/StudioTables.h"
#include "mixer/ValueCell.h"

using namespace studio;

void CopyStudioName(char16_t (&field)[kNameUnits], const char16_t* text) {
  int n = 0;
  if (text != nullptr) {
    for (; n < kNameUnits - 1 && text[n] != 0; ++n) field[n] = text[n];
  }
  for (int i = n; i < kNameUnits; ++i) field[i] = 0;
}

namespace {

bool SameName(const char16_t* stored, const char16_t* name) {
  char16_t cut[kNameUnits];
  CopyStudioName(cut, name);
  return std::u16string(stored) == std::u16string(cut);
}

}  // namespace

// ---------------------------------------------------------------------------------
// Groups of the parameter table

int32_t GetGroupParBase(int32_t parameter) {
  int32_t base = 0;
  if (parameter >= 0 && parameter < kStaticParameterTypeCount) {
    const StaticParameterTypeEntry& e = GetStaticParameterTypeEntry(parameter);
    if (e.groupCount > 0) {
      base = parameter;
    } else if (e.groupIndex > 0) {
      base = parameter - e.groupIndex;
    }
  }
  if (base == 0) LogMessage("Incorrect parameterId in GetGroupParBase");
  return base;
}

int32_t GetGroupParIndex(int32_t parameter) {
  if (parameter < 0 || parameter >= kStaticParameterTypeCount) {
    LogMessage("Incorrect parameterId in GetGroupParIndex");
    return -1;
  }
  return GetStaticParameterTypeEntry(parameter).groupIndex;
}

int32_t GetGroupParameter(int32_t index, int32_t firstMember) {
  if (firstMember < 0 || firstMember >= kStaticParameterTypeCount || index < 0) return 0;
  return index < GetStaticParameterTypeEntry(firstMember).groupCount ? firstMember + index : 0;
}

int32_t GetEqBandCount() { return GetStaticParameterTypeEntry(BAND_IN_0).groupCount; }

// ---------------------------------------------------------------------------------
// Lookups and walks

ModuleType* StudioModel::GetModuleType(int32_t module) {
  if (module >= 0 && module < kStaticModuleTypeCount) return &m_staticModules[module];
  AutoLockCS lock(m_modelLock);
  auto it = m_dynamicModules.find(module);
  return it != m_dynamicModules.end() ? it->second.get() : nullptr;
}

ParameterType* StudioModel::GetParameterType(int32_t parameter) {
  if (parameter >= 0 && parameter < kStaticParameterTypeCount) return &m_staticParameters[parameter];
  AutoLockCS lock(m_modelLock);
  auto it = m_dynamicParameters.find(parameter);
  return it != m_dynamicParameters.end() ? it->second.get() : nullptr;
}

int32_t StudioModel::GetModuleProperty(int32_t module, int32_t which) {
  ModuleType* type = GetModuleType(module);
  if (type == nullptr) return 0;
  switch (which) {
    case 0:
      return type->format == kFormatBus ? type->channelCount / kChannelsPerBus : type->channelCount;
    case 1:
      return type->activeChannelCount;
    case 2:
      return type->format;
    default:
      return 0;
  }
}

int32_t StudioModel::GetParameterTypeProperty(int32_t parameter, int32_t which) {
  ParameterType* type = GetParameterType(parameter);
  if (type == nullptr) return 0;
  switch (which) {
    case 0:
      return type->kind;
    case 1:
      return type->valueType;
    case 3:
      return type->minimum.load(std::memory_order_acquire);
    case 4:
      return type->maximum.load(std::memory_order_acquire);
    case 5:
      return type->defaultValue;
    case 6:
      return type->flags;
    default:
      return 0;
  }
}

bool StudioModel::NextModuleId(uint32_t formatMask, int32_t& module) {
  int32_t id = module < -1 ? -1 : module;
  for (;;) {
    int32_t candidate = kDynamicIdEnd;
    if (id < kStaticModuleTypeCount - 1) {
      candidate = id + 1;
    } else {
      AutoLockCS lock(m_modelLock);
      auto it = m_dynamicModules.upper_bound(id);
      if (it != m_dynamicModules.end()) candidate = it->first;
    }
    if (candidate >= kDynamicIdEnd) return false;
    id = candidate;
    const int32_t format = GetModuleProperty(id, 2);
    if (format >= 0 && format <= 3 && (formatMask >> format & 1) != 0) {
      module = id;
      return true;
    }
  }
}

bool StudioModel::NextModuleParameter(int32_t module, int32_t& parameter) {
  if (parameter < kStaticParameterTypeCount - 1) {
    if (module >= 0 && module < 64) {
      for (int32_t p = parameter < 0 ? 0 : parameter + 1; p < kStaticParameterTypeCount; ++p) {
        if ((m_staticParameters[p].moduleMask >> module & 1) != 0) {
          parameter = p;
          return true;
        }
      }
    }
  }
  // Dynamic types of the module, in id order. The walk goes on past ids freed by a
  // deletion, so every type the module owns is met.
  const int32_t from = parameter < kStaticParameterTypeCount ? kStaticParameterTypeCount : parameter + 1;
  if (from >= kDynamicIdEnd) return false;
  AutoLockCS lock(m_modelLock);
  for (auto it = m_dynamicParameters.lower_bound(from); it != m_dynamicParameters.end(); ++it) {
    if (it->first >= kDynamicIdEnd) break;
    if (int64_t(it->second->moduleMask) == module) {
      parameter = it->first;
      return true;
    }
  }
  return false;
}

bool StudioModel::NextModuleInstance(int32_t module, int32_t& instance) {
  AutoLockCS lock(m_modelLock);
  auto range = m_instances.equal_range(module);
  bool found = false;
  int32_t best = 0;
  for (auto it = range.first; it != range.second; ++it) {
    if (it->second > instance && (!found || it->second < best)) {
      best = it->second;
      found = true;
    }
  }
  if (found) instance = best;
  return found;
}

// ---------------------------------------------------------------------------------
// Dynamic types and instances

int32_t StudioModel::CreateModuleType(const char16_t* name) {
  AutoLockCS lock(m_modelLock);
  for (auto& entry : m_dynamicModules) {
    if (entry.second->format == kFormatDynamic && SameName(entry.second->displayName, name)) return entry.first;
  }
  int32_t id = kFirstDynamicModule;
  while (m_dynamicModules.count(id) != 0) ++id;
  auto type = std::make_unique<ModuleType>();
  type->id = id;
  if (id < 64) {
    type->moduleMask = uint64_t(1) << id;
  } else {
    LogMessage("Note: Failed to generate correct MASK for moduletype: %d", id);
  }
  type->format = kFormatDynamic;
  CopyStudioName(type->displayName, name);
  CopyStudioName(type->idName, name);
  m_dynamicModules[id] = std::move(type);
  return id;
}

void StudioModel::DeleteModuleType(int32_t module) {
  AutoLockCS lock(m_modelLock);
  auto it = m_dynamicModules.find(module);
  if (it == m_dynamicModules.end()) {
    LogMessage("Trying to delete module type %d which doesnt exist", module);
    return;
  }
  std::vector<int32_t> parameters;
  for (int32_t p = -1; NextModuleParameter(module, p);) parameters.push_back(p);
  for (int32_t p : parameters) DeleteParameterType(p);
  // Readers that looked the record up a moment ago may still hold it.
  m_deletedModules.push_back(std::move(it->second));
  m_dynamicModules.erase(it);
}

int32_t StudioModel::CreateParameterType(int32_t module, const char16_t* name, int32_t valueType, int32_t lowestId) {
  AutoLockCS lock(m_modelLock);
  if (m_dynamicModules.count(module) == 0) {
    LogMessage("Trying to add parameters to a module type %d which doesnt exist", module);
    return 0;
  }
  for (auto& entry : m_dynamicParameters) {
    if (int64_t(entry.second->moduleMask) == module && SameName(entry.second->displayName, name)) {
      LogMessageW(u"Trying to create parameter type that already exists: %s", name != nullptr ? name : u"");
      return 0;
    }
  }
  int32_t id = lowestId > kFirstDynamicParameter ? lowestId : kFirstDynamicParameter;
  while (m_dynamicParameters.count(id) != 0) ++id;
  auto type = std::make_unique<ParameterType>();
  type->id = id;
  type->moduleMask = uint64_t(int64_t(module));
  type->kind = kInt;
  type->valueType = valueType;
  type->minimum.store(0, std::memory_order_relaxed);
  type->maximum.store(10000, std::memory_order_relaxed);
  CopyStudioName(type->displayName, name);
  CopyStudioName(type->idName, name);
  type->intHandler.store(&DefaultIntParameterHandler::Instance(), std::memory_order_release);
  m_dynamicParameters[id] = std::move(type);
  return id;
}

void StudioModel::DeleteParameterType(int32_t parameter) {
  AutoLockCS lock(m_modelLock);
  auto it = m_dynamicParameters.find(parameter);
  if (it == m_dynamicParameters.end()) {
    LogMessage("Trying to delete parameter that does not exist: %d", parameter);
    return;
  }
  m_deletedParameters.push_back(std::move(it->second));
  m_dynamicParameters.erase(it);
}

int32_t StudioModel::CreateModuleInstance(int32_t module) {
  AutoLockCS lock(m_modelLock);
  if (m_dynamicModules.count(module) == 0) {
    LogMessage("Trying to create instance of a module type %d which doesnt exist", module);
    return 0;
  }
  std::set<int32_t> taken;
  auto range = m_instances.equal_range(module);
  for (auto it = range.first; it != range.second; ++it) taken.insert(it->second);
  int32_t instance = 0;
  while (taken.count(instance) != 0) ++instance;
  m_instances.emplace(module, instance);
  for (int32_t p = -1; NextModuleParameter(module, p);) {
    auto cell = std::make_shared<ValueCell>();
    if (m_dynamicParameters.at(p)->valueType == kPatchSource) {
      const int32_t code = EncodeParameterCode(-1, module, instance, p);
      cell->ints[0].store(code, std::memory_order_relaxed);
      LogMessage("Creating new Dynamic parameter (SOURCE) -> %d, %d, %d = %d", module, instance, p, code);
    }
    m_dynamicCells[CellKey(module, instance, p)] = std::move(cell);
  }
  return instance;
}

void StudioModel::DeleteModuleInstance(int32_t module, int32_t instance) {
  AutoLockCS lock(m_modelLock);
  auto range = m_instances.equal_range(module);
  auto record = range.first;
  while (record != range.second && record->second != instance) ++record;
  if (record == range.second) {
    LogMessage("Tried to delete non-existent module instance: %d - %d", module, instance);
    return;
  }
  for (int32_t p = -1; NextModuleParameter(module, p);) {
    auto it = m_dynamicCells.find(CellKey(module, instance, p));
    if (it == m_dynamicCells.end()) continue;
    if (m_dynamicParameters.at(p)->valueType == kPatchInput) {
      UpdatePatchTable(EncodeParameterCode(-1, module, instance, p),
                       it->second->ints[0].load(std::memory_order_acquire), 0);
    }
    // The cell is parked for kRetiredCells further deletions; a setter that found it
    // keeps its own reference for as long as it works on it.
    m_retired[m_nextRetired] = std::move(it->second);
    m_nextRetired = (m_nextRetired + 1) % kRetiredCells;
    m_dynamicCells.erase(it);
  }
  m_instances.erase(record);
}

// ---------------------------------------------------------------------------------
// Bus channels

bool StudioModel::IsBusMaster(int32_t module, int32_t channel) {
  if (module < 0 || module >= kStaticModuleTypeCount || m_staticModules[module].format != kFormatBus) return false;
  return channel >= 0 && channel < GetModuleProperty(module, 0);
}

int32_t StudioModel::GetBusLegChannel(int32_t module, int32_t bus, int32_t leg) {
  if (module < 0 || module >= kStaticModuleTypeCount || m_staticModules[module].format != kFormatBus) return 0;
  return bus + GetModuleProperty(module, 0) * (leg + 1);
}

bool StudioModel::SplitBusLegChannel(int32_t module, int32_t channel, int32_t& bus, int32_t& leg) {
  if (module < 0 || module >= kStaticModuleTypeCount || m_staticModules[module].format != kFormatBus) return false;
  const int32_t buses = GetModuleProperty(module, 0);
  if (buses <= 0 || channel < buses) return false;
  bus = channel % buses;
  leg = channel / buses - 1;
  return true;
}

// ---------------------------------------------------------------------------------
// Patch codes and the patch table

namespace {

// The leg form: bit 30 set, then module (6 bits), bus (6), leg (6), parameter (12).
// A bus master has the leg field kMasterLeg, so it neither shares its leg 0's code
// nor borrows from the parameter field.
constexpr uint32_t kLegForm = 1u << 30;
constexpr int32_t kMasterLeg = 63;

int32_t LegCode(int32_t parameter, int32_t leg, int32_t bus, int32_t module) {
  const uint32_t code = ((uint32_t(parameter) * 64u + uint32_t(leg)) * 64u + uint32_t(bus)) * 64u + uint32_t(module);
  return int32_t(code | kLegForm);
}

}  // namespace

int32_t StudioModel::EncodeParameterCode(int32_t leg, int32_t module, int32_t channel, int32_t parameter) {
  if (leg != -1) return LegCode(parameter, leg, channel, module);
  if (GetModuleProperty(module, 2) != kFormatBus) {
    return int32_t((uint32_t(parameter) * 1024u + uint32_t(channel)) * 256u + uint32_t(module));
  }
  const int32_t buses = GetModuleProperty(module, 0);
  if (channel < buses) return LegCode(parameter, kMasterLeg, channel, module);
  return LegCode(parameter, (channel - buses) / buses, channel % buses, module);
}

void StudioModel::DecodeParameterCode(int32_t code, int32_t& module, int32_t& channel, int32_t& parameter) {
  const uint32_t bits = uint32_t(code);
  if ((bits & kLegForm) != 0) {
    module = int32_t(bits & 63u);
    const int32_t bus = int32_t(bits >> 6 & 63u);
    const int32_t leg = int32_t(bits >> 12 & 63u);
    parameter = int32_t(bits >> 18 & 4095u);
    if (module > MT_LAST_STATIC_MODULE - 1 || GetModuleProperty(module, 2) != kFormatBus) {
      channel = 0;
    } else if (leg == kMasterLeg) {
      channel = bus;
    } else {
      channel = GetBusLegChannel(module, bus, leg);
    }
    return;
  }
  module = int32_t(bits & 255u);
  channel = int32_t(bits >> 8 & 1023u);
  parameter = code >> 18;
}

void StudioModel::UpdatePatchTable(int32_t destination, int32_t oldSource, int32_t newSource) {
  std::lock_guard<std::mutex> lock(m_patchLock);
  if (oldSource != 0) {
    auto it = m_patches.find(oldSource);
    if (it != m_patches.end()) it->second.erase(destination);
  }
  if (newSource != 0) m_patches[newSource].insert(destination);
}

int32_t StudioModel::CountPatches(int32_t source) {
  std::lock_guard<std::mutex> lock(m_patchLock);
  auto it = m_patches.find(source);
  return it == m_patches.end() ? 0 : int32_t(it->second.size());
}

bool StudioModel::NextPatchedDestination(int32_t source, int32_t& module, int32_t& channel, int32_t& parameter) {
  const int32_t after = module == -1 ? 0 : EncodeParameterCode(-1, module, channel, parameter);
  int32_t found = 0;
  {
    std::lock_guard<std::mutex> lock(m_patchLock);
    auto it = m_patches.find(source);
    if (it == m_patches.end()) return false;
    const std::set<int32_t>& set = it->second;
    if (module == -1) {
      if (set.empty()) return false;
      found = *set.begin();
    } else {
      auto at = set.find(after);
      if (at == set.end() || ++at == set.end()) return false;
      found = *at;
    }
  }
  DecodeParameterCode(found, module, channel, parameter);
  return true;
}

std::map<int32_t, std::vector<int32_t>> StudioModel::GetPatchTable() {
  std::lock_guard<std::mutex> lock(m_patchLock);
  std::map<int32_t, std::vector<int32_t>> table;
  for (const auto& entry : m_patches) table[entry.first].assign(entry.second.begin(), entry.second.end());
  return table;
}

std::vector<int32_t> StudioModel::GetPatchedDestinations(int32_t source) {
  std::lock_guard<std::mutex> lock(m_patchLock);
  auto it = m_patches.find(source);
  if (it == m_patches.end()) return {};
  return std::vector<int32_t>(it->second.begin(), it->second.end());
}

// ---------------------------------------------------------------------------------
// Handlers

bool StudioModel::RegisterIntParameterHandler(int32_t parameter, IntParameterHandler* handler) {
  ParameterType* type = GetParameterType(parameter);
  if (type == nullptr || type->kind != kInt || handler == nullptr) return false;
  IntParameterHandler* current = type->intHandler.load(std::memory_order_acquire);
  if (current != nullptr && current != handler && current->GetStudioModel() == this) {
    LogMessageW(u"WARNING: Override previous Handler for %s", type->idName);
  }
  type->intHandler.store(handler, std::memory_order_release);
  handler->SetStudioModel(this);
  return true;
}

bool StudioModel::UnregisterIntParameterHandler(int32_t parameter, IntParameterHandler* handler) {
  ParameterType* type = GetParameterType(parameter);
  if (type == nullptr || type->kind != kInt || handler == nullptr) return false;
  IntParameterHandler* expected = handler;
  if (!type->intHandler.compare_exchange_strong(expected, &DefaultIntParameterHandler::Instance(),
                                                std::memory_order_acq_rel)) {
    return false;
  }
  handler->SetStudioModel(nullptr);
  return true;
}

IntParameterHandler* StudioModel::GetIntParameterHandler(int32_t parameter) {
  ParameterType* type = GetParameterType(parameter);
  if (type == nullptr || type->kind != kInt) return nullptr;
  return type->intHandler.load(std::memory_order_acquire);
}

bool StudioModel::RegisterPtuParameterHandler(int32_t parameter, PtuParameterHandler* handler) {
  if (parameter < 0 || parameter >= kStaticParameterTypeCount || handler == nullptr) return false;
  ParameterType& type = m_staticParameters[parameter];
  if (type.kind != kPtu) return false;
  PtuParameterHandler* current = type.ptuHandler.load(std::memory_order_acquire);
  if (current != nullptr && current != handler && current->GetStudioModel() == this) {
    LogMessageW(u"WARNING: Override previous Handler for %s", type.idName);
  }
  type.ptuHandler.store(handler, std::memory_order_release);
  handler->SetStudioModel(this);
  return true;
}

bool StudioModel::UnregisterPtuParameterHandler(int32_t parameter, PtuParameterHandler* handler) {
  if (parameter < 0 || parameter >= kStaticParameterTypeCount || handler == nullptr) return false;
  ParameterType& type = m_staticParameters[parameter];
  if (type.kind != kPtu) return false;
  PtuParameterHandler* expected = handler;
  if (!type.ptuHandler.compare_exchange_strong(expected, &PtuParameterHandler::DefaultInstance(),
                                               std::memory_order_acq_rel)) {
    return false;
  }
  handler->SetStudioModel(nullptr);
  return true;
}
