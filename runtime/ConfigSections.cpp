#include "runtime/ConfigSections.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "base/Log.h"
#include "base/VArchive.h"
#include "platform/WinFormat.h"
#include "platform/WinGuid.h"
#include "platform/WinText.h"
#include "runtime/ConfigSection.h"
#include "runtime/RegistryConfig.h"
#include "runtime/TimeDomain.h"
#include "runtime/VUI.h"

EditorSettings g_editorSettings;
VideoSettings g_videoSettings;
bool g_fullQualityAvidJpeg = false;
ExportSettings g_exportSettings;
ImportSettings g_importSettings;
int g_liveSampleRateConversionQuality = 0;
SkinsSettings g_skinsSettings;
SkinnedDialogSettings g_skinnedDialogSettings;
AdrSetupSettings g_adrSetupSettings;
JoggingSettings g_joggingSettings;
char16_t g_macroFilenames[12][260] = {};
MykerinosSettings g_mykerinosSettings;
DeviceGuid g_lastDevice;
char16_t g_exportProjectToFolder[260] = {};
ConsolidationConfig g_consolidationConfig;
SrcSettings g_srcSettings;
CdSettings g_cdSettings;

namespace {

/// Samples per frame of the current time domain (1920 without a frame rate).
double SamplesPerFrame() {
  const TimeDomain& d = CurrentTimeDomain();
  if (d.GetRateNumerator() == 0 || d.GetSampleRateDenominator() == 0) return 1920.0;
  const double sampleRate = static_cast<double>(d.GetSampleRateNumerator()) / d.GetSampleRateDenominator();
  const double frameRate = static_cast<double>(d.GetRateNumerator()) / d.GetRateDenominator();
  return sampleRate / frameRate;
}

SAMPLE64 FramesToPosition(double frames) { return SAMPLE64(frames * SamplesPerFrame()); }

/// Frames × 1000, rounded to the nearest thousandth.
int HandleToStored(double frames) { return static_cast<int>(frames * 1000 + 0.5); }

std::atomic<int> g_engineRateNumerator{48000};
std::atomic<int> g_engineRateDenominator{1};

/// A handle text as a number of seconds (0 when it is not a number) at a sample rate.
SAMPLE64 HandleLength(const std::u16string& text, double sampleRate) {
  const std::string narrow = plat::Utf16ToUtf8(text);
  char* end = nullptr;
  double seconds = std::strtod(narrow.c_str(), &end);
  if (end == narrow.c_str()) seconds = 0;
  return SAMPLE64(seconds * sampleRate);
}

}  // namespace

// ---------------------------------------------------------------------------
// "Editor"

void GateSettings::ClampHandles(GateSettings& gate) {
  if (gate.preHandleFrames < 0.5) {
    gate.preHandleFrames = 0.5;
    gate.preHandle = FramesToPosition(gate.preHandleFrames);
  }
  if (gate.postHoldFrames < 0.5) {
    gate.postHoldFrames = 0.5;
    gate.postHold = FramesToPosition(gate.postHoldFrames);
  }
}

void GateSettings::UpdateTimes(GateSettings& gate) {
  gate.preHandle = FramesToPosition(gate.preHandleFrames);
  gate.postHold = FramesToPosition(gate.postHoldFrames);
}

void LoadEditorConfig() {
  ConfigSection s(u"Editor");
  EditorSettings& e = g_editorSettings;
  e.viewProfilesInClip = s.Int(u"viewProfilesInClip", 1);
  e.profilesInClipAreDoubleSided = s.Int(u"profilesInClipAreDoubleSided", 1);
  e.viewProfilesInClipAsLine = s.Int(u"viewProfilesInClipAsLine", 1);
  e.displayZeroWaveformProfile = s.Flag(u"displayZeroWaveformProfile", false);
  e.tracksShowLayerInformation = s.Int(u"tracksShowLayerInformation", 0);
  e.viewEditingToolBar = s.Int(u"viewEditingToolBar", 0);
  e.showEditInformationInGroupedClips = s.Int(u"showEditInformationInGroupedClips", 1);
  e.playHeadIsOverClips = 1;
  e.drawingAccuracy = s.Int(u"drawingAccuracy", 50);
  e.minClipHeightForProfile = 11;
  e.minClipWidthForProfile = 11;
  e.inFixedHeadMode = true;
  e.displayDissolveCurvesInClip = s.Flag(u"displayDissolveCurvesInClip", false);
  e.changeTrackSelectionOnRightMouseMove = s.Flag(u"changeTrackSelectionOnRightMouseMove", false);
  e.editType = s.Int(u"editType", 1);
  e.displayLogicalEventListStart = s.Flag(u"displayLogicalEventListStart", false);
  e.userDefinedOrderView[0] = s.String(u"userDefinedOrderView0", u"");
  e.userDefinedOrderView[1] = s.String(u"userDefinedOrderView1", u"");
  e.userDefinedOrderView[2] = s.String(u"userDefinedOrderView2", u"");
  e.gate.threshold = s.Int(u"gateThreshold", -500);
  e.gate.preHandleFrames = s.Thousandths(u"preHandle", 100);
  e.gate.preHandle = FramesToPosition(e.gate.preHandleFrames);
  e.gate.postHoldFrames = s.Thousandths(u"postHold", 100);
  e.gate.postHold = FramesToPosition(e.gate.postHoldFrames);
  e.classicJrvTrimSlipMode = s.Flag(u"classicJRVTrimSlipMode", false);
  GateSettings::ClampHandles(e.gate);
}

void SaveEditorConfig() {
  ConfigSection s(u"Editor");
  const EditorSettings& e = g_editorSettings;
  s.WriteInt(u"viewProfilesInClip", e.viewProfilesInClip);
  s.WriteInt(u"profilesInClipAreDoubleSided", e.profilesInClipAreDoubleSided);
  s.WriteInt(u"viewProfilesInClipAsLine", e.viewProfilesInClipAsLine);
  s.WriteFlag(u"displayZeroWaveformProfile", e.displayZeroWaveformProfile);
  s.WriteInt(u"tracksShowLayerInformation", e.tracksShowLayerInformation);
  s.WriteInt(u"viewEditingToolBar", e.viewEditingToolBar);
  s.WriteInt(u"showEditInformationInGroupedClips", e.showEditInformationInGroupedClips);
  s.WriteInt(u"playHeadIsOverClips", e.playHeadIsOverClips);
  s.WriteInt(u"drawingAccuracy", e.drawingAccuracy);
  s.WriteInt(u"minClipHeightForProfile", e.minClipHeightForProfile);
  s.WriteInt(u"minClipWidthForProfile", e.minClipWidthForProfile);
  s.WriteInt(u"inFixedHeadMode", 1);
  s.WriteFlag(u"displayDissolveCurvesInClip", e.displayDissolveCurvesInClip);
  s.WriteFlag(u"changeTrackSelectionOnRightMouseMove", e.changeTrackSelectionOnRightMouseMove);
  s.WriteInt(u"editType", e.editType == 3 ? 1 : e.editType);
  s.WriteFlag(u"displayLogicalEventListStart", e.displayLogicalEventListStart);
  s.WriteString(u"userDefinedOrderView0", e.userDefinedOrderView[0]);
  s.WriteString(u"userDefinedOrderView1", e.userDefinedOrderView[1]);
  s.WriteString(u"userDefinedOrderView2", e.userDefinedOrderView[2]);
  s.WriteInt(u"gateThreshold", e.gate.threshold);
  s.WriteInt(u"preHandle", HandleToStored(e.gate.preHandleFrames));
  s.WriteInt(u"postHold", HandleToStored(e.gate.postHoldFrames));
  s.WriteFlag(u"classicJRVTrimSlipMode", e.classicJrvTrimSlipMode);
}

// ---------------------------------------------------------------------------
// "Video"

int GetDecklinkDriverVersion() {
  // The output card is a device of our own: its driver class is a property of the
  // device, the newest class unless set.
  ConfigSection s(u"Video");
  return std::clamp(s.Int(u"DecklinkDriverClass", kDecklinkNewestDriverClass), 1, kDecklinkNewestDriverClass);
}

void LoadVideoConfig() {
  ConfigSection s(u"Video");
  VideoSettings& v = g_videoSettings;
  v.tenBit = ConfigCommandLineHas(u"-10");
  v.videoDisplayAspect = s.Int(u"videoDisplayAspect", 0);
  v.decklinkStretchMode = s.Int(u"decklinkStretchMode", 0);
  v.displayNoMedia = s.Flag(u"displayNoMedia", true);
  v.orvixProResizeInterlaced = s.Flag(u"orvixProResizeInterlaced", false);
  v.displayMediaOffline = s.Flag(u"displayMediaOffline", true);
  v.videoRecordScale = static_cast<float>(s.Thousandths(u"videoRecordScale", 1000));
  v.videoRecordFormat = s.Int(u"videoRecordFormat", 0);
  v.videoRecordJpegQuality = s.Int(u"videoRecordJpegQuality", 50);
  v.useOverlayForVideo = s.Flag(u"useOverlayForVideo", false);
  v.fullQualityAvidJpeg = s.Flag(u"fullQualityAvidJpeg", true);
  v.displayBothFieldsSmallView = s.Flag(u"flgDisplayBothFieldsSmallView", true);
  v.fieldToDisplaySmallView = s.Int(u"fieldToDisplaySmallView", 1);
  v.displayBothFieldsLargeView = s.Flag(u"flgDisplayBothFieldsLargeView", true);
  v.fieldToDisplayLargeView = s.Int(u"fieldToDisplayLargeView", 1);
  v.displayBothFieldsOrvixPro = s.Flag(u"flgDisplayBothFieldsOrvixPro", true);
  v.fieldToDisplayOrvixPro = s.Int(u"fieldToDisplayOrvixPro", 1);
  v.compensateBlackmagicNtscBug = s.Flag(u"flgCompensateBlackmagicNTSCBug", false);
  v.orvixProVideoOutputPlayAdvance = s.Int(u"orvixProVideoOutputPlayAdvance", 0);
  v.orvixVgaVideoOutputPlayAdvance = s.Int(u"orvixVGAVideoOutputPlayAdvance", 0);
  v.displayVideoUnderrunMessage = s.Flag(u"displayVideoUnderrunMessage", false);
  v.captureDevice = s.Int(u"captureDevice", 0);
  s.Text(u"captureDeviceName", u"", v.captureDeviceName);
  v.captureDeviceSrc = s.Int(u"captureDeviceSrc", 0);
  v.captureDeviceFormat = s.Int(u"captureDeviceFormat", 0);
  v.captureDeviceSize = s.Int(u"captureDeviceSize", 0);
  v.captureDeviceInput = s.Int(u"captureDeviceInput", 0);
  v.captureFrameOffset = s.Int(u"captureFrameOffset", 0);

  // The older frame rate in hundredths is converted once.
  const int older = s.Int(u"captureDeviceFrameRate", 0);
  if (older != 0) {
    v.captureFrameRateNumerator = older == 2997 ? 30000 : older / 100;
    v.captureFrameRateDenominator = older == 2997 ? 1001 : 1;
    s.WriteInt(u"captureDeviceFrameRateNominator", v.captureFrameRateNumerator);
    s.WriteInt(u"captureDeviceFrameRateDenominator", v.captureFrameRateDenominator);
    s.WriteInt(u"captureDeviceFrameRate", 0);
  } else {
    v.captureFrameRateNumerator = s.Int(u"captureDeviceFrameRateNominator", 25);
    v.captureFrameRateDenominator = s.Int(u"captureDeviceFrameRateDenominator", 1);
  }
  if (v.captureFrameRateDenominator == 0) {
    LogMessage("Error captureDeviceFrameRateDenominator = 0");
    UserWarning(u"Illegal frame rate: Defaulting to 25fps");
    v.captureFrameRateNumerator = 25;
    v.captureFrameRateDenominator = 1;
  }
  v.reelcase = s.Flag(u"Reelcase", false);
  v.decklinkDriverVersion = GetDecklinkDriverVersion();
  g_fullQualityAvidJpeg = v.fullQualityAvidJpeg;
}

void SaveVideoConfig() {
  ConfigSection s(u"Video");
  const VideoSettings& v = g_videoSettings;
  s.WriteInt(u"videoDisplayAspect", v.videoDisplayAspect);
  s.WriteInt(u"decklinkStretchMode", v.decklinkStretchMode);
  s.WriteFlag(u"displayNoMedia", v.displayNoMedia);
  s.WriteFlag(u"orvixProResizeInterlaced", v.orvixProResizeInterlaced);
  s.WriteFlag(u"displayMediaOffline", v.displayMediaOffline);
  s.WriteThousandths(u"videoRecordScale", v.videoRecordScale);
  s.WriteInt(u"videoRecordFormat", v.videoRecordFormat);
  s.WriteInt(u"videoRecordJpegQuality", v.videoRecordJpegQuality);
  s.WriteFlag(u"useOverlayForVideo", v.useOverlayForVideo);
  s.WriteFlag(u"fullQualityAvidJpeg", v.fullQualityAvidJpeg);
  s.WriteFlag(u"flgDisplayBothFieldsSmallView", v.displayBothFieldsSmallView);
  s.WriteInt(u"fieldToDisplaySmallView", v.fieldToDisplaySmallView);
  s.WriteFlag(u"flgDisplayBothFieldsLargeView", v.displayBothFieldsLargeView);
  s.WriteInt(u"fieldToDisplayLargeView", v.fieldToDisplayLargeView);
  s.WriteFlag(u"flgDisplayBothFieldsOrvixPro", v.displayBothFieldsOrvixPro);
  s.WriteInt(u"fieldToDisplayOrvixPro", v.fieldToDisplayOrvixPro);
  s.WriteFlag(u"flgCompensateBlackmagicNTSCBug", v.compensateBlackmagicNtscBug);
  s.WriteInt(u"orvixProVideoOutputPlayAdvance", v.orvixProVideoOutputPlayAdvance);
  s.WriteInt(u"orvixVGAVideoOutputPlayAdvance", v.orvixVgaVideoOutputPlayAdvance);
  s.WriteFlag(u"displayVideoUnderrunMessage", v.displayVideoUnderrunMessage);
  s.WriteInt(u"captureDevice", v.captureDevice);
  s.WriteString(u"captureDeviceName", v.captureDeviceName);
  s.WriteInt(u"captureDeviceSrc", v.captureDeviceSrc);
  s.WriteInt(u"captureDeviceFormat", v.captureDeviceFormat);
  s.WriteInt(u"captureDeviceSize", v.captureDeviceSize);
  s.WriteInt(u"captureDeviceFrameRateNominator", v.captureFrameRateNumerator);
  s.WriteInt(u"captureDeviceFrameRateDenominator", v.captureFrameRateDenominator);
  s.WriteInt(u"captureDeviceInput", v.captureDeviceInput);
  s.WriteInt(u"captureFrameOffset", v.captureFrameOffset);
  s.WriteFlag(u"Reelcase", v.reelcase);
}

// ---------------------------------------------------------------------------
// "Export"

void LoadExportConfig() {
  ConfigSection s(u"Export");
  ExportSettings& x = g_exportSettings;
  x.format = s.Int(u"format", 0);
  x.what = s.Int(u"what", 0);
  x.audio = s.Flag(u"audio", true);
  x.audioAlignedToFrameBoundary = s.Flag(u"audioAlignedToFrameBoundary", false);
  x.iXml = s.Flag(u"iXML", false);
  x.exportClipsInBackground = s.Flag(u"exportClipsInBackground", false);
  x.overwriteExistingFiles = s.Flag(u"overwriteExistingFiles", false);
  x.exportEmptyTracks = s.Flag(u"exportEmptyTracks", false);
  x.exportAudioFileType = s.Int(u"exportAudioFileType", 0);
  s.Text(u"QuickTimeOptionsV2", u"", x.quickTimeOptions);
  s.Text(u"AviTimeOptions", u"", x.aviTimeOptions);
  s.Text(u"BmpOptions", u"", x.bmpOptions);
  s.Text(u"OrvixOptions", u"", x.orvixOptions);
  s.Text(u"MpegOptions", u"", x.mpegOptions);
  s.Text(u"userChosenName", u"", x.userChosenName);
  x.yCrCbToRgbAlgorithm = s.Int(u"YCrCbToRgbAlgorithm", 0);
  x.useClipEq = s.Flag(u"useClipEq", false);
  x.useClipGain = s.Flag(u"useClipGain", false);
  x.useClipFade = s.Int(u"useClipFade", 0);
  x.selectedTracksOnly = s.Flag(u"selectedTracksOnly", false);
  x.preferredExportChannels = s.Int(u"preferredExportChannels", 2);
  x.exportAudioGain = s.Int(u"exportAudioGain", 0);
  x.exportAudioBytesPerSample = s.Int(u"exportAudioBytesPerSample", 0);
  s.Text(u"exportWaveFolder", u"", x.exportWaveFolder);
  s.Text(u"exportProjectFolder", u"", x.exportProjectFolder);
  x.exportFileNaming = s.Int(u"exportFileNaming", 0);
}

void SaveExportConfig() {
  ConfigSection s(u"Export");
  const ExportSettings& x = g_exportSettings;
  s.WriteInt(u"format", x.format);
  s.WriteInt(u"what", x.what);
  s.WriteFlag(u"audio", x.audio);
  s.WriteFlag(u"audioAlignedToFrameBoundary", x.audioAlignedToFrameBoundary);
  s.WriteFlag(u"iXML", x.iXml);
  s.WriteFlag(u"exportClipsInBackground", x.exportClipsInBackground);
  s.WriteFlag(u"overwriteExistingFiles", x.overwriteExistingFiles);
  s.WriteFlag(u"exportEmptyTracks", x.exportEmptyTracks);
  s.WriteInt(u"exportAudioFileType", x.exportAudioFileType);
  s.WriteString(u"QuickTimeOptionsV2", x.quickTimeOptions);
  s.WriteString(u"AviTimeOptions", x.aviTimeOptions);
  s.WriteString(u"BmpOptions", x.bmpOptions);
  s.WriteString(u"OrvixOptions", x.orvixOptions);
  s.WriteString(u"MpegOptions", x.mpegOptions);
  s.WriteInt(u"YCrCbToRgbAlgorithm", x.yCrCbToRgbAlgorithm);
  s.WriteFlag(u"useClipEq", x.useClipEq);
  s.WriteFlag(u"useClipGain", x.useClipGain);
  s.WriteInt(u"useClipFade", x.useClipFade);
  s.WriteFlag(u"selectedTracksOnly", x.selectedTracksOnly);
  s.WriteInt(u"preferredExportChannels", x.preferredExportChannels);
  s.WriteInt(u"exportAudioGain", x.exportAudioGain);
  s.WriteInt(u"exportAudioBytesPerSample", x.exportAudioBytesPerSample);
  s.WriteString(u"exportWaveFolder", x.exportWaveFolder);
  s.WriteString(u"exportProjectFolder", x.exportProjectFolder);
  s.WriteInt(u"exportFileNaming", x.exportFileNaming);
  s.WriteString(u"userChosenName", x.userChosenName);
}

// ---------------------------------------------------------------------------
// "Import"

void LoadImportConfig() {
  ConfigSection s(u"Import");
  ImportSettings& i = g_importSettings;
  i.audio = s.Flag(u"audio", true);
  i.rgbToYCbCrAlgorithm = s.Int(u"rgbToYCbCrAlgorithm", 0);
  i.scaleMethod = s.Int(u"scaleMethod", 0);
  i.useSourceTrack = s.Flag(u"useSourceTrack", true);
  i.insertType = s.Int(u"insertType", 0);
  i.multiTrack = s.Flag(u"multiTrack", false);
  i.cropInsteadOfScale = s.Flag(u"cropInsteadOfScale", true);
  i.sampleRateConvertOptions = s.Int(u"sampleRateConvertOptions", 0);
  i.askSampleRateConvertOptions = s.Flag(u"askSampleRateConvertOptions", false);
  i.quickImportFrameAlign = s.Flag(u"quickImportFrameAlign", false);
  i.liveSampleRateConversionQuality = s.Int(u"liveSampleRateConversionQuality", 1);
  g_liveSampleRateConversionQuality = i.liveSampleRateConversionQuality;
}

void SaveImportConfig() {
  ConfigSection s(u"Import");
  const ImportSettings& i = g_importSettings;
  s.WriteFlag(u"audio", i.audio);
  s.WriteInt(u"rgbToYCbCrAlgorithm", i.rgbToYCbCrAlgorithm);
  s.WriteInt(u"scaleMethod", i.scaleMethod);
  s.WriteFlag(u"useSourceTrack", i.useSourceTrack);
  s.WriteInt(u"insertType", i.insertType);
  s.WriteFlag(u"multiTrack", i.multiTrack);
  s.WriteFlag(u"cropInsteadOfScale", i.cropInsteadOfScale);
  s.WriteInt(u"sampleRateConvertOptions", i.sampleRateConvertOptions);
  s.WriteFlag(u"askSampleRateConvertOptions", i.askSampleRateConvertOptions);
  s.WriteFlag(u"quickImportFrameAlign", i.quickImportFrameAlign);
  s.WriteInt(u"liveSampleRateConversionQuality", i.liveSampleRateConversionQuality);
}

// ---------------------------------------------------------------------------
// "Skins"

namespace {
void HandSkinsToDialogs() {
  const SkinsSettings& k = g_skinsSettings;
  SkinnedDialogSettings& d = g_skinnedDialogSettings;
  d.cropToSkinRegion = k.cropSkinRegion != 0;
  d.skinOnDialogBackground = k.useSkinOnDialogBackground;
  d.showButtons = k.displayButtons != 0;
  d.showTitleBar = k.removeTitleBar == 0;
  d.skinBitmap = k.skinBitmapId;
  d.buttonBitmap = k.buttonsBitmapId;
  d.pressedButtonBitmap = k.buttonsDownBitmapId;
}
}  // namespace

void LoadSkinsConfig() {
  ConfigSection s(u"Skins");
  SkinsSettings& k = g_skinsSettings;
  k.cropSkinRegion = s.Int(u"cropSkinRegion", 0);
  k.displaySkin = s.Int(u"displaySkin", 2);
  k.trackViewColourPreset = s.Int(u"trackViewColourPreset", 3);
  k.useSkinOnDialogBackground = s.Flag(u"useSkinOnDialogBackground", true);
  k.skinBitmapId = s.Int(u"skinBitmapID", 214);
  k.removeTitleBar = s.Int(u"removeTitleBar", 0);
  k.displayButtons = 1;
  k.buttonsBitmapId = 247;
  k.buttonsDownBitmapId = 321;
  HandSkinsToDialogs();
  g_skinnedDialogSettings.extraSkin = false;
}

void SaveSkinsConfig() {
  {
    ConfigSection s(u"Skins");
    const SkinsSettings& k = g_skinsSettings;
    s.WriteInt(u"cropSkinRegion", k.cropSkinRegion);
    s.WriteInt(u"displaySkin", k.displaySkin);
    s.WriteInt(u"trackViewColourPreset", k.trackViewColourPreset);
    s.WriteFlag(u"useSkinOnDialogBackground", k.useSkinOnDialogBackground);
    s.WriteInt(u"skinBitmapID", k.skinBitmapId);
    s.WriteInt(u"removeTitleBar", k.removeTitleBar);
    s.WriteInt(u"displayButtons", k.displayButtons);
    s.WriteInt(u"buttonsBitmapID", k.buttonsBitmapId);
    s.WriteInt(u"buttonsDownBitmapID", k.buttonsDownBitmapId);
  }
  HandSkinsToDialogs();
}

// ---------------------------------------------------------------------------
// "ADR Setup"

void LoadAdrSetupConfig() {
  ConfigSection s(u"ADR Setup");
  AdrSetupSettings& a = g_adrSetupSettings;
  a.multipleCues = s.Int(u"multipleCues", 0);
  a.numberOfBeepsBeforeZero = s.Int(u"numberOfBeepsBeforeZero", 5);
  a.beepSpacing = static_cast<float>(s.Thousandths(u"beepSpacing", 1000));
  a.zeroFrequency = s.Int(u"zeroFrequency", 1000);
  a.zeroDurationMs = s.Int(u"zeroDurationMs", 40);
  a.crossFrequency = s.Int(u"crossFrequency", 1500);
  a.crossDurationMs = s.Int(u"crossDurationMs", 40);
  a.zeroGainDb = static_cast<float>(s.Thousandths(u"zeroGainDB", 0));
  a.crossGainDb = static_cast<float>(s.Thousandths(u"crossGainDB", 0));
  a.prerollSeconds = static_cast<float>(s.Thousandths(u"prerollSeconds", 1000));
  a.postrollSeconds = static_cast<float>(s.Thousandths(u"postrollSeconds", 1000));
  a.prerecFrames = s.Int(u"prerecFrames", 0);
  a.pauseBeforeRollSeconds = static_cast<float>(s.Thousandths(u"pauseBeforeRollSeconds", 0));
  a.textColourScheme = s.Int(u"textColourScheme", 1);
  a.textSize = s.Int(u"textSize", 0);
  a.textItalic = s.Flag(u"textItalic", false);
  a.textWeight = s.Int(u"textWeight", 0);
  a.wrapText = s.Flag(u"wrapText", false);
  s.Text(u"typeface", u"", a.typeface);
  a.streamerColour = s.Int(u"streamerColour", 0);
  a.streamerColour2 = s.Int(u"streamerColour2", 0);
  a.enableZeroBeep = s.Flag(u"enableZeroBeep", true);
  a.enableCrossBeep = s.Flag(u"enableCrossBeep", true);
  a.enableStreamer = s.Flag(u"enableStreamer", true);

  if (a.zeroGainDb > 12) a.zeroGainDb = 12;
  if (a.crossGainDb > 12) a.crossGainDb = 12;
  if (a.prerollSeconds < 0) a.prerollSeconds = 0;
  if (a.postrollSeconds < 0) a.postrollSeconds = 0;
  if (a.prerecFrames < 0) a.prerecFrames = 0;
  if (a.textColourScheme < 0) a.textColourScheme = 0;
  if (a.textColourScheme > 1) a.textColourScheme = 1;
  if (a.pauseBeforeRollSeconds < 0) a.pauseBeforeRollSeconds = 0;
  if (a.pauseBeforeRollSeconds > 10) a.pauseBeforeRollSeconds = 10;
}

void SaveAdrSetupConfig() {
  ConfigSection s(u"ADR Setup");
  const AdrSetupSettings& a = g_adrSetupSettings;
  s.WriteInt(u"multipleCues", a.multipleCues);
  s.WriteInt(u"numberOfBeepsBeforeZero", a.numberOfBeepsBeforeZero);
  s.WriteThousandths(u"beepSpacing", a.beepSpacing);
  s.WriteInt(u"zeroFrequency", a.zeroFrequency);
  s.WriteInt(u"zeroDurationMs", a.zeroDurationMs);
  s.WriteInt(u"crossFrequency", a.crossFrequency);
  s.WriteInt(u"crossDurationMs", a.crossDurationMs);
  s.WriteThousandths(u"zeroGainDB", a.zeroGainDb);
  s.WriteThousandths(u"crossGainDB", a.crossGainDb);
  s.WriteThousandths(u"prerollSeconds", a.prerollSeconds);
  s.WriteInt(u"prerecFrames", a.prerecFrames);
  s.WriteThousandths(u"postrollSeconds", a.postrollSeconds);
  s.WriteThousandths(u"pauseBeforeRollSeconds", a.pauseBeforeRollSeconds);
  s.WriteInt(u"textColourScheme", a.textColourScheme);
  s.WriteInt(u"textSize", a.textSize);
  s.WriteFlag(u"textItalic", a.textItalic);
  s.WriteInt(u"textWeight", a.textWeight);
  s.WriteFlag(u"wrapText", a.wrapText);
  s.WriteString(u"typeface", a.typeface);
  s.WriteInt(u"streamerColour", a.streamerColour);
  s.WriteInt(u"streamerColour2", a.streamerColour2);
  s.WriteFlag(u"enableZeroBeep", a.enableZeroBeep);
  s.WriteFlag(u"enableCrossBeep", a.enableCrossBeep);
  s.WriteFlag(u"enableStreamer", a.enableStreamer);
}

// ---------------------------------------------------------------------------
// "Jogging Config"

void LoadJoggingConfig(const Ptr<VJogParameterHolder>& engine) {
  ConfigSection s(u"Jogging Config");
  JoggingSettings& j = g_joggingSettings;
  j.jogDampFactor = static_cast<float>(s.Thousandths(u"jogDampFactor", 3000));
  j.timeSliceToJogIn = static_cast<float>(s.Thousandths(u"time_slice_to_jog_in", 40));
  j.maxJogDiff = SAMPLE64(static_cast<int32_t>(s.Int(u"maxJogDiff", 441000)));
  j.jogThreshold = SAMPLE64(static_cast<int32_t>(s.Int(u"jogThreshold", 50)));
  if (engine) engine->SetJogParameters(j);
}

void SaveJoggingConfig(const Ptr<VJogParameterHolder>& engine) {
  JoggingSettings& j = g_joggingSettings;
  if (engine) j = engine->GetJogParameters();
  ConfigSection s(u"Jogging Config");
  s.WriteThousandths(u"jogDampFactor", j.jogDampFactor);
  s.WriteThousandths(u"time_slice_to_jog_in", j.timeSliceToJogIn);
  s.WriteInt(u"maxJogDiff", static_cast<int>(CurrentTimeDomain().PtuToWholeSamples(j.maxJogDiff.GetPtu())));
  s.WriteInt(u"jogThreshold", static_cast<int>(CurrentTimeDomain().PtuToWholeSamples(j.jogThreshold.GetPtu())));
}

// ---------------------------------------------------------------------------
// "Macros", "Mykerinos"

void LoadMacrosConfig() {
  ConfigSection s(u"Macros");
  for (int i = 0; i < 12; ++i) {
    const std::u16string name = plat::FormatWString(u"Filename%d", i + 1);
    s.Text(name.c_str(), u"", g_macroFilenames[i]);
  }
}

void SaveMacrosConfig() {
  ConfigSection s(u"Macros");
  for (int i = 0; i < 12; ++i) {
    const std::u16string name = plat::FormatWString(u"Filename%d", i + 1);
    s.WriteString(name.c_str(), g_macroFilenames[i]);
  }
}

void LoadMykerinosConfig() {
  ConfigSection s(u"Mykerinos");
  MykerinosSettings& m = g_mykerinosSettings;
  m.inputs = s.Int(u"Inputs", 2);
  m.outputs = s.Int(u"Outputs", 2);
  m.playstreams = s.Int(u"Playstreams", 16);
  m.syncSource = s.Int(u"Sync Source", 0);
}

void SaveMykerinosConfig() {
  ConfigSection s(u"Mykerinos");
  const MykerinosSettings& m = g_mykerinosSettings;
  s.WriteInt(u"Inputs", m.inputs);
  s.WriteInt(u"Outputs", m.outputs);
  s.WriteInt(u"Playstreams", m.playstreams);
  s.WriteInt(u"Sync Source", m.syncSource);
}

// ---------------------------------------------------------------------------
// "DataSource"

DeviceGuid::DeviceGuid(const DeviceGuid& other) : VObject() {
  std::memcpy(m_words, other.m_words, sizeof m_words);
  SetArchiveId(other.GetArchiveId());
}

DeviceGuid& DeviceGuid::operator=(const DeviceGuid& other) {
  std::memcpy(m_words, other.m_words, sizeof m_words);
  SetArchiveId(other.GetArchiveId());
  return *this;
}

void DeviceGuid::Serialize(VArchive& archive) {
  GUID bytes;
  static_assert(sizeof bytes == sizeof m_words);
  std::memcpy(&bytes, m_words, sizeof bytes);
  archive.Archive(bytes);
  std::memcpy(m_words, &bytes, sizeof bytes);
}

std::u16string DeviceGuid::ToText() const {
  return plat::FormatWString(u"%08X_%08X_%08X_%08X", m_words[0], m_words[1], m_words[2], m_words[3]);
}

DeviceGuid DeviceGuid::FromText(std::u16string_view text) {
  if (text.size() < 16) return DeviceGuid();
  // The digits form one 128-bit number, as the media identifier's text does.
  uint64_t high = 0, low = 0;
  for (char16_t c : text) {
    if (c == u'_') continue;
    int d = -1;
    if (c >= u'0' && c <= u'9') d = c - u'0';
    if (c >= u'a' && c <= u'f') d = c - u'a' + 10;
    if (c >= u'A' && c <= u'F') d = c - u'A' + 10;
    if (d < 0) return DeviceGuid();
    high = (high << 4) | (low >> 60);
    low = (low << 4) | static_cast<uint64_t>(d);
  }
  return DeviceGuid(static_cast<uint32_t>(high >> 32), static_cast<uint32_t>(high), static_cast<uint32_t>(low >> 32),
                    static_cast<uint32_t>(low));
}

void LoadDataSourceConfig() {
  ConfigSection s(u"DataSource");
  g_lastDevice = DeviceGuid::FromText(s.String(u"LastDevice", u""));
  g_lastDevice.SetArchiveId(-1);
  s.Text(u"ExportProjectToFolder", u"", g_exportProjectToFolder);
}

void SaveDataSourceConfig() {
  ConfigSection s(u"DataSource");
  s.WriteString(u"LastDevice", g_lastDevice.ToText());
  DeleteProfileValue(u"DataSource", u"LastDeviceUsedHi");
  DeleteProfileValue(u"DataSource", u"LastDeviceUsedLo");
  s.WriteString(u"ExportProjectToFolder", g_exportProjectToFolder);
}

// ---------------------------------------------------------------------------
// "Consolidation"

int ConsolidationConfig::GetFieldCount(int group) const { return group == 0 ? 4 : 0; }

int ConsolidationConfig::GetFieldType(int group, int index) const {
  if (group != 0) return -1;
  if (index == 0 || index == 1) return 3;
  if (index == 2 || index == 3) return 2;
  return -1;
}

const char* ConsolidationConfig::GetFieldName(int group, int index) const {
  static const char* const names[4] = {"selected", "consolidate", "headhandle", "tailhandle"};
  return group == 0 && index >= 0 && index < 4 ? names[index] : nullptr;
}

const char* ConsolidationConfig::GetFieldChoiceName(int, int, int) const { return nullptr; }

void ConsolidationConfig::SetField(int index, double value) {
  switch (index) {
    case 0: selectedClipsOnly = value != 0; break;
    case 1: useConsolidation = value != 0; break;
    case 2: headHandleSeconds = plat::FormatWString(u"%f", value); break;
    case 3: tailHandleSeconds = plat::FormatWString(u"%f", value); break;
    default: break;
  }
}

namespace {
double DomainSampleRate() {
  const TimeDomain& d = CurrentTimeDomain();
  return d.GetSampleRateDenominator() != 0
             ? static_cast<double>(d.GetSampleRateNumerator()) / d.GetSampleRateDenominator()
             : 0.0;
}
double EngineSampleRate() {
  const int den = g_engineRateDenominator.load();
  return den != 0 ? static_cast<double>(g_engineRateNumerator.load()) / den : 0.0;
}
}  // namespace

SAMPLE64 ConsolidationConfig::GetHeadHandleLength() const { return HandleLength(headHandleSeconds, DomainSampleRate()); }
SAMPLE64 ConsolidationConfig::GetTailHandleLength() const { return HandleLength(tailHandleSeconds, DomainSampleRate()); }

void SetEngineSampleRate(int numerator, int denominator) {
  g_engineRateNumerator.store(numerator);
  g_engineRateDenominator.store(denominator);
}

void GetHeadHandleLength(SAMPLE64& position) {
  position = HandleLength(g_consolidationConfig.headHandleSeconds, EngineSampleRate());
}

void GetTailHandleLength(SAMPLE64& position) {
  position = HandleLength(g_consolidationConfig.tailHandleSeconds, EngineSampleRate());
}

void LoadConsolidationConfig() {
  ConfigSection s(u"Consolidation");
  ConsolidationConfig& c = g_consolidationConfig;
  c.selectedClipsOnly = s.Flag(u"selectedClipsOnly", false);
  c.useConsolidation = s.Flag(u"useConsolidation", false);
  c.headHandleSeconds = s.String(u"headHandleSeconds", u"1");
  c.tailHandleSeconds = s.String(u"tailHandleSeconds", u"1");
}

void SaveConsolidationConfig() {
  ConfigSection s(u"Consolidation");
  const ConsolidationConfig& c = g_consolidationConfig;
  s.WriteFlag(u"selectedClipsOnly", c.selectedClipsOnly);
  s.WriteFlag(u"useConsolidation", c.useConsolidation);
  s.WriteString(u"headHandleSeconds", c.headHandleSeconds);
  s.WriteString(u"tailHandleSeconds", c.tailHandleSeconds);
}

// ---------------------------------------------------------------------------
// "SRC", "CD Config"

void LoadSrcConfig() {
  ConfigSection s(u"SRC");
  SrcSettings& r = g_srcSettings;
  r.srcTypeUsed = s.Int(u"srcTypeUsed", 0);
  r.advancedRolloff = s.Int(u"advancedRolloff", 22000);
  r.advancedAutoRolloff = s.Int(u"advancedAutoRolloff", 1);
  r.advancedOrder = s.Int(u"advancedOrder", 50);
  r.advancedBeta = s.Thousandths(u"advancedBeta", 12000);
}

void SaveSrcConfig() {
  ConfigSection s(u"SRC");
  const SrcSettings& r = g_srcSettings;
  s.WriteInt(u"srcTypeUsed", r.srcTypeUsed);
  s.WriteInt(u"advancedRolloff", r.advancedRolloff);
  s.WriteInt(u"advancedAutoRolloff", r.advancedAutoRolloff);
  s.WriteInt(u"advancedOrder", r.advancedOrder);
  s.WriteThousandths(u"advancedBeta", r.advancedBeta);
}

void LoadCdConfig() {
  ConfigSection s(u"CD Config");
  CdSettings& c = g_cdSettings;
  c.aspiDriveNumber = s.Int(u"ASPIDriveNumber", 3);
  c.fullyImportMedia = s.Int(u"fullyImportMedia", 1);
  c.makeTrackNamesLowercase = s.Int(u"makeTrackNamesLowercase", 1);
  c.numJitterBlocks = s.Int(u"numJitterBlocks", 4);
  c.numReadBlocks = s.Int(u"numReadBlocks", 16);
  c.removeDuplicateTrackNames = s.Int(u"removeDuplicateTrackNames", 1);
  c.useAspi = s.Int(u"useASPI", 0);
  c.useJitterCorrect = s.Int(u"useJitterCorrect", 1);
  c.autoSrc = s.Int(u"autoSRC", 0);
}

void SaveCdConfig() {
  ConfigSection s(u"CD Config");
  const CdSettings& c = g_cdSettings;
  s.WriteInt(u"ASPIDriveNumber", c.aspiDriveNumber);
  s.WriteInt(u"fullyImportMedia", c.fullyImportMedia);
  s.WriteInt(u"makeTrackNamesLowercase", c.makeTrackNamesLowercase);
  s.WriteInt(u"numJitterBlocks", c.numJitterBlocks);
  s.WriteInt(u"numReadBlocks", c.numReadBlocks);
  s.WriteInt(u"removeDuplicateTrackNames", c.removeDuplicateTrackNames);
  s.WriteInt(u"useASPI", c.useAspi);
  s.WriteInt(u"useJitterCorrect", c.useJitterCorrect);
  s.WriteInt(u"autoSRC", c.autoSrc);
}
