// AudioProcessor: the container of one console's channel processing and the face of
// the mixing engine that its processors drive.
//
// Every hardware operation here is an empty default: it does nothing and answers a
// neutral result (0, false or -1). A concrete processor for a mixing engine derives
// from it and overrides what its engine does; the matrix, the channel paths and the
// routing endpoints work unchanged on top of it.
//
// Physical channel kinds used with GetPhysicalChannel and ConnectPhysical:
//   1 a track or live channel's own input   3 a dynamics element
//   4 an EQ element (its input is element + 1)   5 a bus-to-bus mixer channel
//   6 a matrix input (matrix input + 1) or a bus stem   7 a track's thru feed (track + 200)
//   9 a track's direct feed   modules 4..8 bridge channels (bridge + 58)
// Resource kinds of GetResourceIndex: 0 track direct out, 1 live trim, 2 live direct
// out, 3 record channel, 4 track trim.
#pragma once

#include <cstdint>
#include <memory>

class AudioProcessorDynamics;
class AudioProcessorEq;
class AudioProcessorMatrix;
class AudioProcessorMetering;
class AudioProcessorTrackMonitor;
class OscillatorControl;
class PluginHostRegistry;
class StudioModel;
struct ScaleMarkIterator;

/// A processor input: what a routing destination feeds.
struct ProcessorInput {
  int32_t kind = 0;
  int32_t index = 0;
};

class AudioProcessor {
 public:
  AudioProcessor();
  virtual ~AudioProcessor();
  AudioProcessor(const AudioProcessor&) = delete;
  AudioProcessor& operator=(const AudioProcessor&) = delete;

  /// Makes the processors in their fixed order (matrix, metering, plug-in host
  /// registry, EQ, dynamics), scans the plug-ins, makes the track monitor and the
  /// oscillator, then calls OnProcessorsCreated.
  void CreateProcessors();
  /// Deletes them in the fixed order (metering, EQ, matrix, dynamics, track monitor,
  /// plug-in host registry, oscillator).
  void DestroyProcessors();
  AudioProcessorEq* GetEq() const { return m_eq.get(); }
  PluginHostRegistry* GetPluginHosts() const { return m_pluginHosts.get(); }
  AudioProcessorMetering* GetMetering() const { return m_metering.get(); }
  AudioProcessorMatrix* GetMatrix() const { return m_matrix.get(); }
  AudioProcessorDynamics* GetDynamics() const { return m_dynamics.get(); }
  AudioProcessorTrackMonitor* GetTrackMonitor() const { return m_trackMonitor.get(); }
  OscillatorControl* GetOscillator() const { return m_oscillator.get(); }
  /// The studio model the processors serve (the one the patch router serves).
  StudioModel& Model() const;

  virtual void OnProcessorsCreated();
  virtual bool SetSampleRate(double rate);
  /// The average level of a meter (the metering processor's meter + 200); false
  /// without a metering processor.
  virtual bool GetAverageLevel(int32_t meter, float& level);
  /// The metering processor's scale marks and zones; nothing (false) without one.
  void BeginScaleMarks(ScaleMarkIterator& it, int32_t height, int32_t maximum);
  bool NextScaleMark(ScaleMarkIterator& it, int32_t& pixel, const char16_t*& label, float* position = nullptr,
                     float* level = nullptr);
  bool SetScaleZones(int32_t height);
  /// Gives a track a record channel (-1: none); its record level follows at once.
  virtual void SetTrackRecordChannel(int32_t track, int32_t recordChannel);

  /// The processor that routing destinations feed: the most recently built one that
  /// still exists (none before the first).
  static AudioProcessor* GetCurrent();
  static void SetCurrent(AudioProcessor* processor);

  // Routing of processor outputs into processor inputs.
  virtual void ConnectInput(int32_t processorChannel, ProcessorInput input);
  virtual void DisconnectInput(ProcessorInput input);
  virtual int32_t GetPhysicalChannel(int32_t kind, int32_t index);
  virtual void ConnectPhysical(int32_t kind, int32_t index, int32_t physicalChannel);
  /// The physical channel a track's processing chain starts from.
  virtual int32_t GetChainStart();
  /// The processor channel of a track's insert send (the SEND code's channel), -1 when none.
  virtual int32_t GetInsertSendChannel(int32_t module, int32_t channel);

  // Addressing.
  virtual int32_t GetMatrixChannel(int32_t module, int32_t channel);
  virtual bool GetModuleChannel(int32_t matrixInput, int32_t& module, int32_t& channel);
  virtual int32_t GetResourceIndex(int32_t kind, int32_t channel);
  virtual int32_t GetEqIndex(int32_t module, int32_t channel, int32_t leg);
  virtual int32_t AllocateEqIndex(int32_t requested, int32_t module, int32_t bus, int32_t leg);
  virtual void FreeEqIndex(int32_t index);
  virtual int32_t GetChannelIndex(int32_t module, int32_t channel, int32_t leg);
  virtual int32_t AllocateChannelIndex(int32_t requested, int32_t module, int32_t bus, int32_t leg);
  virtual void FreeChannelIndex(int32_t index);

  // Gains, in tenths of a dB.
  virtual void SetCrosspoint(int32_t matrixInput, int32_t stem, int32_t gain, bool phaseReversed, bool flag);
  virtual void SetMonitorGain(int32_t monitor, int32_t leg, int32_t gain, bool phase);
  virtual void SetBridgeGain(int32_t bridgeChannel, int32_t mainLeg, int32_t gain);
  virtual void SetRecordLevel(int32_t resourceIndex, int32_t level, int32_t unused);
  virtual void WriteDspWord(int32_t address, double value, int32_t flag);
  /// One equaliser coefficient of a band of a processing index (kinds 0..4; kind 0 is
  /// the index's overall gain factor).
  virtual void WriteEqCoefficient(int32_t index, int32_t band, int32_t kind, double value, int32_t extra);
  /// Bands per equaliser in the engine's current configuration.
  virtual int32_t GetHardwareEqBands();
  /// The three location values of an equaliser index's effects.
  virtual bool GetEqLocation(int32_t index, int32_t& a, int32_t& b, int32_t& c);

  // Readings.
  /// Fills up to `count` linear levels (1.0 full scale) and says how many in `read`;
  /// `indexMap` marks the averaged meters (entries of 0 or more).
  virtual bool ReadMeterLevels(int32_t count, float* levels, int32_t& read, const int32_t* indexMap);
  virtual bool ReadPhaseMeter(float& value);
  virtual bool ReadVuMeters(float& left, float& right);
  /// The linear gain factors the compressor, gate and limiter of an index apply now.
  virtual bool ReadGainReduction(int32_t index, float& compressor, float& gate, float& limiter);
  virtual void SetOscillator(int32_t frequency, int32_t level);
  virtual void MonitorStyleChanged(int32_t style);

  /// The engine's hardware version (-1 until the concrete processor sets it).
  int32_t GetHardwareVersion() const { return m_hardwareVersion; }
  void SetHardwareVersion(int32_t version) { m_hardwareVersion = version; }

 private:
  int32_t m_hardwareVersion = -1;
  std::unique_ptr<AudioProcessorMatrix> m_matrix;
  std::unique_ptr<AudioProcessorMetering> m_metering;
  std::unique_ptr<PluginHostRegistry> m_pluginHosts;
  std::unique_ptr<AudioProcessorEq> m_eq;
  std::unique_ptr<AudioProcessorDynamics> m_dynamics;
  std::unique_ptr<AudioProcessorTrackMonitor> m_trackMonitor;
  std::unique_ptr<OscillatorControl> m_oscillator;
};

/// The label of a bus format's leg ("L", "LS", "LFE"); empty where the format has none.
const char16_t* GetChannelLabel(int32_t leg, int32_t format);
