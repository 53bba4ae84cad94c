/*
 * Exports the project's audio as an OMF file. SaveAs flattens the project, traces the media its
 * clips play, has crossfades rendered to sounds if wanted, and then runs ExportAudio before
 * ExportComposition: the first records in the trace the master mob id of each channel, and the
 * second points its source clips at those ids. The file grows under a temporary name and replaces
 * the target at the end. Failed toolkit calls set a shared flag that SaveAs tests before closing,
 * and channel files written beside the OMF file are listed so that a failed export can delete
 * them.
 */
#include "formats/omf/OmfExportContext.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include "base/DFile.h"
#include "base/Log.h"
#include "formats/omf/DissolveSound.h"
#include "formats/omf/OmfMediaLayer.h"
#include "formats/omf/OmfSessionHolder.h"
#include "formats/project/EditEngineDataPushPull.h"
#include "formats/project/VDataPushPull.h"
#include "media/audio/AudioFile.h"
#include "media/audio/MultiChannelSampleRateConvertor.h"
#include "media/audio/SampleProcessing.h"
#include "media/audio/SampleRateConvertorSettings.h"
#include "media/audio/aiffFileWriter.h"
#include "media/audio/waveFileWriter.h"
#include "media/store/MediaGuid.h"
#include "media/store/BaseWaveSound.h"
#include "media/store/VSound.h"
#include "media/store/WaveSound.h"
#include "platform/DriveTable.h"
#include "platform/ReplaceFile.h"
#include "platform/WinText.h"
#include "runtime/TimeDomain.h"
#include "runtime/VUI.h"
#include "timeline/model/CrossFadeAudioClip.h"
#include "timeline/model/LinearDissolve.h"
#include "timeline/model/PlaylistClip.h"
#include "timeline/model/SimpleClip.h"
#include "timeline/model/SimplePlaylist.h"
#include "timeline/model/VClip.h"
#include "timeline/model/VClipFade.h"
#include "timeline/model/VTrack.h"

namespace {

// Divides evenly by sample widths of 1, 2 and 3 bytes: a buffer holds 49152 samples of 16 bits or
// 32768 of 24 bits.
constexpr int32_t OexkSampleBufferBytes = 0x18000;  // 98,304
// Source bytes read at a time when resampling, which makes 4096 samples of 16-bit media.
constexpr int32_t OexkResampleChunkBytes = 8192;
constexpr int64_t OexkEmbeddedLimit = 1932735283;   // 1.8 GiB
// The denominator of a clip's gain level: a gain of 1.0 is written as 2^29 over 2^29. With a
// 32-bit numerator this leaves room for factors just under 4, about +12 dB.
constexpr int32_t OexkGainDenominator = 536870912;  // 2^29
// With its two spaces the name has 13 characters, an odd length, so OexMakeOddLength leaves it as
// it is.
constexpr const char* OexkTapeName = "Tape  Unknown";

std::string OexUtf8(const std::u16string& text) { return plat::Utf16ToUtf8(text); }

std::string OexNativeOf(const std::u16string& path) { return plat::DriveTable::Get().ToNative(path); }

// Goes by the clip's type code. OexIncomingClip tests the class instead, because it needs the
// fade's members.
bool OexIsCrossfadeKind(VClip* clip) {
  if (clip == nullptr) return false;
  const int32_t kind = clip->GetClipType();
  return kind == kClipTypeDissolve || kind == kClipTypeAudioCrossfade;
}

// The incoming clip of a crossfade or dissolve entry; empty for anything else.
Ptr<VClip> OexIncomingClip(const Ptr<PlaylistClip>& item) {
  VClip* clip = item ? item->GetClip().get() : nullptr;
  if (dynamic_cast<LinearDissolve*>(clip) == nullptr && dynamic_cast<CrossFadeAudioClip*>(clip) == nullptr) {
    return Ptr<VClip>();
  }
  return static_cast<VClipFade*>(clip)->GetToClip();
}

bool OexHasIncomingClip(const Ptr<PlaylistClip>& item) { return bool(OexIncomingClip(item)); }

// An undefined time counts as 0 samples; others round to the nearest whole sample.
int64_t OexWholeSamples(const SAMPLE64& t) {
  if (!t.IsDefined()) return 0;
  return std::llround(t.GetSamples());
}

// The text before the first delimiter character.
std::string OexFirstWord(const std::string& name, const char* delimiters) {
  // With "_" as delimiter "Kick_01" gives "Kick". A name that begins with a delimiter gives an
  // empty text. No delimiters keep the name whole.
  if (delimiters == nullptr || *delimiters == 0) return name;
  const size_t at = name.find_first_of(delimiters);
  return at == std::string::npos ? name : name.substr(0, at);
}

std::vector<std::string> OexWords(const std::string& name, const char* delimiters) {
  std::vector<std::string> words;
  std::string word;
  for (const char c : name) {
    // Empty words are kept, so that a word's place still matches its field name: "A__B" gives "A",
    // "" and "B". The test for zero is needed because strchr also finds the string's own
    // terminator.
    if (delimiters != nullptr && std::strchr(delimiters, c) != nullptr && c != 0) {
      words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  words.push_back(word);
  return words;
}

// Odd in length: the names the "Ams AudioFile Compatible" scheme asks for.
std::string OexMakeOddLength(std::string name) {
  if (name.empty()) name = " ";
  if (name.size() % 2 == 0) {
    // Even names below 253 characters grow by a space ("Kick" becomes "Kick "), longer ones lose
    // their last character, so 254 becomes 253.
    if (name.size() >= 253) name.pop_back();
    else name += ' ';
  }
  return name;
}

// "file://" URL of a program path: drive letters as "localhost/M:/", spaces as %20.
std::string OexBuildFileUrlOf(const std::u16string& programPath) {
  std::string path = OexUtf8(programPath);
  std::replace(path.begin(), path.end(), '\\', '/');
  std::string url = "file://";
  if (path.size() >= 2 && path[1] == ':') url += "localhost/";
  for (const char c : path) {
    if (c == ' ') url += "%20";
    else url += c;
  }
  return url;
}

// The sound an export reads its channels from. Each channel is written as media of its
// own, so a sound of several channels is read once per channel: a sound file is then
// read through the system's cache by a twin of the project's sound (which keeps its own
// reads past the cache for playback), so that the passes after the first come from
// memory when the file fits there.
Ptr<VSound> OexChannelReader(const Ptr<VSound>& sound) {
  if (!sound || sound->GetNumChannels() < 2) return sound;
  auto* wave = dynamic_cast<WaveSound*>(sound.get());
  char16_t path[260] = {};
  if (wave == nullptr || !wave->GetFilename(path)) return sound;
  path[259] = 0;
  Ptr<WaveSound> twin(new WaveSound());
  int32_t num = 0, den = 0, twinNum = 0, twinDen = 0;
  sound->GetRate(num, den);
  // The twin must agree with the project's sound in length, channels and sample width, since
  // sample positions taken from one are used to read the other. Any difference falls back to the
  // project's own sound.
  if (!twin->SetFilename(path) || twin->GetAudioFile() == nullptr || twin->GetNumSamples() != sound->GetNumSamples() ||
      twin->GetNumChannels() != sound->GetNumChannels() || twin->BytesPerSample() != sound->BytesPerSample()) {
    return sound;
  }
  twin->GetRate(twinNum, twinDen);
  // The rates are compared by cross products, so 48000/1 equals 96000/2 without a division.
  if (int64_t(twinNum) * den != int64_t(num) * twinDen) return sound;
  twin->GetAudioFile()->UseSystemCache();
  twin->SetOnline(true);
  return twin;
}

// Program samples (little-endian, signed) to the byte order and sign of the media data.
void OexToMediaOrder(uint8_t* data, int64_t samples, int32_t bytes, bool aifc) {
  // Works in place, so the caller's buffer no longer holds program order afterwards. For AIFC the
  // bytes of a sample are reversed: 01 02 03 becomes 03 02 01.
  if (aifc) {
    for (int64_t i = 0; i < samples; ++i) std::reverse(data + i * bytes, data + (i + 1) * bytes);
  } else if (bytes == 1) {
    // 8-bit samples outside AIFC are unsigned: the signed values -128, 0 and 127 become 0, 128 and
    // 255.
    for (int64_t i = 0; i < samples; ++i) data[i] = uint8_t(data[i] + 128);
  }
}

}  // namespace

// One set of options for the whole process. ExportOmfFromProject uses it when its caller gives
// none, so changes made here last for later exports.
OmfExportOptions& GetOmfExportOptions() {
  static OmfExportOptions options;
  return options;
}

// Converts the count `v` from the rate c/d to the rate e/f. For example 48000 samples at 48000/1
// give 48000 * 1 * 25 / 48000 / 1 = 25 frames at 25/1. Zero in any of the four rate parts gives 0.
int32_t ConvertToEditRate(int64_t v, bool truncate, int32_t c, int32_t d, int32_t e, int32_t f) {
  if (e == 0) {
    LogMessage("Err: srcRate.numerator 0");
    return 0;
  }
  if (d == 0) {
    LogMessage("Err: srcRate.denominator 0");
    return 0;
  }
  if (c == e && d == f) return int32_t(v);
  if (c == 0 || f == 0) return 0;
  int64_t result = 0;
  if (truncate) {
    result = v * d * e / c / f;
  } else {
    // `h` is the number of source units in one target unit, 1920 for 48000 Hz to 25 fps. Adding
    // h/2 - 1 = 959 rounds to the nearest frame with an exact half going down: 960 samples give 0
    // and 961 give 1.
    const int64_t h = std::max<int64_t>(2, (int64_t(f) * c / e) / d);
    result = (v + h / 2 - 1) * d * e / c / f;
  }
  // The low 32 bits are kept, so results have to stay below 2^31. In samples at 48000 Hz that is
  // about 12.4 hours.
  return int32_t(uint32_t(uint64_t(result)));
}

OmfExportContext::OmfExportContext() = default;

OmfExportContext::~OmfExportContext() { m_session.Release(); }

// Null when the object that was set is no VDataPushPull; SaveAs ends early in that case.
VDataPull* OmfExportContext::Pull() const { return dynamic_cast<VDataPushPull*>(GetDataPushPull().get()); }

// Records a failure without stopping the caller. Most calls here go on after an error, and SaveAs
// refuses the file at the end because the flag is set; a later success does not clear it.
void OmfExportContext::CheckOmfResult(OmfFile* file, omfErr_t status) {
  if (status == OM_ERR_NONE) return;
  LogMessage("Error - a Function returned %d %s", int(status), file != nullptr ? omfsGetErrorString(file).c_str() : "");
  m_toolkitFailed = true;
}

// A confirmed cancel is remembered, so the loops that poll next stop at once and the user is not
// asked a second time.
bool OmfExportContext::PollCancel() {
  if (m_cancelled) return true;
  if (m_progress && m_progress->IsCancelRequested() && UserYesNo(u"Are you sure you want to cancel Export ?")) {
    m_cancelled = true;
  }
  return m_cancelled;
}

// The list holds files that ExportChannelToFile created itself, and that method refuses paths
// which already exist, so no older file of the user is deleted here.
void OmfExportContext::RemoveWrittenFiles() {
  for (const std::u16string& path : m_writtenFiles) {
    const std::string native = OexNativeOf(path);
    if (!native.empty()) ::unlink(native.c_str());
  }
  m_writtenFiles.clear();
}

// Rounds to the nearest edit unit. The unit is a video frame or one sample, depending on the rate
// SaveAs has set, so this must not be called before then.
int32_t OmfExportContext::ToEditRate(const SAMPLE64& length) const {
  const TimeDomain& domain = CurrentTimeDomain();
  return ConvertToEditRate(OexWholeSamples(length), false, domain.GetSampleRateNumerator(),
                           domain.GetSampleRateDenominator(), m_editNumerator, m_editDenominator);
}

// SaveAs -----------------------------------------------------------------------------

bool OmfExportContext::SaveAs(const char16_t* path) {
  if (m_options == nullptr) {
    LogMessage("OmfExportContext::SaveAs - no user options");
    return false;
  }
  VDataPull* pull = Pull();
  if (pull == nullptr) {
    LogMessage("OmfExportContext::SaveAs - no importerExporter");
    return false;
  }
  if (path == nullptr || *path == 0) return false;
  const OmfExportOptions& options = *m_options;
  // Everything a former run left behind is reset, since the same context may save more than once.
  m_clipsNotWritten = 0;
  m_toolkitFailed = false;
  m_cancelled = false;
  m_writtenFiles.clear();
  m_bytesDone = 0;

  // The flat copy of the project and the media its clips play.
  const bool snap = options.editResolution == 1 || options.editResolution == 2;
  FlatCompositionForExporter flat;
  int32_t moved = 0;
  SAMPLE64 extentStart, extentEnd;
  if (!pull->GetProjectExtent(extentStart, extentEnd)) {
    // Not one clip: nothing to trace.
    LogMessage("OmfExportContext::SaveAsThis project contains no audio media");
    UserWarning(u"This project contains no audio media");
    return false;
  }
  // `moved` returns how many edit points were shifted to frame boundaries. The user is asked about
  // them further down, once the file exists.
  if (!BuildFlatComposition(flat, *pull, snap, &moved, FlatSelection{})) {
    LogMessage("OmfExportContext::SaveAs: could not build FlatCompositionForExporter");
    return false;
  }
  TraceFlatComposition(m_trace, flat);
  if (m_trace.entries.empty()) {
    LogMessage("OmfExportContext::SaveAsThis project contains no audio media");
    UserWarning(u"This project contains no audio media");
    return false;
  }
  // The limit concerns media embedded in the OMF file; media in files of their own are not held to
  // it. The message shows the size in units of 2^30 bytes.
  if (options.mediaLocation == 0 && m_trace.bytes >= OexkEmbeddedLimit) {
    const double size = std::ldexp(double(m_trace.bytes), -30);
    LogMessage("OmfExportContext::SaveAsThis project is %f GBytes. It cannot be exported as an embedded omf file", size);
    UserWarning(u"This project is %f GBytes. It cannot be exported as an embedded omf file", size);
    return false;
  }

  // Names: the target, its folder and the prefix of media named after it.
  m_outputPath = path;
  const size_t slash = m_outputPath.find_last_of(u"\\/");
  m_outputFolder = slash == std::u16string::npos ? std::u16string() : m_outputPath.substr(0, slash);
  // At least one character is left, so a folder made of separators does not become empty in this
  // loop.
  while (m_outputFolder.size() > 1 && (m_outputFolder.back() == u'\\' || m_outputFolder.back() == u'/')) {
    m_outputFolder.pop_back();
  }
  std::u16string leaf = slash == std::u16string::npos ? m_outputPath : m_outputPath.substr(slash + 1);
  // Just the last extension goes: "Mix.v2.omf" leaves "Mix.v2". The rest, with characters that
  // file names may not hold turned into underscores, names channel files whose media have no
  // usable name.
  if (const size_t dot = leaf.find_last_of(u'.'); dot != std::u16string::npos) leaf.resize(dot);
  if (leaf.size() > 259) leaf.resize(259);
  for (char16_t& c : leaf) {
    if (c < 32 || std::u16string_view(u"\\/:*?\"<>|").find(c) != std::u16string_view::npos) c = u'_';
  }
  m_mediaPrefix = leaf;

  const std::string target = OexNativeOf(m_outputPath);
  if (target.empty()) {
    LogMessage("Couldnt create file");
    return false;
  }
  struct stat st {};
  // lstat looks at the entry itself, so a symbolic link is refused like a folder or a device. A
  // target that does not exist yet is fine.
  if (::lstat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    LogMessage("OmfExportContext::SaveAs - %s is not a regular file; not replaced", target.c_str());
    UserWarning(u"%s is not a file and cannot be replaced", m_outputPath.c_str());
    return false;
  }
  // Written under a temporary name beside the target, renamed over it when complete.
  const std::string temporary = plat::PartialFileFor(target);
  ::unlink(temporary.c_str());

  if (!m_session) m_session = SharedOmfSession();
  if (!m_session || m_session->session() == nullptr) {
    LogMessage("Couldnt create file");
    return false;
  }
  OmfFile* file = nullptr;
  // From here on the file is open. Every early end has to pass through `fail` until the file is
  // closed.
  if (omfsCreateFile(m_session->session(), temporary, options.omf2x != 0 ? kOmfRev2x : kOmfRev1x, &file) !=
          OM_ERR_NONE ||
      file == nullptr) {
    LogMessage("Couldnt create file");
    return false;
  }
  if (!m_progress) CreateProgressDisplay(m_progress, false);
  if (m_progress) m_progress->SetProgressText(u"File Opened");

  // Closes the file before removing it, deletes the channel files written so far and lets the
  // session go. It returns false so that callers can end with its result.
  auto fail = [&]() {
    omfsCloseFile(file);
    ::unlink(temporary.c_str());
    RemoveWrittenFiles();
    m_session.Release();
    return false;
  };

  const TimeDomain& domain = CurrentTimeDomain();
  const FrameRate frameRate = domain.GetFrameRate();
  // Two rates are kept apart: the frame rate for timecode, and the edit rate in which clip lengths
  // and offsets are written.
  m_frameNumerator = frameRate.GetNumerator();
  m_frameDenominator = frameRate.GetDenominator();
  m_frameDrop = frameRate.IsDropFrame() ? 1 : 0;
  m_editNumerator = m_frameNumerator;
  m_editDenominator = m_frameDenominator;
  m_editDrop = m_frameDrop;
  // Resolution 0 makes one sample the edit unit. At 48000 Hz and 25 fps a second is then 48000
  // units long instead of 25, and drop-frame counting has no meaning for it.
  if (options.editResolution == 0) {
    m_editNumerator = domain.GetSampleRateNumerator();
    m_editDenominator = domain.GetSampleRateDenominator();
    m_editDrop = 0;
  }

  if (moved > 0 && !UserYesNo(u"%d edit points were moved to the nearest frame boundary. Continue ?", moved)) {
    return fail();
  }
  // Must run before ExportAudio: the rendered sounds join the trace there as further media, and
  // the fades in the flat copy are replaced by plain clips that play them.
  if (options.virtualFades == 0) RenderFades(flat, m_trace);
  // The clipping mark belongs to the class and not to one sound, so it is cleared before the audio
  // is written and read once that is done.
  DissolveSound::ClearClipping();
  if (!ExportAudio(file, m_trace)) {
    UserWarning(u"OMF export: export audio failed");
    return fail();
  }
  if (DissolveSound::Clipped() && UserYesNo(u"Clipping occured whilst rendering fades. Cancel Export ?")) {
    return fail();
  }
  // Needs the mob ids that ExportAudio stored in the trace; without them the clips would turn into
  // fillers.
  if (!ExportComposition(file, m_trace, flat)) {
    UserWarning(u"OMF export: export EDL failed");
    return fail();
  }
  if (m_toolkitFailed) {
    LogMessage("OmfExportContext::SaveAs - the OMF file could not be written whole");
    return fail();
  }
  // The file has to be closed before it is renamed. After this `fail` must not be used any more,
  // as it would close the file again; the later exits clean up by themselves.
  const omfErr_t closed = omfsCloseFile(file);
  file = nullptr;
  if (closed != OM_ERR_NONE) {
    LogMessage("OmfExportContext::SaveAs - closing the OMF file failed (%d)", int(closed));
    ::unlink(temporary.c_str());
    RemoveWrittenFiles();
    return false;
  }
  // Checked again, because the entry under the target's name may have changed during a long
  // export.
  if (::lstat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    ::unlink(temporary.c_str());
    RemoveWrittenFiles();
    return false;
  }
  std::string why;
  if (!plat::ReplaceWithFile(temporary, target, &why)) {
    LogMessage("OmfExportContext::SaveAs - %s", why.c_str());
    RemoveWrittenFiles();
    return false;
  }
  // Clips without media do not fail the export. Fillers keep the timing, and the user learns how
  // many there are.
  if (m_clipsNotWritten > 0) {
    UserWarning(u"%d %s could not be written: their media is missing. Fillers stand in their place.",
                m_clipsNotWritten, m_clipsNotWritten == 1 ? u"clip" : u"clips");
  }
  m_session.Release();
  return true;
}

// Media ------------------------------------------------------------------------------

void OmfExportContext::FileMobNames(const OmfExportOptions& options, const std::string& mediaName,
                                    std::string* masterName, std::string* fileMobName) {
  std::string name = mediaName.substr(0, 255);
  // Shortened first to 255 bytes, then to the part before the first delimiter. The full name still
  // reaches the comments through WriteNameFields.
  name = OexFirstWord(name, options.delimiter);
  std::string tape = OexkTapeName;
  // Scheme 5 turns other characters than letters, digits, spaces and underscores into underscores:
  // "Kick#1.L" becomes "Kick_1_L".
  if (options.namingScheme == 5) {
    for (char& c : name) {
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != ' ' && c != '_') c = '_';
    }
  } else if (options.namingScheme == 4) {
    name = OexMakeOddLength(name);
    tape = OexMakeOddLength(tape);
  }
  if (masterName != nullptr) *masterName = name;
  // The choice depends on whether the lengths add up to an odd number. "Kick" with the
  // 13-character tape name gives 4 + 13 + 2 = 19 and "FileMob". Under scheme 4 both lengths are
  // odd, so the sum is even and the name is "File Mob".
  if (fileMobName != nullptr) *fileMobName = (name.size() + tape.size() + 2) % 2 == 1 ? "FileMob" : "File Mob";
}

void OmfExportContext::WriteNameFields(const std::string& name, OmfFile* file, omfObject_t mob) {
  // Words pair with the field names by position, up to six. An empty word leaves its field out
  // without shifting the ones after it.
  const std::vector<std::string> words = OexWords(name, m_options->delimiter);
  for (size_t i = 0; i < 6 && i < words.size(); ++i) {
    if (words[i].empty()) continue;
    CheckOmfResult(file, omfiMobAppendComment(file, mob, m_options->fieldNames[i], words[i].c_str()));
  }
}

// Creates the three mobs of one channel: file, master and tape. The samples are written
// afterwards, and CloseAudioFileMob then ties the file mob to the tape.
bool OmfExportContext::OpenAudioFileMob(OmfFile* file, int32_t formatCode, const std::string& mediaName,
                                        const SAMPLE64& start, AudioFileMobParts* parts) {
  std::string name, fileMobName;
  FileMobNames(*m_options, mediaName, &name, &fileMobName);
  std::string tape = OexkTapeName;
  if (m_options->namingScheme == 4) tape = OexMakeOddLength(tape);
  const bool aifc = formatCode == 5;
  omfObject_t fileMob = 0, master = 0, tapeMob = 0;
  const omfRational_t editRate{m_editNumerator, m_editDenominator};
  const omfRational_t frameRate{m_frameNumerator, m_frameDenominator};
  CheckOmfResult(file, omfmFileMobNew(file, fileMobName.c_str(), editRate, aifc ? "AIFC" : "WAVE", &fileMob));
  CheckOmfResult(file, omfmMasterMobNew(file, name.c_str(), true, &master));
  // File and master mob are required. A missing tape mob is tolerated here and in
  // CloseAudioFileMob, although its error already marks the export as failed.
  if (fileMob == 0 || master == 0) return false;
  omfTimecode_t timecode;
  // Adding half the denominator rounds to the nearest whole rate: 30000/1001 gives (500 + 30000) /
  // 1001 = 30.
  timecode.fps = int16_t(m_frameDenominator == 0 ? 25 : (m_frameDenominator / 2 + m_frameNumerator) / m_frameDenominator);
  timecode.drop = m_frameDrop != 0;
  timecode.startFrame = 0;
  // The tape's timecode begins at the sound's own start time, in frames; an undefined start leaves
  // it at 0.
  if (start.IsDefined() && m_frameDenominator != 0) {
    timecode.startFrame = CurrentTimeDomain().PtuToFrames(start.GetPtu());
  }
  CheckOmfResult(file, omfmTapeMobNew(file, tape.c_str(), &tapeMob));
  if (tapeMob != 0) {
    // Tape layout: track 1 is timecode, 2 picture, 3 to 6 sound. CloseAudioFileMob refers to sound
    // track 3 by number, so the two places must agree.
    CheckOmfResult(file, omfmMobAddTimecodeClip(file, tapeMob, frameRate, 1, timecode, -1));
    CheckOmfResult(file, omfmMobValidateTimecodeRange(file, tapeMob, kOmfDataKindPicture, 2, frameRate, 0, -1));
    for (int32_t t = 3; t <= 6; ++t) {
      CheckOmfResult(file, omfmMobValidateTimecodeRange(file, tapeMob, kOmfDataKindSound, t, frameRate, 0, -1));
    }
  }
  parts->fileMob = fileMob;
  parts->master = master;
  parts->tapeMob = tapeMob;
  return true;
}

void OmfExportContext::CloseAudioFileMob(OmfFile* file, const std::string& mediaName, const AudioFileMobParts& parts,
                                         VSound& sound, int64_t written) {
  // The tape reference: the written samples, as a length at the media's own rate.
  if (parts.tapeMob != 0) {
    int32_t num = 0, den = 0;
    sound.GetRate(num, den);
    // `written` counts samples after conversion, so with resampling the length goes with the new
    // rate and not with that of the sound.
    const int32_t target = m_options->resampleRate > 0 ? m_options->resampleRate : 0;
    const omfRational_t rate = target > 0 ? omfRational_t{target, 1} : omfRational_t{num, den};
    CheckOmfResult(file,
                   omfmMobAddPhysSourceRef(file, parts.fileMob, rate, 1, kOmfDataKindSound, parts.tapeMob, 0, 3, written));
  }
  // Scheme 4 writes no name comments on the master mob.
  if (m_options->namingScheme != 4) WriteNameFields(mediaName, file, parts.master);
}

int32_t OmfExportContext::CreateAudioFileMob(OmfFile* file, int32_t formatCode, const std::string& mediaName,
                                             int32_t channel, int64_t length, int64_t* written, omfObject_t* masterMob,
                                             VSound& sound, const SAMPLE64& start) {
  // Returns 1 when the channel is complete and 0 otherwise. A cancel counts as 0 too, because the
  // writer reports it with a code other than 0.
  AudioFileMobParts parts;
  if (!OpenAudioFileMob(file, formatCode, mediaName, start, &parts)) return 0;
  *masterMob = parts.master;
  const int32_t bytes = m_options->bytesPerSample;
  if (WriteAudioToAMobXX(file, parts.fileMob, parts.master, bytes, channel, length, written, sound, formatCode == 5) !=
      0) {
    return 0;
  }
  CloseAudioFileMob(file, mediaName, parts, sound, *written);
  return 1;
}

// Writes all channels of a sound in one reading pass, without changing the rate. Returns 0 when
// done, 1 after a cancel, 7 for a sample width of 0, 9 without memory, 10 for a rate denominator
// of 0 and 12 for other failures.
int32_t OmfExportContext::WriteChannelsTogether(OmfFile* file, const std::vector<AudioFileMobParts>& parts,
                                                int32_t bytesPerSample, int64_t length, std::vector<int64_t>& written,
                                                BaseWaveSound& sound, bool aifc) {
  int32_t num = 0, den = 0;
  sound.GetRate(num, den);
  if (den == 0) {
    LogMessage("Err: srcRate.denominator 0");
    return 10;
  }
  const int32_t s = sound.BytesPerSample();
  // -1 keeps the sound's own width. A width of 4, or one not known here, becomes 3, and 0 is
  // refused below.
  int32_t b = bytesPerSample == -1 ? s : bytesPerSample;
  if (b == 4 || (b != 1 && b != 2 && b != 3 && b != 0)) {
    LogMessage("OmfExportContext::ExportAudio: Illegal bytes per value %d - default to 24 bit", b);
    b = 3;
  }
  if (s == 0 || b == 0) {
    LogMessageW(u"Eror #1236 - Bytes per sample = 0\r\ncontact technical support");
    return 7;
  }
  const size_t channels = parts.size();
  // ReadAllChannels fills one buffer for each channel of the sound, so there must be exactly as
  // many mobs as channels.
  if (channels == 0 || int32_t(channels) != sound.GetNumChannels()) return 12;
  const int32_t maxChunk = OexkSampleBufferBytes / b;
  std::vector<std::vector<uint8_t>> buffers;
  std::vector<uint8_t*> destinations;
  try {
    buffers.assign(channels, std::vector<uint8_t>(size_t(maxChunk) * size_t(b)));
  } catch (const std::bad_alloc&) {
    LogMessage("Memory allocation error");
    return 9;
  }
  // The pointers lead into the buffers, so these must keep their size until the writing is over.
  for (std::vector<uint8_t>& buffer : buffers) destinations.push_back(buffer.data());
  omfRational_t rate{num, den};
  // Changes just the rate noted on the media; the samples are written as they are.
  if (m_options->sampleRateLabelSwitch != 0) rate = omfRational_t{m_options->sampleRateLabel, 1};
  std::vector<OmfMedia*> media;
  bool failed = false;
  for (const AudioFileMobParts& p : parts) {
    OmfMedia* m = nullptr;
    const omfErr_t created = omfmAudioMediaCreate(file, p.master, 1, p.fileMob, rate, true, b * 8, 1, &m);
    CheckOmfResult(file, created);
    // The media made so far stay in the list, and the loop at the end closes them even though the
    // export has failed.
    if (m == nullptr) {
      failed = true;
      break;
    }
    media.push_back(m);
    // Each channel's room right after its header: the data objects stay one run each.
    const omfErr_t reserved = omfmAudioMediaReserve(m, length);
    CheckOmfResult(file, reserved);
    if (reserved != OM_ERR_NONE) {
      failed = true;
      break;
    }
  }
  written.assign(channels, 0);
  bool cancelled = false;
  for (int64_t read = 0; read < length && !failed && !cancelled;) {
    const int32_t chunk = int32_t(std::min<int64_t>(length - read, maxChunk));
    if (!sound.ReadAllChannels(destinations.data(), read, chunk, b)) {
      LogMessage("WriteAudioToAMobXX: the media gave no samples at %lld", static_cast<long long>(read));
      failed = true;
      break;
    }
    // The buffers of all channels hold the same stretch of time, so each goes to its own media
    // before the next read overwrites them.
    for (size_t c = 0; c < channels && !failed; ++c) {
      OexToMediaOrder(destinations[c], chunk, b, aifc);
      const omfErr_t w = omfmWriteRawData(media[c], chunk, destinations[c], chunk * b);
      CheckOmfResult(file, w);
      if (w != OM_ERR_NONE) failed = true;
      written[c] += chunk;
    }
    read += chunk;
    // Progress counts bytes of the source, not of the output, since the width written may differ
    // from the one read.
    m_bytesDone += int64_t(chunk) * s * int64_t(channels);
    if (m_progress) m_progress->SetProgressPosition(m_bytesDone);
    if (PollCancel()) cancelled = true;
  }
  for (OmfMedia* m : media) {
    // A media left short (a failure, a cancel) fails its close; the export fails anyway.
    const omfErr_t closed = omfmMediaClose(m);
    if (!failed && !cancelled) CheckOmfResult(file, closed);
  }
  // A failure outranks a cancel that came in the same pass.
  if (failed) return 12;
  return cancelled ? 1 : 0;
}

// Writes one channel as media data, converting width and rate where asked. The return codes are
// those of WriteChannelsTogether, with 10 also for a rate that cannot be converted.
int32_t OmfExportContext::WriteAudioToAMobXX(OmfFile* file, omfObject_t fileMob, omfObject_t masterMob,
                                             int32_t bytesPerSample, int32_t channel, int64_t length, int64_t* written,
                                             VSound& sound, bool aifc) {
  int32_t num = 0, den = 0;
  sound.GetRate(num, den);
  if (den == 0) {
    LogMessage("Err: srcRate.denominator 0");
    return 10;
  }
  *written = 0;
  const int32_t r = m_options->resampleRate;
  // Without a resample rate the target equals the source, and the cross products below then find
  // no difference.
  const int64_t targetNum = r <= 0 ? num : r, targetDen = r <= 0 ? den : 1;
  const bool resampling = targetNum * den != int64_t(num) * targetDen;
  const int32_t s = sound.BytesPerSample();
  int32_t b = bytesPerSample == -1 ? s : bytesPerSample;
  if (b == 4 || (b != 1 && b != 2 && b != 3 && b != 0)) {
    // The media data holds integer samples: float media leave as 24-bit.
    LogMessage("OmfExportContext::ExportAudio: Illegal bytes per value %d - default to 24 bit", b);
    b = 3;
  }
  if (s == 0 || b == 0) {
    LogMessageW(u"Eror #1236 - Bytes per sample = 0\r\ncontact technical support");
    return 7;
  }
  std::vector<uint8_t> buffer;
  try {
    buffer.resize(OexkSampleBufferBytes);
  } catch (const std::bad_alloc&) {
    LogMessage("Memory allocation error");
    return 9;
  }
  MultiChannelSampleRateConvertor converter;
  std::vector<uint8_t> converted;
  if (resampling) {
    SampleRateConvertorSettings settings;
    settings.kind = m_options->converterType == 0 ? SampleRateConvertorSettings::kLibSampleRate : m_options->converterType;
    settings.passband = m_options->converterPassband;
    settings.beta = m_options->converterBeta;
    settings.taps = m_options->converterTaps;
    // The converter takes whole rates in Hz, so a source rate with a denominator other than 1 is
    // refused. It is set up for one channel, which is why resampled sounds are written channel by
    // channel.
    if (num <= 0 || den != 1 || !converter.Init(1, uint32_t(num), uint32_t(targetNum / targetDen),
                                                OexkSampleBufferBytes / b, b, &settings)) {
      LogMessage("WriteAudioToAMobXX: cannot convert %d/%d Hz to %d Hz", num, den, int(targetNum));
      return 10;
    }
    converted.resize(size_t(converter.GetMaxOutputFrames() + 100) * size_t(b));
  }
  omfRational_t rate{int32_t(targetNum), int32_t(targetDen)};
  if (m_options->sampleRateLabelSwitch != 0) rate = omfRational_t{m_options->sampleRateLabel, 1};
  OmfMedia* media = nullptr;
  const omfErr_t created = omfmAudioMediaCreate(file, masterMob, 1, fileMob, rate, true, b * 8, 1, &media);
  CheckOmfResult(file, created);
  if (media == nullptr) return 12;
  // A chunk must fit the buffer at the width read and at the width delivered. 16-bit to 16-bit
  // gives 98304 / 2 = 49152 samples; 16-bit to 24-bit gives 65536 / 2 = 32768, just filling the
  // buffer at 3 bytes each; 16-bit with resampling gives 8192 / 2 = 4096.
  int64_t limit = OexkSampleBufferBytes;
  if (resampling) limit = OexkResampleChunkBytes;
  else if (s < b) limit = int64_t(OexkSampleBufferBytes / b) * s;
  // Samples are delivered at b bytes: the chunk counts samples, at most one buffer.
  const int64_t maxChunk = std::min<int64_t>(limit / std::min(s, 4), OexkSampleBufferBytes / b);
  int64_t read = 0;
  bool cancelled = false;
  bool failed = false;
  while (read < length && !failed) {
    const int32_t chunk = int32_t(std::min<int64_t>(length - read, maxChunk));
    // Positions count samples of the source, also while resampling, so `read` advances by the
    // chunk and not by what the converter returned.
    if (!sound.FillBufferWithSamples(buffer.data(), SAMPLE64(read), chunk, channel, b)) {
      LogMessage("WriteAudioToAMobXX: the media gave no samples at %lld", static_cast<long long>(read));
      failed = true;
      break;
    }
    const uint8_t* out = buffer.data();
    int64_t count = chunk;
    if (resampling) {
      // The converter may return another number of samples than it was given, so everything below
      // goes by `count` and not by `chunk`.
      count = converter.Process(chunk, buffer.data(), converted.data());
      out = converted.data();
    }
    OexToMediaOrder(const_cast<uint8_t*>(out), count, b, aifc);
    const omfErr_t w = omfmWriteRawData(media, int32_t(count), out, int32_t(count * b));
    CheckOmfResult(file, w);
    if (w != OM_ERR_NONE) failed = true;
    read += chunk;
    *written += count;
    m_bytesDone += int64_t(chunk) * s;
    if (m_progress) m_progress->SetProgressPosition(m_bytesDone);
    if (PollCancel()) {
      cancelled = true;
      break;
    }
  }
  // The converter still holds the end of the sound when the input runs out. It is emptied until it
  // returns nothing; after a cancel or a failure the file is thrown away, and this is left out.
  if (resampling && !cancelled && !failed) {
    for (;;) {
      const int64_t drained = converter.Drain(int64_t(converted.size()) / b, converted.data());
      if (drained <= 0) break;
      LogMessage("Sample rate convertor drained %d", int(drained));
      OexToMediaOrder(converted.data(), drained, b, aifc);
      CheckOmfResult(file, omfmWriteRawData(media, int32_t(drained), converted.data(), int32_t(drained * b)));
    }
  }
  CheckOmfResult(file, omfmMediaClose(media));
  if (failed) return 12;
  return cancelled ? 1 : 0;
}

// Describes a channel that lies in a file of its own. The file mob's chain ends in a nil
// reference, so no tape mob is made, and the master mob gets a track over the file mob.
int32_t OmfExportContext::CreateRawRefMob(OmfFile* file, int32_t formatCode, const std::string& mediaName,
                                          int64_t length, omfObject_t* fileMob, omfObject_t* masterMob, VSound& sound,
                                          int32_t bits) {
  int32_t num = 0, den = 0;
  sound.GetRate(num, den);
  const int32_t r = m_options->resampleRate;
  // The length must be that of the file as written: 480000 samples at 48000 Hz become 441000 at
  // 44100 Hz.
  if (r > 0) {
    // The file beside holds the samples at the resampled rate.
    length = num > 0 ? int64_t(std::llround(double(length) * r * den / num)) : length;
    num = r;
    den = 1;
  }
  int64_t units = length;
  if (num != m_editNumerator && m_editDenominator != 0 && num != 0) {
    units = length * den * m_editNumerator / m_editDenominator / num;
  }
  (void)units;
  const std::string name = OexFirstWord(mediaName.substr(0, 255), m_options->delimiter);
  CheckOmfResult(file, omfmRawFileMobNew(file, name.c_str(), length, formatCode == 5 ? "AIFC" : "WAVE",
                                         omfRational_t{num, den}, int16_t(bits), 1, fileMob));
  if (*fileMob == 0) return 0;
  // Must come before the master track, whose length is taken from this track of the file mob.
  CheckOmfResult(file, omfmMobAddNilReference(file, *fileMob, 1, length, kOmfDataKindSound, omfRational_t{num, den}));
  CheckOmfResult(file, omfmMasterMobNew(file, name.c_str(), true, masterMob));
  if (*masterMob == 0) return 0;
  CheckOmfResult(file, omfmMobAddMasterTrack(file, *masterMob, kOmfDataKindSound, 1, 1, "testTrack", *fileMob));
  if (m_options->namingScheme != 4) WriteNameFields(mediaName, file, *masterMob);
  return 1;
}

// Writes one channel to a sound file. Returns 0 when written, 1 on failure, 2 when the path is
// already taken and 3 after a cancel; ExportAudio tries another name for 2 alone.
int32_t OmfExportContext::ExportChannelToFile(VSound& sound, int32_t channel, const std::u16string& path,
                                              int32_t sampleRate, int32_t bytesPerSample, bool aiff) {
  const std::string native = OexNativeOf(path);
  if (native.empty()) return 1;
  struct stat st {};
  if (::lstat(native.c_str(), &st) == 0) return 2;  // never over a file that is there
  int32_t num = 0, den = 0;
  sound.GetRate(num, den);
  if (den == 0 || num <= 0 || sampleRate <= 0) return 1;
  const bool resampling = int64_t(sampleRate) * den != int64_t(num);
  MultiChannelSampleRateConvertor converter;
  constexpr int32_t kBlock = 16384;
  SampleRateConvertorSettings settings;
  settings.kind = m_options->converterType == 0 ? SampleRateConvertorSettings::kLibSampleRate : m_options->converterType;
  settings.passband = m_options->converterPassband;
  settings.beta = m_options->converterBeta;
  settings.taps = m_options->converterTaps;
  // Init runs only when the rate changes. A fractional source rate cannot be converted and ends
  // the attempt before a file is created.
  if (resampling && (den != 1 || !converter.Init(1, uint32_t(num), uint32_t(sampleRate), kBlock, bytesPerSample,
                                                 &settings))) {
    LogMessage("OmfExportContext: cannot convert %d/%d Hz to %d Hz", num, den, sampleRate);
    return 1;
  }
  waveFileWriter wave;
  aiffFileWriter aif;
  // Both writers exist, but just one is created on disk; the loop below writes through their
  // common base.
  AudioFileWriterBase& out = aiff ? static_cast<AudioFileWriterBase&>(aif) : wave;
  const bool created = aiff ? aif.Create(path.c_str(), uint32_t(sampleRate), bytesPerSample, 1)
                            : wave.Create(waveFileWriter::kPlain, path.c_str(), uint32_t(sampleRate), bytesPerSample, 1);
  if (!created) return 1;
  // Listed as soon as it exists, so that a half-written file is also deleted when a later step
  // fails.
  m_writtenFiles.push_back(path);
  std::vector<uint8_t> in(size_t(kBlock) * size_t(bytesPerSample));
  std::vector<uint8_t> converted(resampling ? size_t(converter.GetMaxOutputFrames() + 100) * size_t(bytesPerSample) : 0);
  const int64_t total = sound.GetNumSamples();
  for (int64_t at = 0; at < total;) {
    const int32_t want = int32_t(std::min<int64_t>(kBlock, total - at));
    if (!sound.FillBufferWithSamples(in.data(), SAMPLE64(at), want, channel, bytesPerSample)) return 1;
    uint8_t* data = in.data();
    int64_t count = want;
    if (resampling) {
      count = converter.Process(want, in.data(), converted.data());
      data = converted.data();
    }
    // The converter may give no samples for a block while it is still filling up; that is no
    // error.
    if (count > 0 && !out.WriteSamples(data, uint64_t(count), bytesPerSample)) return 1;
    at += want;
    m_bytesDone += int64_t(want) * sound.BytesPerSample();
    if (m_progress) m_progress->SetProgressPosition(m_bytesDone);
    if (PollCancel()) return 3;
  }
  if (resampling) {
    for (;;) {
      const int64_t drained = converter.Drain(int64_t(converted.size()) / bytesPerSample, converted.data());
      if (drained <= 0) break;
      if (!out.WriteSamples(converted.data(), uint64_t(drained), bytesPerSample)) return 1;
    }
  }
  // A failed close counts as a failed file, even when all samples were accepted.
  return (aiff ? aif.Close() : wave.Close()) ? 0 : 1;
}

// Writes the media of every traced sound and fills its channel records. There are three ways: all
// channels embedded in one pass, embedded channel by channel, or one file for each channel with
// mobs that point to it.
bool OmfExportContext::ExportAudio(OmfFile* file, AudioMediaTrace& trace) {
  if (!m_session) {
    LogMessage("OmfExportContext::ExportAudio - no session");
    return false;
  }
  if (m_progress) m_progress->Start(trace.bytes, u"Export Omf Data ");
  const int32_t formatCode = m_options->wave != 0 ? 6 : 5;
  for (auto it = trace.entries.begin(); it != trace.entries.end();) {
    AudioMediaTraceEntry& entry = it->second;
    // An entry without a sound has nothing to write and is removed. erase returns the next entry,
    // so the loop must not step forward itself.
    if (!entry.sound) {
      it = trace.entries.erase(it);
      continue;
    }
    const Ptr<VSound> reader = OexChannelReader(entry.sound);
    VSound& sound = *reader;
    const std::string name = entry.name.substr(0, 255);
    const int32_t channels = std::max(1, sound.GetNumChannels());
    // AppendExportSourceClip finds a channel by its index, so the records are built anew, in
    // channel order.
    entry.channels.clear();
    auto* wave = dynamic_cast<BaseWaveSound*>(&sound);
    int32_t num = 0, den = 0;
    sound.GetRate(num, den);
    // Compared by cross products; a resample rate equal to the sound's own counts as no
    // resampling.
    const bool resampling = m_options->resampleRate > 0 && int64_t(m_options->resampleRate) * den != int64_t(num);
    if (m_options->mediaLocation == 0 && channels > 1 && wave != nullptr && !resampling) {
      // Every channel of a sound file at once: the file is read once, not once a channel.
      const SAMPLE64 start = sound.GetStartTime();
      std::vector<AudioFileMobParts> parts(static_cast<size_t>(channels));
      // The mobs of all channels come first, because WriteChannelsTogether creates and reserves
      // the media of all channels before the first sample.
      for (AudioFileMobParts& p : parts) {
        if (!OpenAudioFileMob(file, formatCode, name, start, &p)) {
          LogMessage("OmfExportContext::ExportAudio: An error occurred exporting audio");
          return false;
        }
      }
      std::vector<int64_t> written;
      if (WriteChannelsTogether(file, parts, m_options->bytesPerSample, sound.GetNumSamples(), written, *wave,
                                formatCode == 5) != 0) {
        LogMessage("OmfExportContext::ExportAudio: An error occurred exporting audio");
        return false;
      }
      for (int32_t c = 0; c < channels; ++c) {
        CloseAudioFileMob(file, name, parts[size_t(c)], sound, written[size_t(c)]);
        ExportedChannel record;
        record.channel = c;
        // The id is recorded and not the object, since source clips name their source by mob id.
        if (omfiMobGetMobID(file, parts[size_t(c)].master, &record.mob) != OM_ERR_NONE) {
          LogMessage("OmfExportContext::ExportAudio: missing omf mob id");
          return false;
        }
        record.hasMob = true;
        entry.channels.push_back(record);
      }
    } else if (m_options->mediaLocation == 0) {
      for (int32_t c = 0; c < channels; ++c) {
        const SAMPLE64 start = sound.GetStartTime();
        const int64_t length = sound.GetNumSamples();
        int64_t written = 0;
        omfObject_t master = 0;
        if (CreateAudioFileMob(file, formatCode, name, c, length, &written, &master, sound, start) != 1) {
          LogMessage("OmfExportContext::ExportAudio: An error occurred exporting audio");
          return false;
        }
        ExportedChannel record;
        record.channel = c;
        if (omfiMobGetMobID(file, master, &record.mob) != OM_ERR_NONE) {
          LogMessage("OmfExportContext::ExportAudio: missing omf mob id");
          return false;
        }
        record.hasMob = true;
        entry.channels.push_back(record);
      }
    } else {
      std::u16string base = plat::Utf8ToUtf16(entry.name);
      // Media without a name, or named after a media guid, take the name of the OMF file instead.
      if (base.empty() || MediaGuid::IsMediaGuidFileName(base.c_str())) base = m_mediaPrefix;
      // Zero-filled and one longer than the 260 characters copied, so the text stays terminated.
      char16_t legal[261] = {};
      std::copy_n(base.begin(), std::min<size_t>(base.size(), 260), legal);
      DFile::MakeLegalFileName(legal);
      base = legal;
      int32_t bytes = m_options->bytesPerSample;
      if (bytes != -1 && bytes != 2 && bytes != 3) {
        LogMessage("OmfExportContext::ExportAudio: Illegal bytes per value %d - default to 24 bit", bytes);
        bytes = 3;
      }
      if (bytes == -1) bytes = sound.BytesPerSample();
      if (bytes == 4) bytes = 3;  // the channel files hold integer samples
      int32_t num = 0, den = 0;
      sound.GetRate(num, den);
      // A fractional rate is rounded to whole Hz, 48000000/1001 to 47952. A denominator of 0 gives
      // 0, which ExportChannelToFile refuses.
      const int32_t rate = m_options->resampleRate > 0 ? m_options->resampleRate
                           : den == 0                  ? 0
                                                       : int32_t(std::llround(double(num) / den));
      const char16_t separator = m_outputFolder.find(u'\\') != std::u16string::npos || plat::HasDriveLetter(m_outputFolder)
                                     ? u'\\'
                                     : u'/';
      for (int32_t c = 0; c < channels; ++c) {
        // The names tried for channel 0 of "Kick" are "Kick_00.wav", then "Kick0_00.wav",
        // "Kick1_00.wav" and so on. The counter starts afresh for each channel.
        int32_t counter = 0, attempts = 20;
        std::u16string suffix;
        for (;;) {
          char16_t tail[16];
          const std::string t =
              "_" + std::string(c < 10 ? "0" : "") + std::to_string(c) + (formatCode == 5 ? ".aif" : ".wav");
          std::copy(t.begin(), t.end(), tail);
          tail[t.size()] = 0;
          std::u16string path = m_outputFolder + separator + base + suffix + tail;
          auto taken = [&trace](const std::u16string& p) {
            for (const auto& [key, e] : trace.entries) {
              for (const ExportedChannel& x : e.channels) {
                if (x.path == p) return true;
              }
            }
            return false;
          };
          // Two sounds of the project may share a name. Paths this export has used already are
          // passed over without costing one of the 20 attempts, which are kept for files found on
          // disk.
          if (taken(path)) {
            suffix = plat::Utf8ToUtf16(std::to_string(counter++));
            continue;
          }
          const int32_t result = ExportChannelToFile(sound, c, path, rate, bytes, formatCode == 5);
          if (result == 0) {
            ExportedChannel record;
            record.path = path;
            record.channel = c;
            entry.channels.push_back(record);
            break;
          }
          if (result == 2) {
            LogMessage("OmfExportContext::ExportAudio: Export to file failed - retrying");
            suffix = plat::Utf8ToUtf16(std::to_string(counter++));
            if (--attempts > 0) continue;
            UserWarning(u"Export to file failed");
            return false;
          }
          // After a cancel there is no warning, as the user asked for it.
          if (result != 3) UserWarning(u"Export to file %s failed. Error code = %d", path.c_str(), result);
          return false;
        }
      }
      // The mobs follow when all channel files of the sound are complete, so none of them
      // describes a file that failed.
      for (int32_t c = 0; c < channels; ++c) {
        if (size_t(c) >= entry.channels.size()) {
          LogMessage("OmfExportContext::ExportAudio: audio media trace missing");
          return false;
        }
        ExportedChannel& record = entry.channels[size_t(c)];
        const size_t at = record.path.find_last_of(u"\\/");
        const std::string fileName = OexUtf8(at == std::u16string::npos ? record.path : record.path.substr(at + 1));
        omfObject_t fileMob = 0, master = 0;
        if (CreateRawRefMob(file, formatCode, name, sound.GetNumSamples(), &fileMob, &master, sound, bytes * 8) != 1) {
          LogMessage("OmfExportContext::ExportAudio: An error occurred exporting audio");
          return false;
        }
        if (omfiMobGetMobID(file, master, &record.mob) != OM_ERR_NONE) {
          LogMessage("OmfExportContext::ExportAudio: missing omf mob id");
          return false;
        }
        record.hasMob = true;
        record.track = 1;
        // Two ways to the same file: a URL with its full path, and the bare name for readers that
        // look beside the OMF file.
        CheckOmfResult(file, omfmMobAddNetworkLocator(file, fileMob, 1, OexBuildFileUrlOf(record.path).c_str()));
        CheckOmfResult(file, omfmImportRawRef(file, fileMob, fileName.c_str(), int32_t(fileName.size() + 1)));
      }
    }
    ++it;
  }
  return true;
}

// Composition ------------------------------------------------------------------------

namespace {

std::vector<Ptr<PlaylistClip>> CreateOmfExportClipList(SimplePlaylist& playlist, bool join,
                                                       const SAMPLE64& compositionStart, const Ptr<VClip>& empty) {
  std::vector<Ptr<PlaylistClip>> list;
  SAMPLE64 at;
  VPlaylist::Position position;
  int32_t version = 0;
  std::vector<Ptr<PlaylistClip>> items;
  for (Ptr<PlaylistClip> item = playlist.GetFirst(&at, &position, &version); item;
       item = playlist.GetNextNoWrap(&at, &position, version)) {
    items.push_back(item);
  }
  if (items.empty()) return list;
  // Starting from the composition's start gives a first clip that begins later a gap entry before
  // it.
  SAMPLE64 lastEnd = compositionStart < items.front()->GetStart() ? compositionStart : items.front()->GetStart();
  Ptr<PlaylistClip> pending;
  // Entries are new objects. The list can then change their ends, as it does when joining fades,
  // without altering the playlist.
  auto make = [](const Ptr<VClip>& clip, const SAMPLE64& start, const SAMPLE64& end) {
    Ptr<PlaylistClip> p(new PlaylistClip());
    p->SetClip(clip);
    p->SetStart(start);
    p->SetEnd(end);
    return p;
  };
  for (const Ptr<PlaylistClip>& item : items) {
    // The last fade leads into a clip that does not follow it. An entry of no length is added for
    // that clip; ExportTrack pulls its start back by the fade's length, so the clip still supplies
    // the sound under the fade.
    if (pending && OexHasIncomingClip(pending) && OexIncomingClip(pending) != item->GetClip()) {
      list.push_back(make(OexIncomingClip(pending), lastEnd, lastEnd));
      pending = Ptr<PlaylistClip>();
    }
    // Gaps become entries of their own with the empty clip, so that each stretch of the track is
    // covered. A gap also ends the wait for a fade's incoming clip.
    if (lastEnd < item->GetStart()) {
      list.push_back(make(empty, lastEnd, item->GetStart()));
      pending = Ptr<PlaylistClip>();
      lastEnd = item->GetStart();
    }
    VClip* clip = item->GetClip().get();
    if (OexIsCrossfadeKind(clip)) {
      // Fades that touch become one entry, which keeps the first fade's clip and takes the last
      // one's end.
      if (pending && join) {
        pending->SetEnd(item->GetEnd());
      } else {
        pending = make(item->GetClip(), item->GetStart(), item->GetEnd());
        list.push_back(pending);
      }
      lastEnd = item->GetEnd();
    } else if (dynamic_cast<SimpleClip*>(clip) != nullptr) {
      list.push_back(make(item->GetClip(), item->GetStart(), item->GetEnd()));
      pending = Ptr<PlaylistClip>();
      lastEnd = item->GetEnd();
    } else {
      // An ignored clip does not move `lastEnd`, so its time becomes part of the gap before the
      // next entry.
      LogMessage("Unknown clip encountered in OMF Export.. ignoring (%s)", clip != nullptr ? clip->GetClassName() : "none");
    }
  }
  if (pending && OexHasIncomingClip(pending)) {
    list.push_back(make(OexIncomingClip(pending), lastEnd, lastEnd + (pending->GetEnd() - pending->GetStart())));
  }
  return list;
}

}  // namespace

// Returns 1 when something of the right length was appended, a filler included. 0 means a clip of
// another class or a toolkit error.
int32_t OmfExportContext::AppendExportSourceClip(OmfSimpleTrack* track, int64_t length, int64_t offset, VClip& clip,
                                                 int32_t channel, bool preserveGain, AudioMediaTrace& trace) {
  if (dynamic_cast<SimpleClip*>(&clip) == nullptr) {
    LogMessage("Only SimpleClips are supported by OMFExport");
    return 0;
  }
  OmfFile* file = track->file;
  const MediaGuid guid = clip.GetMediaGuid();
  Ptr<VMedia> media = clip.GetMedia();
  auto* sound = dynamic_cast<VSound*>(media.get());
  auto filler = [&]() {
    const omfErr_t s = omfcSimpleAppendFiller(track, length);
    CheckOmfResult(file, s);
    return s == OM_ERR_NONE ? 1 : 0;
  };
  // The gap clip is known by its address, which keeps real gaps out of the count of missing media.
  if (sound == nullptr) {
    // A gap, or a clip whose media is offline: a filler keeps what follows in place.
    if (&clip != m_gap.get()) {
      LogMessage("OMF export: the media of clip \"%s\" is missing - written as a filler",
                 plat::Utf16ToUtf8(clip.GetName() != nullptr ? clip.GetName() : u"").c_str());
      ++m_clipsNotWritten;
    }
    return filler();
  }
  auto found = trace.entries.find(TraceKeyOf(guid));
  if (found == trace.entries.end()) {
    LogMessage("SERIOUS ERROR --- sound not found in mob map tree... ignoring clip");
    ++m_clipsNotWritten;
    return filler();
  }
  // Channel -1 means the clip is not bound to one channel; the first is used.
  const int32_t c = channel < 0 ? 0 : channel;
  if (size_t(c) >= found->second.channels.size() || !found->second.channels[size_t(c)].hasMob) {
    LogMessage("SERIOUS ERROR --- required sub entry doesnt exist");
    ++m_clipsNotWritten;
    return filler();
  }
  const ExportedChannel& record = found->second.channels[size_t(c)];
  omfErr_t s = OM_ERR_NONE;
  const int32_t gain = clip.GetGainTenthsDb();
  // Clips at 0 dB need no gain scope and are written plainly.
  if (preserveGain && gain != 0) {
    // In double and rounded up: a reader that floors to tenths of a dB (ours does) gets
    // the clip's own gain back, not a tenth below it as a float product gave.
    const double scaled = std::ceil(TenthsDbToGain(gain) * double(OexkGainDenominator));
    // The numerator has 32 bits. A factor of 4 would need 2^31, one more than fits, so louder
    // clips are held just below it.
    const omfRational_t level{int32_t(std::min(scaled, double(std::numeric_limits<int32_t>::max()))),
                              OexkGainDenominator};
    s = omfcSimpleAppendGainScope(track, length, record.mob, record.track, offset, level);
  } else {
    s = omfcSimpleAppendSourceClip(track, length, record.mob, 1, offset);
  }
  if (s != OM_ERR_NONE) {
    LogMessage("*** SeriousError %1d: %s\n", int(s), omfsGetErrorString(file).c_str());
    m_toolkitFailed = true;
    return 0;
  }
  return 1;
}

// Turns the list into components in which a dissolve overlaps both neighbours. Clip A at 0-100, a
// fade at 100-120 and clip B at 120-200 become A with length 120, a dissolve of 20 and B from 100
// with length 100. Their sum less the overlap, 120 + 100 - 20, is the 200 of the timeline.
bool OmfExportContext::ExportTrack(OmfFile* file, omfObject_t composition, const std::vector<Ptr<PlaylistClip>>& items,
                                   int32_t trackID, bool preserveGain, AudioMediaTrace& trace,
                                   const SAMPLE64& compositionStart) {
  const std::string name = "Track " + std::to_string(trackID);
  OmfSimpleTrack* track = nullptr;
  const omfErr_t made = omfcSimpleTrackNew(file, composition, trackID, name.c_str(),
                                           omfRational_t{m_editNumerator, m_editDenominator}, kOmfDataKindSound, &track);
  if (made != OM_ERR_NONE || track == nullptr) {
    LogMessage("*** Fatal Error %1d: %s\n", int(made), omfsGetErrorString(file).c_str());
    return false;
  }
  bool ok = true;
  auto append = [&](omfErr_t s) {
    CheckOmfResult(file, s);
    if (s != OM_ERR_NONE) ok = false;
  };
  SAMPLE64 initial(int64_t(0));
  if (!items.empty()) {
    initial = items.front()->GetStart() - compositionStart;
    // A track that opens with a fade has nothing for the dissolve to overlap on its left, so the
    // first filler grows by the fade's length.
    if (OexIsCrossfadeKind(items.front()->GetClip().get())) initial = initial + (items.front()->GetEnd() - items.front()->GetStart());
  }
  append(omfcSimpleAppendFiller(track, ToEditRate(initial)));
  Ptr<PlaylistClip> prev;
  SAMPLE64 lastFade(int64_t(0));
  int32_t done = 0;
  auto writePrev = [&]() {
    VClip& clip = *prev->GetClip();
    const int64_t length = ToEditRate(prev->GetEnd() - prev->GetStart());
    const SAMPLE64 sourceStart = clip.GetSourceOffset().IsDefined() ? clip.GetSourceOffset() : SAMPLE64(int64_t(0));
    // The place in the source is how far the entry lies into its clip, plus the clip's source
    // offset. An entry starting at 110 in a clip that starts at 100 with source offset 500 reads
    // from 510.
    const int64_t offset = ToEditRate(prev->GetStart() - clip.GetStart() + sourceStart);
    // The channel the clip plays, not its place in a linked pair (-1 for a lone clip).
    if (AppendExportSourceClip(track, length, offset, clip, clip.GetChannel(), preserveGain, trace) == 0) {
      LogMessage("Serious error - clip not added");
      LogMessage("*** Fatal Error %1d: %s\n", 0, "");
      ok = false;
    }
    prev = Ptr<PlaylistClip>();
  };
  for (const Ptr<PlaylistClip>& item : items) {
    SAMPLE64 fade(int64_t(0));
    if (OexIsCrossfadeKind(item->GetClip().get())) {
      // The outgoing clip has to sound until the fade ends, so it is stretched before it is
      // written.
      if (prev) prev->SetEnd(item->GetEnd());
      fade = item->GetEnd() - item->GetStart();
    }
    if (prev) writePrev();
    // The outgoing clip was written just above. The dissolve must follow it directly and come
    // before the incoming clip, because its position says what it overlaps.
    if (OexWholeSamples(fade) > 0) {
      const omfErr_t s = omfcSimpleAppendMonoAudioDissolve(track, ToEditRate(fade));
      LogMessage("Adding dissolve result is %d", int(s));
      append(s);
    }
    if (dynamic_cast<SimpleClip*>(item->GetClip().get()) != nullptr) {
      // A clip is held back and not written yet, as the next item may be a fade that lengthens it.
      // Its own start moves back by the fade before it.
      prev = Ptr<PlaylistClip>(new PlaylistClip());
      prev->SetClip(item->GetClip());
      prev->SetStart(item->GetStart() - lastFade);
      prev->SetEnd(item->GetEnd());
      // The fade is used up by this clip, so the next clip is not moved back and the closing
      // filler gets no length.
      fade = SAMPLE64(int64_t(0));
    }
    if (m_progress) m_progress->SetProgressPosition(++done);
    lastFade = fade;
  }
  if (prev) writePrev();
  // When the track ends in a fade, the filler gives its dissolve something to overlap on the
  // right; otherwise its length is 0.
  append(omfcSimpleAppendFiller(track, ToEditRate(lastFade)));
  // Reached after errors too, since closing is what frees the track.
  const omfErr_t closed = omfcSimpleTrackClose(track);
  CheckOmfResult(file, closed);
  return ok && closed == OM_ERR_NONE;
}

// Writes the composition mob: a timecode track with number 1, then the audio tracks from number 2
// on. The trace must already hold the mob ids of the media.
bool OmfExportContext::ExportComposition(OmfFile* file, AudioMediaTrace& trace, FlatCompositionForExporter& flat) {
  omfObject_t composition = 0;
  const omfErr_t made = PemrickomfiCompMobNew(file, "Tarvex Composition", true, false, &composition);
  if (made != OM_ERR_NONE) {
    CheckOmfResult(file, made);
    LogMessage("Error with composition");
    return false;
  }
  const TimeDomain& domain = CurrentTimeDomain();
  const int32_t sn = domain.GetSampleRateNumerator(), sd = domain.GetSampleRateDenominator();
  const int64_t start = OexWholeSamples(flat.start);
  const int64_t length = OexWholeSamples(flat.end) - start;
  const int16_t fps = int16_t(m_frameDenominator == 0 ? 0 : m_frameNumerator / m_frameDenominator);
  const bool snap = m_options->editResolution == 1 || m_options->editResolution == 2;
  // Without snapping the start is cut down to the frame it lies in, with snapping it is rounded.
  // At 48000 Hz and 25 fps sample 49900 gives frame 25 in the first case and 26 in the second.
  const int32_t startFrame = ConvertToEditRate(start, !snap, sn, sd, m_frameNumerator, m_frameDenominator);
  const int32_t lengthFrames = ConvertToEditRate(length, false, sn, sd, m_frameNumerator, m_frameDenominator);
  const double back = m_frameNumerator == 0 ? 0.0
                                            : double(startFrame) * m_frameDenominator * sn / double(m_frameNumerator) / sd;
  // Logs how many samples the start lies away from the frame written as timecode.
  LogMessage("%f sample difference", double(start) - back);
  omfTimecode_t timecode;
  timecode.startFrame = startFrame;
  timecode.drop = m_frameDrop != 0;
  timecode.fps = fps;
  const omfErr_t tc = omfcSimpleTimecodeTrackNew(file, composition, 1, omfRational_t{m_frameNumerator, m_frameDenominator},
                                                 lengthFrames, timecode);
  if (tc != OM_ERR_NONE) {
    CheckOmfResult(file, tc);
    LogMessage("Error with composition");
    return false;
  }
  if (m_progress) m_progress->Start(flat.clipCount, u"Exporting Edl");
  int32_t last = -1;
  // Finds the last track that has clips. Empty tracks after it are left out, while those before it
  // are written so that later tracks keep their numbers.
  for (int32_t j = 0; j < flat.GetTrackCount(); ++j) {
    Ptr<VTrack> track = flat.GetNthTrack(j);
    Ptr<SimplePlaylist> playlist = track ? track->GetPlaylist() : Ptr<SimplePlaylist>();
    if (playlist && playlist->GetCount() > 0) last = j;
  }
  OmfRevision rev = kOmfRev2x;
  omfsFileGetRev(file, &rev);
  // Gain scopes exist in OMF 2.x alone. The revision is asked of the file itself, and clips in a
  // 1.x file are written without their gain.
  const bool preserveGain = m_options->preserveClipGain != 0 && rev == kOmfRev2x;
  bool ok = true;
  // Created before the lists, which place it in gaps; AppendExportSourceClip recognises it by its
  // address.
  m_gap = Ptr<VClip>(new SimpleClip());  // stands for the gaps between clips
  for (int32_t j = 0; j <= last; ++j) {
    Ptr<VTrack> track = flat.GetNthTrack(j);
    // A track that cannot be written makes the result false and so ends the export in the end, but
    // the remaining tracks are still tried, so the log names every trouble in one run.
    if (!track || !track->IsOfMediaType(0)) {
      LogMessage("ExportCompositionXX Track doesnt support audio");
      ok = false;
      continue;
    }
    Ptr<SimplePlaylist> playlist = track->GetPlaylist();
    if (!playlist) {
      LogMessage("Error no playlist for track in Omf Export");
      ok = false;
      continue;
    }
    const std::vector<Ptr<PlaylistClip>> items = CreateOmfExportClipList(*playlist, true, flat.start, m_gap);
    if (!ExportTrack(file, composition, items, j + 2, preserveGain, trace, flat.start)) {
      LogMessage("Error generating a track! %d", j);
      ok = false;
    }
  }
  if (!ok) LogMessage("Error with composition");
  return ok;
}

// Crossfades rendered into media ------------------------------------------------------

bool OmfExportContext::RenderFades(FlatCompositionForExporter& flat, AudioMediaTrace& trace) {
  // Replaces each crossfade in the flat copy by a plain clip over a sound that renders it. The
  // track writer then meets no fades at these places and writes no dissolves for them.
  const TimeDomain& domain = CurrentTimeDomain();
  for (const Ptr<VTrack>& track : flat.tracks) {
    Ptr<SimplePlaylist> playlist = track ? track->GetPlaylist() : Ptr<SimplePlaylist>();
    if (!playlist) continue;
    SAMPLE64 at;
    VPlaylist::Position position;
    int32_t version = 0;
    // The entries are gathered first, so that changing their clips does not disturb the walk
    // through the playlist.
    std::vector<Ptr<PlaylistClip>> items;
    for (Ptr<PlaylistClip> item = playlist->GetFirst(&at, &position, &version); item;
         item = playlist->GetNextNoWrap(&at, &position, version)) {
      items.push_back(item);
    }
    for (const Ptr<PlaylistClip>& item : items) {
      VClip* fadeClip = item->GetClip().get();
      if (!OexIsCrossfadeKind(fadeClip)) continue;
      // An entry may show just a part of its fade: with a fade starting at 100 and an entry
      // starting at 110, the rendering begins 10 into the fade.
      const SAMPLE64 offset = item->GetStart() - fadeClip->GetStart();
      const SAMPLE64 length = item->GetEnd() - item->GetStart();
      Ptr<DissolveSound> sound(new DissolveSound(item->GetClip(), domain.GetSampleRateNumerator(),
                                                       domain.GetSampleRateDenominator(), offset, length));
      // A fresh identity gives the sound its own entry in the trace. ExportAudio finds it there,
      // and the new clip is matched to its media by the same guid.
      const MediaGuid guid = AllocMediaGuid(4, 1);
      sound->SetGuid(guid);
      AudioMediaTraceEntry& entry = trace.entries[TraceKeyOf(guid)];
      entry.sound = Ptr<VSound>(sound.get());
      trace.samples += sound->GetNumSamples();
      // Added to the totals because ExportAudio takes the length of its progress display from
      // them.
      trace.bytes += sound->GetNumSamples() * sound->BytesPerSample();
      Ptr<SimpleClip> clip(new SimpleClip(Ptr<VSound>(sound.get())));
      clip->SetStart(item->GetStart());
      clip->SetEnd(item->GetEnd());
      // The rendered sound begins where the entry begins, so the clip plays it from its first
      // sample.
      clip->SetSourceOffset(SAMPLE64(int64_t(0)));
      clip->SetName(fadeClip->GetName());
      item->SetClip(Ptr<VClip>(clip.get()));
    }
  }
  return true;
}

// The export command -------------------------------------------------------------------

bool ExportOmfFromProject(EditEngine& engine, const std::u16string& given, const OmfExportOptions* options,
                          const Ptr<VProgressDisplay>& progress, int32_t* clipsNotWritten) {
  // An empty path asks the user. Closing that dialog ends quietly, without the message about a
  // failed export.
  std::u16string path = given;
  if (path.empty()) {
    char16_t picked[260] = {};
    if (!UserFileDialog(u"Export OMF File", picked, u".omf", u"OMF Files (*.omf)|*.omf||", false)) return false;
    picked[259] = 0;
    path = picked;
  }
  Ptr<EditEngineDataPushPull> seam(new EditEngineDataPushPull(&engine, true, 0));
  Ptr<OmfExportContext> context(new OmfExportContext());
  // The options are passed as a pointer, so a caller's own must live until SaveAs has returned.
  context->SetOptions(options != nullptr ? options : &GetOmfExportOptions());
  context->SetDataPushPull(seam);
  if (progress) context->SetProgressDisplay(progress);
  bool ok = false;
  // An exception from any stage ends here as a failed export and goes to the log, so callers see
  // it as a plain false.
  try {
    ok = context->SaveAs(path.c_str());
  } catch (const std::exception& e) {
    LogMessage("OMF export to %s stopped: %s", plat::Utf16ToUtf8(path).c_str(), e.what());
  }
  // Given back after a failed export too, with the clips counted up to that point.
  if (clipsNotWritten != nullptr) *clipsNotWritten = context->GetClipsNotWritten();
  if (!ok) UserMessage(u"Export failed. Check the logs for specific errors");
  return ok;
}
