/*
 * Turns the locators of an OMF file's file mobs into real media files and registers those files
 * with the importer. A locator text is decoded to a path, OmfMediaLocator looks for the file on
 * the recorded path and then by its bare name in the OMF folder and the search folders, and the
 * opened sound or video is added under a GUID made from the file mob's id. That GUID is the shared
 * key: media the importer already holds under it counts as found and is not opened again. Two
 * passes drive this, one over the file mobs and one over the source clips of master mob tracks. A
 * separate scan opens the OMF files lying in the search folders and imports the media inside them.
 */
#include "formats/omf/OmfMediaLocation.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>
#include <cstring>
#include <system_error>

#include "base/Log.h"
#include "formats/foreign/ImporterVideoSource.h"
#include "formats/omf/OmfFileMedia.h"
#include "formats/omf/OmfMediaLayer.h"
#include "formats/omf/OmfMobAccess.h"
#include "formats/omf/OmfPropertyNames.h"
#include "formats/omf/OmfSessionHolder.h"
#include "formats/omf/OmfTrackParser.h"
#include "formats/project/VDataPushPull.h"
#include "media/audio/SoundFileInfo.h"
#include "media/store/DataSourceManager.h"
#include "media/store/SegmentedFileSound.h"
#include "media/store/WaveSound.h"
#include "platform/DriveTable.h"
#include "platform/WinText.h"
#include "runtime/VUI.h"
#include "timeline/model/VClip.h"
#include "video/DifVideoSource.h"

namespace {

namespace fs = std::filesystem;

// Gives -1 for anything but a hex digit, so callers use a result of 0 or more as the test for one.
int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads at most the first 260 characters, and later ones are dropped. "a%20b" becomes "a b", while
// a '%' without two hex digits after it, as in "100%" or "%zz", is copied unchanged.
std::string DecodeEscapes(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size() && i < 260; ++i) {
    if (text[i] == '%' && i + 2 < text.size() && Hex(text[i + 1]) >= 0 && Hex(text[i + 2]) >= 0) {
      out += char(Hex(text[i + 1]) * 16 + Hex(text[i + 2]));
      // Skips the two digits; the loop's own step passes the third character of the escape.
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// stat follows symbolic links, so a link to a regular file counts as one.
bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsFolder(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// `path` lies at or below `root` (both made absolute and normal, symbolic links
// resolved where they exist).
bool Below(const std::string& path, const std::string& root) {
  // An empty root contains nothing. Without this test a locator without an OMF folder would go on
  // to compare against an empty path.
  if (root.empty()) return false;
  std::error_code ec;
  // Links and ".." are resolved before comparing, so "/m/a/../b" is judged as "/m/b". The weak
  // form also takes paths whose last parts do not exist, and a path that cannot be resolved counts
  // as outside.
  const fs::path p = fs::weakly_canonical(path, ec);
  if (ec) return false;
  const fs::path r = fs::weakly_canonical(root, ec);
  if (ec) return false;
  auto pi = p.begin();
  // Compares whole components, not characters: "/media/ab" shares a text prefix with "/media/a"
  // but is not below it. A path equal to the root passes.
  for (auto ri = r.begin(); ri != r.end(); ++ri, ++pi) {
    if (ri->empty()) continue;
    if (pi == p.end() || *pi != *ri) return false;
  }
  return true;
}

// Splits at either kind of slash, since a locator may hold a Windows path: "C:\audio\a.wav" and
// "C:/audio/a.wav" both give "a.wav". A text without a slash comes back whole.
std::string FileNameOf(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Join(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// Every sub-folder of `root` at any depth (symbolic links not followed), sorted.
std::vector<std::string> SubFolders(const std::string& root) {
  std::vector<std::string> out;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
       !ec && it != end; it.increment(ec)) {
    if (it->is_directory(ec) && !it->is_symlink(ec)) out.push_back(it->path().string());
  }
  // Directory iteration has no defined order. Sorting makes the first match in Find the same on
  // each run over the same folders.
  std::sort(out.begin(), out.end());
  return out;
}

// The stored size picks the type: 8 bytes are read as a 64-bit length, 4 bytes as a 32-bit one. A
// failed read or another size gives 0, which OpenExternalSoundFile refuses for a file without a
// header.
int64_t ReadLengthProperty(OmfFile* file, omfObject_t object, const char* property) {
  std::vector<uint8_t> bytes;
  if (omfsReadRaw(file, object, property, nullptr, &bytes) != OM_ERR_NONE) return 0;
  if (bytes.size() == 8) {
    int64_t v = 0;
    omfsExtractValue(file, bytes.data(), 8, &v);
    return v;
  }
  if (bytes.size() == 4) {
    int32_t v = 0;
    omfsExtractValue(file, bytes.data(), 4, &v);
    return v;
  }
  return 0;
}

}  // namespace

std::vector<OmfSearchFolder> ParseOmfSearchFolders(const std::vector<std::u16string>& folders) {
  std::vector<OmfSearchFolder> out;
  for (const std::u16string& text : folders) {
    OmfSearchFolder f;
    std::u16string path = text;
    // A ":sub" ending asks for the sub-folders too: "D:\audio:sub" becomes "D:\audio" with
    // subFolders set. The size test leaves a text of just ":sub" as a path.
    if (path.size() > 4 && path.compare(path.size() - 4, 4, u":sub") == 0) {
      f.subFolders = true;
      path.resize(path.size() - 4);
    }
    f.path = plat::DriveTable::Get().ToNative(std::u16string_view(path));
    // A folder that does not map to a native one or does not exist is logged and left out, so the
    // result may be shorter than the input.
    if (f.path.empty() || !IsFolder(f.path)) {
      LogMessage("OMF: the search folder %s is not a folder", plat::Utf16ToUtf8(path).c_str());
      continue;
    }
    std::error_code ec;
    // Counts the direct entries of the folder, whatever their kind, without going into
    // sub-folders.
    for (fs::directory_iterator it(f.path, ec), end; !ec && it != end; it.increment(ec)) ++f.fileCount;
    out.push_back(f);
  }
  return out;
}

std::string DecodeLocatorUrl(const std::string& text) {
  std::string in = text.compare(0, 5, "file:") == 0 ? text.substr(5) : text;
  std::string out;
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] == '/') {
      size_t run = 0;
      while (i + run < in.size() && in[i + run] == '/') ++run;
      if (run != 5) out.append(run, '/');
      // Leaves i on the last slash of the run, and the loop's step moves past it.
      i += run - 1;
    } else if (in[i] == '%' && i + 2 < in.size() && Hex(in[i + 1]) >= 0 && Hex(in[i + 2]) >= 0) {
      out += char(Hex(in[i + 1]) * 16 + Hex(in[i + 2]));
      i += 2;
    } else {
      out += in[i];
    }
  }
  return out;
}

// Decodes before splitting, so that an escaped slash separates folders as well:
// "audio%2Ftake%201.wav" gives "take 1.wav".
std::string OmfLocatorFileName(const std::string& text) { return FileNameOf(DecodeEscapes(text)); }

// The text is tried as it stands first, so a file whose real name holds something like "%20" is
// found before its decoded form. Last, an extension is appended to the decoded path, not
// exchanged: "take1" is tried as "take1.aif", "take1.aiff" and "take1.wav".
std::optional<std::string> ResolveExternalMediaPath(const std::string& path) {
  if (IsRegularFile(path)) return path;
  const std::string decoded = DecodeEscapes(path);
  if (IsRegularFile(decoded)) return decoded;
  for (const char* extension : {".aif", ".aiff", ".wav"}) {
    const std::string candidate = decoded + extension;
    if (candidate.size() <= 260 && IsRegularFile(candidate)) return candidate;
  }
  return std::nullopt;
}

// Expects the output of DecodeLocatorUrl. "//localhost/C:/a.wav" loses its host part, is rewritten
// as "C:\a.wav" and goes through the drive table; a path without a drive letter is returned as it
// is then.
std::string LocatorToNativePath(const std::string& decoded) {
  std::string p = decoded;
  for (const char* host : {"//localhost/", "///"}) {
    if (p.compare(0, std::strlen(host), host) == 0) p = p.substr(std::strlen(host));
  }
  // The cast keeps a byte above 127 from reaching isalpha as a negative value, which is undefined.
  if (p.size() >= 2 && std::isalpha(uint8_t(p[0])) && p[1] == ':') {
    std::string program = p;
    std::replace(program.begin(), program.end(), '/', '\\');
    return plat::DriveTable::Get().ToNative(std::string_view(program));
  }
  return p;
}

OmfMediaLocator::OmfMediaLocator(const std::string& omfFolder, std::vector<OmfSearchFolder> searchFolders)
    : m_omfFolder(omfFolder), m_folders(std::move(searchFolders)) {}

// A search folder covers its whole tree here, whether or not its subFolders flag is set; that flag
// matters to the search by name in Find.
bool OmfMediaLocator::Allowed(const std::string& native) const {
  if (Below(native, m_omfFolder)) return true;
  for (const OmfSearchFolder& f : m_folders) {
    if (Below(native, f.path)) return true;
  }
  return false;
}

namespace {

// `name` in `folder`; an escape that decodes to a path leading out of it finds nothing.
std::optional<std::string> TryIn(const std::string& folder, const std::string& name) {
  // The test comes after the look-up because only the result shows which file was really meant.
  // Below resolves links, so a link in the folder that points out of it is refused too.
  std::optional<std::string> found = ResolveExternalMediaPath(Join(folder, name));
  if (found && !Below(*found, folder)) return std::nullopt;
  return found;
}

}  // namespace

// Tries the recorded path first, then the bare file name in the remembered folder, the OMF folder
// and the search folders in their order. `picture` only picks which remembered folder is used. An
// empty result means not found.
std::string OmfMediaLocator::Find(const std::string& locatedPath, const std::string& fileName, bool picture) {
  if (!locatedPath.empty()) {
    // A path on a media drive, or in a folder of this import, stands as it is.
    const bool onDrive = locatedPath.size() >= 2 && locatedPath[1] == ':';
    // The drive letter may be gone after this call, which is why onDrive is taken from locatedPath
    // beforehand.
    const std::string native = LocatorToNativePath(locatedPath);
    if (!native.empty() && (onDrive || Allowed(native))) {
      if (std::optional<std::string> found = ResolveExternalMediaPath(native)) return *found;
    }
    // A relative path (as toolkit writers record media beside the file) is taken from
    // the OMF file's folder, and never leads out of it.
    if (!onDrive && !native.empty() && native[0] != '/' && native[0] != '\\' && !m_omfFolder.empty()) {
      if (std::optional<std::string> found = TryIn(m_omfFolder, native)) return *found;
    }
  }
  // From here the search goes by bare name, so a name that holds a '/' or stands for a folder ends
  // it without a message.
  if (fileName.empty() || fileName.find('/') != std::string::npos || fileName == "." || fileName == "..") return {};
  // Sounds and pictures remember their folders apart, so a switch between the two kinds does not
  // lose either. This is a reference: assigning to it below updates the member for the next call.
  std::string& remembered = m_remembered[picture ? 1 : 0];
  if (!remembered.empty()) {
    // The remembered folder comes before the OMF folder. Once a search folder has given a file, a
    // file of the same name there wins over one beside the OMF file.
    if (std::optional<std::string> found = TryIn(remembered, fileName)) return *found;
  }
  if (!m_omfFolder.empty()) {
    if (std::optional<std::string> found = TryIn(m_omfFolder, fileName)) return *found;
  }
  // The first hit ends the search, so the order of the folders decides between files of the same
  // name. The folder itself is tried before its sub-folders, which are listed only when it has
  // failed.
  for (const OmfSearchFolder& f : m_folders) {
    if (std::optional<std::string> found = TryIn(f.path, fileName)) {
      remembered = f.path;
      return *found;
    }
    if (!f.subFolders) continue;
    for (const std::string& sub : SubFolders(f.path)) {
      if (std::optional<std::string> found = TryIn(sub, fileName)) {
        // Remembers the sub-folder itself, so the next file lying beside this one is found without
        // walking the tree again.
        remembered = sub;
        return *found;
      }
    }
  }
  LogMessage("Could not find external file %s", fileName.c_str());
  return {};
}

// Opens the file by its own header if it has one, and the descriptor's format is then not used.
// Otherwise the file is taken as plain PCM in that format. A null result means neither way worked;
// `headerless` is true only after the second way has succeeded.
Ptr<VSound> OpenExternalSoundFile(const std::string& path, int64_t lengthSamples, int32_t bitsPerSample,
                                  int32_t channels, double sampleRate, bool* headerless) {
  if (headerless != nullptr) *headerless = false;
  if (!IsRegularFile(path)) return Ptr<VSound>();
  const std::u16string wide = plat::Utf8ToUtf16(path);
  Ptr<WaveSound> wave(new WaveSound());
  if (wave->SetFilename(wide.c_str())) return wave;
  // Headerless PCM of the descriptor's format, when the file holds all of it.
  if (bitsPerSample != 8 && bitsPerSample != 16 && bitsPerSample != 24 && bitsPerSample != 32) return Ptr<VSound>();
  if (channels < 1 || channels > 64 || lengthSamples <= 0 || sampleRate < 1 || sampleRate > 1e6) return Ptr<VSound>();
  // The size of the samples described: 48000 frames of 2 channels at 24 bits are 2 × 48000 × 3 =
  // 288000 bytes. A file may be longer than this, but a shorter one is refused.
  const int64_t bytes = int64_t(channels) * lengthSamples * (bitsPerSample / 8);
  struct stat st {};
  if (lengthSamples > (int64_t(1) << 40) || ::stat(path.c_str(), &st) != 0 || st.st_size < bytes) {
    LogMessage("OMF: %s is shorter than its descriptor's %lld bytes", path.c_str(), (long long)bytes);
    return Ptr<VSound>();
  }
  SoundFileInfo info;
  info.bitsPerSample = bitsPerSample;
  info.channels = channels;
  // The rate is held as a whole number over 1, so a fraction is cut off. The lower bound of 1
  // above keeps the numerator from becoming 0.
  info.rateNumerator = int32_t(sampleRate);
  info.rateDenominator = 1;
  info.length = lengthSamples;
  // A single segment, from the first byte of the file, covers all the samples described.
  info.segments.push_back(SoundFileSegment{0, bytes});
  info.segmentCount = 1;
  Ptr<SegmentedFileSound> pcm(new SegmentedFileSound());
  if (!pcm->OpenSegments(wide.c_str(), &info)) return Ptr<VSound>();
  pcm->SetOnline(true);
  if (headerless != nullptr) *headerless = true;
  return pcm;
}

// True when the importer holds the sound at the end, including when it was there already. The file
// is looked for first, so a mob whose file cannot be found gives false even if its GUID is known.
bool OmfMediaLocator::FindAndAddExternalSoundFile(const std::string& locatedPath, VDataPush* importer,
                                                  int64_t lengthSamples, int32_t bitsPerSample, int32_t channels,
                                                  const std::string& fileName, const omfUID_t& mob, double sampleRate) {
  if (importer == nullptr) return false;
  const std::string path = Find(locatedPath, fileName, false);
  if (path.empty()) return false;
  // The GUID must be made the same way, with -1 last, wherever a file mob is looked up or added;
  // otherwise the same media would be taken for new.
  const MediaGuid guid = OmfForeignGuid(mob.prefix, mob.major, mob.minor, -1);
  if (importer->GetMediaFromGuid(guid, nullptr)) return true;
  bool headerless = false;
  Ptr<VSound> sound = OpenExternalSoundFile(path, lengthSamples, bitsPerSample, channels, sampleRate, &headerless);
  if (!sound) return false;
  // The mob's id and the GUID are set before the sound is handed to the importer below. The video
  // route fills in the same fields.
  MobNTrackSource& key = *sound;
  key.mobPrefix = mob.prefix;
  key.mobMajor = mob.major;
  key.mobMinor = mob.minor;
  key.track = 0xFFFF;
  sound->SetGuid(guid);
  // The media folder that holds the file records it under the file mob's identity, so
  // that a saved project finds it again without the import's search folders. A file
  // without a header can only be read with the format the OMF file describes: the
  // record names the OMF file, which finds the file beside it again.
  const std::string recorded = headerless ? m_omfPath : path;
  std::u16string program = recorded.empty() ? std::u16string() : plat::DriveTable::Get().ToProgramPath(recorded);
  // Failing to record is only logged, and the sound is still added for this session. Without a
  // store nothing is recorded and nothing logged.
  if (Ptr<DataSourceManager> store = GetDataSourceManager();
      store && (program.empty() || !store->RecordForeignMediaFile(program.c_str(), guid))) {
    LogMessage("OMF: %s is not in a media folder; a saved project will not find it", recorded.c_str());
  }
  return !importer->AddMediaPtr(sound, guid).IsNull();
}

// The picture counterpart of FindAndAddExternalSoundFile, with the same meaning of the result. It
// needs no format from the descriptor, as the file has to be opened by one of the two video
// sources.
bool OmfMediaLocator::FindAndAddExternalVideoFile(const std::string& locatedPath, VDataPush* importer,
                                                  const std::string& fileName, const omfUID_t& mob) {
  if (importer == nullptr) return false;
  const std::string path = Find(locatedPath, fileName, true);
  if (path.empty()) return false;
  const MediaGuid guid = OmfForeignGuid(mob.prefix, mob.major, mob.minor, -1);
  if (importer->GetMediaFromGuid(guid, nullptr)) return true;
  const std::u16string wide = plat::Utf8ToUtf16(path);
  // The DIF source is tried first and the importer source only when it refuses the file, so a file
  // both could open goes to the DIF source.
  Ptr<VVideoSource> video(new DifVideoSource());
  if (!video->SetFilename(wide.c_str())) {
    Ptr<ImporterVideoSource> movie(new ImporterVideoSource());
    if (!movie->SetFilename(wide.c_str())) {
      LogMessage("FindAndAddExternalVideoFile - Could not open media: %s", path.c_str());
      return false;
    }
    video = movie;
  }
  MobNTrackSource& key = *video;
  key.mobPrefix = mob.prefix;
  key.mobMajor = mob.major;
  key.mobMinor = mob.minor;
  key.track = 0xFFFF;
  video->SetGuid(guid);
  video->SetOnline(true);
  // A path with no program form is passed over without a message here, while the sound route logs
  // that case.
  std::u16string program = plat::DriveTable::Get().ToProgramPath(path);
  if (Ptr<DataSourceManager> store = GetDataSourceManager(); store && !program.empty() &&
      !store->RecordForeignMediaFile(program.c_str(), guid)) {
    LogMessage("OMF: %s is not in a media folder; a saved project will not find it", path.c_str());
  }
  return !importer->AddMediaPtr(video, guid).IsNull();
}

namespace {

/// The class of a mob's media descriptor when it is a sound ("SD2D", "AIFD", "WAVD") or
/// picture ("CDCI", "JPED") descriptor; empty otherwise.
std::string DescriptorClass(OmfFile* file, omfObject_t mob, omfObject_t* descriptor) {
  if (omfmMobGetMediaDescription(file, mob, descriptor) != OM_ERR_NONE) return {};
  // The fifth byte stays zero as a terminator; the comparison uses exactly the four class bytes.
  char cls[5] = {};
  if (omfsReadClassID(file, *descriptor, cls) != OM_ERR_NONE) return {};
  const std::string c(cls, 4);
  return c == "SD2D" || c == "AIFD" || c == "WAVD" || c == "CDCI" || c == "JPED" ? c : std::string();
}

bool IsSoundDescriptor(const std::string& c) { return c == "SD2D" || c == "AIFD" || c == "WAVD"; }

/// The format a sound descriptor of class `c` gives (defaults: 48 kHz, one channel, 16
/// bits); `rate` receives the rate as read.
void ReadSoundFormat(OmfFile* file, omfObject_t descriptor, const std::string& c, OmfExternalSound& sound,
                     omfRational_t* rate = nullptr) {
  omfRational_t r{0, 0};
  // A zero denominator is treated like a missing rate: the default in `sound` stays and `rate` is
  // left untouched.
  if (omfsReadRational(file, descriptor, "OMFI:MDFL:SampleRate", &r) == OM_ERR_NONE && r.denominator != 0) {
    sound.sampleRate = double(r.numerator) / r.denominator;
    if (rate != nullptr) *rate = r;
  }
  sound.length = ReadLengthProperty(file, descriptor, "OMFI:MDFL:Length");
  // The defaults are set first and the results of the two reads are not checked, so a missing
  // property counts on them staying in place.
  int16_t channels = 1, bits = 16;
  // The property names carry the descriptor's class: for "WAVD" they are "OMFI:WAVD:Channels" and
  // "OMFI:WAVD:SampleSize".
  omfsReadInt16(file, descriptor, ("OMFI:" + c + ":Channels").c_str(), &channels);
  omfsReadInt16(file, descriptor, ("OMFI:" + c + ":SampleSize").c_str(), &bits);
  sound.channels = channels;
  sound.bitsPerSample = bits;
}

/// The string properties of a descriptor's locators of the path kinds, in order.
std::vector<std::string> LocatorTexts(OmfFile* file, omfObject_t descriptor, OmfIterator* it) {
  std::vector<std::string> texts;
  const int32_t n = omfsLengthObjRefArray(file, descriptor, "OMFI:MDES:Locator");
  for (int32_t i = 1; i <= n; ++i) {
    omfObject_t loc = 0;
    if (omfsGetNthObjRefArray(file, descriptor, "OMFI:MDES:Locator", &loc, i) != OM_ERR_NONE) continue;
    char lc[5] = {};
    omfsReadClassID(file, loc, lc);
    const std::string l(lc, 4);
    if (l != "NETL" && l != "MACL" && l != "WINL" && l != "UNXL" && l != "DOSL" && l != "TXTL") continue;
    int32_t property = 0;
    while (omfiGetNextProperty(it, loc, &property) == OM_ERR_NONE) {
      char name[256], type[256];
      omfiGetPropertyName(file, loc, property, sizeof(name), name);
      omfiGetPropertyTypename(file, loc, property, sizeof(type), type);
      if (std::string(type) != "omfi:String") continue;
      char text[261] = {};
      if (omfsReadString(file, loc, name, text, sizeof(text)) != OM_ERR_NONE) continue;
      texts.emplace_back(text);
    }
  }
  return texts;
}

bool IsFileMob(OmfFile* file, omfObject_t mob) {
  omfMobKind_t kind;
  // The order matters: objects without a mob id are turned away first, and `kind` is compared only
  // after the call that fills it has succeeded.
  return omfsIsPropPresent(file, mob, kOmfMobId, nullptr) && omfiMobGetKind(file, mob, &kind) == OM_ERR_NONE &&
         kind == kFileMob;
}

}  // namespace

// Lists the sound file mobs that name outside files, with their format and locator texts, but does
// not look for the files. The result is empty for a null file or when no iterator can be had.
std::vector<OmfExternalSound> OmfExternalSoundFileMobs(OmfFile* file) {
  std::vector<OmfExternalSound> found;
  OmfIterator* it = nullptr;
  if (file == nullptr || omfiIteratorAlloc(file, &it) != OM_ERR_NONE) return found;
  for (const omfObject_t mob : omfsAllMobObjects(file)) {
    if (!IsFileMob(file, mob)) continue;
    omfObject_t descriptor = 0;
    const std::string c = DescriptorClass(file, mob, &descriptor);
    OmfExternalSound sound;
    if (!IsSoundDescriptor(c) || omfiMobGetMobID(file, mob, &sound.mob) != OM_ERR_NONE) continue;
    sound.locators = LocatorTexts(file, descriptor, it);
    // Without a locator text there is nothing to search by, so the mob is left out.
    if (sound.locators.empty()) continue;
    ReadSoundFormat(file, descriptor, c, sound);
    found.push_back(std::move(sound));
  }
  omfiIteratorDispose(file, it);
  return found;
}

// Tries the locators of each sound or picture file mob until one leads to a file. It returns true
// only when no iterator could be allocated; a cancelled pass returns false like a finished one,
// and the counts keep what was found up to then.
bool FindExternalFileMobMedia(OmfFile* file, VDataPush* importer, OmfMediaLocator& locator, int32_t* videoCount,
                              int32_t* audioCount, omfRational_t* sampleRate, const std::function<bool()>& cancelled) {
  int32_t fileMobs = 0;
  OmfIterator* it = nullptr;
  if (omfiIteratorAlloc(file, &it) != OM_ERR_NONE) return true;
  for (const omfObject_t mob : omfsAllMobObjects(file)) {
    if (!IsFileMob(file, mob)) continue;
    // Counted before the cancel test and the descriptor test, so the message at the end appears
    // only when there was no file mob at all.
    ++fileMobs;
    if (cancelled && cancelled()) break;
    omfObject_t descriptor = 0;
    const std::string c = DescriptorClass(file, mob, &descriptor);
    if (c.empty()) continue;
    const bool sound = IsSoundDescriptor(c);
    OmfExternalSound format;
    omfRational_t r{0, 0};
    ReadSoundFormat(file, descriptor, c, format, &r);
    // A numerator of 1 marks the caller's rate as still open. The first sound rate read, say
    // 48000/1, replaces it and later ones leave it alone. This happens whether or not the sound's
    // file is found.
    if (sound && r.denominator != 0 && sampleRate != nullptr && sampleRate->numerator == 1) *sampleRate = r;
    if (omfiMobGetMobID(file, mob, &format.mob) != OM_ERR_NONE) continue;
    bool found = false;
    for (const std::string& text : LocatorTexts(file, descriptor, it)) {
      const std::string decoded = DecodeLocatorUrl(text);
      const std::string fileName = OmfLocatorFileName(text);
      if (sound) {
        found = locator.FindAndAddExternalSoundFile(decoded, importer, format.length, format.bitsPerSample,
                                                    format.channels, fileName, format.mob, format.sampleRate);
        // Media the importer already held counts too, since the call reports it as found.
        if (found && audioCount != nullptr) ++*audioCount;
      } else {
        found = locator.FindAndAddExternalVideoFile(decoded, importer, fileName, format.mob);
        if (found && videoCount != nullptr) ++*videoCount;
      }
      if (found) break;
    }
  }
  if (fileMobs == 0) LogMessage("No Media Data found.\n");
  omfiIteratorDispose(file, it);
  return false;
}

// Returns true once all the files have been gone through, and false when cancelled or when there
// is no importer or no folder. `scanned` is set to 0 first and stays right after a cancel.
bool ScanFoldersForOmfMedia(VDataPush* importer, const std::vector<OmfSearchFolder>& folders,
                            const std::string& omfPath, int32_t* scanned, const std::function<bool()>& cancelled) {
  if (scanned != nullptr) *scanned = 0;
  if (importer == nullptr || folders.empty()) return false;
  std::error_code ec;
  const fs::path self = fs::weakly_canonical(omfPath, ec);
  const fs::path selfName = self.filename();
  // The OMF file itself is left out. Only an entry of its name, or a link, can resolve
  // to it: the others are taken without resolving their paths (a look-up of every
  // folder on the way for each of thousands of files).
  const auto isSelf = [&](const fs::directory_entry& e) {
    std::error_code linkError;
    if (!e.is_symlink(linkError) && e.path().filename() != selfName) return false;
    return fs::weakly_canonical(e.path(), ec) == self;
  };
  for (const OmfSearchFolder& f : folders) {
    // The files of a folder are gathered and sorted before any is opened, so they are imported in
    // the same order whatever order the directory lists them in.
    std::vector<std::string> files;
    auto take = [&](const fs::directory_entry& e) {
      if (e.is_regular_file(ec) && !isSelf(e)) files.push_back(e.path().string());
    };
    if (f.subFolders) {
      for (fs::recursive_directory_iterator it(f.path, fs::directory_options::skip_permission_denied, ec), end;
           !ec && it != end; it.increment(ec)) {
        take(*it);
      }
    } else {
      for (fs::directory_iterator it(f.path, ec), end; !ec && it != end; it.increment(ec)) take(*it);
    }
    std::sort(files.begin(), files.end());
    for (const std::string& path : files) {
      omfErr_t status = OM_ERR_NONE;
      Ptr<OmfFileHolder> holder = OpenOmfFileHolder(path, &status);
      if (holder) {
        std::u16string program = plat::DriveTable::Get().ToProgramPath(path);
        // A file outside the drive table is named by its native path instead.
        if (program.empty()) program = plat::Utf8ToUtf16(path);
        ImportOmfFileMedia(holder->file(), program, importer);
      }
      // Counts each file tried, also those that could not be opened as OMF files. The cancel test
      // follows, so the file in hand is always finished.
      if (scanned != nullptr) ++*scanned;
      if (cancelled && cancelled()) return false;
    }
  }
  return true;
}

// Revision 2.x keeps the pulldown in "OMFI:PDWN" properties and the others in "OMFI:MASK" ones.
// The first property that cannot be read ends the work with its error, and the lines logged before
// it stay.
omfErr_t LogPulldown(OmfFile* file, omfObject_t pulldown) {
  OmfRevision rev;
  if (const omfErr_t s = omfsFileGetRev(file, &rev); s != OM_ERR_NONE) return s;
  LogMessage("            Found Pulldown:\n");
  if (rev == kOmfRev2x) {
    int64_t kind = 0, phase = 0, direction = 0;
    if (const omfErr_t s = omfsReadInteger(file, pulldown, "OMFI:PDWN:PulldownKind", &kind); s != OM_ERR_NONE) return s;
    switch (kind) {
      case 0: LogMessage("                3-2 Pulldown\n"); break;
      case 1: LogMessage("                24-1 Pulldown\n"); break;
      case 2: LogMessage("                1-1 Mapping (NTSC)\n"); break;
      case 3: LogMessage("                1-1 Mapping (PAL)\n"); break;
      default: LogMessage("                Unspecified (%d)\n", int32_t(kind)); break;
    }
    if (const omfErr_t s = omfsReadInteger(file, pulldown, "OMFI:PDWN:PhaseFrame", &phase); s != OM_ERR_NONE) return s;
    LogMessage("                PhaseOffset = %ld\n", long(phase));
    if (const omfErr_t s = omfsReadInteger(file, pulldown, "OMFI:PDWN:Direction", &direction); s != OM_ERR_NONE) {
      return s;
    }
    // The two branches read their flags in opposite senses: here a value other than 0 means film
    // to tape, while for a mask IsDouble equal to 0 does.
    LogMessage(direction != 0 ? "                Film => Tape\n" : "                Tape => Film\n");
    return OM_ERR_NONE;
  }
  int64_t mask = 0, phase = 0, isDouble = 0;
  if (const omfErr_t s = omfsReadInteger(file, pulldown, "OMFI:MASK:MaskBits", &mask); s != OM_ERR_NONE) return s;
  // Going through uint32_t keeps a mask with its top bit set from being sign-extended where long
  // has 64 bits: -1 prints as ffffffff.
  LogMessage("                Mask = %0lx\n", static_cast<unsigned long>(uint32_t(mask)));
  if (const omfErr_t s = omfsReadInteger(file, pulldown, "OMFI:MASK:PhaseOffset", &phase); s != OM_ERR_NONE) return s;
  // The phase is taken as a signed 16-bit number, so a stored 65535 is logged as -1.
  LogMessage("                PhaseOffset = %d\n", int32_t(int16_t(phase)));
  if (const omfErr_t s = omfsReadInteger(file, pulldown, "OMFI:MASK:IsDouble", &isDouble); s != OM_ERR_NONE) return s;
  LogMessage(isDouble == 0 ? "                Film => Tape\n" : "                Tape => Film\n");
  return OM_ERR_NONE;
}

namespace {

/// The class and path of a file mob's locators in order (the path: the first string
/// property of the locator, at most 260 bytes).
std::vector<std::pair<std::string, std::string>> FileMobLocators(OmfFile* file, omfObject_t fileMob) {
  std::vector<std::pair<std::string, std::string>> found;
  omfObject_t descriptor = 0;
  if (omfmMobGetMediaDescription(file, fileMob, &descriptor) != OM_ERR_NONE) return found;
  const int32_t n = omfsLengthObjRefArray(file, descriptor, "OMFI:MDES:Locator");
  OmfIterator* it = nullptr;
  // The count is tested first, so no iterator is allocated, and none has to be disposed of, when
  // there are no locators.
  if (n <= 0 || omfiIteratorAlloc(file, &it) != OM_ERR_NONE) return found;
  for (int32_t i = 1; i <= n; ++i) {
    omfObject_t loc = 0;
    if (omfsGetNthObjRefArray(file, descriptor, "OMFI:MDES:Locator", &loc, i) != OM_ERR_NONE) continue;
    char lc[5] = {};
    if (omfsReadClassID(file, loc, lc) != OM_ERR_NONE) continue;
    int32_t property = 0;
    while (omfiGetNextProperty(it, loc, &property) == OM_ERR_NONE) {
      char name[256] = {}, type[256] = {};
      omfiGetPropertyName(file, loc, property, sizeof(name), name);
      omfiGetPropertyTypename(file, loc, property, sizeof(type), type);
      if (std::string(type) != "omfi:String") continue;
      char text[261] = {};
      if (omfsReadString(file, loc, name, text, sizeof(text)) != OM_ERR_NONE) continue;
      found.emplace_back(std::string(lc, 4), text);
      break;
    }
  }
  omfiIteratorDispose(file, it);
  return found;
}

/// The pulldown objects among a film mob's track segments and their sequences.
void LogFilmPulldowns(OmfFile* file, omfObject_t filmMob) {
  const int32_t tracks = omfiMobGetNumTracks(file, filmMob);
  for (int32_t t = 1; t <= tracks; ++t) {
    omfObject_t track = 0;
    omfObject_t segment = 0;
    if (omfiMobGetNthTrack(file, filmMob, t, &track) != OM_ERR_NONE ||
        omfiTrackGetInfo(file, filmMob, track, nullptr, 0, nullptr, nullptr, nullptr, &segment) != OM_ERR_NONE) {
      continue;
    }
    // The segment itself is checked as well as the direct parts of a sequence; pulldowns nested
    // deeper are not looked for.
    std::vector<omfObject_t> parts{segment};
    const int32_t n = omfiIsA(file, segment, "SEQU") ? omfiSequenceGetNumCpnts(file, segment) : 0;
    for (int32_t i = 1; i <= n; ++i) {
      omfObject_t c = 0;
      if (omfiSequenceGetNthCpnt(file, segment, i, &c) == OM_ERR_NONE) parts.push_back(c);
    }
    for (const omfObject_t part : parts) {
      // The result is not used, so a pulldown that cannot be read does not keep the others from
      // being logged.
      if (omfiIsA(file, part, "PDWN") || omfiIsA(file, part, "MASK")) LogPulldown(file, part);
    }
  }
}

}  // namespace

// Takes the arguments that FindMasterMobExternalMedia passes to `failed`. It tells the user the
// class and path of the first locator, or only logs when the file mob has none.
void OmfLocatorFailureCallback(OmfFile* file, omfObject_t fileMob) {
  const auto locators = FileMobLocators(file, fileMob);
  if (locators.empty()) {
    LogMessage("locatorFailure : No locators - cant go anything");
    return;
  }
  const std::u16string type = plat::Utf8ToUtf16(locators[0].first.substr(0, 4));
  const std::u16string path = plat::Utf8ToUtf16(locators[0].second);
  UserMessage(u"External media ...\r\nLocator %s, Path %s\r\n", type.c_str(), path.c_str());
}

// Follows the sound tracks of master mobs through their source clips to file mobs and registers
// the external sounds of those. Returns 0 when done or when there is no importer, -1 when
// cancelled, and the toolkit's error when the revision cannot be read.
int32_t FindMasterMobExternalMedia(OmfFile* file, VDataPush* importer, OmfMediaLocator& locator, int32_t* audioCount,
                                   const std::function<bool()>& cancelled, const OmfLocatorFailure& failed) {
  if (importer == nullptr) return 0;
  OmfRevision rev;
  if (const omfErr_t s = omfsFileGetRev(file, &rev); s != OM_ERR_NONE) return s;
  int32_t masterMobs = 0;
  // Several clips and tracks may name the same file mob. Keeping those tried means one search, one
  // count and one call of `failed` for each.
  std::set<omfObject_t> tried;
  for (const omfObject_t mob : omfsAllMobObjects(file)) {
    omfMobKind_t kind;
    if (!omfsIsPropPresent(file, mob, kOmfMobId, nullptr) || omfiMobGetKind(file, mob, &kind) != OM_ERR_NONE ||
        kind != kMasterMob) {
      continue;
    }
    // Asks about cancelling at the 20th, 40th and so on master mob, so a file with fewer than 20
    // runs to the end.
    if (++masterMobs % 20 == 0 && cancelled && cancelled()) return -1;
    const int32_t tracks = omfiMobGetNumTracks(file, mob);
    for (int32_t t = 1; t <= tracks; ++t) {
      omfObject_t track = 0;
      int32_t trackId = 0;
      if (omfiMobGetNthTrack(file, mob, t, &track) != OM_ERR_NONE ||
          omfiTrackGetInfo(file, mob, track, nullptr, 0, nullptr, nullptr, &trackId, nullptr) != OM_ERR_NONE) {
        continue;
      }
      int16_t pictures = 0, sounds = 0;
      if (omfmGetNumChannels(file, mob, trackId, "omfi:data:Picture", &pictures) != OM_ERR_NONE) {
        LogMessage("        OMFI_ERR: Missing Media -- Skipping master mob track");
        continue;
      }
      // The result is not checked: `sounds` starts at 0, and a track whose sound channels cannot
      // be read counts on that value staying.
      omfmGetNumChannels(file, mob, trackId, "omfi:data:Sound", &sounds);
      if (pictures > 0 && sounds > 0) {
        LogMessage(" -- INTERLEAVED MEDIA: %d V channels, %d A channels\n", pictures, sounds);
      }
      if (pictures == 0 && sounds == 0) LogMessage(" Not an audio track - picture ? \n");
      if (sounds > 0) {
        // The file mobs that the track's source clips name, one after another.
        omfObject_t segment = 0;
        omfiTrackGetInfo(file, mob, track, nullptr, 0, nullptr, nullptr, nullptr, &segment);
        std::vector<omfObject_t> clips;
        // Of a sequence only the direct source clips are taken; fillers, effects and nested
        // sequences are passed over.
        if (omfiIsA(file, segment, "SEQU")) {
          const int32_t n = omfiSequenceGetNumCpnts(file, segment);
          for (int32_t i = 1; i <= n; ++i) {
            omfObject_t c = 0;
            if (omfiSequenceGetNthCpnt(file, segment, i, &c) == OM_ERR_NONE && omfiIsA(file, c, "SCLP")) clips.push_back(c);
          }
        } else if (segment != 0 && omfiIsA(file, segment, "SCLP")) {
          clips.push_back(segment);
        }
        if (clips.empty()) LogMessage("            Media Locator NOT FOUND\n");
        for (const omfObject_t clip : clips) {
          omfUID_t id;
          int32_t sourceTrack = 0;
          int64_t start = 0;
          omfObject_t fileMob = 0;
          omfMobKind_t sourceKind = kUnknownMob;
          // Each test needs what the one before it filled in, so the order must stay. A clip
          // passes when it names a mob that is present in this file and is a file mob.
          if (omfiSourceClipGetInfo(file, clip, &id, &sourceTrack, &start) != OM_ERR_NONE || omfiIsNullMobID(id) ||
              omfiMobFindByID(file, id, &fileMob) != OM_ERR_NONE ||
              omfiMobGetKind(file, fileMob, &sourceKind) != OM_ERR_NONE || sourceKind != kFileMob) {
            LogMessage("            Media Locator NOT FOUND\n");
            continue;
          }
          // Registered already (embedded, or found before), or tried by this pass.
          if (!tried.insert(fileMob).second ||
              importer->GetMediaFromGuid(OmfForeignGuid(id.prefix, id.major, id.minor, -1), nullptr)) {
            continue;
          }
          const auto locators = FileMobLocators(file, fileMob);
          // The descriptor's format, for a file without a header.
          omfObject_t descriptor = 0;
          char cls[5] = {};
          omfmMobGetMediaDescription(file, fileMob, &descriptor);
          omfsReadClassID(file, descriptor, cls);
          const std::string c(cls, 4);
          omfRational_t r{0, 0};
          double rate = 48000.0;
          // 48000 stays in force when the rate is missing or has a zero denominator. Like the
          // length and the sample format below, the rate matters only for a file without a header.
          if (omfsReadRational(file, descriptor, "OMFI:MDFL:SampleRate", &r) == OM_ERR_NONE && r.denominator != 0) {
            rate = double(r.numerator) / r.denominator;
          }
          const int64_t length = ReadLengthProperty(file, descriptor, "OMFI:MDFL:Length");
          int16_t channels = 1, bits = 16;
          omfsReadInt16(file, descriptor, ("OMFI:" + c + ":Channels").c_str(), &channels);
          omfsReadInt16(file, descriptor, ("OMFI:" + c + ":SampleSize").c_str(), &bits);
          bool found = false;
          if (locators.empty()) {
            LogMessage("            Media Locator NOT FOUND\n");
          } else {
            for (const auto& [type, text] : locators) LogMessage("            %.4s Locator  %s\n", type.c_str(), text.c_str());
            // The path of the last locator; the length and format come from the file.
            const std::string& text = locators.back().second;
            found = locator.FindAndAddExternalSoundFile(DecodeLocatorUrl(text), importer, length, bits, channels,
                                                        OmfLocatorFileName(text), id, rate);
          }
          if (found) {
            LogMessage("Found and opened external media ok !");
            if (audioCount != nullptr) ++*audioCount;
          } else {
            LogMessage("couldnt find external media");
            // Also called when the file mob has no locators, since `found` is still false then.
            if (failed) failed(file, fileMob);
          }
        }
      }
      omfFindSourceInfo_t film;
      // Done for picture tracks as well as sound tracks: any track that leads back to a film mob
      // has that mob's pulldowns logged.
      if (omfiMobSearchSource(file, mob, trackId, 0, kFilmMob, nullptr, &film) == OM_ERR_NONE) {
        LogFilmPulldowns(file, film.mob);
      }
      // The tracks of one interleaved media are passed over together.
      const int32_t channels = (rev != kOmfRev2x && sounds > 1 && pictures == 0) ? 1 : pictures + sounds;
      // The loop's own step passes one track, so only the rest are added: with 1 picture and 1
      // sound channel, t goes from 1 to 3. A count of 0 or 1 adds nothing.
      if (channels > 1) t += channels - 1;
    }
  }
  if (masterMobs == 0) LogMessage("No Media Data found.\n");
  return 0;
}
