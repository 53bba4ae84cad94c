/*
 * Works out how many tracks, channels and processing elements an engine configuration offers, and
 * leads the linked components through a change to another one. ChangeEngineConfig builds the new
 * record, then runs three phases in order: prepare, execute and resync, publishing the counts as
 * studio-model parameters just before the execute phase. Components link themselves to the current
 * manager when constructed and unlink when destroyed. Managers stack: a new one becomes current
 * and remembers the one before it.
 */
#include "mixer/ResourceManager.h"

#include <algorithm>
#include <atomic>
#include <vector>

#include "base/Log.h"
#include "mixer/StudioIds.h"
#include "mixer/StudioModel.h"
#include "platform/WinFormat.h"

using namespace studio;

namespace {

std::atomic<ResourceManager*> g_current{nullptr};

/// The published counts, in publishing order, with the record field each one shows.
struct Published {
  int32_t parameter;
  int32_t EngineConfig::*field;
};
// Walked to register, publish and unregister, so one new row covers all three.
constexpr Published kPublished[] = {
    {RSC_PLAY_TRACKS, &EngineConfig::playTracks},
    {RSC_REC_CHANNELS, &EngineConfig::recordChannels},
    {RSC_LIVES, &EngineConfig::lives},
    {RSC_BUS_ELEMENTS, &EngineConfig::busElements},
    {RSC_EQ_ELEMENTS, &EngineConfig::eqElements},
    {RSC_DYN_ELEMENTS, &EngineConfig::dynamicsElements},
    {RSC_AUDIO_TO_HOST_CHANNELS, &EngineConfig::toHostChannels},
    {RSC_AUDIO_FROM_HOST_CHANNELS, &EngineConfig::fromHostChannels},
    {RSC_METERING_CHANNELS, &EngineConfig::meteringChannels},
};

}  // namespace

ResourceManager& ResourceManager::GetInstance() {
  // The manager constructed last wins; the fallback is created only when it is first needed.
  if (ResourceManager* current = g_current.load(std::memory_order_acquire)) return *current;
  static ResourceManager* fallback = new ResourceManager();  // lives as long as the program
  return *fallback;
}

ResourceManager::ResourceManager(StudioModel* model)
    : m_model(model), m_previous(g_current.exchange(this, std::memory_order_acq_rel)) {}

ResourceManager::~ResourceManager() {
  if (m_registered) {
    for (const Published& p : kPublished) Model().UnregisterIntParameterHandler(p.parameter, this);
  }
  m_components.clear();
  ResourceManager* self = this;
  // Puts the previous manager back only if this one is still current; a newer one stays in place.
  // The local `self` is needed because a failed exchange writes the value it found into it.
  g_current.compare_exchange_strong(self, m_previous, std::memory_order_acq_rel);
}

// Without a model of its own the manager looks up the shared instance on each call.
StudioModel& ResourceManager::Model() const { return m_model != nullptr ? *m_model : StudioModel::Instance(); }

void ResourceManager::LinkComponent(ResourceManagerComponent* component) {
  if (m_currentNumber != -1) LogMessageW(u"ResourceManager linking component after 1st config");
  // Entries are linked with 0, so a new one lands in front of them: linking A and then B gives B,
  // A, and the phases visit B first.
  auto it = std::find_if(m_components.begin(), m_components.end(), [](const auto& e) { return e.second >= 0; });
  m_components.insert(it, {component, 0});
}

void ResourceManager::UnlinkComponent(ResourceManagerComponent* component) {
  auto it = std::find_if(m_components.begin(), m_components.end(),
                         [component](const auto& e) { return e.first == component; });
  if (it != m_components.end()) m_components.erase(it);
}

// Fills `c` only on success; an unknown number, 3 among them, returns false and leaves it
// untouched.
bool ResourceManager::BuildEngineConfig(EngineConfig& c, const EngineDescription& description, int32_t number) const {
  const int32_t v = description.version;
  EngineConfig r;
  r.number = number;
  r.extended = 0;
  switch (number) {
    case 0:
      r.sampleRate = 48000;
      r.extended = m_extended != 0 ? 1 : 0;
      // The cap selects the variant here and is applied again below. A cap of 128 takes 192 tracks
      // and cuts them to 128, a cap of 64 takes 96 and cuts them to 64, and a negative cap keeps
      // 96.
      if (m_playTrackCap >= 100) {
        r.playTracks = 192;
        r.recordChannels = v < 313 ? 64 : 96;
        r.lives = 20;
        if (v < 330) r.extended = 0;
      } else {
        r.playTracks = 96;
        r.recordChannels = 64;
        r.lives = 48;
      }
      r.busElements = 76;
      r.eqElements = r.extended != 0 && v >= 330 ? 304 : 235;
      r.dynamicsElements = 304;
      r.toHostChannels = v >= 312 ? 128 : 64;
      r.fromHostChannels = r.toHostChannels;
      r.meteringChannels = 512;
      r.spare = 56;
      break;
    case 1:
      // Filled by position, so these rows depend on the field order of EngineConfig.
      r = {number, 96000, 64, v < 313 ? 32 : 48, 20, 76, 118, 152, 28, 28, 296, 37, 0};
      break;
    case 2:
      r = {number, 192000, 48, 24, 8, 76, 54, 76, 16, 16, 128, 37, 0};
      break;
    case 4:
      r = {number, 48000, 4, 4, 4, 65, 234, 304, 256, 256, 128, 56, 0};
      break;
    case 5:
      r = {number, 96000, 4, 4, 4, 65, 108, 152, 140, 140, 128, 37, 0};
      break;
    case 6:
      r = {number, 192000, 4, 4, 4, 65, 54, 76, 94, 94, 128, 37, 0};
      break;
    default:
      return false;
  }
  // Caps only ever lower a count, and a negative one means no limit. A cap of 0 is a real limit
  // and gives 0.
  if (m_playTrackCap >= 0) r.playTracks = std::min(r.playTracks, m_playTrackCap);
  if (m_liveCap >= 0) r.lives = std::min(r.lives, m_liveCap);
  if (m_busElementCap >= 0) r.busElements = std::min(r.busElements, m_busElementCap);
  c = r;
  return true;
}

// Does nothing for the number already in force, even if a cap or the description's version has
// changed since. An unknown number is logged and leaves the current configuration as it was.
void ResourceManager::ChangeEngineConfig(int32_t number, const EngineDescription& description) {
  StudioModel& model = Model();
  // The handlers are registered once, before anything is published, and the destructor takes them
  // back if this flag was set.
  if (m_currentNumber == -1 && !m_registered) {
    for (const Published& p : kPublished) model.RegisterIntParameterHandler(p.parameter, this);
    m_registered = true;
  }
  if (number == m_currentNumber) return;
  EngineConfig next;
  if (!BuildEngineConfig(next, description, number)) {
    LogMessage("ResourceManager::ChangeEngineConfig No resources");
    return;
  }
  LogMessage("ResourceManager::ChangeEngineConfig #%d %d Hz begin --------------------", number, next.sampleRate);
  // The phases walk a copy, so a component that links or unlinks another meanwhile
  // cannot break the walk; one unlinked meanwhile is not visited.
  auto visit = [&](const char16_t* phase,
                   void (ResourceManagerComponent::*call)(const EngineConfig&, const EngineConfig&)) {
    std::vector<ResourceManagerComponent*> components;
    for (const auto& e : m_components) components.push_back(e.first);
    for (ResourceManagerComponent* component : components) {
      // Looks the pointer up again before using it, since an earlier component in this phase may
      // have unlinked or destroyed it.
      const bool linked = std::any_of(m_components.begin(), m_components.end(),
                                      [component](const auto& e) { return e.first == component; });
      if (!linked) continue;
      LogMessageW(u"ResourceManager %s::%s", component->GetComponentName(), phase);
      (component->*call)(m_current, next);
    }
  };
  m_state = kPreparing;
  visit(u"PrepareForConfigChange", &ResourceManagerComponent::PrepareForConfigChange);
  m_state = kExecuting;
  // Published after all components have prepared and before any executes, so the execute phase
  // already finds the new counts.
  for (const Published& p : kPublished) UpdateParameterValue(MT_SYSTEM, 0, p.parameter, next.*(p.field));
  visit(u"ExecuteConfigChange", &ResourceManagerComponent::ExecuteConfigChange);
  m_state = kResynchronising;
  visit(u"ResyncPostConfigChange", &ResourceManagerComponent::ResyncPostConfigChange);
  // Set only after the last phase: until then m_current is the old configuration, which all three
  // phases receive as their first argument.
  m_currentNumber = number;
  m_current = next;
  m_state = kConfigured;
  LogMessage("ResourceManager::ChangeEngineConfig end --------------------");
}

// `text` must have room for kTextUnits units.
char16_t* ResourceManager::ParameterToText(int32_t, int32_t value, char16_t* text) {
  plat::FormatW(text, kTextUnits, u"%d", value);
  return text;
}

// Refuses any value put to it; the counts come from ChangeEngineConfig alone.
bool ResourceManager::ValidateChange(int32_t, int32_t, int32_t, int32_t) { return false; }

bool ResourceManager::ActuateChange(int32_t, int32_t, int32_t, int32_t, int32_t) { return true; }

// ---------------------------------------------------------------------------------

ResourceManagerComponent::ResourceManagerComponent() : m_manager(&ResourceManager::GetInstance()) {
  m_manager->LinkComponent(this);
}

// Unlinks from the manager stored at construction, even if another is current by now, so that
// manager must outlive the component.
ResourceManagerComponent::~ResourceManagerComponent() { m_manager->UnlinkComponent(this); }

// The phases default to nothing, so a component overrides just those it needs.
void ResourceManagerComponent::PrepareForConfigChange(const EngineConfig&, const EngineConfig&) {}
void ResourceManagerComponent::ExecuteConfigChange(const EngineConfig&, const EngineConfig&) {}
void ResourceManagerComponent::ResyncPostConfigChange(const EngineConfig&, const EngineConfig&) {}
