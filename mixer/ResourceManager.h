// ResourceManager: the processing resources of the mixing engine in its current
// configuration, and the coordinator of configuration changes.
//
// It publishes the resource counts as values of the system module and walks every
// linked component (a processor that owns engine resources) through three phases when
// the configuration changes: prepare, execute, resynchronise. It is the handler of
// the nine resource values, so nothing but the manager changes them.
//
// The manager has no lock: components link and unlink, and configurations change, on
// the one thread that builds the mixer. Its state is atomic: handlers on other threads
// ask it.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <utility>

#include "mixer/IntParameterHandler.h"

class StudioModel;
class ResourceManagerComponent;

struct EngineConfig {
  int32_t number = -1;
  int32_t sampleRate = 0;
  int32_t playTracks = 0;
  int32_t recordChannels = 0;
  int32_t lives = 0;
  int32_t busElements = 0;
  int32_t eqElements = 0;
  int32_t dynamicsElements = 0;
  int32_t toHostChannels = 0;
  int32_t fromHostChannels = 0;
  int32_t meteringChannels = 0;
  int32_t spare = 0;
  int32_t extended = 0;
};

/// What the manager reads of the engine's hardware record.
struct EngineDescription {
  int32_t version = 0;
};

class ResourceManager : public IntParameterHandler {
 public:
  enum State : int32_t { kNeverConfigured = 0, kPreparing = 1, kExecuting = 2, kResynchronising = 3, kConfigured = 4 };

  /// The program's manager: the most recently built one that still exists, else one
  /// made on first use that lives until the program ends.
  static ResourceManager& GetInstance();

  /// A manager of the given store (none: the program's), which becomes the instance
  /// for as long as it lives.
  explicit ResourceManager(StudioModel* model = nullptr);
  ~ResourceManager() override;

  void ChangeEngineConfig(int32_t number, const EngineDescription& description);
  bool BuildEngineConfig(EngineConfig& config, const EngineDescription& description, int32_t number) const;
  void LinkComponent(ResourceManagerComponent* component);
  void UnlinkComponent(ResourceManagerComponent* component);

  /// Read by handlers on any thread (the EQ queues band updates only while configured).
  State GetState() const { return m_state.load(std::memory_order_acquire); }
  int32_t GetCurrentConfigNumber() const { return m_currentNumber; }
  const EngineConfig& GetCurrentConfig() const { return m_current; }

  /// Caps (negative: none) and the extended flag of configuration 0.
  void SetPlayTrackCap(int32_t cap) { m_playTrackCap = cap; }
  void SetLiveCap(int32_t cap) { m_liveCap = cap; }
  void SetBusElementCap(int32_t cap) { m_busElementCap = cap; }
  void SetExtended(bool extended) { m_extended = extended ? 1 : 0; }

  char16_t* ParameterToText(int32_t parameter, int32_t value, char16_t* text) override;
  bool ValidateChange(int32_t module, int32_t channel, int32_t parameter, int32_t value) override;
  bool ActuateChange(int32_t module, int32_t channel, int32_t parameter, int32_t value, int32_t property) override;

 private:
  StudioModel& Model() const;

  StudioModel* m_model;
  ResourceManager* m_previous;
  int32_t m_currentNumber = -1;
  int32_t m_playTrackCap = 16;
  int32_t m_liveCap = 16;
  int32_t m_busElementCap = 16;
  int32_t m_extended = 0;
  EngineConfig m_current;
  std::atomic<State> m_state{kNeverConfigured};
  bool m_registered = false;
  std::list<std::pair<ResourceManagerComponent*, int32_t>> m_components;
};

/// An owner of engine resources. It links itself to the manager for its lifetime.
class ResourceManagerComponent {
 public:
  ResourceManagerComponent();
  virtual ~ResourceManagerComponent();
  ResourceManagerComponent(const ResourceManagerComponent&) = delete;
  ResourceManagerComponent& operator=(const ResourceManagerComponent&) = delete;

  /// During the three phases `current` is still the configuration in force.
  virtual void PrepareForConfigChange(const EngineConfig& current, const EngineConfig& next);
  virtual void ExecuteConfigChange(const EngineConfig& current, const EngineConfig& next);
  virtual void ResyncPostConfigChange(const EngineConfig& current, const EngineConfig& next);
  virtual const char16_t* GetComponentName() const = 0;

 private:
  ResourceManager* m_manager;
};
