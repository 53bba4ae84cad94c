#include "mixer/StudioModel.h"

#include <cstdlib>
#include <new>

#include "base/AutoLockCS.h"
#include "base/DebugFlags.h"
#include "base/Log.h"
#include "base/TempTextBuffer.h"
#include "mixer/AudioRouter.h"
#include "mixer/IntParameterHandler.h"
#include "mixer/PtuParameterHandler.h"
#include "mixer/StudioIds.h"
#include "mixer/StudioTables.h"
#include "mixer/ValueCell.h"
#include "platform/WinFormat.h"

using namespace studio;

int ValueCell::FreeLists() {
  int freed = 0;
  for (auto& list : lists) {
    // Most of the quarter of a million cells never had a subscriber: an empty list is
    // passed over without a locked exchange (shut-down frees every list twice).
    if (list.load(std::memory_order_acquire) == nullptr) continue;
    SubscriberNode* node = list.exchange(nullptr, std::memory_order_acq_rel);
    while (node != nullptr) {
      SubscriberNode* next = node->next;
      delete node;
      node = next;
      ++freed;
    }
  }
  return freed;
}

namespace {

bool IsMeterReading(int32_t parameter) {
  switch (parameter) {
    case PEAK_LED:
    case METER_LED:
    case PEAK_LEVEL:
    case PHASE_METER_READING:
    case VU_METER_READING_LEFT:
    case VU_METER_READING_RIGHT:
    case AVERAGE_LEVEL:
      return true;
    default:
      return false;
  }
}

}  // namespace

StudioModel::StudioModel() {
  for (int32_t m = 0; m < kStaticModuleTypeCount; ++m) {
    const StaticModuleTypeEntry& e = GetStaticModuleTypeEntry(m);
    ModuleType& t = m_staticModules[m];
    t.id = e.id;
    t.moduleMask = uint64_t(1) << m;
    // A bus module keeps its master and eight legs for every bus.
    t.channelCount = e.format == kFormatBus ? e.channels * kChannelsPerBus : e.channels;
    t.activeChannelCount = e.activeChannels;
    t.format = e.format;
    CopyStudioName(t.displayName, e.displayName);
    CopyStudioName(t.idName, e.idName);
  }
  for (int32_t p = 0; p < kStaticParameterTypeCount; ++p) {
    const StaticParameterTypeEntry& e = GetStaticParameterTypeEntry(p);
    ParameterType& t = m_staticParameters[p];
    t.id = e.id;
    t.moduleMask = e.moduleMask;
    t.kind = e.kind;
    t.valueType = e.valueType;
    t.minimum.store(e.minimum, std::memory_order_relaxed);
    t.maximum.store(e.maximum, std::memory_order_relaxed);
    t.defaultValue = e.defaultValue;
    t.groupCount = e.groupCount;
    t.groupIndex = e.groupIndex;
    t.flags = e.flags;
    t.followLegs = e.followLegs;
    CopyStudioName(t.displayName, e.displayName);
    CopyStudioName(t.idName, e.idName);
  }
}

StudioModel::~StudioModel() { ShutDown(); }

StudioModel& StudioModel::Instance() {
  static StudioModel* model = new StudioModel();  // lives as long as the program
  return *model;
}

// ---------------------------------------------------------------------------------
// Start-up and shut-down

void StudioModel::StartUp() {
  if (IsStarted()) return;
  LogMessage("%s", "StudioModel::StartUp");
  int64_t cells = 0;
  int64_t textCells = 0;
  for (int32_t m = 0; m < kStaticModuleTypeCount; ++m) {
    for (int32_t p = 0; p < kStaticParameterTypeCount; ++p) {
      if ((m_staticModules[m].moduleMask & m_staticParameters[p].moduleMask) == 0) continue;
      cells += m_staticModules[m].channelCount;
      if (m_staticParameters[p].kind == kText) textCells += m_staticModules[m].channelCount;
    }
  }
  ValueCell* block = nullptr;
  try {
    block = new ValueCell[std::size_t(cells)];
    m_textCells.reset(new TextCell[std::size_t(textCells)]);
    m_rows.assign(std::size_t(kStaticModuleTypeCount) * kStaticParameterTypeCount, nullptr);
  } catch (const std::bad_alloc&) {
    LogMessage("Failed to allocate StudioModelMemory. The application is terminating");
    std::exit(1);
  }
  int64_t next = 0;
  int64_t nextText = 0;
  for (int32_t m = 0; m < kStaticModuleTypeCount; ++m) {
    const int32_t channels = m_staticModules[m].channelCount;
    for (int32_t p = 0; p < kStaticParameterTypeCount; ++p) {
      const ParameterType& type = m_staticParameters[p];
      if ((m_staticModules[m].moduleMask & type.moduleMask) == 0) continue;
      ValueCell* row = block + next;
      m_rows[std::size_t(m) * kStaticParameterTypeCount + p] = row;
      next += channels;
      for (int32_t c = 0; c < channels; ++c) {
        if (type.kind == kInt) row[c].ints[0].store(type.defaultValue, std::memory_order_relaxed);
        if (type.kind == kText) row[c].text = &m_textCells[std::size_t(nextText++)];
      }
    }
  }
  m_cellCount = cells;
  for (ParameterType& type : m_staticParameters) {
    if (type.kind == kInt) type.intHandler.store(&DefaultIntParameterHandler::Instance(), std::memory_order_release);
    if (type.kind == kPtu) type.ptuHandler.store(&PtuParameterHandler::DefaultInstance(), std::memory_order_release);
  }
  m_cells.store(block, std::memory_order_release);
  // A patch source's value names the source itself.
  for (int32_t p = 0; p < kStaticParameterTypeCount; ++p) {
    if (m_staticParameters[p].valueType != kPatchSource) continue;
    for (int32_t m = 0; m < kStaticModuleTypeCount; ++m) {
      ValueCell* row = m_rows[std::size_t(m) * kStaticParameterTypeCount + p];
      if (row == nullptr) continue;
      for (int32_t c = 0; c < m_staticModules[m].channelCount; ++c) {
        row[c].ints[0].store(EncodeParameterCode(-1, m, c, p), std::memory_order_relaxed);
      }
    }
  }
  InitialiseModuleNames();
  // Every patch input is handled by the patch router.
  AudioRouter& router = AudioRouter::GetInstance();
  router.Attach(this);
  for (int32_t p = 0; p < kStaticParameterTypeCount; ++p) {
    if (m_staticParameters[p].valueType == kPatchInput) RegisterIntParameterHandler(p, &router);
  }
}

void StudioModel::InitialiseModuleNames() {
  for (int32_t m = 0; m < kStaticModuleTypeCount; ++m) {
    const int32_t n = GetModuleProperty(m, 0);
    for (int32_t c = 0; c < n; ++c) {
      char16_t name[kNameUnits];
      if (n > 1) {
        plat::FormatW(name, kNameUnits, u"%s %d", m_staticModules[m].displayName, c + 1);
      } else {
        plat::FormatW(name, kNameUnits, u"%s", m_staticModules[m].displayName);
      }
      for (int32_t p : {int32_t(USER_NAME), int32_t(SYS_NAME)}) {
        if (!ParameterValid(m, c, p, kText, true)) continue;
        if (ValueCell* cell = GetValueCell(m, c, p)) StoreText(*cell, name);
      }
    }
  }
}

void StudioModel::ShutDown() {
  ValueCell* block = m_cells.load(std::memory_order_acquire);
  if (block == nullptr) return;
  int freed = 0;
  for (int64_t i = 0; i < m_cellCount; ++i) freed += block[i].FreeLists();
  for (ParameterType& type : m_staticParameters) {
    if (type.kind == kInt) type.intHandler.store(&DefaultIntParameterHandler::Instance(), std::memory_order_release);
    if (type.kind == kPtu) type.ptuHandler.store(&PtuParameterHandler::DefaultInstance(), std::memory_order_release);
  }
  std::map<CellKey, std::shared_ptr<ValueCell>> dynamicCells;
  std::shared_ptr<ValueCell> retired[kRetiredCells];
  {
    AutoLockCS lock(m_modelLock);
    for (auto& entry : m_dynamicCells) freed += entry.second->FreeLists();
    dynamicCells.swap(m_dynamicCells);
    for (int i = 0; i < kRetiredCells; ++i) retired[i].swap(m_retired[i]);
    m_nextRetired = 0;
  }
  if (&AudioRouter::GetInstance().Model() == this) AudioRouter::GetInstance().Attach(nullptr);
  LogMessage("Max Subscriber count: %d", freed);
  m_cells.store(nullptr, std::memory_order_release);
  m_rows.clear();
  delete[] block;
  m_textCells.reset();
  m_cellCount = 0;
}

// ---------------------------------------------------------------------------------
// Addresses and cells

const char16_t* StudioModel::ModuleIdName(int32_t module) {
  ModuleType* type = GetModuleType(module);
  return type != nullptr ? type->idName : u"error";
}

const char16_t* StudioModel::ParameterIdName(int32_t parameter) {
  ParameterType* type = GetParameterType(parameter);
  return type != nullptr ? type->idName : u"error";
}

bool StudioModel::ParameterValid(int32_t module, int32_t channel, int32_t parameter, int32_t kind, bool quiet) {
  if (!IsStarted()) return false;
  const char16_t* reason = nullptr;
  if (parameter < 0) {
    reason = u"invalid parameter id";
  } else if (parameter >= kStaticParameterTypeCount) {
    AutoLockCS lock(m_modelLock);
    auto it = m_dynamicCells.find(CellKey(module, channel, parameter));
    if (it == m_dynamicCells.end()) {
      reason = u"parameter does not exist";
    } else if (kind == kInt) {
      return true;
    } else {
      reason = u"dynamic format conflict";
    }
  } else {
    const ParameterType& type = m_staticParameters[parameter];
    if (kind != type.kind) {
      reason = u"static format conflict";
    } else if (module == MT_LAST_STATIC_MODULE) {
      reason = u"module id is MT_LAST_STATIC_MODULE!";
    } else if (module < 0 || module >= kStaticModuleTypeCount) {
      reason = u"invalid module id";
    } else if (channel < 0 || channel >= m_staticModules[module].channelCount) {
      reason = u"invalid module index";
    } else if ((type.moduleMask & m_staticModules[module].moduleMask) == 0) {
      reason = u"parameter not in module";
    } else {
      return true;
    }
  }
  if (!quiet) {
    LogMessageW(u"StudioModel::ParameterValid(%d, %d, %d, %d) - %s (%s::%s)", module, channel, parameter, kind,
                reason, ModuleIdName(module), ParameterIdName(parameter));
  }
  return false;
}

bool StudioModel::IsParameterValid(int32_t kind, int32_t parameter, int32_t module, int32_t channel) {
  return ParameterValid(module, channel, parameter, kind, true);
}

StudioModel::CellRef StudioModel::FindCell(int32_t module, int32_t channel, int32_t parameter) {
  CellRef ref;
  if (!IsStarted()) return ref;
  if (module >= 0 && module < kStaticModuleTypeCount) {
    if (parameter < 0 || parameter >= kStaticParameterTypeCount || channel < 0 ||
        channel >= m_staticModules[module].channelCount) {
      return ref;
    }
    ValueCell* row = m_rows[std::size_t(module) * kStaticParameterTypeCount + parameter];
    if (row != nullptr) ref.cell = row + channel;
    return ref;
  }
  if (module < kFirstDynamicModule) return ref;
  AutoLockCS lock(m_modelLock);
  auto it = m_dynamicCells.find(CellKey(module, channel, parameter));
  if (it != m_dynamicCells.end()) {
    ref.keep = it->second;
    ref.cell = ref.keep.get();
  }
  return ref;
}

ValueCell* StudioModel::GetValueCell(int32_t module, int32_t channel, int32_t parameter) {
  return FindCell(module, channel, parameter).cell;
}

ParameterType* StudioModel::FindParameterType(int32_t parameter) {
  if (parameter >= 0 && parameter < kStaticParameterTypeCount) return &m_staticParameters[parameter];
  return GetParameterType(parameter);
}

bool StudioModel::ValidProperty(int32_t property, const char* operation, int32_t module, int32_t channel,
                                int32_t parameter) {
  if (property >= 0 && property <= 3) return true;
  LogMessage("StudioModel::%s(%d, %d, %d) - invalid property %d", operation, module, channel, parameter, property);
  return false;
}

// ---------------------------------------------------------------------------------
// Subscriber lists

StudioModel::Subscriber StudioModel::NodeSubscriber(SubscriberNode* node) {
  std::lock_guard<std::mutex> lock(m_subscriberLock);
  return node->subscriber;
}

template <typename Call>
void StudioModel::Notify(std::atomic<SubscriberNode*>& list, const StudioModelSubscriber* skip, Call call) {
  for (SubscriberNode* node = list.load(std::memory_order_acquire); node != nullptr; node = node->next) {
    Subscriber subscriber = NodeSubscriber(node);
    if (!subscriber || subscriber.get() == skip) continue;
    call(*subscriber);
  }
}

void StudioModel::AddSubscriber(std::atomic<SubscriberNode*>& list, const Subscriber& subscriber) {
  if (!subscriber) return;
  std::lock_guard<std::mutex> lock(m_subscriberLock);
  SubscriberNode* head = list.load(std::memory_order_relaxed);
  for (SubscriberNode* node = head; node != nullptr; node = node->next) {
    if (node->subscriber.get() == subscriber.get()) return;
    if (!node->subscriber) {
      node->subscriber = subscriber;
      return;
    }
  }
  SubscriberNode* node = new SubscriberNode;
  node->subscriber = subscriber;
  node->next = head;
  list.store(node, std::memory_order_release);
}

void StudioModel::RemoveSubscriber(std::atomic<SubscriberNode*>& list, const Subscriber& subscriber) {
  if (!subscriber) return;
  std::vector<Subscriber> released;  // let go after the lock, so no destructor runs under it
  std::lock_guard<std::mutex> lock(m_subscriberLock);
  for (SubscriberNode* node = list.load(std::memory_order_relaxed); node != nullptr; node = node->next) {
    if (node->subscriber.get() == subscriber.get()) released.push_back(std::move(node->subscriber));
  }
}

// ---------------------------------------------------------------------------------
// Int values

bool StudioModel::SetIntParameter(int32_t module, int32_t channel, int32_t parameter, int32_t value, int32_t property,
                                  const Subscriber& originator) {
  if (!ParameterValid(module, channel, parameter, kInt, false)) return false;
  if (!ValidProperty(property, "SetIntParameter", module, channel, parameter)) return false;
  ParameterType* type = FindParameterType(parameter);
  if (type == nullptr) return false;
  const int32_t minimum = type->minimum.load(std::memory_order_acquire);
  if (value < minimum && type->valueType != kLevel) {
    CellRef cell = FindCell(module, channel, parameter);
    if (!cell) return false;
    const int32_t current = cell.cell->ints[property].load(std::memory_order_acquire);
    switch (value) {
      case kToggle:
        value = current == 0 ? 1 : 0;
        break;
      case kIncrement: {
        const int64_t next = int64_t(current) + 1;
        value = next > type->maximum.load(std::memory_order_acquire) ? minimum : int32_t(next);
        break;
      }
      case kSetOn:
        if (current == 1) return true;
        value = 1;
        break;
      case kSetOff:
        if (current == 0) return true;
        value = 0;
        break;
      case kObsoleteToggle:
        LogPermanentMessage("StudioModel OBSOLETE TOGGLE VALUE on parameter %d module %d", parameter, module);
        LogMessage("StudioModel OBSOLETE TOGGLE VALUE on parameter %d module %d", parameter, module);
        break;
      case kObsoleteIncrement:
        LogPermanentMessage("StudioModel OBSOLETE INCREMENT VALUE on parameter %d module %d", parameter, module);
        LogMessage("StudioModel OBSOLETE INCREMENT VALUE on parameter %d module %d", parameter, module);
        break;
      default:
        break;
    }
  }
  IntParameterHandler* handler = type->intHandler.load(std::memory_order_acquire);
  if (handler != nullptr && !handler->ValidateChange(module, channel, parameter, value)) return false;
  if (!SetIntParameterValue(module, channel, parameter, value, property, false, originator)) return false;
  if (type->followLegs != 0 && IsBusMaster(module, channel)) {
    // A bus has at most eight legs, whatever its format value says.
    int32_t legs = GetIntParameter(module, channel, BUS_FORMAT, 0);
    if (legs > kChannelsPerBus - 1) legs = kChannelsPerBus - 1;
    for (int32_t k = 0; k < legs; ++k) {
      const int32_t leg = GetBusLegChannel(module, channel, k);
      if (leg != 0) SetIntParameter(module, leg, parameter, value, 0);
    }
  }
  return true;
}

bool StudioModel::SetIntParameterValue(int32_t module, int32_t channel, int32_t parameter, int32_t value,
                                       int32_t property, bool noActuate, const Subscriber& originator) {
  if (!ValidProperty(property, "SetIntParameterValue", module, channel, parameter)) return false;
  CellRef cell = FindCell(module, channel, parameter);
  if (!cell) return false;
  ParameterType* type = FindParameterType(parameter);
  const int32_t old = cell.cell->ints[property].exchange(value, std::memory_order_acq_rel);
  bool result = true;
  bool restored = false;
  if (!noActuate && type != nullptr) {
    IntParameterHandler* handler = type->intHandler.load(std::memory_order_acquire);
    if (handler != nullptr && !handler->ActuateChange(module, channel, parameter, value, property)) {
      cell.cell->ints[property].store(old, std::memory_order_release);
      value = old;
      restored = true;
      result = false;
    } else if (type->valueType == kPatchInput && property == 0) {
      UpdatePatchTable(EncodeParameterCode(-1, module, channel, parameter), old, value);
    }
  }
  // After a refusal everybody, the originator too, learns that nothing changed.
  Notify(cell.cell->lists[property], restored ? nullptr : originator.get(),
         [&](StudioModelSubscriber& s) { s.IntSubscriber(module, channel, parameter, value, property); });
  if (debugflags::StudioDebug.IsOn() && !IsMeterReading(parameter)) {
    char16_t text[IntParameterHandler::kTextUnits];
    GetParameterValueText(text, module, channel, parameter, value, property);
    LogMessageW(u"Setting (%s, %d, %s, %d) to %d (%s)", ModuleIdName(module), channel, ParameterIdName(parameter),
                property, value, text);
  }
  return result;
}

int32_t StudioModel::GetIntParameter(int32_t module, int32_t channel, int32_t parameter, int32_t property) {
  if (!ParameterValid(module, channel, parameter, kInt, false)) return 0;
  if (property < 0 || property > 3) return 0;
  CellRef cell = FindCell(module, channel, parameter);
  return cell ? cell.cell->ints[property].load(std::memory_order_acquire) : 0;
}

void StudioModel::RefreshIntParameter(int32_t module, int32_t channel, int32_t parameter) {
  CellRef cell = FindCell(module, channel, parameter);
  const int32_t value = cell ? cell.cell->ints[0].load(std::memory_order_acquire) : 0;
  SetIntParameter(module, channel, parameter, value, 0);
}

int32_t StudioModel::ChannelRange(int32_t module, int32_t channel, int32_t& first) {
  if (channel == -1) {
    first = 0;
    return GetModuleProperty(module, 0);
  }
  first = channel;
  return 1;
}

void StudioModel::SubscribeIntParameter(int32_t module, int32_t channel, int32_t parameter,
                                        const Subscriber& subscriber, int32_t property) {
  int32_t first = 0;
  const int32_t count = ChannelRange(module, channel, first);
  if (!ParameterValid(module, first, parameter, kInt, false)) return;
  if (property < 0 || property > 3 || count <= 0 || !subscriber) return;
  for (int32_t c = first; c < first + count; ++c) {
    CellRef cell = FindCell(module, c, parameter);
    if (!cell) continue;
    AddSubscriber(cell.cell->lists[property], subscriber);
    subscriber->IntSubscriber(module, c, parameter, cell.cell->ints[property].load(std::memory_order_acquire),
                              property);
  }
}

void StudioModel::UnsubscribeIntParameter(int32_t module, int32_t channel, int32_t parameter,
                                          const Subscriber& subscriber, int32_t property) {
  int32_t first = 0;
  const int32_t count = ChannelRange(module, channel, first);
  if (!ParameterValid(module, first, parameter, kInt, true)) return;
  if (property < 0 || property > 3) return;
  for (int32_t c = first; c < first + count; ++c) {
    CellRef cell = FindCell(module, c, parameter);
    if (cell) RemoveSubscriber(cell.cell->lists[property], subscriber);
  }
}

// ---------------------------------------------------------------------------------
// 64-bit values

bool StudioModel::SetPtuParameter(int32_t module, int32_t channel, int32_t parameter, int64_t value,
                                  PtuParameterHandler* updater, const Subscriber& originator) {
  if (!ParameterValid(module, channel, parameter, kPtu, false)) return false;
  ParameterType& type = m_staticParameters[parameter];  // 64-bit types are all static
  PtuParameterHandler* handler = type.ptuHandler.load(std::memory_order_acquire);
  if (updater == nullptr) {
    if (handler != nullptr && !handler->ValidatePtuChange(module, channel, parameter, value)) return false;
  } else if (updater != handler) {
    return false;
  }
  if (debugflags::StudioDebug.IsOn()) {
    LogMessageW(u"Setting (%s, %d, %s) to %I64d", ModuleIdName(module), channel, ParameterIdName(parameter),
                (long long)value);
  }
  CellRef cell = FindCell(module, channel, parameter);
  if (!cell) return false;
  if (updater != nullptr && cell.cell->ptu.load(std::memory_order_acquire) == value) return false;
  const int64_t old = cell.cell->ptu.exchange(value, std::memory_order_acq_rel);
  bool result = true;
  if (updater == nullptr && handler != nullptr && !handler->ActuatePtuChange(module, channel, parameter, value)) {
    cell.cell->ptu.store(old, std::memory_order_release);
    value = old;
    result = false;
  }
  Notify(cell.cell->lists[0], originator.get(),
         [&](StudioModelSubscriber& s) { s.PtuSubscriber(module, channel, parameter, value); });
  return result;
}

int64_t StudioModel::GetPtuParameter(int32_t module, int32_t channel, int32_t parameter) {
  if (!ParameterValid(module, channel, parameter, kPtu, false)) return 0;
  CellRef cell = FindCell(module, channel, parameter);
  return cell ? cell.cell->ptu.load(std::memory_order_acquire) : 0;
}

void StudioModel::SubscribePtuParameter(int32_t module, int32_t channel, int32_t parameter,
                                        const Subscriber& subscriber) {
  if (!ParameterValid(module, channel, parameter, kPtu, false) || !subscriber) return;
  CellRef cell = FindCell(module, channel, parameter);
  if (!cell) return;
  AddSubscriber(cell.cell->lists[0], subscriber);
  subscriber->PtuSubscriber(module, channel, parameter, cell.cell->ptu.load(std::memory_order_acquire));
}

void StudioModel::UnsubscribePtuParameter(int32_t module, int32_t channel, int32_t parameter,
                                          const Subscriber& subscriber) {
  if (!ParameterValid(module, channel, parameter, kPtu, true)) return;
  CellRef cell = FindCell(module, channel, parameter);
  if (cell) RemoveSubscriber(cell.cell->lists[0], subscriber);
}

// ---------------------------------------------------------------------------------
// Texts

void StudioModel::StoreText(ValueCell& cell, const char16_t* text) {
  if (cell.text == nullptr) return;
  std::lock_guard<std::mutex> lock(cell.text->lock);
  int n = 0;
  if (text != nullptr) {
    for (; n < TextCell::kUnits - 1 && text[n] != 0; ++n) cell.text->text[n] = text[n];
  }
  for (int i = n; i < TextCell::kUnits; ++i) cell.text->text[i] = 0;
}

namespace {

std::u16string ReadText(ValueCell& cell) {
  if (cell.text == nullptr) return std::u16string();
  std::lock_guard<std::mutex> lock(cell.text->lock);
  return std::u16string(cell.text->text);
}

}  // namespace

bool StudioModel::SetTextParameter(int32_t module, int32_t channel, int32_t parameter, const char16_t* text,
                                   const Subscriber& originator) {
  if (!ParameterValid(module, channel, parameter, kText, false)) return false;
  if (text == nullptr) text = u"";
  if (debugflags::StudioDebug.IsOn()) {
    LogMessageW(u"Setting (%s, %d, %s) to %s", ModuleIdName(module), channel, ParameterIdName(parameter), text);
  }
  CellRef cell = FindCell(module, channel, parameter);
  if (!cell) return false;
  StoreText(*cell.cell, text);
  const std::u16string stored = ReadText(*cell.cell);
  Notify(cell.cell->lists[0], originator.get(),
         [&](StudioModelSubscriber& s) { s.TextSubscriber(module, channel, parameter, stored.c_str()); });
  return true;
}

std::u16string StudioModel::GetTextParameter(int32_t module, int32_t channel, int32_t parameter) {
  if (!ParameterValid(module, channel, parameter, kText, false)) return u"error";
  CellRef cell = FindCell(module, channel, parameter);
  return cell ? ReadText(*cell.cell) : std::u16string(u"error");
}

std::u16string StudioModel::GetUserName(int32_t module, int32_t channel) {
  return GetTextParameter(module, channel, USER_NAME);
}

void StudioModel::SubscribeUserName(int32_t module, const Subscriber& subscriber) {
  if (!ParameterValid(module, 0, USER_NAME, kText, false) || !subscriber) return;
  const int32_t n = GetModuleProperty(module, 0);
  for (int32_t c = 0; c < n; ++c) {
    CellRef cell = FindCell(module, c, USER_NAME);
    if (!cell) continue;
    AddSubscriber(cell.cell->lists[0], subscriber);
    const std::u16string name = ReadText(*cell.cell);
    subscriber->TextSubscriber(module, c, USER_NAME, name.c_str());
  }
}

void StudioModel::UnsubscribeUserName(int32_t module, const Subscriber& subscriber) {
  if (!ParameterValid(module, 0, USER_NAME, kText, true)) return;
  const int32_t n = GetModuleProperty(module, 0);
  for (int32_t c = 0; c < n; ++c) {
    CellRef cell = FindCell(module, c, USER_NAME);
    if (cell) RemoveSubscriber(cell.cell->lists[0], subscriber);
  }
}

// ---------------------------------------------------------------------------------
// Value texts and module selection

char16_t* StudioModel::GetParameterValueText(char16_t* buffer, int32_t module, int32_t channel, int32_t parameter,
                                             int32_t value, int32_t property) {
  if (buffer == nullptr) buffer = GetTempTextBuffer();
  plat::FormatW(buffer, IntParameterHandler::kTextUnits, u"%s", u"error");
  if (!ParameterValid(module, channel, parameter, kInt, false) || property < 0 || property > 3) return buffer;
  ParameterType* type = FindParameterType(parameter);
  IntParameterHandler* handler = type != nullptr ? type->intHandler.load(std::memory_order_acquire) : nullptr;
  if (handler == nullptr) return buffer;
  if (value == kCurrentValue) return handler->GetParameterText(module, channel, parameter, buffer);
  return handler->ParameterToText(parameter, value, buffer);
}

void StudioModel::ClearModuleSelection(int32_t module, IntParameterHandler* handler) {
  if (!ParameterValid(module, 0, MODULE_IS_SELECTED, kInt, true)) return;
  const int32_t n = GetModuleProperty(module, 0);
  for (int32_t c = 0; c < n; ++c) {
    if (handler != nullptr) {
      handler->UpdateParameterValue(module, c, MODULE_IS_SELECTED, 0);
    } else if (GetIntParameter(module, c, MODULE_IS_SELECTED, 0) != 0) {
      SetIntParameter(module, c, MODULE_IS_SELECTED, 0, 0);
    }
  }
}
