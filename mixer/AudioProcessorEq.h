// AudioProcessorEq: runs the console's channel equalisers through EQ plug-ins.
//
// The filter maths lives in the plug-ins' effects; this host makes, for every
// processing index (0..307), one effect per band or one shared effect of the EQ type
// chosen by EQ_TYPE, passes parameter changes to them, and queues band updates that a
// thread of its own hands to the effects one at a time (one every 1 ms on hardware of
// version 340 on, else every 5 ms). The effects answer with coefficient messages that
// the host writes through the audio processor's WriteEqCoefficient; kind 0 is a band's
// gain factor, multiplied with the other bands' and the EQ level into one gain.
//
// The EQ lock guards the band tables, the effects and the pending list. The resource
// manager's configuration change holds it from prepare to resynchronise, so the
// update thread waits meanwhile. No studio-model call that notifies is made under it.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "base/Ptr.h"
#include "mixer/AudioProcessorPluginHost.h"
#include "mixer/ResourceManager.h"

class AudioProcessorEffect;
class EqParHandler;
class StudioModel;
class SyncEvent;

/// The payload of an effect's coefficient message (message 1).
struct EqCoefficientMessage {
  int32_t kind = 0;  ///< 0 band gain factor, 1..4 filter coefficients
  double value = 0.0;
  int32_t extra = 0;
  int32_t band = -1;  ///< used when the effect serves every band
};

class AudioProcessorEq : public AudioProcessorPluginHost, public ResourceManagerComponent {
 public:
  static constexpr int32_t kIndices = 308;
  static constexpr int32_t kHostKind = 1;

  explicit AudioProcessorEq(AudioProcessor* owner);
  ~AudioProcessorEq() override;

  // Plug-in side.
  int32_t GetParameterId(const char16_t* name, int32_t contextBand) override;
  bool SetParameterValue(const int32_t location[4], int32_t parameter, int32_t value) override;
  int32_t GetParameterValue(const int32_t location[4], int32_t parameter) override;
  bool OnEffectMessage(const int32_t location[4], int32_t message, const void* payload) override;
  /// Warns when no EQ plug-in is listed, makes the band tables, registers the
  /// handlers, sets the console's band defaults and starts the update thread.
  void Initialise() override;

  // Host side.
  void SetSampleRate(double rate);
  /// Builds the effects of the EQ type of (module, channel) for one index.
  void SelectEqType(int32_t index, int32_t module, int32_t channel);
  /// Every band of the index: effect released, gain 1.0, not pending.
  void ClearBands(int32_t index);
  /// Effect command 7 (flag 1, with the value) or 8 to the band-0 effect of the EQ of
  /// a parameter code's module and channel.
  void SendEffectCommand(int32_t code, int32_t flag, int64_t value);

  // For the handlers.
  /// Builds the effects of an index with a plug-in (none: no effects) and queues every band.
  void BuildEffects(int32_t index, const Ptr<AudioProcessorPlugin>& plugin);
  /// Queued only while the engine is configured and the band is not pending already.
  void QueueBandUpdate(int32_t index, int32_t band);
  /// The effect of a band (none).
  Ptr<AudioProcessorEffect> GetBandEffect(int32_t index, int32_t band);
  int32_t GetBandCount() const { return m_bandCount.load(); }
  /// Band updates waiting for the thread.
  std::size_t GetPendingCount();
  StudioModel& Model() const { return *m_model; }
  /// Hardware below version 340, other than 305, takes a gain write three times.
  bool IsOldHardware() const;

  // Resource manager component.
  void PrepareForConfigChange(const EngineConfig& current, const EngineConfig& next) override;
  void ExecuteConfigChange(const EngineConfig& current, const EngineConfig& next) override;
  void ResyncPostConfigChange(const EngineConfig& current, const EngineConfig& next) override;
  const char16_t* GetComponentName() const override { return u"AudioProcessorEQ"; }

 private:
  struct Band {
    Ptr<AudioProcessorEffect> effect;
    bool pending = false;
    double gain = 1.0;
  };

  void ThreadMain();
  void ApplyRate();
  void Neutralise(int32_t index, int32_t band);
  double GainProduct(int32_t index) const;
  void ReleaseBands(int32_t index);
  void AllocateBands(int32_t count);
  Band* BandAt(int32_t index, int32_t band);
  int32_t EqElementCount() const;

  StudioModel* m_model;
  std::atomic<int32_t> m_bandCount;
  std::atomic<double> m_rate{48000.0};
  std::atomic<bool> m_rateApplied{false};
  std::atomic<bool> m_newHardware{false};

  std::unique_ptr<EqParHandler> m_type, m_in, m_level, m_gain, m_shape, m_q, m_frequency;
  int32_t m_registeredBands = 0;

  std::recursive_mutex m_lock;  // the EQ lock
  std::vector<std::vector<Band>> m_tables;  // per index; empty before initialisation
  std::deque<std::pair<int32_t, int32_t>> m_pending;

  std::unique_ptr<SyncEvent> m_wake;
  std::thread m_thread;
};
