// AudioProcessorMatrix: turns the console's channel-strip settings into the crosspoint
// gains of the mixing matrix.
//
// It keeps, for each of 230 matrix inputs (track and live channels, as the audio
// processor maps them), what the strip parameters set, and the speaker layout of every
// bus it has defined. A change recomputes the gains of the buses it feeds and hands
// them to the audio processor. Levels are tenths of a dB; -10000 is silence inside the
// matrix, -1000 the silence of bridge and fold gains. Pans are thousandths.
//
// Its parameter handlers (MatrixHandlers.h) are the only way values reach it. It takes
// part in engine configuration changes: every bus is defined again.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/Ptr.h"
#include "mixer/ResourceManager.h"

class AudioProcessor;
class MatrixParHandler;
class StudioModel;
class TransportModeSubscriber;

class AudioProcessorMatrix : public ResourceManagerComponent {
 public:
  static constexpr int kInputs = 230;
  static constexpr int kAuxes = 24;
  static constexpr int kSubs = 8;
  static constexpr int kMultitracks = 48;
  static constexpr int kStems = 100;
  static constexpr int32_t kSilence = -10000;
  static constexpr int32_t kBridgeSilence = -1000;
  static constexpr int32_t kWholeBus = 0x4000;

  struct Input {
    int32_t mute = kSilence;
    int32_t fader = kSilence;
    bool solo = false;
    bool soloSafe = false;
    int32_t preFader = kSilence;
    int32_t faderDim = kSilence;
    int32_t postFader = kSilence;
    int32_t x = 0;
    int32_t y = 1000;
    bool panEnabled = true;
    bool phaseReversed = false;
    bool boomPreFader = false;
    bool directPreFader = true;
    int32_t boomLevel = kSilence;
    int32_t boomIn = kSilence;
    int32_t directLevel = kSilence;
    bool directOn = false;
    int32_t lr[2] = {0, 0};
    int32_t fb[2] = {1000, 0};
    int32_t stemFormat = 0;
    int32_t rotation = 0;
    int32_t spread = 1000;
    int32_t divergence = 0;
    int32_t yDivergence = 0;
    int32_t mainAssign = 0x7FFFFFFF;
    int32_t auxLevel[kAuxes];
    int32_t auxMute[kAuxes];
    int32_t auxPan[kAuxes] = {};
    int32_t auxMode[kAuxes] = {};
    int32_t subAssign[kSubs] = {};
    int32_t subOffset[kSubs] = {};
    int32_t multitrackAssign[kMultitracks];
    Input();
  };

  struct Stem {
    bool used = false;
    double x = 0, y = 0, xRange = 0, yRange = 0;
    int32_t lfe = 0;
    int32_t bridge = -1;
    int32_t next = -1;
  };

  explicit AudioProcessorMatrix(AudioProcessor* owner);
  ~AudioProcessorMatrix() override;

  // Recomputation, per matrix input (a bus of -1: every bus of the kind).
  void UpdateInputLevels(int32_t input);
  void UpdatePanPosition(int32_t input);
  void UpdateMainBus(int32_t input);
  void UpdateSoloBus(int32_t input);
  void UpdateSubBus(int32_t bus, int32_t input);
  void UpdateAux(int32_t aux, int32_t input);
  void UpdateMultitrackBus(int32_t bus, int32_t input);
  void UpdateDirectOut(int32_t module, int32_t channel);
  void UpdateRecordLevel(int32_t track);
  void SetRecordChannel(int32_t track, int32_t recordChannel);
  /// Every bus kind of every input: levels, main, aux, sub, multitrack, and with
  /// `soloAndDirect` the solo bus and direct outs too.
  void UpdateAllInputs(bool soloAndDirect);
  /// After a solo flag changed: recomputes everything when the solo state flips and
  /// feeds SOLO_IS_ON back.
  void UpdateSoloState();

  bool DefineBus(int32_t module, int32_t bus, int32_t format);
  void UpdateBusMaster(int32_t module, int32_t bus);
  void UpdateSubBusToMain(int32_t sub, bool assigned);
  bool AnySolo() const;
  double PanLaw(double distance) const;
  bool NextBusLeg(int32_t& leg, int32_t module, int32_t bus);

  // Fields the handlers set.
  Input& GetInput(int32_t input) { return m_inputs[std::size_t(input)]; }
  bool IsSoloActive() const { return m_soloActive; }
  int32_t GetSoloMode() const { return m_soloMode; }
  void SetSoloMode(int32_t mode) { m_soloMode = mode; }
  void SetSoloContrast(int32_t contrast) { m_soloContrast = contrast; }
  int32_t GetSoloContrast() const { return m_soloContrast; }
  int32_t GetBusFormat(int32_t module, int32_t bus) const;
  /// The stems of a bus in leg order.
  std::vector<int32_t> GetBusStems(int32_t module, int32_t bus) const;
  const Stem& GetStem(int32_t stem) const { return m_stems[std::size_t(stem)]; }
  int32_t GetFold(int32_t subFormat, int32_t subLeg, int32_t mainFormat, int32_t mainLeg) const;
  void SetTrace(bool on) { m_trace = on; }
  int32_t GetBridgeChannelCount() const { return m_bridgeCount; }

  AudioProcessor& Owner() const { return *m_owner; }
  StudioModel& Model() const { return *m_model; }
  MatrixParHandler* GetHandler(int32_t parameter) const;

  void PrepareForConfigChange(const EngineConfig& current, const EngineConfig& next) override;
  void ExecuteConfigChange(const EngineConfig& current, const EngineConfig& next) override;
  void ResyncPostConfigChange(const EngineConfig& current, const EngineConfig& next) override;
  const char16_t* GetComponentName() const override;

 private:
  enum class Kind { kMain, kSub, kAux };
  /// The stems of a bus in leg order, held in place: the crosspoint updates walk a bus's
  /// stems for every input, and a list on the heap each time cost more than the walk.
  struct StemRun {
    std::array<int32_t, kStems> ids;
    std::size_t count = 0;
    const int32_t* begin() const { return ids.data(); }
    const int32_t* end() const { return ids.data() + count; }
    std::size_t size() const { return count; }
  };
  StemRun BusStemRun(int32_t module, int32_t bus) const;
  /// The gain of a stem for an input by its pan position; -10000 when the pan law gives 0.
  int32_t SpeakerGain(const Stem& stem, const Input& in, int32_t base, Kind kind, bool withY) const;
  void SendCrosspoint(int32_t input, int32_t stem, int32_t gain, bool phase, bool flag);
  void ReleaseBus(int32_t module, int32_t bus, bool freeElements);
  int32_t AllocateBridge();
  void FreeBridge(int32_t channel);
  int32_t& Head(int32_t module, int32_t bus);
  int32_t HardwareVersion() const;
  int32_t ChannelBase() const;
  void RefreshBusFormats();
  void BuildFoldTable();

  AudioProcessor* m_owner;
  StudioModel* m_model;
  std::vector<std::unique_ptr<MatrixParHandler>> m_handlers;
  Ptr<TransportModeSubscriber> m_transport;
  std::vector<Input> m_inputs;
  std::array<int32_t, kInputs> m_recordChannels;
  std::array<int32_t, kAuxes> m_auxMaster{};
  std::array<int32_t, kSubs> m_subMaster{};
  int32_t m_mainMaster = 0;
  bool m_soloActive = false;
  int32_t m_soloMode = 0;
  int32_t m_soloContrast = -700;
  std::array<Stem, kStems> m_stems{};
  std::array<std::array<int32_t, 48>, 5> m_heads;    // modules 4..8
  std::array<std::array<int32_t, 48>, 5> m_formats;  // the format each bus was defined with
  int32_t m_bridgeCount = 0;
  std::array<bool, kStems> m_bridgeUsed{};
  std::vector<int32_t> m_fold;  // [sub format][sub leg][main format][main leg], 8 each
  double m_bend = 0.33;
  double m_panGain = 1.0;
  bool m_crosspointFlag = true;
  bool m_trace = false;
};
