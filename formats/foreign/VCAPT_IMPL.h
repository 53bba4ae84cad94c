// VCAPT_IMPL: the capture engine (see VCAPT.h).
//
// Its graph is the chosen video device (and, when an audio device is chosen, the audio
// device) connected to the engine's own two sinks. The devices are bound by their
// position in the system's lists; a device bound through the shared cache (indexes 0
// to 9) stays bound for the program's run, so a card is opened once.
//
// Locks: the video lock guards the video callback and the statistics and is held by
// the video sink for a whole delivery; the audio lock the audio callback, held by the
// audio sink; the timecode lock the last recorded timecode. The devices are never
// called with a lock held: they wait for their streaming threads, which take them.
#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "formats/foreign/CaptureSinks.h"
#include "formats/foreign/CrossbarInputs.h"
#include "formats/foreign/LISTBOXSIM.h"
#include "formats/foreign/VCAPT.h"
#include "platform/CaptureDevices.h"

class VCAPT_IMPL final : public VCAPT {
 public:
  /// The roles of the eight lists.
  enum ListRole : int {
    kVideoDeviceList = 0,
    kStandardList,
    kMediaTypeList,
    kSizeList,
    kInputList,
    kAudioDeviceList,
    kAudioInputList,
    kAudioFormatList,
    kListCount
  };

  VCAPT_IMPL();
  ~VCAPT_IMPL() override;

  void SetVideoControls(void* page, VCAPT_LISTBOX* device, VCAPT_LISTBOX* standard, VCAPT_LISTBOX* mediaType,
                        VCAPT_LISTBOX* size, VCAPT_LISTBOX* input) override;
  void SetAudioControls(void* page, VCAPT_LISTBOX* device, VCAPT_LISTBOX* inputSource, VCAPT_LISTBOX* format,
                        void* unused) override;
  void ClearControls() override;
  int configaction(int action, bool reenumerate, int* parameters, char16_t* deviceName) override;
  bool HasVfwDialog(int which) override;
  int SetFrameRate(double fps) override;
  void SetVideoCallback(VCAPT_CALLBACK callback, void* user) override;
  void SetAudioCallback(VCAPT_CALLBACK callback, void* user) override;
  int32_t open() override;
  int32_t run(bool start) override;
  bool IsOpen() override { return m_open.load(); }
  bool IsRunning() override { return m_open.load() && m_running.load(); }
  int64_t GetRunStartTime() override { return m_runStartTime.load(); }
  void RecordTimecode(const int32_t* timecode, bool evenField, int64_t counter) override;
  bool SetBurnIn(bool on, uint32_t colour, uint32_t shadowColour, int32_t top, int32_t left, int32_t height,
                 int32_t width, int32_t thickness, int32_t shadowOffset) override;
  bool EnableBurnIn(bool on) override;
  int GetStatistics(void* block) override;
  int GetVideoFormat(GUID* subtype, CaptureBitmapInfoHeader* header) override;
  int32_t close() override;
  int64_t GetDirectSoundClock() override;
  std::u16string GetAudioInputName() override;
  void GetAudioFormat(int* channels, int* rate, int* bits) override;
  void SetAudioFormat(int channels, int rate, int bits) override;
  void GetCaptureSize(int* width, int* height, int* bits) override;

  // Beyond the interface -----------------------------------------------------------
  void SetCreationOptions(bool standardDefinitionOnly, bool anyBitDepth, bool releaseSharedSources);
  /// The timecode lookup: 0 even list, 1 odd list, 2 by time (the default).
  void SetTimecodeMode(int32_t mode) { m_timecodeMode = mode; }
  int32_t GetTimecodeMode() const { return m_timecodeMode.load(); }
  /// The list of a role (the page's when attached).
  VCAPT_LISTBOX* GetList(ListRole role) { return m_lists[role]; }
  double GetFrameRate() const { return m_frameRate; }
  double GetRecordLevel() const { return m_recordLevel; }
  int32_t GetAudioOffset() const { return m_audioOffset; }
  /// The stored choices: video device, standard, media type, size, crossbar input,
  /// audio device and audio input indexes.
  struct Choices {
    int32_t device, standard, mediaType, size, input, audioDevice, audioInput;
  };
  Choices GetChoices() const;
  const std::u16string& GetVideoDeviceName() const { return m_videoDeviceName; }
  /// The last recorded timecode and its field.
  int32_t GetLastTimecode(bool* even);
  /// The video device of the open graph (null when closed); for looks.
  plat::VideoCaptureDevice* GetVideoDevice() { return m_videoSource.get(); }
  plat::AudioCaptureDevice* GetAudioDevice() { return m_audioSource.get(); }
  /// Samples that came while the engine was closed or paused and ended the stream.
  int64_t GetStreamEndings() const { return m_streamEndings.load(); }

  /// The process-wide Decklink device index (-1 none).
  static int32_t DecklinkDeviceIndex();
  /// Releases the shared devices and forgets that the devices were listed.
  static void ReleaseSharedFilters();

 private:
  friend class VCSINKFILTER;
  friend class VCASINKFILTER;

  struct Thrown {
    dshr::HRESULT hr;
  };
  [[noreturn]] static void Throw(int line, dshr::HRESULT hr);
  [[noreturn]] static void ZeroThrow(int line, const void* value);

  // Devices. The shared cache's lock guards the two values after it.
  static std::mutex& SharedLock();
  static bool& DevicesEnumerated();
  static int32_t& DecklinkIndexSlot();
  static std::shared_ptr<plat::VideoCaptureDevice> GetSharedVideoFilter(int32_t index);
  static std::shared_ptr<plat::AudioCaptureDevice> GetSharedAudioFilter(int32_t index);
  static std::shared_ptr<plat::VideoCaptureDevice> vgetsource(int32_t index);
  bool SetPinVideoFormat(plat::VideoCaptureDevice& pin, int32_t width, int32_t height, int32_t bits, double fps);
  bool SetPinAudioFormat(plat::AudioCaptureDevice& pin, int32_t rate, int32_t channels, int32_t bits);
  bool SetupCrossBarClass();
  bool IsDecklinkDevice() const;
  void Build();
  void Teardown();

  // Configuration actions
  dshr::HRESULT VideoConfiguration(bool reenumerate, const int* parameters, char16_t* deviceName);
  dshr::HRESULT AudioConfiguration(bool reenumerate, const int* parameters);
  dshr::HRESULT ListStandards(const int* parameters);
  dshr::HRESULT ListAudioInputs(const int* parameters);
  dshr::HRESULT ListMediaTypes(const int* parameters);
  dshr::HRESULT ListAudioFormatsAction(const int* parameters);
  dshr::HRESULT ListSizes(const int* parameters);
  dshr::HRESULT ListInputs(const int* parameters);
  dshr::HRESULT ApplyRecordLevel(const int* parameters);
  int32_t ListDeviceSizes(int32_t deviceIndex, int32_t wanted);
  bool ListAudioFormats(VCAPT_LISTBOX& list, plat::AudioCaptureDevice& pin);
  /// Selects `index` in `list` (0 when not below its count) and returns it.
  static int32_t SelectClamped(VCAPT_LISTBOX& list, int32_t index);

  std::atomic<bool> m_open{false};
  std::atomic<bool> m_running{false};

  int32_t m_deviceIndex = 0;
  int32_t m_standardIndex = 0;
  int32_t m_mediaTypeIndex = 0;
  int32_t m_sizeIndex = 0;
  int32_t m_inputIndex = 0;
  int32_t m_audioDeviceIndex = -1;
  int32_t m_audioInputIndex = 0;

  CaptureBurnIn m_burnIn;
  double m_frameRate = 25.0;
  int64_t m_lastVideoStart = 0, m_lastVideoStop = 0;
  int64_t m_lastAudioStart = 0, m_lastAudioStop = 0;
  CaptureStatisticsBlock m_statistics;

  std::u16string m_videoDeviceName;
  std::u16string m_audioDeviceName;

  bool m_videoListsInternal = true;
  bool m_audioListsInternal = true;
  void* m_videoPage = nullptr;
  void* m_audioPage = nullptr;
  std::array<LISTBOXSIM, kListCount> m_internalLists;
  std::array<VCAPT_LISTBOX*, kListCount> m_lists{};

  VCAPT_CALLBACK m_videoCallback = nullptr;
  void* m_videoUser = nullptr;
  VCAPT_CALLBACK m_audioCallback = nullptr;
  void* m_audioUser = nullptr;

  std::shared_ptr<plat::VideoCaptureDevice> m_videoSource;
  std::shared_ptr<plat::AudioCaptureDevice> m_audioSource;
  bool m_hasDroppedFrames = false;
  std::unique_ptr<VCSINKFILTER> m_videoSink;
  std::unique_ptr<VCASINKFILTER> m_audioSink;
  std::unique_ptr<CrossbarInputs> m_crossbar;
  int32_t m_crossbarInputCount = 0;

  GUID m_connectedSubtype{};
  uint32_t m_connectedFourCC = 0;
  struct VideoInfoHeader {  // the 88-byte video format of the final connection
    int32_t source[4] = {};
    int32_t target[4] = {};
    uint32_t bitRate = 0;
    uint32_t bitErrorRate = 0;
    int64_t averageTimePerFrame = 0;
    CaptureBitmapInfoHeader header;
  } m_videoInfo;
  static_assert(sizeof(VideoInfoHeader) == 88, "the video format is 88 bytes");

  std::recursive_mutex m_videoLock;
  std::recursive_mutex m_audioLock;
  std::mutex m_timecodeLock;
  int32_t m_lastTimecode = -1;
  bool m_lastTimecodeEven = false;
  double m_lastEvenTime = 0, m_lastOddTime = 0, m_lastEntryTime = 0;

  std::atomic<int64_t> m_runStartTime{0};
  std::atomic<int32_t> m_timecodeMode{2};
  CaptureTimecodeHistory m_history;
  std::atomic<int64_t> m_streamEndings{0};

  double m_recordLevel = 0.5;
  int32_t m_audioOffset = 0;
  int32_t m_captureWidth = 0;
  int32_t m_captureHeight = 0;
  int32_t m_captureBits = 0;
  std::u16string m_audioInputName;
  int32_t m_audioChannels = 2;
  int32_t m_audioRate = 48000;
  int32_t m_audioBits = 16;

  bool m_standardDefinitionOnly = true;
  bool m_anyBitDepth = false;
  bool m_releaseSharedSources = false;
};
