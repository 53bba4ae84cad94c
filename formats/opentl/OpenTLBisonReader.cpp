#include "formats/opentl/OpenTLBisonReader.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "base/Log.h"
#include "formats/adl/AES31BisonReader.h"
#include "media/audio/SampleProcessing.h"
#include "platform/DriveTable.h"
#include "platform/WinFormat.h"
#include "platform/WinText.h"
#include "runtime/FrameRate.h"
#include "runtime/TimeDomain.h"
#include "runtime/VUI.h"

namespace {

using FilePtr = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

/// Opens a regular file at a program path for reading.
FilePtr OpenRegular(const std::u16string& path) {
  const std::string native = plat::DriveTable::Get().ToNative(path);
  std::error_code ec;
  // The type is checked before opening because fopen can succeed on a POSIX directory and can
  // block on a pipe. Returning a null FilePtr is fine: unique_ptr does not run its deleter on a
  // null pointer.
  if (native.empty() || !std::filesystem::is_regular_file(native, ec)) return FilePtr(nullptr, &std::fclose);
  return FilePtr(std::fopen(native.c_str(), "rb"), &std::fclose);
}

bool Exists(const std::u16string& path) {
  // Two dots in a row anywhere refuse the path, so a name such as "take..2.wav" counts as not
  // found, just like a path that climbs out of its folder. This holds for picked files as well.
  if (path.find(u"..") != std::u16string::npos) return false;
  const std::string native = plat::DriveTable::Get().ToNative(path);
  std::error_code ec;
  return !native.empty() && std::filesystem::is_regular_file(native, ec);
}

/// The last part of a path whose parts any of `separators` divides.
std::string LastPart(const std::string& path, const char* separators) {
  const size_t at = path.find_last_of(separators);
  return at == std::string::npos ? path : path.substr(at + 1);
}

/// A name that may be joined to a folder: not empty, not "." or "..".
bool IsPlainName(const std::u16string& name) { return !name.empty() && name != u"." && name != u".."; }

std::u16string Wide(const std::string& text) { return AES31BisonReader::Wide(text); }

struct RateEntry {
  int32_t numerator, denominator;
};
// The place in this table is the rate code without its 64 bit, so the order is part of the format
// and must agree with kRanges in OpenTLWriter::SampleRateCode. Fractions keep the pulled rates
// exact: 44100000/1001 is about 44055.9 Hz.
constexpr RateEntry kSampleRates[] = {
    {44100000, 1001},    {44100, 1},          {44144100, 1000},    {48000000, 1001}, {48000, 1},
    {48048000, 1000},    {1057341600, 25000}, {1058400, 25},       {1102500, 24},    {1102500000, 23976},
    {1150848000, 25000}, {1152000, 25},       {1200000, 24},       {1200000000, 23976}};

}  // namespace

bool OpenTLBisonReader::Open(const char16_t* path, VDataPush* importer, void* ownerWindow) {
  if (importer == nullptr || path == nullptr) {
    LogMessage("OpenTLBisonReader::Open - givenImporter was an invalid pointer");
    return false;
  }
  m_importer = importer;
  m_owner = ownerWindow;
  const std::u16string project = path;
  FilePtr file = OpenRegular(project);
  if (!file) {
    LogMessageW(u"OpenTLBisonReader::Open - Failed to open %s", project.c_str());
    return false;
  }
  // The callbacks append to this state while the project file is parsed, so what an earlier import
  // left has to go first. With m_current at -1 there is no current track, and BeginTrack makes the
  // first one 0.
  m_tracks.clear();
  m_media.clear();
  m_current = -1;
  m_askedOffline = m_allOffline = false;
  m_pickedFolder.clear();
  ParseFile(file.get());
  file.reset();
  m_importer->SetSourceFormat("OpenTL");

  // "M:\Songs\Demo.tl" gives m_drive "M:" and m_folder "\Songs\". The closing backslash is kept
  // because file names are appended to m_drive + m_folder directly. A path without a backslash
  // leaves m_folder empty.
  m_drive = project.size() >= 2 && project[1] == u':' ? project.substr(0, 2) : std::u16string();
  const size_t slash = project.find_last_of(u'\\');
  m_folder = slash == std::u16string::npos ? std::u16string() : project.substr(m_drive.size(), slash + 1 - m_drive.size());
  const int32_t n = int32_t(m_tracks.size());
  m_importer->BeginProgress(n, u"Importing OpenTL File", false);
  for (int32_t i = 0; i < n; ++i) {
    m_importer->SetProgressText(plat::FormatWString(u"Adding Track %d", int(i + 1)).c_str());
    const std::u16string trackPath = FindTrackFile(m_tracks[size_t(i)]);
    // An empty path means that neither the search nor the user supplied the file. The import stops
    // here without EndOfImport, and tracks added in earlier rounds have already gone to the
    // importer.
    if (trackPath.empty()) return false;
    FilePtr trackFile = OpenRegular(trackPath);
    if (!trackFile) {
      LogMessageW(u"OpenTLBisonReader::Open - Failed to open chosen file %s", trackPath.c_str());
      return false;
    }
    const Track& track = m_tracks[size_t(i)];
    const std::string name = !track.name.empty() ? track.name : LastPart(track.file.dataSetName, ":\\/");
    // The track's number as its events name it, so that its name goes to that track.
    const int32_t number = track.index >= 0 && track.index < 1024 ? int32_t(track.index) : i;
    m_importer->AddTrack(0, Wide(name).c_str(), number, false, 0);
    // The project parse left m_current at the last track. It has to point at entry i before
    // ParseFile runs, or the events of this file would land on another track.
    m_current = i;
    m_startTime = 0;
    ParseFile(trackFile.get());
    m_importer->SetProgress(i);
  }
  m_importer->EndOfImport();
  return true;
}

// m_parse lets the callbacks report a line number or fail the parse. It points at a local object,
// so it is cleared on both ways out, and an exception is passed on after the pool is freed.
void OpenTLBisonReader::ParseFile(std::FILE* file) {
  OpenTlParse parse(file, m_pool, this);
  m_parse = &parse;
  try {
    parse.Parse();
  } catch (...) {
    m_parse = nullptr;
    m_pool.Free();
    throw;
  }
  m_parse = nullptr;
}

void OpenTLBisonReader::SetProjectName(const char* name) {
  m_projectName = name;
  m_importer->NewProject(Wide(m_projectName).c_str(), -1, -1, nullptr);
}

void OpenTLBisonReader::SetSampleRateCode(int64_t code) {
  // Bit 64 marks a double rate and the rest picks the table entry: code 4 is 48000/1, and code 68
  // (64 + 4) is the same entry doubled to 96000/1. A code that is negative or past the table
  // changes nothing.
  const int64_t base = code & ~int64_t(64);
  if (code < 0 || base >= int64_t(std::size(kSampleRates))) {
    LogMessage("OpenTLBisonReader - line %d: sample-rate code %lld is not known; the rate stays %d/%d",
               m_parse != nullptr ? int(m_parse->line) : 0, static_cast<long long>(code), int(m_rate.numerator),
               int(m_rate.denominator));
    return;
  }
  m_sampleRateCode = code;
  SeamRate rate{kSampleRates[base].numerator, kSampleRates[base].denominator};
  if ((code & 64) != 0) {
    // Double rate: the numerator doubles, or the denominator halves where the numerator
    // would pass the int range.
    if (rate.numerator <= INT32_MAX / 2) {
      rate.numerator *= 2;
    } else {
      // 1102500000/23976 takes this branch, since its numerator is above 1073741823, and becomes
      // 1102500000/11988. The entries that come here have even denominators, so the halving is
      // exact. A new entry needs the same property.
      rate.denominator /= 2;
    }
  }
  m_rate = rate;
  m_importer->SetSampleRate(m_rate);
  LogMessage("SampleRate: %d\n", int(m_rate.numerator / m_rate.denominator));
}

void OpenTLBisonReader::SetFrameRateCode(int64_t code) {
  static const struct {
    int32_t numerator, denominator;
    bool drop;
  } kRates[] = {{30, 1, false}, {30, 1, true}, {25, 1, false}, {24, 1, false}, {30000, 1001, false}, {30000, 1001, true}};
  // The code is the index into kRates, so 2 is 25 fps and 5 is 30000/1001 with drop frame.
  // OpenTLWriter::FrameRateCode returns the same numbers, so the two must change together.
  if (code < 0 || code >= int64_t(std::size(kRates))) {
    LogMessage("OpenTLBisonReader - frame-rate code %lld is not known; the rate stays", static_cast<long long>(code));
    return;
  }
  m_frameRateCode = code;
  m_dropFrame = kRates[code].drop;
  m_importer->SetFrameRate(FrameRate(kRates[code].numerator, kRates[code].denominator, m_dropFrame));
  LogMessage("FrameRate: %d\n", int(kRates[code].numerator / kRates[code].denominator) - (code >= 4 ? 1 : 0));
}

// Keeps m_current equal to the index of the last element of m_tracks while the project file is
// read. Index 1023 is the last one allowed, and the lines after the check count on Fail not
// returning.
void OpenTLBisonReader::BeginTrack() {
  if (m_current + 1 >= 1024) m_parse->Fail("too many tracks");
  ++m_current;
  m_tracks.emplace_back();
}

// Without a current track the name is dropped. During a track file m_current is that file's entry,
// but a name set then comes too late for the importer, because Open has already called AddTrack.
void OpenTLBisonReader::SetTrackName(const char* name) {
  if (m_current >= 0 && size_t(m_current) < m_tracks.size()) m_tracks[size_t(m_current)].name = name;
}

void OpenTLBisonReader::SetTrackIndex(int64_t index) {
  if (m_current >= 0 && size_t(m_current) < m_tracks.size()) m_tracks[size_t(m_current)].index = index;
}

void OpenTLBisonReader::SetTrackOriginIndex(int64_t index) {
  if (m_current >= 0 && size_t(m_current) < m_tracks.size()) m_tracks[size_t(m_current)].originIndex = index;
}

void OpenTLBisonReader::SetTrackFile(const OpenTlFileRecord& file) {
  if (m_current < 0 || size_t(m_current) >= m_tracks.size()) return;
  m_tracks[size_t(m_current)].file = file;
  LogMessage("     m_VLTY: %s\n     m_VLNM: %s\n     m_DSNM: %s\n", file.volumeType.c_str(), file.volumeName.c_str(),
             file.dataSetName.c_str());
}

void OpenTLBisonReader::AddMarker(const OpenTlMarkerRecord& marker) {
  LogMessage("Marker Event\n   %lld %lld %s\n", static_cast<long long>(marker.number),
             static_cast<long long>(marker.point), marker.name.c_str());
  if (marker.point < 0 || marker.point >= kTimeLimit) m_parse->Fail("marker point out of range");
  // The marker number is a 64-bit value from the file, so it is clamped rather than cut:
  // 3000000000 becomes 2147483647 instead of wrapping to a negative number.
  m_importer->AddLocator(At(marker.point), 0, int32_t(std::clamp<int64_t>(marker.number, INT32_MIN, INT32_MAX)),
                         Wide(marker.name).c_str());
}

SAMPLE64 OpenTLBisonReader::At(int64_t samples) const {
  // Samples at the list's own rate, whatever rate the project has.
  const __int128 ptu = __int128(samples) * kPtuPerSecond * m_rate.denominator / m_rate.numerator;
  return SAMPLE64(PTU(int64_t(ptu)));
}

bool OpenTLBisonReader::IsHfs() const {
  if (m_current < 0 || size_t(m_current) >= m_tracks.size()) return false;
  const std::string& type = m_tracks[size_t(m_current)].file.volumeType;
  return type == "HFS" || type == "HFS+";
}

// Only the last part of the written path is used, so a project moved to another folder still finds
// its files. For HFS the volume name is cut off first: "Disk:Songs:Vox" leaves "Songs:Vox" and
// then "Vox". Elsewhere a slash or a backslash divides the parts.
std::u16string OpenTLBisonReader::FindTrackFile(const Track& track) {
  const std::string& written = track.file.dataSetName;
  const bool hfs = track.file.volumeType == "HFS" || track.file.volumeType == "HFS+";
  std::string rest = written;
  if (hfs) {
    const size_t colon = written.find(':');
    rest = colon == std::string::npos ? written : written.substr(colon + 1);
  }
  const std::u16string name = Wide(LastPart(rest, hfs ? ":" : "\\/"));
  const std::u16string folder = m_drive + m_folder;
  if (IsPlainName(name)) {
    std::vector<std::u16string> candidates = {folder + name, folder + u"Track Files\\" + name};
    if (hfs) {
      // For HFS the order becomes name, name.txt, Track Files\name, Track Files\name.txt. The
      // first hit wins, so a file right beside the project goes before one in the subfolder.
      candidates.insert(candidates.begin() + 1, folder + name + u".txt");
      candidates.push_back(folder + u"Track Files\\" + name + u".txt");
    }
    for (const std::u16string& candidate : candidates) {
      if (Exists(candidate)) return candidate;
      LogMessageW(u"OpenTLBisonReader::Open - Failed to open %s", candidate.c_str());
    }
    if (hfs) LogMessage("OpenTLBisonReader::Open - Letting user find file");
    // After the user has picked one track file, later ones are tried in that folder under their
    // own names, which spares a dialog for every track.
    if (!m_pickedFolder.empty() && Exists(m_pickedFolder + name)) return m_pickedFolder + name;
  }
  std::u16string picked;
  if (!AskForFile(IsPlainName(name) ? name : std::u16string(), picked)) {
    LogMessage("OpenTLBisonReader::Open - Stupid open control with error %d", 0);
    return std::u16string();
  }
  if (!Exists(picked)) {
    LogMessageW(u"OpenTLBisonReader::Open - Failed to open chosen file %s", picked.c_str());
    return std::u16string();
  }
  const size_t slash = picked.find_last_of(u'\\');
  if (slash != std::u16string::npos) m_pickedFolder = picked.substr(0, slash + 1);
  return picked;
}

bool OpenTLBisonReader::AskForFile(const std::u16string& name, std::u16string& picked) {
  char16_t buffer[kPathLength] = {};
  // At most 259 characters are copied into the zeroed buffer of 260, so the preset is always
  // terminated. The last element is set to zero again after the dialog has had the buffer.
  const std::u16string preset = name.substr(0, kPathLength - 1);
  std::copy(preset.begin(), preset.end(), buffer);
  VUI* ui = GetGlobalUI();
  const bool chosen =
      ui != nullptr && ui->FileDialog(u"Select location of this file", buffer, int(kPathLength), nullptr, nullptr, true);
  buffer[kPathLength - 1] = 0;
  picked = buffer;
  return chosen && !picked.empty();
}

// Drops the written drive letter and searches on the project's drive. With m_drive "M:",
// "C:/Songs/kick.wav" is tried as "M:\Songs\kick.wav", then in Audio Files under the project's
// folder, then in that folder itself. A bare name has no first candidate, so that one stays empty
// and is passed over.
std::u16string OpenTLBisonReader::FindEventMedia(const std::string& written) {
  std::u16string path = Wide(written);
  for (char16_t& c : path) {
    if (c == u'/') c = u'\\';
  }
  if (path.size() >= 2 && path[1] == u':') path.erase(0, 2);
  const size_t slash = path.find_last_of(u'\\');
  const std::u16string name = slash == std::u16string::npos ? path : path.substr(slash + 1);
  const std::u16string folder = slash == std::u16string::npos ? std::u16string() : path.substr(0, slash + 1);
  if (IsPlainName(name)) {
    const std::u16string candidates[] = {
        folder.empty() ? std::u16string() : m_drive + (folder[0] == u'\\' ? u"" : u"\\") + folder + name,
        m_drive + m_folder + u"Audio Files\\" + name, m_drive + m_folder + name};
    for (const std::u16string& candidate : candidates) {
      if (!candidate.empty() && Exists(candidate)) return candidate;
    }
  }
  LogMessage("OpenTLBisonReader::MySet_OpenTLEvent - Failed to open file %s", written.c_str());
  // The offline choice silences the dialog, not the search: the candidates above are still tried
  // for later events.
  if (m_allOffline) return std::u16string();
  std::u16string picked;
  if (AskForFile(IsPlainName(name) ? name : std::u16string(), picked)) {
    if (Exists(picked)) {
      LogMessageW(u"OpenTLBisonReader::MySet_OpenTLEvent -Found file in %s", picked.c_str());
      return picked;
    }
    LogMessageW(u"OpenTLBisonReader::MySet_OpenTLEvent - Failed to open chosen file %s", picked.c_str());
    return std::u16string();
  }
  LogMessage("OpenTLBisonReader::MySet_OpenTLEvent - Open control with error %d", 0);
  // The question comes once per import, after the first cancelled dialog. If the user says no,
  // later unfound files go on opening the dialog but the question is not repeated.
  if (!m_askedOffline) {
    m_askedOffline = true;
    VUI* ui = GetGlobalUI();
    if (ui != nullptr && ui->UserYesNo(u"Would you like to load project with all unfound clips offline?", true)) {
      m_allOffline = true;
    }
  }
  return std::u16string();
}

// m_media is keyed by the path as AddEvent passes it on, and its entries last through all track
// files of one import. A found file is therefore added to the importer once and its guid reused.
MediaGuid OpenTLBisonReader::MediaFor(const std::string& written) {
  Media& media = m_media[written];
  if (media.found) return media.guid;
  // An unfound file is looked for again by every event naming it, until the user
  // chooses to load all unfound files offline.
  const std::u16string path = written.empty() ? std::u16string() : FindEventMedia(written);
  if (!path.empty()) {
    MediaGuid guid = m_importer->GetMediaGuidForFile(path.c_str());
    guid.SetChannel(0);
    if (!guid.IsNull() && m_importer->AddAudioMedia(guid, nullptr)) {
      media.guid = guid;
      media.found = true;
      return guid;
    }
  }
  // Offline: a stand-in named by the file, shared by every event naming it.
  if (media.guid.IsNull()) media.guid = m_importer->GetGuidForCookie(Wide(LastPart(written, ":\\/")).c_str(), 0);
  return media.guid;
}

void OpenTLBisonReader::AddEvent(const OpenTlEventRecord& e) {
  LogMessage("Clip:\n   m_strEDNM_EditName: %s\n   m_ulEDPT_EditPoint: %lld\n   m_ulEDLN_EditLength: %lld\n"
             "   m_ulRULN_RampUpLength: %lld\n   m_ulRUOF_RampUpOffset: %lld\n   m_ulRDLN_RampDownLength: %lld\n"
             "   m_ulRDOF_RampDownOffset: %lld\n   m_fINGN_InitialGain: %f\n   m_fFNGN_FinalGain: %f\n"
             "   m_bEVMU_EventMuted: %d\n   m_ulDSOF_DataSetOffset: %lld\n   m_DSNM: %s\n",
             e.name.c_str(), static_cast<long long>(e.editPoint), static_cast<long long>(e.editLength),
             static_cast<long long>(e.rampUpLength), static_cast<long long>(e.rampUpOffset),
             static_cast<long long>(e.rampDownLength), static_cast<long long>(e.rampDownOffset), e.initialGain,
             e.finalGain, int(e.muted != 0), static_cast<long long>(e.dataSetOffset), e.file.dataSetName.c_str());
  if (m_current < 0 || size_t(m_current) >= m_tracks.size()) {
    LogMessage("OpenTLBisonReader::AddEvent - an event outside a track file is skipped");
    return;
  }
  // Each value is kept below 2^32, so the sums and differences below fit in 64 bits with plenty of
  // room.
  for (const int64_t value : {e.editPoint, e.editLength, e.rampUpLength, e.rampUpOffset, e.rampDownLength,
                              e.rampDownOffset, e.dataSetOffset}) {
    if (value < 0 || value >= kTimeLimit) m_parse->Fail("event time out of range");
  }
  // The offsets are taken off both ends to get the clip without its ramps. With edit point 1000,
  // length 10000, ramp offsets 200 and 300 and data offset 500, the start is 1200, the length 9500
  // and the media offset 700.
  const int64_t start = e.editPoint + e.rampUpOffset;
  const int64_t length = e.editLength - e.rampUpOffset - e.rampDownOffset;
  const int64_t offset = e.dataSetOffset + e.rampUpOffset;
  if (length <= 0) {
    LogMessage("OpenTLBisonReader::AddEvent - event %s has no length and is skipped", e.name.c_str());
    return;
  }
  std::string mediaPath = e.file.dataSetName;
  if (IsHfs()) {
    // A Macintosh path: the volume name, then folders and name parted by colons.
    const size_t colon = mediaPath.find(':');
    if (colon != std::string::npos) mediaPath = mediaPath.substr(colon + 1);
    std::replace(mediaPath.begin(), mediaPath.end(), ':', '\\');
  }
  const MediaGuid guid = MediaFor(mediaPath);
  m_importer->SetSampleRate(m_rate);
  const Track& track = m_tracks[size_t(m_current)];
  // This must be the same choice as the number Open gave to AddTrack, or the clip would go to a
  // track that was never added. Here m_current has the value of the loop index used there.
  const int32_t trackNumber = track.index >= 0 && track.index < 1024 ? int32_t(track.index) : m_current;
  // The importer takes one gain per clip, so the two linear gains are averaged before the change
  // to tenths of a dB. A result that is not finite counts as 0 dB.
  const double linear = (e.initialGain + e.finalGain) / 2;
  const int32_t gain = std::isfinite(linear) ? GainToTenthsDb(linear) : 0;

  // A ramp up lies before the clip's start and a ramp down after its end (the list's
  // event covers the clip and both ramps). The clip is widened over them and takes them
  // as its own fades: a crossfade of two events comes back as the two clips overlapping
  // over it, and a lone fade as the clip's fade. (Handed to the importer as dissolves
  // beside the clip, a ramp would also give a fade to a neighbour that merely butts onto
  // it.) The ramp up reaches back no further than the media before the clip.
  const int64_t head = std::min({e.rampUpLength, offset, start});
  const int64_t tail = e.rampDownLength;
  FadeRecord fadeIn, fadeOut;
  // The fade keeps the ramp's full length even when head was cut short, so it then reaches into
  // the clip. It is limited to the widened clip's length.
  fadeIn.length = At(std::min(e.rampUpLength, length + head + tail));
  fadeOut.length = At(std::min(e.rampDownLength, length + head + tail));
  PushClip clip;
  clip.track = trackNumber;
  clip.position = At(start - head);
  clip.lengthPtu = At(length + head + tail).GetPtu();
  clip.guid = guid;
  clip.sourceIn = At(offset - head);
  clip.name = Wide(e.name);
  clip.gain = &gain;
  clip.fadeIn = &fadeIn;
  clip.fadeOut = &fadeOut;
  if (e.muted != 0) clip.flags[0] = 1;
  m_importer->AddClip(clip);
}
