/*
 * Moves settings between named sections of the user's registry store and global structs that the
 * rest of the program reads. A load fills a struct with stored values or defaults, and a save
 * writes the struct back under the same value names. A reset deletes the section, loads it so that
 * the defaults take effect, and saves the result. The command line text is kept here as well,
 * behind its own mutex, and has to be set before the global setup is loaded, because that load
 * looks for a switch in it.
 */
#include "runtime/RegistryConfig.h"

#include <algorithm>
#include <mutex>

#include "base/Log.h"
#include "platform/RegistryStore.h"
#include "platform/WinFormat.h"
#include "platform/WinText.h"
#include "runtime/ConfigSection.h"
#include "runtime/ConfigSections.h"
#include "runtime/RegistryProfile.h"
#include "runtime/TimeDomain.h"

// These globals are the working copies: changing a field has no effect on the store until the
// matching save function runs. The mutex below covers the command line text only, not these.
AudioEngineSettings g_audioEngineSettings;
GlobalSetupSettings g_globalSetupSettings;
FadeDescription g_tapeModeFade;
UndoViewFlags g_undoViewFlags;
bool g_useNativeAudioExtension = false;

namespace {

// One minute of PTU divided by 60,000,000. A second is then 14,112,000,000,000 PTU, which makes a
// sample a whole number of PTU at common rates: 294,000,000 at 48000 Hz and 320,000,000 at 44100
// Hz.
constexpr int64_t kPtuPerMicrosecond = 14112000;

const char16_t kAudioEngine[] = u"Audio Engine";
const char16_t kGlobalSetup[] = u"Global Setup";
const char16_t kExceptionHandling[] = u"Exception Handling";

// Backing storage for the pointer LoadDirectSoundGuid returns.
GUID g_directSoundGuid{};
// In-memory copy of the stored flag, refreshed by LoadGlobalSetupConfig and
// SetExceptionOccuredFlag; it is false until one of them has run.
bool g_exceptionOccured = false;

// Allocated on first use and never deleted, so it can be used from the constructors and
// destructors of other static objects, whatever order they run in.
std::mutex& CommandLineMutex() {
  static std::mutex* m = new std::mutex;
  return *m;
}
// Returns a reference to the shared text, so the caller must hold CommandLineMutex for as long as
// it uses it.
std::u16string& CommandLine() {
  static std::u16string* s = new std::u16string;
  return *s;
}

bool IsValidDecklinkChannels(int n) { return n == 2 || n == 4 || n == 8; }

/// Microseconds rounded up to the next multiple of 100.
int64_t RoundUpToHundred(int64_t us) { return (us + 99) / 100 * 100; }

/// A microsecond count as a PTU duration reduced into one day.
SAMPLE64 MicrosecondsToDuration(int64_t us) { return SAMPLE64(PTU(us * kPtuPerMicrosecond)); }

// Accepts both letter cases and gives -1 for anything else, which ReadHex takes as the sign to
// stop.
int HexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// The caller must make sure that at + digits lies within the text, as there is no length check
// here. Up to 8 digits fit in the result; "1A" gives 1 × 16 + 10 = 26. On failure `out` holds the
// digits read so far, so it must not be used.
bool ReadHex(std::u16string_view text, std::size_t at, std::size_t digits, uint32_t& out) {
  out = 0;
  for (std::size_t i = 0; i < digits; ++i) {
    const int d = HexValue(text[at + i]);
    if (d < 0) return false;
    out = out * 16 + static_cast<uint32_t>(d);
  }
  return true;
}

/// Deletes a section's key when the product key exists.
void DeleteSectionKey(const char16_t* section) {
  auto& store = plat::reg::Store::Get(plat::reg::Hive::User);
  if (store.KeyExists(RegistryProfile::ProductKey())) store.DeleteTree(RegistryProfile::SectionKey(section));
}

}  // namespace

void SetConfigCommandLine(const char16_t* commandLine) {
  std::lock_guard<std::mutex> lock(CommandLineMutex());
  CommandLine() = plat::WideView(commandLine);
}

std::u16string ConfigCommandLineText() {
  std::lock_guard<std::mutex> lock(CommandLineMutex());
  return CommandLine();
}

// A plain substring search: the word is also found inside a longer one, and an empty word is found
// in any line. ConfigCommandLineHasSwitch is the form that wants a whole word.
bool ConfigCommandLineHas(const char16_t* word) {
  std::lock_guard<std::mutex> lock(CommandLineMutex());
  return CommandLine().find(plat::WideView(word)) != std::u16string::npos;
}

bool ConfigCommandLineHasSwitch(const char16_t* word) {
  std::lock_guard<std::mutex> lock(CommandLineMutex());
  const std::u16string& line = CommandLine();
  const std::u16string_view key = plat::WideView(word);
  // An empty key would match at position 0 and could count as a switch.
  if (key.empty()) return false;
  const auto blank = [](char16_t c) { return c == u' ' || c == u'\t'; };
  // A hit inside a longer word does not end the search. With "-log" in "-logfile -log", the hit at
  // 0 is followed by "f" and rejected; the search resumes at 1 and finds the one at 9, which ends
  // the line.
  for (std::size_t at = line.find(key); at != std::u16string::npos; at = line.find(key, at + 1)) {
    const std::size_t end = at + key.size();
    if ((at == 0 || blank(line[at - 1])) && (end == line.size() || blank(line[end]))) return true;
  }
  return false;
}

// Reads the digits that directly follow the first occurrence of the word, with an optional minus
// sign: "-n42" with the word "-n" gives 42, but "-n 42" gives false. Later occurrences are not
// tried. On false *value is left alone, and a null `value` just asks whether a number is there.
bool ConfigCommandLineNumber(const char16_t* word, int64_t* value) {
  std::lock_guard<std::mutex> lock(CommandLineMutex());
  const std::u16string& line = CommandLine();
  const std::u16string_view key = plat::WideView(word);
  const std::size_t at = line.find(key);
  if (at == std::u16string::npos || key.empty()) return false;
  std::size_t i = at + key.size();
  const bool negative = i < line.size() && line[i] == u'-';
  if (negative) ++i;
  if (i >= line.size() || line[i] < u'0' || line[i] > u'9') return false;
  int64_t number = 0;
  for (; i < line.size() && line[i] >= u'0' && line[i] <= u'9'; ++i) {
    // Capping at 2^32 on each digit keeps the next multiplication by ten well inside 64 bits,
    // however long the run of digits is. The loop still goes on to the end of the digits.
    number = std::min<int64_t>(number * 10 + (line[i] - u'0'), int64_t(1) << 32);
  }
  if (value != nullptr) *value = negative ? -number : number;
  return true;
}

// ---------------------------------------------------------------------------
// "Audio Engine"

void LoadAudioEngineConfig() {
  ConfigSection s(kAudioEngine);
  AudioEngineSettings& a = g_audioEngineSettings;
  a.type = s.Int(u"Type", 0);
  s.Text(u"Driver Name", u"", a.driverName);
  a.bufferSize = s.Int(u"Buffer Size", 9600);
  a.audioJogging = s.Int(u"audioJogging", 0);
  a.dsBufferSize = s.Int(u"DSBufferSize", 92610);
  a.playTrim = s.Flag(u"Playtrim", true);
  a.playTrimSampleOffset = s.Int(u"PlaytrimSampleOffset", 0);
  a.decklinkAudioOutChannels = s.Int(u"DecklinkAudioOutChannels", 2);
  a.captureDeviceIndex = s.Int(u"captureDeviceIndex", -1);
  s.Text(u"captureDeviceName", u"???", a.captureDeviceName);
  a.captureDeviceSrc = s.Int(u"captureDeviceSrc", 0);
  // Stored as a whole percentage and held as a fraction: the default 50 becomes 0.5. The save and
  // the log line below pass the same factor of 100 to FractionToStored, so the three must change
  // together.
  a.captureRecordLevel = s.Int(u"captureRecordLevel", 50) / 100.0;
  a.captureNumChannels = s.Int(u"captureNumChannels", 2);
  a.captureSampleRate = s.Int(u"captureSampleRate", 48000);
  a.captureBitRate = s.Int(u"captureBitRate", 16);
  a.captureAudioOffset = s.Int(u"captureAudioOffset", 0);
  a.syncAudioToVideo = s.Flag(u"syncAudioToVideo", false);
  // The value name's spelling is part of the stored format and is the same in the save. Correcting
  // it in one place would cut the link to values already stored.
  a.originalLineInVolume = s.Int(u"originalLineInVoulume", -1);
  a.connectOutputsToPlayback = s.Flag(u"Connect Outputs To Playback", true);

  LogMessage("Audio Capture Settings:");
  LogMessage("\t\tDevice = %d", a.captureDeviceIndex);
  LogMessage("\t\tSource = %d", a.captureDeviceSrc);
  LogMessage("\t\tRecord Level = %d", FractionToStored(a.captureRecordLevel, 100.0));
  LogMessage("\t\tChannels = %d", a.captureNumChannels);
  LogMessage("\t\tSample Rate = %d", a.captureSampleRate);
  LogMessage("\t\tBit Rate = %d", a.captureBitRate);
  LogMessage("\t\tAudio offset = %d", a.captureAudioOffset);
  LogMessage("\t\tSync to video = %d", a.syncAudioToVideo ? 1 : 0);
  LogMessage("\t\tOriginal Line In Volume= %d", a.originalLineInVolume);
}

// The value names have to match those in LoadAudioEngineConfig exactly, or a setting would fall
// back to its default at the next load.
void SaveAudioEngineConfig() {
  ConfigSection s(kAudioEngine);
  AudioEngineSettings& a = g_audioEngineSettings;
  s.WriteInt(u"Type", a.type);
  s.WriteString(u"Driver Name", a.driverName);
  s.WriteInt(u"Buffer Size", a.bufferSize);
  s.WriteInt(u"audioJogging", a.audioJogging);
  s.WriteInt(u"DSBufferSize", a.dsBufferSize);
  s.WriteFlag(u"Playtrim", a.playTrim);
  s.WriteInt(u"PlaytrimSampleOffset", a.playTrimSampleOffset);
  s.WriteInt(u"DecklinkAudioOutChannels", a.decklinkAudioOutChannels);
  s.WriteInt(u"captureDeviceIndex", a.captureDeviceIndex);
  s.WriteString(u"captureDeviceName", a.captureDeviceName);
  s.WriteInt(u"captureDeviceSrc", a.captureDeviceSrc);
  s.WriteInt(u"captureRecordLevel", FractionToStored(a.captureRecordLevel, 100.0));
  s.WriteInt(u"captureNumChannels", a.captureNumChannels);
  s.WriteInt(u"captureSampleRate", a.captureSampleRate);
  s.WriteInt(u"captureBitRate", a.captureBitRate);
  s.WriteInt(u"captureAudioOffset", a.captureAudioOffset);
  s.WriteFlag(u"syncAudioToVideo", a.syncAudioToVideo);
  s.WriteInt(u"originalLineInVoulume", a.originalLineInVolume);
  s.WriteFlag(u"Connect Outputs To Playback", a.connectOutputsToPlayback);
  if (!IsValidDecklinkChannels(a.decklinkAudioOutChannels)) a.decklinkAudioOutChannels = 2;
}

// Repairs the setting itself through the reference, not just the result: a stored 6 returns 2 and
// leaves 2 in g_audioEngineSettings, which a later save then writes.
int GetDecklinkAudioOutChannels() {
  int& n = g_audioEngineSettings.decklinkAudioOutChannels;
  if (!IsValidDecklinkChannels(n)) n = 2;
  return n;
}

// Gives 38 characters, braces included, with the digits and hyphens at the places GuidFromText
// demands.
std::u16string GuidToText(const GUID& g) {
  return plat::FormatWString(u"{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2, g.Data3,
                             g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6],
                             g.Data4[7]);
}

bool GuidFromText(std::u16string_view t, GUID& guid) {
  // Every character is checked at its place before any is read: a short or edited
  // stored text is refused instead of read past its end.
  if (t.size() != 38 || t[0] != u'{' || t[9] != u'-' || t[14] != u'-' || t[19] != u'-' || t[24] != u'-' ||
      t[37] != u'}')
    return false;
  // Parsed into a local value and copied out at the end, so a bad digit anywhere leaves the
  // caller's `guid` unchanged.
  GUID g{};
  uint32_t v = 0;
  if (!ReadHex(t, 1, 8, g.Data1)) return false;
  if (!ReadHex(t, 10, 4, v)) return false;
  g.Data2 = static_cast<uint16_t>(v);
  if (!ReadHex(t, 15, 4, v)) return false;
  g.Data3 = static_cast<uint16_t>(v);
  // Start of each byte's two digits. The step from 22 to 25 skips the hyphen at 24; the other
  // bytes follow one another directly.
  static const std::size_t places[8] = {20, 22, 25, 27, 29, 31, 33, 35};
  for (int i = 0; i < 8; ++i) {
    if (!ReadHex(t, places[i], 2, v)) return false;
    g.Data4[i] = static_cast<uint8_t>(v);
  }
  guid = g;
  return true;
}

// Null means the default device, both when nothing is stored and when the text is refused.
// Otherwise the result points at a shared global: the caller must not free it, and the next
// successful load overwrites what it points to.
GUID* LoadDirectSoundGuid() {
  ConfigSection s(kAudioEngine);
  const std::u16string text = s.String(u"DirectSoundGUID", u"");
  if (text.empty()) return nullptr;
  if (!GuidFromText(text, g_directSoundGuid)) {
    LogMessage("LoadDirectSoundGuid: \"%s\" is not a device identifier; using the default device",
               plat::Utf16ToUtf8(text).c_str());
    return nullptr;
  }
  return &g_directSoundGuid;
}

void SaveDirectSoundGuid(const GUID* guid) {
  ConfigSection s(kAudioEngine);
  // Null is stored as an empty string, which LoadDirectSoundGuid turns back into null.
  s.WriteString(u"DirectSoundGUID", guid != nullptr ? GuidToText(*guid) : std::u16string());
}

// ---------------------------------------------------------------------------
// "Global Setup"

void LoadGlobalSetupConfig() {
  ConfigSection s(kGlobalSetup);
  GlobalSetupSettings& g = g_globalSetupSettings;
  // General, project and time values
  g.userMode = s.Int(u"User Mode", 1);
  g.dravoRev = s.Int(u"Dravo Rev", 5);
  g.dravoComPort = s.Int(u"Dravo Com Port", 1);
  g.autoSave = s.Int(u"Auto-Save", 0);
  g.usingScrollers = 1;
  g.templateProjectAtStartUp = s.String(u"templateProjectAtStartUp", u"");
  g.loadLastProject = s.Int(u"Load Last Project", 0);
  g.inVideoMode = s.Flag(u"In Video Mode", true);

  // Three sources in order: a duration in microseconds, a length in samples converted through PTU,
  // and finally 1500. Any negative number counts as absent, not just the -1 default. The result is
  // rounded up to a multiple of 100, so a sample length that comes to 1451 microseconds is held as
  // 1500.
  int64_t fadeUs = s.Int(u"Auto Fade Duration", -1);
  if (fadeUs < 0) {
    const int lengthSamples = s.Int(u"Auto Fade Length", -1);
    fadeUs = lengthSamples >= 0 ? SAMPLE64(static_cast<int32_t>(lengthSamples)).GetPtu() / kPtuPerMicrosecond : 1500;
  }
  g.autoFadeDuration = MicrosecondsToDuration(RoundUpToHundred(fadeUs));

  int64_t tapeUs = s.Int(u"TapeMode Fade Duration", -1);
  if (tapeUs < 0) tapeUs = 1500;
  tapeUs = RoundUpToHundred(tapeUs);
  g.tapeModeFadeDuration = static_cast<int>(tapeUs);
  // Starts from a fresh description, so nothing set earlier survives a reload. Only the duration
  // comes from the store; curve, level and shape are fixed here.
  g_tapeModeFade = FadeDescription{};
  g_tapeModeFade.duration = MicrosecondsToDuration(tapeUs);
  g_tapeModeFade.curve = -60;
  g_tapeModeFade.level = 50;
  g_tapeModeFade.shape = -1;

  g.ltcOnPause = s.Flag(u"ltcOnPause", false);
  g.numberOfBackups = s.Int(u"numberOfBackups", 5);
  g.profileAgeDays = s.Int(u"profileAgeDays", 90);
  g.defFrameRateNumerator = s.Int(u"defFrameRateNominator", 25);
  g.defFrameRateDenominator = s.Int(u"defFrameRateDenominator", 1);
  g.defFrameRateDropFrame = s.Flag(u"defFrameRateDropFrame", false);
  g.defSampleRateNumerator = s.Int(u"defSampleRateNominator", 44100);
  g.defSampleRateDenominator = s.Int(u"defSampleRateDenominator", 1);
  g.nudgeFrequency = s.Int(u"nudgeFrequency", 500);
  g.projectGoesInSubFolder = s.Flag(u"projectGoesInSubFolder", true);
  g.soundLibraryPublishServer = s.Int(u"soundLibraryPublishServer", 0);
  g.soundLibraryPublishDirectoryNum = s.Int(u"soundLibraryPublishDirectoryNum", 0);
  g.defaultContext = s.String(u"defaultContext", u"Mervale 2");
  g.switchWorkspaceRateMode = 0;
  g.layoutFile = s.String(u"layoutFile", g.userMode == 5 ? u"layout - video.gix" : u"layout.gix");
  g.defaultZabExtension = s.Flag(u"defaultZabExtension", false);
  g.activeTheme = s.String(u"activeTheme", u"Classic");
  g.useKelsoProtocol = s.Flag(u"useKelsoProtocol", false);
  s.Text(u"kelsoClientName", u"", g.kelsoClientName);
  g.promptSaveWhenGetKelsoOpenCommand = s.Flag(u"promptSaveWhenGetKelsoOpenCommand", false);
  // Read only: the file of the token shared with a console broker on another computer.
  g.kelsoTokenFile = s.String(u"kelsoTokenFile", u"");
  g.debug = s.Flag(u"Debug", false);
  g.gloamTest = s.Flag(u"GloamTest", false);

  // Display, editing and control-surface values
  g.sizeOfLocators = s.Int(u"sizeOfLocators", 305);
  g.changeScrollersWithTrack = s.Int(u"changeScrollersWithTrack", 0);
  g.scrollerAccuracy = 256;
  g.useDualMonitorIfThere = s.Flag(u"useDualMonitorIfThere", true);
  g.scrollersAsOutline = s.Flag(u"scrollersAsOutline", true);
  g.scrollersOnFullScreenVideo = s.Flag(u"scrollersOnFullScreenVideo", false);
  g.snapEditing = s.Flag(u"snapEditing", true);
  g.snapToFlags = s.Int(u"snapToFlags", 3);
  s.Text(u"defaultXFade", u"", g.defaultXFade);
  s.Text(u"defaultInFade", u"", g.defaultInFade);
  s.Text(u"defaultOutFade", u"", g.defaultOutFade);
  g.burntInTimecode = s.Flag(u"burntInTimecode", false);
  // Stored as ten-thousandths, so the default 1000 becomes 0.1; the save passes the same 10000 to
  // FractionToStored.
  g.burntInTimecodeXDelta = s.Int(u"burntInTimecodeXDelta", 1000) / 10000.0;
  g.burntInTimecodeYDelta = s.Int(u"burntInTimecodeYDelta", 1000) / 10000.0;
  g.burntInTimecodeSize = s.Int(u"burntInTimecodeSize", 0);
  g.burntInTimecodeStyle = s.Int(u"burntInTimecodeStyle", 0);
  g.adrYpos = s.Int(u"ADRYpos", 100);
  g.burntInAdr = s.Int(u"burntInADR", 0);
  g.adrNumLines = s.Int(u"ADRNumLines", 1);
  g.adrLdBarYPos = s.Int(u"AdrLDBarYPos", 30);
  g.jogWheelJogFactor = s.Int(u"jogWheelJogFactor", 150);
  g.shuttleWheelFactor = s.Int(u"shuttleWheelFactor", 150);
  g.projectOpenView = s.Int(u"projectOpenView", 1);
  g.viewCaptionBar = false;
  g.restorePreviousViewOnLoad = s.Flag(u"restorePreviousViewOnLoad", false);
  g.playHeadFollowsUndo = s.Flag(u"playHeadFollowsUndo", true);
  g.zoomFollowsUndo = s.Flag(u"zoomFollowsUndo", true);
  g.trackSelectionFollowsUndo = s.Flag(u"trackSelectionFollowsUndo", true);
  g.trackDisplayFollowsUndo = s.Flag(u"trackDisplayFollowsUndo", true);
  g.allowLowResolutions = s.Flag(u"allowLowResolutions", false);
  g.displayClipTimeInRangeDisplay = s.Flag(u"displayClipTimeInRangeDisplay", false);
  g.eqOnBusses = s.Flag(u"eqOnBusses", false);
  g.autoFocusMixer = s.Flag(u"autoFocusMixer", false);

  // Import and interchange values
  g.dropBroadcastWavesToTimecode = s.Flag(u"dropBroadcastWavesToTimcode", false);
  g.dropBroadcastWavesToTrack = s.Flag(u"dropBroadcastWavesToTrack", false);
  g.dropMpegsToTimecode = s.Flag(u"dropMpegsToTimcode", false);
  g.dropQuicktimesToTimecode = s.Flag(u"dropQuicktimesToTimcode", false);
  g.dropMxfFilesToTimecode = s.Flag(u"dropMXFFilesToTimcode", false);
  g.storeOmfSearchDirectories = s.Flag(u"storeOMFSearchDirectories", false);
  s.Text(u"omfSearchDirectories", u"", g.omfSearchDirectories, 2047);  // at most 2046 characters
  g.omfImportSearchSubDirectories = s.Flag(u"OMFImportSearchSubDirectories", false);

  // The default frame rate must be a usable one.
  const double rate = g.defFrameRateDenominator != 0
                          ? static_cast<double>(g.defFrameRateNumerator) / g.defFrameRateDenominator
                          : 0.0;
  // The limits 20 and 60 are themselves allowed: 30000/1001, about 29.97, passes. A zero
  // denominator has been turned into a rate of 0 above to avoid dividing by it. All three fields
  // are replaced together, so a drop-frame flag cannot outlive the rate it belonged to.
  if (g.defFrameRateDenominator == 0 || rate < 20 || rate > 60) {
    g.defFrameRateNumerator = 25;
    g.defFrameRateDenominator = 1;
    g.defFrameRateDropFrame = false;
  }

  // Initialised by position, so the order must follow the members of UndoViewFlags. The save
  // repeats this, and a setting changed in the struct reaches these flags only then or at the next
  // load.
  g_undoViewFlags = UndoViewFlags{g.restorePreviousViewOnLoad, g.playHeadFollowsUndo, g.zoomFollowsUndo,
                                  g.trackSelectionFollowsUndo, g.trackDisplayFollowsUndo};
  g_exceptionOccured = ConfigSection(kExceptionHandling).Int(u"Exception Occured", 0) != 0;
  // Comes from the command line rather than the store, so SetConfigCommandLine must have run by
  // now.
  g.networkTest = ConfigCommandLineHas(u"-NetworkTest");
  // Set last, when the other fields have their values.
  g.loaded = true;
}

// Writes the struct as it stands, so it should follow a load; otherwise initial values would
// replace stored ones. Some values that the load reads, such as Debug and GloamTest, are not
// written and stay in the store as they are.
void SaveGlobalSetupConfig() {
  ConfigSection s(kGlobalSetup);
  GlobalSetupSettings& g = g_globalSetupSettings;
  s.WriteInt(u"Dravo Rev", g.dravoRev);
  s.WriteInt(u"Dravo Com Port", g.dravoComPort);
  s.WriteInt(u"Auto-Save", g.autoSave);
  s.WriteInt(u"Using Scrollers", g.usingScrollers);
  s.WriteInt(u"Load Last Project", g.loadLastProject);
  s.WriteFlag(u"In Video Mode", g.inVideoMode);
  // Turns PTU back into the microseconds the load expects: 21,168,000,000 PTU gives 1500. As the
  // load produces multiples of 100, a duration that was only loaded is saved unchanged.
  s.WriteInt(u"Auto Fade Duration", static_cast<int>(g.autoFadeDuration.GetPtu() / kPtuPerMicrosecond));
  // Taken from the fade description and not from g.tapeModeFadeDuration, so a change made only to
  // that field is not stored.
  s.WriteInt(u"TapeMode Fade Duration", static_cast<int>(g_tapeModeFade.duration.GetPtu() / kPtuPerMicrosecond));
  s.WriteInt(u"User Mode", g.userMode);
  s.WriteInt(u"numberOfBackups", g.numberOfBackups);
  s.WriteInt(u"profileAgeDays", g.profileAgeDays);
  s.WriteInt(u"sizeOfLocators", g.sizeOfLocators);
  s.WriteInt(u"changeScrollersWithTrack", g.changeScrollersWithTrack);
  s.WriteInt(u"scrollerAccuracy", g.scrollerAccuracy);
  s.WriteString(u"defaultXFade", g.defaultXFade);
  s.WriteString(u"defaultInFade", g.defaultInFade);
  s.WriteString(u"defaultOutFade", g.defaultOutFade);
  s.WriteFlag(u"burntInTimecode", g.burntInTimecode);
  s.WriteInt(u"burntInTimecodeXDelta", FractionToStored(g.burntInTimecodeXDelta, 10000.0));
  s.WriteInt(u"burntInTimecodeYDelta", FractionToStored(g.burntInTimecodeYDelta, 10000.0));
  s.WriteInt(u"burntInTimecodeSize", g.burntInTimecodeSize);
  s.WriteInt(u"burntInTimecodeStyle", g.burntInTimecodeStyle);
  s.WriteInt(u"ADRYpos", g.adrYpos);
  s.WriteInt(u"burntInADR", g.burntInAdr);
  s.WriteInt(u"ADRNumLines", g.adrNumLines);
  s.WriteInt(u"AdrLDBarYPos", g.adrLdBarYPos);
  s.WriteInt(u"jogWheelJogFactor", g.jogWheelJogFactor);
  s.WriteInt(u"shuttleWheelFactor", g.shuttleWheelFactor);
  s.WriteFlag(u"useDualMonitorIfThere", g.useDualMonitorIfThere);
  s.WriteFlag(u"scrollersAsOutline", g.scrollersAsOutline);
  s.WriteFlag(u"scrollersOnFullScreenVideo", g.scrollersOnFullScreenVideo);
  s.WriteFlag(u"snapEditing", g.snapEditing);
  s.WriteInt(u"snapToFlags", g.snapToFlags);
  s.WriteInt(u"projectOpenView", g.projectOpenView);
  s.WriteFlag(u"viewCaptionBar", g.viewCaptionBar);
  s.WriteFlag(u"useKelsoProtocol", g.useKelsoProtocol);
  s.WriteString(u"kelsoClientName", g.kelsoClientName);
  s.WriteFlag(u"promptSaveWhenGetKelsoOpenCommand", g.promptSaveWhenGetKelsoOpenCommand);
  s.WriteFlag(u"dropBroadcastWavesToTimcode", g.dropBroadcastWavesToTimecode);
  s.WriteFlag(u"dropBroadcastWavesToTrack", g.dropBroadcastWavesToTrack);
  s.WriteFlag(u"dropMpegsToTimcode", g.dropMpegsToTimecode);
  s.WriteFlag(u"dropQuicktimesToTimcode", g.dropQuicktimesToTimecode);
  s.WriteFlag(u"dropMXFFilesToTimcode", g.dropMxfFilesToTimecode);
  s.WriteInt(u"defFrameRateNominator", g.defFrameRateNumerator);
  s.WriteInt(u"defFrameRateDenominator", g.defFrameRateDenominator);
  s.WriteFlag(u"defFrameRateDropFrame", g.defFrameRateDropFrame);
  s.WriteInt(u"defSampleRateNominator", g.defSampleRateNumerator);
  s.WriteInt(u"defSampleRateDenominator", g.defSampleRateDenominator);
  s.WriteFlag(u"storeOMFSearchDirectories", g.storeOmfSearchDirectories);
  s.WriteString(u"omfSearchDirectories", g.omfSearchDirectories);
  s.WriteInt(u"nudgeFrequency", g.nudgeFrequency);
  s.WriteFlag(u"OMFImportSearchSubDirectories", g.omfImportSearchSubDirectories);
  s.WriteFlag(u"projectGoesInSubFolder", g.projectGoesInSubFolder);
  s.WriteInt(u"soundLibraryPublishServer", g.soundLibraryPublishServer);
  s.WriteInt(u"soundLibraryPublishDirectoryNum", g.soundLibraryPublishDirectoryNum);
  s.WriteString(u"defaultContext", g.defaultContext);
  s.WriteInt(u"switchWorkspaceRateMode", g.switchWorkspaceRateMode);
  s.WriteFlag(u"restorePreviousViewOnLoad", g.restorePreviousViewOnLoad);
  s.WriteFlag(u"playHeadFollowsUndo", g.playHeadFollowsUndo);
  s.WriteFlag(u"zoomFollowsUndo", g.zoomFollowsUndo);
  s.WriteFlag(u"trackSelectionFollowsUndo", g.trackSelectionFollowsUndo);
  s.WriteFlag(u"trackDisplayFollowsUndo", g.trackDisplayFollowsUndo);
  s.WriteFlag(u"ltcOnPause", g.ltcOnPause);
  s.WriteString(u"layoutFile", g.layoutFile);
  s.WriteFlag(u"defaultZabExtension", g.defaultZabExtension);
  s.WriteString(u"activeTheme", g.activeTheme);
  g_undoViewFlags = UndoViewFlags{g.restorePreviousViewOnLoad, g.playHeadFollowsUndo, g.zoomFollowsUndo,
                                  g.trackSelectionFollowsUndo, g.trackDisplayFollowsUndo};
}

// Maps the stored choice to minutes: 5 gives 60. The choice 0 gives 0, and so does an index
// outside the table, which a hand-edited store could hold.
int GetAutoSaveInterval() {
  static const int minutes[9] = {0, 2, 5, 10, 30, 60, 120, 300, 720};
  const int index = g_globalSetupSettings.autoSave;
  return index >= 0 && index <= 8 ? minutes[index] : 0;
}

// Sets just these fields, but the save at the end writes the whole section with whatever the other
// fields hold at that moment.
void SetGlobalSetupAutoSaveDefaults() {
  GlobalSetupSettings& g = g_globalSetupSettings;
  g.loadLastProject = 0;
  g.autoSave = 5;
  g.numberOfBackups = 5;
  g.defaultZabExtension = false;
  g.dravoRev = 5;
  g.dravoComPort = 1;
  SaveGlobalSetupConfig();
}

// ---------------------------------------------------------------------------
// "Exception Handling"

bool GetExceptionOccuredFlag() { return g_exceptionOccured; }

void SetExceptionOccuredFlag(int flag) {
  // Only the low byte counts: 256 clears the flag, while 257 sets it and stores 1.
  const uint8_t low = static_cast<uint8_t>(flag & 0xFF);
  g_exceptionOccured = low != 0;
  ConfigSection(kExceptionHandling).WriteInt(u"Exception Occured", low);
}

// Goes to the store on each call, unlike the exception flag, which is answered from memory.
int GetSafeModeFlag() { return ConfigSection(kExceptionHandling).Int(u"Safe Mode", 0); }

void SetSafeModeFlag(int value) { ConfigSection(kExceptionHandling).WriteInt(u"Safe Mode", value); }

void GetExceptionProjectName(std::u16string& name) {
  // This spelling of the value name is shared with SetExceptionProjectName; changing one alone
  // would lose the name.
  name = ConfigSection(kExceptionHandling).String(u"Excetion project", u"");
}

void SetExceptionProjectName(const char16_t* name) {
  ConfigSection(kExceptionHandling).WriteString(u"Excetion project", name);
}

// ---------------------------------------------------------------------------

void DeleteProfileValue(const char16_t* section, const char16_t* value) {
  plat::reg::Store::Get(plat::reg::Hive::User).DeleteValue(RegistryProfile::SectionKey(section), plat::WideView(value));
}

// The delete must come before the load: with the values gone, the load yields its defaults, and
// the save then stores them. The other resets follow the same pattern.
void ResetAudioEngineConfig() {
  DeleteSectionKey(kAudioEngine);
  LoadAudioEngineConfig();
  // The load and save of this section leave the device identifier out, so it is cleared
  // separately.
  SaveDirectSoundGuid(nullptr);
  SaveAudioEngineConfig();
}

void ResetVideoConfig() {
  DeleteSectionKey(u"Video");
  LoadVideoConfig();
  SaveVideoConfig();
}

void ResetExportConfig() {
  DeleteSectionKey(u"Export");
  LoadExportConfig();
  SaveExportConfig();
}

void ResetEditorConfig() {
  DeleteSectionKey(u"Editor");
  LoadEditorConfig();
  SaveEditorConfig();
}

void ResetGlobalSetupConfig() {
  DeleteSectionKey(kGlobalSetup);
  LoadGlobalSetupConfig();
  SaveGlobalSetupConfig();
  // LoadGlobalSetupConfig does not touch this global, so the reset brings it into line with the
  // reloaded setting.
  g_useNativeAudioExtension = g_globalSetupSettings.defaultZabExtension;
}

void ResetSkinsConfig() {
  DeleteSectionKey(u"Skins");
  LoadSkinsConfig();
  SaveSkinsConfig();
}

void ResetAllSettings() {
  // One save for all the sections: a program stopped half-way leaves the old settings.
  plat::reg::Store::Batch batch(plat::reg::Store::Get(plat::reg::Hive::User));
  // The batch is declared ahead of the first reset and lives until the closing brace, so all the
  // deletes and writes below fall within it. The structs in memory change at once, section by
  // section.
  ResetSkinsConfig();
  ResetAudioEngineConfig();
  ResetVideoConfig();
  SetGlobalSetupAutoSaveDefaults();
  ResetEditorConfig();
  ResetGlobalSetupConfig();
  ResetExportConfig();
}
