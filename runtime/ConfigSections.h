// The settings sections for editing, media and devices: one global record each,
// with the Load / Save pattern of runtime/RegistryConfig.h.
#pragma once

#include <cstdint>
#include <string>

#include "base/Ptr.h"
#include "base/VObject.h"
#include "runtime/Sample64.h"

// ---------------------------------------------------------------------------
// "Editor"

struct GateSettings {
  int32_t threshold = -500;  // tenths of a dB
  double preHandleFrames = 0.5;
  double postHoldFrames = 0.5;
  SAMPLE64 preHandle;
  SAMPLE64 postHold;
  /// Raises a handle below 0.5 frames to 0.5 and recomputes its sample position.
  static void ClampHandles(GateSettings& gate);
  /// Recomputes both sample positions from the frame counts at the current rates.
  static void UpdateTimes(GateSettings& gate);
};

struct EditorSettings {
  int viewProfilesInClip = 0;
  int profilesInClipAreDoubleSided = 0;
  int viewProfilesInClipAsLine = 0;
  bool displayZeroWaveformProfile = false;
  int tracksShowLayerInformation = 0;
  int viewEditingToolBar = 0;
  int showEditInformationInGroupedClips = 0;
  int playHeadIsOverClips = 0;
  int drawingAccuracy = 0;
  int minClipHeightForProfile = 0;
  int minClipWidthForProfile = 0;
  bool inFixedHeadMode = false;
  bool displayDissolveCurvesInClip = false;
  bool changeTrackSelectionOnRightMouseMove = false;
  int editType = 0;
  bool displayLogicalEventListStart = false;
  std::u16string userDefinedOrderView[3];
  GateSettings gate;
  bool classicJrvTrimSlipMode = false;
};
extern EditorSettings g_editorSettings;
void LoadEditorConfig();
void SaveEditorConfig();

// ---------------------------------------------------------------------------
// "Video"

struct VideoSettings {
  int videoDisplayAspect = 0;
  int decklinkStretchMode = 0;
  bool tenBit = false;  // the command line holds "-10"
  bool displayNoMedia = false;
  bool displayMediaOffline = false;
  float videoRecordScale = 0;
  int videoRecordFormat = 0;
  int videoRecordJpegQuality = 0;
  bool useOverlayForVideo = false;
  bool fullQualityAvidJpeg = false;
  bool displayBothFieldsSmallView = false;
  int fieldToDisplaySmallView = 0;
  bool displayBothFieldsLargeView = false;
  int fieldToDisplayLargeView = 0;
  bool displayBothFieldsOrvixPro = false;
  int fieldToDisplayOrvixPro = 0;
  bool compensateBlackmagicNtscBug = false;
  int orvixProVideoOutputPlayAdvance = 0;
  int orvixVgaVideoOutputPlayAdvance = 0;
  bool displayVideoUnderrunMessage = false;
  int captureDevice = 0;
  char16_t captureDeviceName[256] = {};
  int captureDeviceSrc = 0;
  int captureDeviceFormat = 0;
  int captureDeviceSize = 0;
  int captureFrameRateNumerator = 0;
  int captureFrameRateDenominator = 0;
  bool runTime1 = false;
  int captureDeviceInput = 0;
  int captureFrameOffset = 0;
  bool runTime2 = false;
  bool reelcase = false;
  int decklinkDriverVersion = 0;
  bool orvixProResizeInterlaced = false;
};
extern VideoSettings g_videoSettings;
/// The full-quality JPEG flag that the OMF video import reads.
extern bool g_fullQualityAvidJpeg;
/// The newest version class of the output card's driver.
constexpr int kDecklinkNewestDriverClass = 18;
/// The version class of the output card's driver: the "Video" setting
/// "DecklinkDriverClass" (a property of the card device), 1 … 18, default the newest.
int GetDecklinkDriverVersion();
void LoadVideoConfig();
void SaveVideoConfig();

// ---------------------------------------------------------------------------
// "Export"

struct ExportSettings {
  int format = 0;
  int what = 0;
  bool audio = false;
  bool audioAlignedToFrameBoundary = false;
  bool exportEmptyTracks = false;
  int exportAudioFileType = 0;
  int yCrCbToRgbAlgorithm = 0;
  bool useClipEq = false;
  bool useClipGain = false;
  int useClipFade = 0;
  bool selectedTracksOnly = false;
  int preferredExportChannels = 0;
  int exportFileNaming = 0;
  char16_t quickTimeOptions[512] = {};
  char16_t aviTimeOptions[512] = {};
  char16_t bmpOptions[512] = {};
  char16_t orvixOptions[512] = {};
  char16_t mpegOptions[512] = {};
  char16_t exportWaveFolder[260] = {};
  char16_t exportProjectFolder[260] = {};
  int exportAudioGain = 0;
  int exportAudioBytesPerSample = 0;
  bool iXml = false;
  bool exportClipsInBackground = false;
  char16_t userChosenName[260] = {};
  bool overwriteExistingFiles = false;
};
extern ExportSettings g_exportSettings;
void LoadExportConfig();
void SaveExportConfig();

// ---------------------------------------------------------------------------
// "Import"

struct ImportSettings {
  bool audio = false;
  int rgbToYCbCrAlgorithm = 0;
  int scaleMethod = 0;
  bool useSourceTrack = false;
  int insertType = 0;
  bool multiTrack = false;
  bool cropInsteadOfScale = false;
  int sampleRateConvertOptions = 0;
  bool askSampleRateConvertOptions = false;
  bool quickImportFrameAlign = false;
  int liveSampleRateConversionQuality = 0;
};
extern ImportSettings g_importSettings;
/// The live sample-rate conversion quality that clips read during playback.
extern int g_liveSampleRateConversionQuality;
void LoadImportConfig();
void SaveImportConfig();

// ---------------------------------------------------------------------------
// "Skins"

struct SkinsSettings {
  int displaySkin = 0;
  int trackViewColourPreset = 0;
  bool useSkinOnDialogBackground = false;
  int cropSkinRegion = 0;
  int skinBitmapId = 0;
  int displayButtons = 0;
  int buttonsBitmapId = 0;
  int buttonsDownBitmapId = 0;
  int removeTitleBar = 0;
};
extern SkinsSettings g_skinsSettings;

/// What every skinned dialog reads when it is built.
struct SkinnedDialogSettings {
  bool cropToSkinRegion = false;
  bool skinOnDialogBackground = false;
  bool showButtons = false;
  bool showTitleBar = false;
  int skinBitmap = 0;
  int buttonBitmap = 0;
  int pressedButtonBitmap = 0;
  bool extraSkin = false;
};
extern SkinnedDialogSettings g_skinnedDialogSettings;
void LoadSkinsConfig();
void SaveSkinsConfig();

// ---------------------------------------------------------------------------
// "ADR Setup"

struct AdrSetupSettings {
  int multipleCues = 0;
  int numberOfBeepsBeforeZero = 0;
  float beepSpacing = 0;
  int zeroFrequency = 0;
  int zeroDurationMs = 0;
  int crossFrequency = 0;
  int crossDurationMs = 0;
  float zeroGainDb = 0;
  float crossGainDb = 0;
  float prerollSeconds = 0;
  float postrollSeconds = 0;
  int prerecFrames = 0;
  float pauseBeforeRollSeconds = 0;
  int textColourScheme = 0;
  int textSize = 0;
  bool textItalic = false;
  int textWeight = 0;
  bool wrapText = false;
  char16_t typeface[32] = {};
  int streamerColour = 0;
  int streamerColour2 = 0;
  bool enableZeroBeep = false;
  bool enableCrossBeep = false;
  bool enableStreamer = false;
};
extern AdrSetupSettings g_adrSetupSettings;
void LoadAdrSetupConfig();
void SaveAdrSetupConfig();

// ---------------------------------------------------------------------------
// "Jogging Config"

struct JoggingSettings {
  float timeSliceToJogIn = 0;
  SAMPLE64 maxJogDiff;
  float jogDampFactor = 0;
  SAMPLE64 jogThreshold;
};
extern JoggingSettings g_joggingSettings;

/// What the jogging section needs of an audio engine: its four jog parameters.
class VJogParameterHolder : public VObject {
 public:
  virtual JoggingSettings GetJogParameters() const = 0;
  virtual void SetJogParameters(const JoggingSettings& parameters) = 0;
};
void LoadJoggingConfig(const Ptr<VJogParameterHolder>& engine);
void SaveJoggingConfig(const Ptr<VJogParameterHolder>& engine);

// ---------------------------------------------------------------------------
// "Macros", "Mykerinos"

extern char16_t g_macroFilenames[12][260];
void LoadMacrosConfig();
void SaveMacrosConfig();

struct MykerinosSettings {
  int playstreams = 0;
  int inputs = 0;
  int outputs = 0;
  int syncSource = 0;
};
extern MykerinosSettings g_mykerinosSettings;
void LoadMykerinosConfig();
void SaveMykerinosConfig();

// ---------------------------------------------------------------------------
// "DataSource"

/// A 128-bit device identifier as four 32-bit words (high word of the first half first).
class DeviceGuid : public VObject {
 public:
  DeviceGuid() = default;
  DeviceGuid(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3) : m_words{w0, w1, w2, w3} {}
  DeviceGuid(const DeviceGuid& other);
  DeviceGuid& operator=(const DeviceGuid& other);

  const char* GetClassName() const override { return "DeviceGuid"; }
  void Serialize(VArchive& archive) override;

  uint32_t Word(int i) const { return m_words[i]; }
  bool IsZero() const { return (m_words[0] | m_words[1] | m_words[2] | m_words[3]) == 0; }
  /// Four 8-digit upper-case hexadecimal groups joined by "_".
  std::u16string ToText() const;
  /// Reads the hexadecimal digits as one 128-bit number, skipping "_"; a text shorter
  /// than 16 characters, or one with anything but hexadecimal digits and "_", gives
  /// the zero identifier.
  static DeviceGuid FromText(std::u16string_view text);

 private:
  uint32_t m_words[4] = {0, 0, 0, 0};
};

extern DeviceGuid g_lastDevice;
extern char16_t g_exportProjectToFolder[260];
void LoadDataSourceConfig();
void SaveDataSourceConfig();

// ---------------------------------------------------------------------------
// "Consolidation"

struct ConsolidationConfig {
  bool selectedClipsOnly = false;
  bool useConsolidation = false;
  std::u16string headHandleSeconds;
  std::u16string tailHandleSeconds;

  // The option-record interface that actions and macros set fields through.
  int GetFieldCount(int group) const;
  /// 1 integer, 2 real, 3 flag; -1 for none.
  int GetFieldType(int group, int index) const;
  /// "selected", "consolidate", "headhandle", "tailhandle"; null for none.
  const char* GetFieldName(int group, int index) const;
  const char* GetFieldChoiceName(int group, int index, int choice) const;
  void SetField(int index, double value);
  void Validate() {}

  /// The handles as sample positions at the time domain's sample rate.
  SAMPLE64 GetHeadHandleLength() const;
  SAMPLE64 GetTailHandleLength() const;
};
extern ConsolidationConfig g_consolidationConfig;
void LoadConsolidationConfig();
void SaveConsolidationConfig();
/// The global record's handles at the audio engine's current sample rate.
void GetHeadHandleLength(SAMPLE64& position);
void GetTailHandleLength(SAMPLE64& position);
/// The audio engine's current sample rate, as the handle lengths use it (set by the engine).
void SetEngineSampleRate(int numerator, int denominator);

// ---------------------------------------------------------------------------
// "SRC", "CD Config"

struct SrcSettings {
  int srcTypeUsed = 0;
  int advancedRolloff = 0;
  int advancedAutoRolloff = 0;
  double advancedBeta = 0;
  int advancedOrder = 0;
};
extern SrcSettings g_srcSettings;
void LoadSrcConfig();
void SaveSrcConfig();

struct CdSettings {
  int useAspi = 0;
  int numReadBlocks = 0;
  int numJitterBlocks = 0;
  int useJitterCorrect = 0;
  int makeTrackNamesLowercase = 0;
  int removeDuplicateTrackNames = 0;
  int aspiDriveNumber = 0;
  int fullyImportMedia = 0;
  int autoSrc = 0;
};
extern CdSettings g_cdSettings;
void LoadCdConfig();
void SaveCdConfig();
