// The program's settings: one record per registry section, filled by the section's
// Load (a default for every missing value) and written back by its Save.
//
// This file holds the store's entry points (SetConfigApp, resets, DeleteProfileValue),
// the "Audio Engine" and "Global Setup" sections and the "Exception Handling" values.
// The other sections are in runtime/ConfigSections.h and runtime/SecurityConfig.h.
//
// Load, Save and Reset run on the main thread; the records are plain globals that the
// rest of the program reads directly.
#pragma once

#include <cstdint>
#include <string>

#include "platform/WinGuid.h"
#include "runtime/Sample64.h"

class VApplicationProfile;

/// Remembers the profile that every section reads and writes (the program's profile
/// when none is set).
void SetConfigApp(VApplicationProfile* app);

/// The program's command line as sections look at it ("-NetworkTest", "-10").
void SetConfigCommandLine(const char16_t* commandLine);
bool ConfigCommandLineHas(const char16_t* word);
/// The whole command line as set.
std::u16string ConfigCommandLineText();
/// Whether `word` stands on the command line as a whole switch: bounded by spaces or
/// the ends of the line ("-48" is not "-4"; a path holding "-4" is not either).
bool ConfigCommandLineHasSwitch(const char16_t* word);
/// The decimal number (an optional minus sign, then digits) written directly after
/// `word` on the command line ("-VIDEO_CACHE_FRAMES30"); false when the word is absent
/// or no digit follows it. Values beyond 32 bits are clamped.
bool ConfigCommandLineNumber(const char16_t* word, int64_t* value);

// ---------------------------------------------------------------------------
// "Audio Engine"

struct AudioEngineSettings {
  int type = 0;
  char16_t driverName[32] = {};
  int bufferSize = 0;
  int audioJogging = 0;
  int dsBufferSize = 0;
  bool playTrim = false;
  int playTrimSampleOffset = 0;
  int decklinkAudioOutChannels = 0;
  int captureDeviceIndex = 0;
  char16_t captureDeviceName[256] = {};
  int captureDeviceSrc = 0;
  double captureRecordLevel = 0;  // fraction: stored percent / 100
  int captureNumChannels = 0;
  int captureSampleRate = 0;
  int captureBitRate = 0;
  int captureAudioOffset = 0;
  bool syncAudioToVideo = false;
  int originalLineInVolume = 0;  // stored as "originalLineInVoulume"
  /// "Connect Outputs To Playback": the callback engine's outputs are connected to the
  /// server's playback ports when it starts (on unless the user turns it off).
  bool connectOutputsToPlayback = true;
};
extern AudioEngineSettings g_audioEngineSettings;

void LoadAudioEngineConfig();
void SaveAudioEngineConfig();
/// The Decklink output channel count, corrected to 2 unless it is 2, 4 or 8.
int GetDecklinkAudioOutChannels();

/// The DirectSound output device stored as "DirectSoundGUID": null when none is
/// stored or the text is not a braced GUID. The identifier lives in one program-wide
/// variable whose address is returned.
GUID* LoadDirectSoundGuid();
/// Writes the identifier as its braced text, or the empty text for none (null).
void SaveDirectSoundGuid(const GUID* guid);
/// The braced upper-case text form of a GUID (38 characters).
std::u16string GuidToText(const GUID& guid);
/// Reads the braced text form; false (guid unchanged) for any other text.
bool GuidFromText(std::u16string_view text, GUID& guid);

// ---------------------------------------------------------------------------
// "Global Setup"

/// The fade that the recording sink uses in tape mode.
struct FadeDescription {
  SAMPLE64 duration;
  int32_t curve = 0;
  int32_t level = 0;
  int32_t shape = 0;
};
extern FadeDescription g_tapeModeFade;

/// The copies of the follow-undo and view flags that the undo and view code reads.
struct UndoViewFlags {
  bool restorePreviousViewOnLoad = false;
  bool playHeadFollowsUndo = false;
  bool zoomFollowsUndo = false;
  bool trackSelectionFollowsUndo = false;
  bool trackDisplayFollowsUndo = false;
};
extern UndoViewFlags g_undoViewFlags;

/// New native audio files get the native extension (read by the project context).
extern bool g_useNativeAudioExtension;

struct GlobalSetupSettings {
  // General, project and time values
  int userMode = 0;
  int dravoRev = 0;
  int dravoComPort = 0;
  int autoSave = 0;
  int usingScrollers = 0;
  std::u16string templateProjectAtStartUp;
  int loadLastProject = 0;
  bool inVideoMode = false;
  SAMPLE64 autoFadeDuration;
  int tapeModeFadeDuration = 0;  // microseconds
  bool ltcOnPause = false;
  int numberOfBackups = 0;
  int profileAgeDays = 0;
  int defFrameRateNumerator = 0;
  int defFrameRateDenominator = 0;
  bool defFrameRateDropFrame = false;
  int defSampleRateNumerator = 0;
  int defSampleRateDenominator = 0;
  int nudgeFrequency = 0;
  bool projectGoesInSubFolder = false;
  int soundLibraryPublishServer = 0;
  int soundLibraryPublishDirectoryNum = 0;
  std::u16string defaultContext;
  int switchWorkspaceRateMode = 0;
  std::u16string layoutFile;
  bool defaultZabExtension = false;
  std::u16string activeTheme;
  bool useKelsoProtocol = false;
  char16_t kelsoClientName[256] = {};
  bool promptSaveWhenGetKelsoOpenCommand = false;
  std::u16string kelsoTokenFile;  // the shared token of a broker on another computer (read only)
  bool debug = false;
  bool gloamTest = false;
  // Display, editing and control-surface values
  int sizeOfLocators = 0;
  int changeScrollersWithTrack = 0;
  int scrollerAccuracy = 0;
  bool useDualMonitorIfThere = false;
  bool scrollersAsOutline = false;
  bool scrollersOnFullScreenVideo = false;
  bool snapEditing = false;
  int snapToFlags = 0;
  char16_t defaultXFade[256] = {};
  char16_t defaultInFade[256] = {};
  char16_t defaultOutFade[256] = {};
  bool burntInTimecode = false;
  double burntInTimecodeXDelta = 0;
  double burntInTimecodeYDelta = 0;
  int burntInTimecodeSize = 0;
  int burntInTimecodeStyle = 0;
  int adrYpos = 0;
  int burntInAdr = 0;
  int adrNumLines = 0;
  int adrLdBarYPos = 0;
  int jogWheelJogFactor = 0;
  int shuttleWheelFactor = 0;
  int projectOpenView = 0;
  bool viewCaptionBar = false;
  bool restorePreviousViewOnLoad = false;
  bool playHeadFollowsUndo = false;
  bool zoomFollowsUndo = false;
  bool trackSelectionFollowsUndo = false;
  bool trackDisplayFollowsUndo = false;
  bool allowLowResolutions = false;
  bool displayClipTimeInRangeDisplay = false;
  bool eqOnBusses = false;
  bool autoFocusMixer = false;
  // Import and interchange values
  bool dropBroadcastWavesToTimecode = false;
  bool dropBroadcastWavesToTrack = false;
  bool dropMpegsToTimecode = false;
  bool dropQuicktimesToTimecode = false;
  bool dropMxfFilesToTimecode = false;
  bool storeOmfSearchDirectories = false;
  char16_t omfSearchDirectories[2048] = {};
  bool omfImportSearchSubDirectories = false;
  // Run-time fields
  bool networkTest = false;  // the command line holds "-NetworkTest"
  bool loaded = false;       // set at the end of every Load
};
extern GlobalSetupSettings g_globalSetupSettings;

void LoadGlobalSetupConfig();
void SaveGlobalSetupConfig();
/// Minutes of the "Auto-Save" index: 0 off, 2, 5, 10, 30, 60, 120, 300, 720; 0 outside 0..8.
int GetAutoSaveInterval();
/// Sets "Load Last Project" 0, "Auto-Save" 5, "numberOfBackups" 5, "defaultZabExtension"
/// false, "Dravo Rev" 5, "Dravo Com Port" 1, and saves the section.
void SetGlobalSetupAutoSaveDefaults();

// ---------------------------------------------------------------------------
// "Exception Handling"

bool GetExceptionOccuredFlag();
void SetExceptionOccuredFlag(int flag);
int GetSafeModeFlag();
void SetSafeModeFlag(int value);
void GetExceptionProjectName(std::u16string& name);
void SetExceptionProjectName(const char16_t* name);

// ---------------------------------------------------------------------------
// Store operations and resets

/// Deletes one value of a section of the program's key.
void DeleteProfileValue(const char16_t* section, const char16_t* value);

void ResetAudioEngineConfig();
void ResetVideoConfig();
void ResetExportConfig();
void ResetEditorConfig();
void ResetGlobalSetupConfig();
void ResetSkinsConfig();
/// Skins, Audio Engine, Video, the auto-save defaults, Editor, Global Setup, Export.
void ResetAllSettings();
