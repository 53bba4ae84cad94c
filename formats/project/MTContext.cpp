/*
 * Carries a project between an MT file and the open timeline, through the VDataPushPull seam, with
 * MTProject holding the file's records. Load runs the Push methods: files come first, because
 * clips find their media through the identity table that PushFiles fills. Save and SaveAs run the
 * Pull methods: media comes first, because a clip record stores the number of a wave that must
 * exist by then. In m_identity the index is the file number, and entry 0 is the project file
 * itself. Both savers write to a staged file, which takes the project's name only when everything
 * has succeeded.
 */
#include "formats/project/MTContext.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/DFile.h"
#include "base/DebugFlags.h"
#include "base/Log.h"
#include "base/TestRegistry.h"
#include "formats/project/MTFileCookies.h"
#include "formats/project/MTProject.h"
#include "formats/project/MTRecords.h"
#include "formats/project/VDataPushPull.h"
#include "media/audio/ClipEq.h"
#include "media/audio/SoundFileInfo.h"
#include "media/store/VMedia.h"
#include "platform/NativePath.h"
#include "platform/ReplaceFile.h"
#include "platform/WinText.h"
#include "runtime/FrameRate.h"
#include "runtime/RegistryConfig.h"
#include "runtime/TimeDomain.h"
#include "runtime/VUI.h"
#include "timeline/model/Locator.h"
#include "timeline/model/ProjectRecords.h"
#include "timeline/model/VClip.h"
#include "timeline/model/VTrack.h"

using namespace mt;

namespace {

constexpr int64_t kMtPtuPerSample = 294000000;  // one sample at 48 kHz
// File times are times of day counted in 48 kHz samples. A day has 48000 * 86400 = 4147200000 of
// them, which fits an unsigned 32-bit field but not a signed one, so differences are taken in 64
// bits.
constexpr int64_t kMtDay = int64_t(48000) * 86400;
constexpr int32_t kMtAudio = 0;

std::atomic<int32_t> g_mtContextInstances{0};

std::string MtNarrow(const std::u16string& text) { return plat::Utf16ToUtf8(text); }

std::u16string MtTimeText(const SAMPLE64& t) { return t.ToString(true); }

// The test flag of the MT interchange: its verbose lines. The self-test "-mtcontext"
// sets it; so does the switch on a command line that did not run the self-tests, and
// the debug flag "MTProject" turns them on while its level is above 0.
std::atomic<bool> g_mtTestFlag{false};

bool MTContextTest() {
  g_mtTestFlag = true;
  return true;
}

const TestRegistration g_mtContextSelfTest(MTContextTest, "Tests MTContext", "-mtcontext", 2);

bool MtVerboseOn() {
  // The command line is searched once, on the first call, and the answer kept. The test flag and
  // the debug level are looked at again later, so they can change while the program runs.
  static const bool onCommandLine = ConfigCommandLineHasSwitch(u"-mtcontext");
  return g_mtTestFlag || onCommandLine || debugflags::MTProject.IsOn();
}

void MtVerbose(const char* format, ...) {
  if (!MtVerboseOn()) return;
  // Longer text is cut at 1023 characters.
  char line[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  LogMessage("MT: %s", line);
}

/// A signed difference of two times of day: wrapped differences over half a day count
/// as negative.
int64_t MtWrapDelta(int64_t d) {
  // From 23:59:59 to 00:00:01 the raw difference is 48000 - 4147152000 = -4147104000; adding a day
  // gives 96000, two seconds. One second backwards, -48000, becomes 4147152000 and then -48000
  // again. The result never exceeds half a day, so a span of more than twelve hours comes out
  // negative.
  d %= kMtDay;
  if (d < 0) d += kMtDay;
  if (d > kMtDay / 2) d -= kMtDay;
  return d;
}

// Drops what is smaller than one 48 kHz sample and folds the count into one day: a count of -48000
// becomes 4147152000, one second before midnight.
uint32_t MtFileTime(const SAMPLE64& t) {
  int64_t samples = t.GetPtu() / kMtPtuPerSample;
  samples %= kMtDay;
  if (samples < 0) samples += kMtDay;
  return uint32_t(samples);
}

// The field can hold more than a day's samples, so a value from 4147200000 upwards is folded back
// to a time of day.
SAMPLE64 MtTimeOfDay(uint32_t fileTime) { return SAMPLE64(PTU(int64_t(fileTime % kMtDay) * kMtPtuPerSample)); }

std::u16string MtFileNamePart(const std::u16string& path) {
  const size_t slash = path.find_last_of(u"/\\");
  return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

std::u16string MtFolderPart(const std::u16string& path) {
  const size_t slash = path.find_last_of(u"/\\");
  return slash == std::u16string::npos ? std::u16string() : path.substr(0, slash + 1);
}

std::string MtFieldText(const uint8_t* field, size_t size) {
  return std::string(reinterpret_cast<const char*>(field), TextLength(field, size));
}

// Clears the whole field first, so that a shorter text leaves nothing of an older one behind, then
// stores the byte count at lengthAt. The limit counts bytes, not characters. The caller must keep
// maxChars within the field and below 256, the range of the length byte.
void MtPutText(uint8_t* record, size_t at, size_t field, size_t maxChars, const std::string& text, size_t lengthAt) {
  std::memset(record + at, 0, field);
  const size_t n = std::min(text.size(), maxChars);
  std::memcpy(record + at, text.data(), n);
  record[lengthAt] = uint8_t(n);
}

// Logs the value it replaces and goes on with the nearest one the format can hold, so a value out
// of range does not stop a save.
int32_t MtLimit(int32_t v, int32_t low, int32_t high, const char* what) {
  if (v < low || v > high) {
    LogMessage("%s %d out of range (%d...%d)", what, v, low, high);
    return std::clamp(v, low, high);
  }
  return v;
}

/// Copies every byte of the open file `from` into the open, empty file `to`; their
/// positions are left alone. False with the system's error number in `error`.
bool MtCopyFileBytes(int from, int to, int& error) {
  // Both offsets are kept here and not in the descriptors. When the kernel's copy gives up part
  // way they still tell how far it came, and the read and write loop goes on from the same byte.
  off_t in = 0, out = 0;
  bool plain = false;
  std::vector<char> buffer;
  for (;;) {
    if (!plain) {
      const ssize_t n = ::copy_file_range(from, &in, to, &out, size_t(1) << 30, 0);
      if (n > 0) continue;
      if (n == 0) break;
      if (errno == EINTR) continue;
      if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP && errno != EPERM) {
        error = errno;
        return false;
      }
      plain = true;  // a file system that cannot copy by itself: a read and write loop
      buffer.resize(size_t(1) << 20);
    }
    const ssize_t got = ::pread(from, buffer.data(), buffer.size(), in);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      error = errno;
      return false;
    }
    if (got == 0) break;
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = ::pwrite(to, buffer.data() + done, size_t(got - done), out);
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) {
        // A write that stores nothing sets no errno, so it is reported as a full disk.
        error = put < 0 ? errno : ENOSPC;
        return false;
      }
      done += put;
      out += put;
    }
    in += got;
  }
  // The source must still be as long as the number of bytes written. This catches a file that grew
  // or shrank during the copy, and is reported as EIO.
  struct stat a, b;
  if (::fstat(from, &a) != 0 || ::fstat(to, &b) != 0 || a.st_size != b.st_size || b.st_size != out) {
    error = EIO;
    return false;
  }
  return true;
}

/// The permission bits of a new file: everyone's read and write, less the process's mask.
mode_t MtNewFileMode() {
  // umask() tells the mask only by replacing it for the whole process, which other threads would
  // notice, so it is read from /proc instead. 022 stands when the line is not found: 0666 less 022
  // is 0644.
  mode_t mask = 022;
  if (std::FILE* status = std::fopen("/proc/self/status", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, status) != nullptr) {
      unsigned value = 0;
      if (std::sscanf(line, "Umask: %o", &value) == 1) {
        mask = mode_t(value);
        break;
      }
    }
    std::fclose(status);
  }
  return mode_t(0666 & ~mask);
}

/// Gives the finished file `written` the name `target`, never over a file that has it
/// (errno EEXIST then). The written file keeps its own name too when that took a link.
bool MtPutNewFile(const std::string& written, const std::string& target) {
  // The test for an existing name and the rename are one step here, so a file that appears at the
  // last moment is not replaced. SaveAs unlinks the written name afterwards: that removes the
  // second name a hard link leaves, and finds nothing after a rename.
  if (::renameat2(AT_FDCWD, written.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return false;
  // A file system without that kind of rename: a hard link, which never replaces either.
  return ::link(written.c_str(), target.c_str()) == 0;
}

/// Flushes the entries of the folder that holds `path` (a rename into it lasts).
void MtSyncFolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  // A path without a slash means the current folder. A file directly under the root needs "/"
  // spelled out, as cutting before the slash would leave an empty name. Failures are ignored,
  // because the rename has already taken place.
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

// Folds the letters A to Z only. Names that differ in the case of an accented letter still compare
// as different.
std::u16string MtLower(std::u16string s) {
  for (char16_t& c : s) {
    if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
  }
  return s;
}

}  // namespace

// ZabNamer ----------------------------------------------------------------------------

void ZabNamer::SetMode(int32_t mode) {
  std::lock_guard<std::mutex> hold(m_lock);
  // A mode outside 0 to 2 counts as 0. The counter is left alone, so numbering goes on across a
  // change of mode.
  m_mode = mode < 0 || mode > 2 ? 0 : mode;
  if (m_mode != 0) LogMessage("ZAB masquerade as %s", m_mode == 1 ? ".OMF" : ".S24");
}

// Takes no lock of its own: NewFilename calls it while holding m_lock, and one thread cannot lock
// a std::mutex twice.
const char16_t* ZabNamer::GetExtension() const {
  return m_mode == 1 ? u".OMF" : m_mode == 2 ? u".S24" : u".ZAB";
}

void ZabNamer::Reset() {
  std::lock_guard<std::mutex> hold(m_lock);
  m_counter = 1;
  m_mode = 0;
}

std::u16string ZabNamer::NewFilename(const std::u16string& folder, const std::u16string& projectPath) {
  std::lock_guard<std::mutex> hold(m_lock);
  const char* name = "ZabNamer::NewFilename";
  const std::u16string file = MtFileNamePart(projectPath);
  if (folder.empty() || file.empty()) {
    LogMessage("%s no folder or project name", name);
    return std::u16string();
  }
  // Drops the last three characters of the project's file name and keeps up to 19 of the rest.
  // With the five of "_0001" and the four of the extension, a name has at most 28 characters.
  std::u16string prefix = file.size() > 3 ? file.substr(0, file.size() - 3) : std::u16string();
  if (prefix.size() > 19) prefix.resize(19);
  std::u16string base = folder;
  if (base.back() != u'\\' && base.back() != u'/') base += u'\\';
  while (m_counter < 9999) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "_%04u", m_counter);
    const std::u16string candidate = base + prefix + plat::Utf8ToUtf16(digits) + GetExtension();
    if (!DFile::Exists(candidate.c_str())) {
      ++m_counter;
      return candidate;
    }
    // A number already taken sends the counter to the next full hundred, 137 to 200, so a run of
    // existing files is passed with few lookups. From 9900 on the next value is 10000, which ends
    // the loop, and names stay refused until Reset.
    m_counter = (m_counter / 100 + 1) * 100;
  }
  LogMessage("%s name overflow", name);
  return std::u16string();
}

// Moves the counter past the number that ends a file name: "Show_0041.ZAB" gives 41, so the next
// number is 42. At most nine digits are read, so the 32-bit number cannot overflow. The counter
// only goes up here, and it stops at 9999, where NewFilename gives out no more names.
void ZabNamer::Prime(const std::u16string& fileName) {
  const size_t dot = fileName.find_last_of(u'.');
  const size_t end = dot == std::u16string::npos ? fileName.size() : dot;
  size_t begin = end;
  while (begin > 0 && fileName[begin - 1] >= u'0' && fileName[begin - 1] <= u'9' && end - begin < 9) --begin;
  if (begin == end) return;
  uint32_t number = 0;
  for (size_t i = begin; i < end; ++i) number = number * 10 + uint32_t(fileName[i] - u'0');
  std::lock_guard<std::mutex> hold(m_lock);
  if (number + 1 > m_counter) m_counter = std::min<uint32_t>(number + 1, 9999);
}

// Life cycle ---------------------------------------------------------------------------

MTContext::MTContext() : m_file(new DFile()), m_identity(kIdentityEntries) {
  LogMessage("%s instances %d", "MTContext::MTContext", ++g_mtContextInstances);
}

MTContext::~MTContext() {
  Close();
  // The project works on the DFile through the plain pointer OpenFile gave it, so it is destroyed
  // while the file object still exists.
  m_project.reset();
  LogMessage("%s instances %d", "MTContext::~MTContext", --g_mtContextInstances);
}

// Null when the current seam is of another type. The Push and Pull methods use the result without
// a test and rely on the public calls above them, Load, Save and SaveAs, to have made one.
VDataPushPull* MTContext::Seam() const { return dynamic_cast<VDataPushPull*>(GetDataPushPull().get()); }

// The gate in front of the larger operations: the seam must be there, the file must be open or
// closed as the caller needs it, and an open file must have its MTProject. A failure is only
// logged; showing a message is left to the caller.
bool MTContext::CheckContext(const char* operation, bool open) {
  if (Seam() == nullptr) {
    LogMessage("%s no VDataPushPull", operation);
    return false;
  }
  if (m_file->IsOpen() != open) {
    LogMessage("%s file not %s", operation, open ? "open" : "closed");
    return false;
  }
  if (open && !m_project) {
    LogMessage("%s no MTProject", operation);
    return false;
  }
  return true;
}

// Sets together the two things that depend on the variant: m_kwl3, which narrows the rates, track
// counts and media types accepted, and the namer's mode, which makes new files end in .S24 or
// .ZAB.
bool MTContext::SelectVariant(bool variant) {
  m_kwl3 = variant;
  m_namer.SetMode(variant ? 2 : 0);
  return true;
}

bool MTContext::IsSampleRateSupported(int32_t hertz) const {
  return IsValidSampleRate(hertz) && hertz <= (m_kwl3 ? 48000 : 96000);
}

bool MTContext::IsFrameRateSupported(int32_t code) const {
  return IsValidFRC(code) && code <= kFrc30ND && (!m_kwl3 || code >= kFrc24);
}

int32_t MTContext::GetAudioTrackLimit() const {
  return m_project && m_project->HasHeader() ? m_project->GetTrackCount() : 48;
}

int32_t MTContext::GetMaxAudioTracks() const {
  if (m_project && m_project->HasHeader()) return m_project->GetTrackCount();
  return m_kwl3 ? 24 : 96;
}

int32_t MTContext::GetMaxAudioClipCount() const {
  // The EDL starts with a root record and one head record for each track, so these are taken off
  // its maximum: with 48 tracks, 49 records cannot hold clips.
  if (m_project && m_project->HasHeader()) return m_project->GetEdlMaximum() - m_project->GetTrackCount() - 1;
  VDataPushPull* seam = Seam();
  return MTProject::GetMaximumAudioClips(seam != nullptr ? seam->GetTrackCount(kMtAudio) : 48);
}

int32_t MTContext::GetMaxMediaCount() const {
  if (m_project && m_project->HasHeader()) return m_project->GetWaveMaximum();
  VDataPushPull* seam = Seam();
  const int32_t tracks = seam != nullptr ? seam->GetTrackCount(kMtAudio) : 48;
  return tracks > 48 ? 16384 : 4096;
}

bool MTContext::IsMediaFileUsable(const char16_t* path) const {
  if (path == nullptr) return false;
  const int32_t type = MTProject::FileTypeOf(path);
  if (type == MTProject::kTypeUnknown) return false;
  return !m_kwl3 || (type != MTProject::kTypeAIF && type != MTProject::kTypeZAB);
}

std::u16string MTContext::NewMediaFileName(const std::u16string& folder) {
  return m_namer.NewFilename(folder.empty() ? m_folder : folder, m_path);
}

// Shared by opening and creating. The type is checked before anything is opened, so no file of
// another kind is touched or created. Paths are stored only once Open has succeeded. An MTProject
// left from an earlier file is used again, as it is bound to the DFile object and not to a path.
bool MTContext::OpenFile(const char16_t* path, bool create) {
  const std::u16string wide(path != nullptr ? path : u"");
  if (MTProject::FileTypeOf(wide) != MTProject::kTypeMT) {
    LogMessage("%s bad filename %s", "MTContext::OpenFile", MtNarrow(wide).c_str());
    return false;
  }
  if (!m_file->Open(wide.c_str(), create ? (3 | 0x20) : 1)) return false;
  m_created = create;
  m_path = wide;
  m_folder = MtFolderPart(wide);
  MtVerbose("folder %s", MtNarrow(m_folder).c_str());
  if (!m_project) m_project = std::make_unique<MTProject>(m_file.get());
  return true;
}

bool MTContext::OpenExisting(const char16_t* path) {
  const char* name = "MTContext::OpenExisting";
  if (!CheckContext(name, false)) return false;
  if (!OpenFile(path, false)) {
    UserWarning(u"Cannot Open %s", path != nullptr ? path : u"");
    Close();
    return false;
  }
  LogMessage("%s %s", name, MtNarrow(m_path).c_str());
  // Only the header is read here. The remaining records come with Load or with the first save,
  // which takes an EDL record count of 0 as the sign that they are not in memory yet.
  if (!m_project->LoadProject(MTProject::kHeader)) {
    UserWarning(u"Cannot Load %s", m_path.c_str());
    Close();
    return false;
  }
  m_trackCount = m_project->GetTrackCount();
  return true;
}

bool MTContext::CreateNew(const char16_t* path, bool video, int32_t audioTracks, int32_t hertz, int32_t frc) {
  const char* name = "MTContext::CreateNew";
  if (audioTracks < 1) audioTracks = m_kwl3 ? 24 : 48;
  if (!CheckContext(name, false)) return false;
  // Rounds up to 24, 48 or 96: 30 tracks give 48 and 60 give 96. More than 96 give 0, which is
  // refused below.
  const int32_t tracks = audioTracks <= 24 ? 24 : audioTracks <= 48 ? 48 : audioTracks <= 96 ? 96 : 0;
  if (tracks == 0 || (m_kwl3 && audioTracks > 24)) {
    UserWarning(u"Cannot Have %d Tracks", audioTracks);
    return false;
  }
  if (hertz > 0 && !IsSampleRateSupported(hertz)) {
    UserWarning(u"Sample Rate Not Supported");
    return false;
  }
  if (frc != -1 && !IsFrameRateSupported(frc)) {
    UserWarning(u"Frame Rate Not Supported");
    return false;
  }
  const std::u16string wide(path != nullptr ? path : u"");
  if (DFile::Exists(wide.c_str())) {
    UserWarning(u"Cannot overwrite existing file %s", MtFileNamePart(wide).c_str());
    return false;
  }
  if (!OpenFile(wide.c_str(), true)) {
    UserWarning(u"Cannot create %s", wide.c_str());
    return false;
  }
  LogMessage("%s %s %d tracks", name, MtNarrow(wide).c_str(), tracks);
  VDataPushPull* seam = Seam();
  seam->NewProject(wide.c_str(), video ? 1 : 0, tracks, nullptr);
  if (hertz > 0 && !seam->SetSampleRate(SeamRate{hertz, 1})) {
    UserWarning(u"Cannot Set Sample Rate");
    // Close also deletes the file that was just created, as long as its length is still zero.
    Close();
    return false;
  }
  if (frc != -1 && !seam->SetFrameRate(FrameRate(FRC(frc)))) {
    UserWarning(u"Cannot Set Frame Rate");
    Close();
    return false;
  }
  if (!m_project->InitialiseProject(tracks)) {
    UserWarning(u"Failed To Initialise Project");
    Close();
    return false;
  }
  m_trackCount = m_project->GetTrackCount();
  std::u16string object;
  // Each object name the seam lists is answered with null, because a new project has no object to
  // give.
  for (bool more = seam->GetFirstEmbeddedObjectName(object); more; more = seam->GetNextEmbeddedObjectName(object)) {
    seam->PutEmbeddedObject(nullptr, object.c_str(), nullptr, nullptr);
  }
  seam->RefreshProject();
  return true;
}

// Unlike CreateNew, this leaves the seam's project and its rates alone, since they are what is
// about to be saved. The current rates are therefore tested against the variant and not set.
bool MTContext::CreateForSaveAs(const char16_t* path, int32_t tracks) {
  if (tracks < 1) tracks = m_kwl3 ? 24 : 48;
  if (tracks > 96 || (m_kwl3 && tracks > 24)) {
    UserWarning(u"Cannot Have %d Tracks", tracks);
    return false;
  }
  const TimeDomain& domain = CurrentTimeDomain();
  if (!IsSampleRateSupported(domain.GetSampleRateNumerator())) {
    UserWarning(u"Sample Rate Not Supported");
    return false;
  }
  if (!IsFrameRateSupported(domain.GetFRC())) {
    UserWarning(u"Frame Rate Not Supported");
    return false;
  }
  const std::u16string wide(path != nullptr ? path : u"");
  if (DFile::Exists(wide.c_str())) {
    UserWarning(u"Cannot overwrite existing file %s", MtFileNamePart(wide).c_str());
    return false;
  }
  if (!OpenFile(wide.c_str(), true)) {
    UserWarning(u"Cannot create %s", wide.c_str());
    return false;
  }
  if (!m_project->InitialiseProject(tracks)) {
    UserWarning(u"Failed To Initialise Project");
    Close();
    return false;
  }
  m_trackCount = m_project->GetTrackCount();
  return true;
}

bool MTContext::Close() {
  if (m_file->IsOpen()) {
    // A file opened for writing that never received a byte is deleted, so that a failed creation
    // leaves no empty file behind. The length has to be read before the file closes, and the path
    // used before it is cleared below.
    const bool empty = m_file->IsWriteMode() && m_file->GetLength() == 0 && !m_path.empty();
    m_file->Close();
    if (empty) DFile::Delete(m_path.c_str());
  }
  m_created = false;
  m_path.clear();
  m_folder.clear();
  for (Identity& entry : m_identity) entry = Identity();
  m_namer.Reset();
  return true;
}

// Identity table -----------------------------------------------------------------------

void MTContext::SetIdentity(int32_t entry, const MediaGuid& guid, const std::u16string& path, bool indexed) {
  if (entry < 0 || entry >= kIdentityEntries) return;
  Identity& identity = m_identity[size_t(entry)];
  // An entry is stored either with its channel part zeroed or as its file identity, and
  // FindIdentity reduces the guid it looks for in the same two ways, so both places must change
  // together. A null guid empties the entry, which is how PullMedia drops a detached file.
  identity.guid = indexed ? guid.WithChannel(0) : guid.FileIdentity();
  identity.path = path;
  identity.indexed = indexed;
}

int32_t MTContext::FindIdentity(const MediaGuid& guid) const {
  if (guid.IsNull()) return -1;
  // A foreign identity's bits 6-21 belong to its mob id: two mobs of one second that
  // differ only there are two files, found by their file identities.
  const MediaGuid indexed = guid.WithChannel(0);
  const MediaGuid file = guid.FileIdentity();
  for (int32_t n = 0; n < kIdentityEntries; ++n) {
    const Identity& identity = m_identity[size_t(n)];
    if (!identity.guid.IsNull() && identity.guid == (identity.indexed ? indexed : file)) return n;
  }
  return -1;
}

// Finds the wave record for a media guid, or -1. For media in the project file (entry 0) the
// guid's index field is the wave number itself. For an external file it is the number within that
// file, so the records are searched for one that has both the file number and this local number.
// `external` may have been set even when the result is -1.
int32_t MTContext::GuidToWave(const MediaGuid& guid, bool* external) {
  const int32_t n = FindIdentity(guid);
  if (n < 0 || !m_project) return -1;
  if (external != nullptr) *external = n != 0;
  const int32_t w = int32_t(guid.GetIndexField());
  if (n == 0) {
    const uint8_t* wave = m_project->Wave(w);
    return wave != nullptr && w < m_project->GetWaveCount() && (wave[wave::kFlags] & wave::kInUse) != 0 ? w : -1;
  }
  for (int32_t i = 0; i < m_project->GetWaveCount(); ++i) {
    const uint8_t* wave = m_project->Wave(i);
    if (wave != nullptr && (wave[wave::kFlags] & wave::kInUse) != 0 && wave[wave::kFile] == n &&
        Get16(wave, wave::kLocal) == uint32_t(w)) {
      return i;
    }
  }
  return -1;
}

// The reverse of GuidToWave: the wave's file number picks a guid from the identity table, and the
// channel part is filled with the wave number for file 0 or with the stored local number for the
// others. It gives a null guid until RegisterFile or SetIdentity has filled that entry.
MediaGuid MTContext::WaveToGuid(int32_t w) {
  const char* name = "MTContext::WaveToGuid";
  if (!m_project) {
    LogMessage("%s(%d) - no project", name, w);
    return MediaGuid();
  }
  const uint8_t* wave = w >= 0 && w < m_project->GetWaveCount() ? m_project->Wave(w) : nullptr;
  if (wave == nullptr || (wave[wave::kFlags] & wave::kInUse) == 0) {
    LogMessage("%s(%d) - no WAVE", name, w);
    return MediaGuid();
  }
  const int32_t file = wave[wave::kFile];
  const MediaGuid& guid = m_identity[size_t(file)].guid;
  if (guid.IsNull()) {
    LogMessage("%s(%d) - null guid for file %d", name, w, file);
    return MediaGuid();
  }
  return guid.WithChannel(file == 0 ? uint32_t(w) : Get16(wave, wave::kLocal));
}

MediaGuid MTContext::LostMediaGuid() {
  // One guid is made on first need and kept, so all clips without media share it. It is used even
  // when the seam refuses the medium, which is only logged.
  if (!m_lostMedia.IsNull()) return m_lostMedia;
  const char* name = "MTContext::LostMediaGuid";
  VDataPushPull* seam = Seam();
  if (seam == nullptr) return MediaGuid();
  const MediaGuid guid = seam->GetGuidForCookie(u"Lost Media", 0xFFFFFFFFu);
  if (guid.IsNull()) {
    LogMessage("%s failed to create file guid", name);
    return MediaGuid();
  }
  SoundFileInfo map;
  map.rateNumerator = m_project ? m_project->GetSampleRate() : 48000;
  if (!seam->AddAudioMedia(guid, &map)) LogMessage("%s failed to add media guid", name);
  m_lostMedia = guid;
  return m_lostMedia;
}

// Conversions --------------------------------------------------------------------------

int32_t MTContext::GainToFile(int32_t tenths, const char* what) {
  // Rounds tenths of a dB to whole dB with halves going up: 15 gives floor(2.0) = 2 and -15 gives
  // floor(-1.0) = -1. floor is needed because a plain integer division would cut negative values
  // towards zero.
  const int32_t db = int32_t(std::floor((double(tenths) + 5.0) / 10.0));
  return MtLimit(db, -99, 99, what);
}

// Q in thousandths: code 1 stands for 0.4 and each further code multiplies by 1.06, so code 20
// gives 400 * 1.06^19 = 1210.
int32_t MTContext::QFromCode(int32_t code) { return int32_t(1000.0 * 0.4 * std::pow(1.06, code - 1)); }

int32_t MTContext::CodeFromQ(int32_t q) {
  // Zero and negative values have no logarithm. They go to MtLimit as -99, which logs them and
  // returns code 1.
  if (q <= 0) return MtLimit(1 - 100, 1, 99, "EQ q");
  // Undoes QFromCode: 17.16... is 1 / ln(1.06), so the product counts steps of 1.06 above 0.4. For
  // q = 1210 that is 19.0, and the code is 20. The result stays within 1 to 99 because 0 and 100
  // mark other band types in the same byte.
  const int32_t code = int32_t(std::floor(std::log(double(q) / 1000.0 / 0.4) * 17.16181119907638 + 0.5)) + 1;
  return MtLimit(code, 1, 99, "EQ q");
}

// Writes the EQ into bytes 80 to 101 of a clip record; each band has four bytes from 86 on, for
// frequency, gain and code. A band's type is not stored as such: frequency 0 means type 0, code 0
// means type 2, code 100 means type 3, and any other code is the Q of type 1. EqFromFile reads the
// type back by the same rules, so the two must change together.
bool MTContext::EqToFile(const EqSettings& eq, uint8_t* clip) {
  if (eq.enabled) Put16(clip, 80, uint16_t(Get16(clip, 80) | 0x1000));
  clip[85] = uint8_t(int8_t(MtLimit((eq.trim + 5) / 10, -20, 20, "EQ level")));
  const int32_t bands = std::clamp(eq.bandCount, 0, EqSettings::kMaxBands);
  for (int32_t k = 0; k < 4; ++k) {
    // Bands beyond bandCount keep these values, the same ones PullClip writes for a clip that has
    // no EQ.
    int32_t frequency = 1000, gain = 0, code = 20;
    if (k < bands) {
      const EqBand& band = eq.band[k];
      gain = MtLimit((band.gain + 5) / 10, -99, 20, "EQ gain");
      switch (band.type) {
        case 0: code = 20; frequency = 0; break;
        case 1:
          frequency = MtLimit(band.frequency, 20, 20000, "EQ freq");
          code = CodeFromQ(band.q);
          break;
        case 2: frequency = MtLimit(band.frequency, 20, 20000, "EQ freq"); code = 0; break;
        case 3: frequency = MtLimit(band.frequency, 20, 20000, "EQ freq"); code = 100; break;
        // An unknown type ends the whole save: the false goes up through PullClip, PullTrack and
        // PullEDL to WriteAll.
        default: LogMessage("Unknown EQ band type %d", band.type); return false;
      }
    }
    Put16(clip, size_t(86 + 4 * k), uint16_t(frequency));
    clip[88 + 4 * k] = uint8_t(int8_t(gain));
    clip[89 + 4 * k] = uint8_t(code);
  }
  return true;
}

bool MTContext::EqFromFile(const uint8_t* clip, EqSettings& eq) {
  const bool in = (Get16(clip, 80) & 0x1000) != 0;
  bool anyGain = false;
  for (int32_t k = 0; k < 4; ++k) anyGain = anyGain || clip[88 + 4 * k] != 0;
  // A clip counts as having an EQ when the enable bit is set or when a band has gain, so settings
  // that are switched off but not flat survive loading. On false, eq is left untouched.
  if (!in && !anyGain) return false;
  static constexpr int32_t kDefaultFrequency[4] = {50, 500, 3500, 10000};
  eq = EqSettings();
  eq.enabled = in ? 1 : 0;
  eq.trim = int32_t(int8_t(clip[85])) * 10;
  eq.bandCount = 4;
  for (int32_t k = 0; k < 4; ++k) {
    EqBand& band = eq.band[k];
    band.gain = int32_t(int8_t(clip[88 + 4 * k])) * 10;
    band.frequency = Get16(clip, size_t(86 + 4 * k));
    const int32_t code = clip[89 + 4 * k];
    // Frequency 0 must be tested before the code, because EqToFile marks type 0 by it and writes
    // an ordinary code of 20 beside it. Such a band gets the default frequency of its position.
    if (band.frequency == 0) {
      band.type = 0;
      band.frequency = kDefaultFrequency[k];
      band.q = 1000;
    } else if (code == 0) {
      band.type = 2;
      band.q = 750;
    } else if (code == 100) {
      band.type = 3;
      band.q = 750;
    } else {
      band.type = 1;
      band.q = QFromCode(code);
    }
  }
  return true;
}

// Gives each value its place in sorted order, equal values in their order of appearance. The map
// first holds how often a value occurs, then the rank of its first occurrence, which moves on with
// each use. For 5, 2, 5 the first ranks are 0 for 2 and 1 for 5, and the result is 1, 0, 2. The
// ranks are distinct and run from 0 to the count less one.
std::vector<int32_t> MTContext::RankLayers(const std::vector<int32_t>& values) {
  std::map<int32_t, int32_t> running;
  for (int32_t v : values) ++running[v];
  int32_t total = 0;
  for (auto& [value, count] : running) {
    const int32_t n = count;
    count = total;
    total += n;
  }
  std::vector<int32_t> ranks;
  ranks.reserve(values.size());
  for (int32_t v : values) ranks.push_back(running[v]++);
  return ranks;
}

// These names are joined to a folder to make a path. Without separators, a colon or ".." the
// result stays in that folder. The test for ".." is a broad one: "a..b" is refused as well.
bool MTContext::IsPlainFileName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  if (name.find_first_of("/\\:") != std::string::npos) return false;
  return name.find("..") == std::string::npos;
}

// Import -------------------------------------------------------------------------------

bool MTContext::Load() {
  const char* name = "MTContext::Load";
  if (!CheckContext(name, true)) return false;
  VDataPushPull* seam = Seam();
  seam->SetSourceFormat("MT");
  if (!m_project->LoadProject(382)) {
    UserWarning(u"Cannot load %s", m_path.c_str());
    return false;
  }
  LogMessage("%s() %d-track project ready", name, m_project->GetTrackCount());
  m_trackCount = m_project->GetTrackCount();
  m_project->CheckDimensions(0, 0);
  seam->NewProject(m_path.c_str(), 0, 0, u"KWL Project File");
  // The rates must be set before any clip is pushed, because PushClip converts media positions
  // that are counted at the project's rate.
  if (!seam->SetSampleRate(SeamRate{m_project->GetSampleRate(), 1})) {
    UserWarning(u"Cannot set Sample Rate");
    return false;
  }
  const FrameRate fps(FRC(m_project->GetFrameRateCode()));
  if (!seam->SetFrameRate(fps)) {
    UserWarning(u"Cannot set Frame Rate");
    return false;
  }
  // The order matters: PushFiles fills the identity table, which DetectModeAndOwnFiles reads for
  // the paths and PushTracks needs to find the media of each clip.
  PushFiles();
  DetectModeAndOwnFiles();
  PushTracks();
  if (m_project->HasMarks()) PushMarks();
  PushObjects();
  seam->EndOfImport();
  return true;
}

void MTContext::RegisterFile(int32_t file, const MediaGuid& guid, const std::u16string& path) {
  VDataPushPull* seam = Seam();
  MtVerbose("file %-3d   %s", file, MtNarrow(path).c_str());
  // Offers the seam one medium for each wave in use that lies in the given file. PushClip later
  // gets the same wave's guid from WaveToGuid, so both must fill the channel part in the same way.
  // A wave that fails is logged and the others still go in.
  for (int32_t w = 0; w < m_project->GetWaveCount(); ++w) {
    const uint8_t* wave = m_project->Wave(w);
    if (wave == nullptr || (wave[wave::kFlags] & wave::kInUse) == 0 || wave[wave::kFile] != file) continue;
    const MediaGuid waveGuid = guid.WithChannel(file == 0 ? uint32_t(w) : Get16(wave, wave::kLocal));
    MtVerbose("wave %-5d %s", w, MtNarrow(waveGuid.ToString()).c_str());
    SoundFileInfo map;
    if (!m_project->WaveToFileMap(map, w) || !seam->AddAudioMedia(waveGuid, &map)) {
      LogMessage("file %d wave %d - AddAudioMedia Error", file, w);
    }
  }
  SetIdentity(file, guid, path);
}

void MTContext::PushFiles() {
  VDataPushPull* seam = Seam();
  const uint32_t projectCookie = m_project->GetCookie();
  const MediaGuid project = seam->GetMediaGuidForFileWithCookie(m_path.c_str(), projectCookie, nullptr);
  // Without a guid for the project file no file is registered at all, the external ones included,
  // and clips that find no identity end up on the lost media guid.
  if (project.IsNull()) {
    LogMessage("No GUID for project %s", MtNarrow(m_path).c_str());
    return;
  }
  MtVerbose("File #0 cookie %08x '%s'", projectCookie, MtNarrow(m_path).c_str());
  RegisterFile(0, project, m_path);
  for (int32_t n = 1; n <= int32_t(kExtfileCount); ++n) {
    const uint8_t* e = m_project->GetExtfile(n);
    if (e == nullptr) continue;
    const uint32_t c = Get32(e, extfile::kCookie);
    const std::string fileName = MtFieldText(e + extfile::kName, extfile::kNameField);
    if (!IsPlainFileName(fileName) || fileName.size() > extfile::kMaxName) {
      LogMessage("File #%d name '%s' is not a plain file name: refused, its waves stay offline", n, fileName.c_str());
      continue;
    }
    const std::u16string wideName = plat::Utf8ToUtf16(fileName);
    std::u16string path = m_folder + wideName;
    MediaGuid guid;
    // The file is looked for in three steps: beside the project, then by asking the seam with the
    // bare name and the cookie, and last by having a guid made from these two, so that clips keep
    // their place while the media is missing. A file beside the project is passed over when its
    // cookie differs from the recorded one; a recorded cookie of 0 accepts any.
    if (DFile::Exists(path.c_str())) {
      uint32_t found = 0;
      if (c != 0 && (!ReadFileCookieByType(path.c_str(), found) || found != c)) {
        LogMessage("Existing file #%d has wrong/unknown cookie %08x '%s'", n, c, MtNarrow(path).c_str());
      } else {
        guid = seam->GetMediaGuidForFileWithCookie(path.c_str(), c, nullptr);
      }
    }
    if (guid.IsNull()) {
      std::u16string found;
      guid = seam->GetMediaGuidForFileWithCookie(wideName.c_str(), c, &found);
      if (!guid.IsNull() && !found.empty()) path = found;
    }
    if (guid.IsNull()) {
      guid = seam->GetGuidForCookie(wideName.c_str(), c);
      if (guid.IsNull()) {
        LogMessage("File #%d cookie %08x '%s' - ERROR NO GUID", n, c, fileName.c_str());
        return;
      }
      LogMessage("File #%d cookie %08x '%s' - NOT FOUND, IMPERSONATED", n, c, fileName.c_str());
      UserWarning(u"File Not Found: %s", wideName.c_str());
      RegisterFile(n, guid, path);
      continue;
    }
    const std::u16string foundName = MtFileNamePart(path);
    // This is only reported: a file found under another name or with another cookie is still
    // registered.
    if ((c != 0 && guid.GetCookie() != c) || MtLower(foundName) != MtLower(wideName)) {
      LogMessage("WRONG FILE #%d cookie %08x '%s' found %08x '%s'", n, c, fileName.c_str(), guid.GetCookie(),
                 MtNarrow(path).c_str());
    } else {
      LogMessage("File #%d cookie %08x '%s'", n, c, fileName.c_str());
    }
    RegisterFile(n, guid, path);
  }
}

void MTContext::DetectModeAndOwnFiles() {
  VDataPushPull* seam = Seam();
  // In this range a project may belong to either variant, and its media files decide. Only files
  // that exist and give a cookie are counted, and only an unmixed result counts: S24 files alone
  // select the variant, ZAB files alone deselect it, and a mixture or none leaves it as it was.
  if (m_project->GetVersion() <= 27 && m_project->GetSampleRate() <= 48000) {
    int32_t ns24 = 0, nzab = 0;
    for (int32_t n = 1; n <= int32_t(kExtfileCount); ++n) {
      const uint8_t* e = m_project->GetExtfile(n);
      if (e == nullptr) continue;
      const int32_t type = e[extfile::kType];
      if (type != MTProject::kTypeS24 && type != MTProject::kTypeZAB) continue;
      const std::u16string& path = m_identity[size_t(n)].path;
      uint32_t cookie = 0;
      if (path.empty() || !DFile::Exists(path.c_str()) || !GetZabCookie(path.c_str(), cookie)) continue;
      (type == MTProject::kTypeS24 ? ns24 : nzab)++;
    }
    LogMessage("MTContext: %d S24 and %d ZAB files", ns24, nzab);
    if (ns24 > 0 && nzab == 0) SelectVariant(true);
    else if (nzab > 0 && ns24 == 0) SelectVariant(false);
  } else {
    SelectVariant(false);
  }
  // Picks out the files in the project's folder that end in the extension new files will get. The
  // extension follows from the variant, so this must come after the choice above. Both sides are
  // in lower case, as the names may be spelled either way.
  const std::u16string folder = MtLower(m_folder);
  const std::u16string extension = MtLower(m_namer.GetExtension());
  for (int32_t n = 1; n <= int32_t(kExtfileCount); ++n) {
    const uint8_t* e = m_project->GetExtfile(n);
    const std::u16string& path = m_identity[size_t(n)].path;
    if (e == nullptr || path.empty()) continue;
    const std::u16string lower = MtLower(path);
    if (MtFolderPart(lower) != folder || lower.size() < extension.size() ||
        lower.compare(lower.size() - extension.size(), extension.size(), extension) != 0) {
      continue;
    }
    uint32_t cookie = 0;
    // Under a borrowed extension the name does not show what the file is, so the file must also
    // give a cookie.
    if (m_namer.GetMode() != 0 && !GetZabCookie(path.c_str(), cookie)) continue;
    // Comes before the tests below, so that new names also keep clear of the numbers of files that
    // are not offered for reuse.
    m_namer.Prime(MtFileNamePart(path));
    const MediaGuid& guid = m_identity[size_t(n)].guid;
    if (guid.IsNull() || guid.IsImpersonator()) continue;
    if (path.size() < 2 || path[1] != u':') {
      LogMessage("%s no path for %s", "MTContext::PushSlave", MtNarrow(path).c_str());
      continue;
    }
    seam->AddReuseableDataFile(path.c_str());
  }
}

void MTContext::PushTracks() {
  VDataPushPull* seam = Seam();
  const int32_t tracks = m_project->GetTrackCount();
  for (int32_t t = 0; t < tracks; ++t) {
    const uint8_t* tr = m_project->Track(t);
    if (tr == nullptr) continue;
    const std::string name = MtFieldText(tr + track::kName, track::kNameField);
    MtVerbose("Add #%-2d - %s", t, name.c_str());
    const std::u16string wide = plat::Utf8ToUtf16(name);
    if (!seam->AddTrack(kMtAudio, wide.c_str(), t, (tr[track::kFlags] & 1) != 0,
                        int32_t(int8_t(tr[track::kProfileGain])) * 10)) {
      LogMessage("ERROR adding track #%d", t);
    }
  }
  if (m_project->GetEdlRecordCount() == 0) return;
  const uint8_t* header = m_project->Header();
  // The record seed name and its number are kept once, in root record 0, or for each track in its
  // head record, t + 1. PullEDL decides which when it writes.
  const bool perTrackSeeds = header[header::kTrackSeeds] != 0;
  // The clips of a track are a list linked through kLink0. The marks are shared by all tracks, so
  // a damaged list that loops or runs into another track's clips ends there, and no record is
  // pushed twice.
  std::vector<bool> visited(size_t(m_project->GetEdlRecordCount()), false);
  for (int32_t t = 0; t < tracks; ++t) {
    const uint8_t* head = m_project->EdlRecord(t + 1);
    if (head == nullptr) break;
    const uint8_t* seedRecord = perTrackSeeds ? head : m_project->EdlRecord(0);
    const size_t seedLength = std::min<size_t>(seedRecord[102], 24);
    const std::string seed = MtFieldText(seedRecord + 103, seedLength);
    if (!seed.empty()) {
      seam->SetTrackRecordSeedName(kMtAudio, t, plat::Utf8ToUtf16(seed).c_str(), int16_t(Get16(seedRecord, 100)));
    }
    int32_t clip = m_project->EdlIndex(Get32(head, edl::kLink0));
    if (clip > 0) MtVerbose("EDL #%-2d", t);
    while (clip > 0) {
      // Records up to `tracks` are the root and the track heads, so a link to one of them does not
      // lead to a clip.
      if (clip <= tracks || visited[size_t(clip)]) {
        LogMessage("MTContext: track %d clip list breaks at record %d; the rest of the track is skipped", t + 1, clip);
        break;
      }
      visited[size_t(clip)] = true;
      const uint8_t* record = m_project->EdlRecord(clip);
      PushClip(t, record);
      const uint32_t next = Get32(record, edl::kLink0);
      clip = m_project->EdlIndex(next);
      // A link of 0 is the regular end of the list. Any other link that gives no record index
      // means the list is broken.
      if (next != 0 && clip <= 0) {
        LogMessage("MTContext: track %d clip list breaks at link %08x; the rest of the track is skipped", t + 1, next);
        break;
      }
    }
  }
}

void MTContext::PushClip(int32_t t, const uint8_t* c) {
  VDataPushPull* seam = Seam();
  const size_t nameLength = std::min<size_t>(c[102], 24);
  const std::string name = MtFieldText(c + 103, nameLength);
  const uint32_t s = Get32(c, 18), e = Get32(c, 22), h = Get32(c, 26);
  float mFloat;
  const uint32_t mBits = Get32(c, 30);
  std::memcpy(&mFloat, &mBits, 4);
  // A NaN or an infinity in the record counts as position 0, before it can reach the conversion to
  // a time.
  const double m = std::isfinite(mFloat) ? double(mFloat) : 0.0;
  const int64_t duration = MtWrapDelta(int64_t(e) - int64_t(s));
  const uint16_t flags16 = Get16(c, 16);
  const bool stereo = (flags16 & 0x2000) != 0;
  const bool muted = (Get16(c, 80) & 0x4000) != 0;
  const int32_t gain = int32_t(int16_t(Get16(c, 82))) * 10;
  // PullClip uses the same ceiling when it saves. Taking the minimum while the value is unsigned
  // also keeps a huge one from turning negative.
  const int32_t layer = int32_t(std::min<uint32_t>(Get32(c, 42), 32766));
  const int32_t wl = ClipWave(c, false), wr = ClipWave(c, true);
  // Stays -1 when the left wave is not in use, so that the checks against the clip's stereo flag
  // are skipped when there is nothing to compare.
  int32_t interleaved = -1;
  if (const uint8_t* wave = m_project->Wave(wl); wave != nullptr && wl < m_project->GetWaveCount() &&
                                                  (wave[wave::kFlags] & wave::kInUse) != 0) {
    interleaved = (wave[wave::kFormat] & wave::kStereo) != 0 ? 1 : 0;
  }
  if (stereo) {
    MtVerbose("Clip:'%s' layer:%d waves:%d(L) %d(R)", name.c_str(), layer, wl, wr);
  } else {
    MtVerbose("Clip:'%s' layer:%d wave:%d", name.c_str(), layer, wl);
  }
  // Media positions: m at the project's rate, the file's times at 48 kHz.
  const int64_t mPtu = SAMPLE64(m).GetPtu();
  // h is the time on the timeline at which media position m plays, so the clip starts h - s
  // earlier in the media. At 48 kHz, with m = 96000 and h one second after s, d is 48000 and the
  // source offset is 48000 samples.
  int64_t d = MtWrapDelta(int64_t(h) - int64_t(s));
  int64_t offsetPtu = mPtu;
  if (d != 0) {
    offsetPtu = mPtu - d * kMtPtuPerSample;
    if (offsetPtu < 0) {
      LogMessage("sync delta %lld  offset %lld NEGATIVE!", static_cast<long long>(d), static_cast<long long>(offsetPtu));
      // The clip would start before its media does. The offset becomes 0 and d the length of m in
      // 48 kHz samples, so that offset plus d still meets the media position m.
      d = std::llround(SAMPLE64(PTU(mPtu)).GetPtu() / double(kMtPtuPerSample));
      offsetPtu = 0;
    } else {
      MtVerbose("sync delta %lld  offset %lld", static_cast<long long>(d), static_cast<long long>(offsetPtu));
    }
  }
  // Only a hook after the start and not beyond the end is a sync point. PullClip writes a clip
  // that has none with m = 0 and a hook before its start; d is then negative and serves just to
  // give the offset.
  const bool hasSync = d > 0 && d <= duration;
  // Leaves out clips of no length, and those whose span is over half a day, which MtWrapDelta
  // makes negative.
  if (duration <= 0) {
    LogMessage("bad clip length %lld, not adding", static_cast<long long>(duration));
    return;
  }
  EqSettings eq;
  const bool hasEq = EqFromFile(c, eq);
  FadeRecord fadeIn, fadeOut;
  const uint16_t fadeFlags = Get16(c, 70);
  const bool hasFadeIn = (fadeFlags & 0x8000) != 0;
  const bool hasFadeOut = (fadeFlags & 0x4000) != 0;
  // Fades are stored as times of day and not as lengths: word 34 is where the fade-in ends, word
  // 38 where the fade-out begins. A point on the wrong side of the clip's edge gives length 0.
  // Levels have the opposite sign in the file, as PullClip writes them.
  if (hasFadeIn) {
    fadeIn.length = SAMPLE64(PTU(std::max<int64_t>(MtWrapDelta(int64_t(Get32(c, 34)) - s), 0) * kMtPtuPerSample));
    fadeIn.level = -int32_t(int8_t(c[66]));
    fadeIn.curve = c[67];
    fadeIn.cacheKey = -1;
  }
  if (hasFadeOut) {
    fadeOut.length = SAMPLE64(PTU(std::max<int64_t>(MtWrapDelta(int64_t(e) - Get32(c, 38)), 0) * kMtPtuPerSample));
    fadeOut.level = -int32_t(int8_t(c[68]));
    fadeOut.curve = c[69];
    fadeOut.cacheKey = -1;
  }
  MediaGuid left = WaveToGuid(wl);
  if (left.IsNull()) {
    LogMessage("Load: NO MEDIA FOR CLIP  track:%d %s '%.24s' wave:%d", t + 1, MtNarrow(MtTimeText(MtTimeOfDay(s))).c_str(),
               name.c_str(), wl);
    // The clip is still added, on the shared lost media guid, so that its place, name and fades
    // are not lost.
    left = LostMediaGuid();
  }
  ::PushClip pc;
  pc.mediaType = kMtAudio;
  pc.track = t;
  pc.position = MtTimeOfDay(s);
  pc.lengthPtu = duration * kMtPtuPerSample;
  pc.guid = left;
  pc.channel = 0;
  pc.sourceIn = SAMPLE64(PTU(offsetPtu));
  pc.referenceTime = hasSync ? SAMPLE64(PTU(offsetPtu + d * kMtPtuPerSample)) : SAMPLE64(int64_t(0));
  pc.name = plat::Utf8ToUtf16(name);
  // The gain, the EQ and the fades are passed as pointers to variables of this function, so they
  // are good only until it returns.
  pc.gain = &gain;
  pc.eq = hasEq ? &eq : nullptr;
  pc.flags[0] = muted ? 1 : 0;
  pc.layer = layer;
  pc.fadeIn = hasFadeIn ? &fadeIn : nullptr;
  pc.fadeOut = hasFadeOut ? &fadeOut : nullptr;
  Ptr<VClip> added;
  if (stereo) {
    // An interleaved wave holds both sides, so left and right should be the same wave; two mono
    // waves should differ. A disagreement is logged and the clip goes in by its wave numbers.
    if (interleaved >= 0 && (interleaved == 1) != (wl == wr)) {
      LogMessage("%s STEREO FORMAT DISCREPANCY waves %d %d interleaved:%d", "MTContext::PushClip", wl, wr, interleaved);
    }
    MediaGuid right = wr == wl ? left : WaveToGuid(wr);
    if (right.IsNull()) {
      LogMessage("Load: NO MEDIA FOR RIGHT track:%d %s '%.24s' wave:%d", t + 1,
                 MtNarrow(MtTimeText(MtTimeOfDay(s))).c_str(), name.c_str(), wr);
      right = LostMediaGuid();
    }
    added = seam->AddStereoClip(pc, right, int16_t(wl == wr ? 1 : 0));
  } else {
    if (interleaved == 1) LogMessage("STEREO WAVE %d for MONO CLIP", wl);
    added = seam->AddClip(pc);
  }
  if (!added) {
    LogMessage("ERROR adding clip tk %d %s %s", t, MtNarrow(MtTimeText(MtTimeOfDay(s))).c_str(), name.c_str());
    return;
  }
  if (hasSync) added->SetSyncPointTime(added->GetStart() + SAMPLE64(PTU(d * kMtPtuPerSample)));
}

void MTContext::PushMarks() {
  VDataPushPull* seam = Seam();
  const int32_t records = m_project->GetMarkRecordCount();
  // Mark number k lies in record k + 1. Number 0 is the start of the project range and number
  // `tail` its end, and the locators are those between them: 100 records give a tail of 98 and
  // locators 1 to 97.
  const int32_t tail = records - 2;
  for (int32_t k = 1; k < tail; ++k) {
    const uint8_t* r = m_project->Mark(k + 1);
    if (r == nullptr || (Get16(r, mark::kIndex) & mark::kFree) != 0) continue;
    const uint8_t flags = r[mark::kFlags];
    // Bit 0x40 wins when both bits are set. PullMarks writes kind 1 as 64, kind 2 as 128 and kind
    // 0 as no bit.
    const int32_t kind = (flags & 0x40) != 0 ? 1 : (flags & 0x80) != 0 ? 2 : 0;
    const std::string name = MtFieldText(r + mark::kName, 20);
    MtVerbose("Mark #%03d %s %s", k, MtNarrow(MtTimeText(MtTimeOfDay(Get32(r, mark::kTime)))).c_str(), name.c_str());
    seam->AddLocator(MtTimeOfDay(Get32(r, mark::kTime)), kind, k, plat::Utf8ToUtf16(name).c_str());
  }
  const uint8_t* root = m_project->EdlRecord(0);
  if (root != nullptr && (Get16(root, 16) & 0x8000) != 0) {
    // The root record has these two the other way round from a clip: 22 holds the start of the
    // range and 18 its end. Marks 0 and tail repeat them; if they differ it is logged, and the
    // root's times are used.
    const uint32_t head = Get32(root, 22), tailTime = Get32(root, 18);
    const uint8_t* headMark = m_project->Mark(1);
    const uint8_t* tailMark = m_project->Mark(tail + 1);
    if (headMark == nullptr || tailMark == nullptr || Get32(headMark, mark::kTime) != head ||
        Get32(tailMark, mark::kTime) != tailTime) {
      LogMessage("ERROR gap/mark disagreement!");
    }
    seam->SetProjectRange(MtTimeOfDay(head), MtTimeOfDay(tailTime));
  }
}

void MTContext::PushObjects() {
  VDataPushPull* seam = Seam();
  m_project->ReportObjects(MtNarrow(m_path).c_str());
  std::u16string object;
  // The seam names the objects it knows, and each gets one answer: the path of an extracted .obj
  // file, or null when the project has none, its name is not plain, or the extraction fails.
  for (bool more = seam->GetFirstEmbeddedObjectName(object); more; more = seam->GetNextEmbeddedObjectName(object)) {
    const std::string narrow = MtNarrow(object);
    MtVerbose("%s looking for %s", "MTContext::PushObjects", narrow.c_str());
    const int32_t j = m_project->FindObject(narrow.c_str());
    const uint8_t* d = j >= 0 ? m_project->Object(j) : nullptr;
    if (d != nullptr && Get32(d, object::kSize) > 0 && IsPlainFileName(narrow)) {
      std::u16string folder = seam->GetTempFolder();
      if (folder.empty()) folder = m_folder;
      if (!folder.empty() && folder.back() != u'\\' && folder.back() != u'/') folder += u'\\';
      std::u16string file = folder + object;
      // A workspace adds its number to the file name, so that workspaces sharing one folder
      // extract to different files.
      if (const int32_t ws = seam->IsWorkspace(); ws != 0) {
        char digits[16];
        std::snprintf(digits, sizeof digits, "%02d", ws);
        file += plat::Utf8ToUtf16(digits);
      }
      file += u".obj";
      if (m_project->ExtractObject(j, file.c_str())) {
        MtVerbose("PutEmbeddedObject %s %s", narrow.c_str(), MtNarrow(file).c_str());
        seam->PutEmbeddedObject(nullptr, object.c_str(), file.c_str(), nullptr);
        continue;
      }
    }
    seam->PutEmbeddedObject(nullptr, object.c_str(), nullptr, nullptr);
  }
}

// Export -------------------------------------------------------------------------------

bool MTContext::Save() {
  const char* name = "MTContext::Save";
  if (!m_project) {
    UserWarning(u"Create New - Not Implemented");
    return false;
  }
  LogMessage("%s %s", name, MtNarrow(m_path).c_str());
  if (!CheckContext(name, true)) return false;
  if (!m_file->IsWriteMode()) {
    MtVerbose("Reopen for Write");
    m_file->Close();
    if (!m_file->Open(m_path.c_str(), 5 | 0x20)) {
      UserWarning(u"Cannot Open '%s' For Write - Error %d", MtFileNamePart(m_path).c_str(), errno);
      return false;
    }
  }
  // After OpenExisting only the header may be in memory. The other records are needed before a
  // save, because media the file already knows is matched to its existing waves.
  if (m_project->GetEdlRecordCount() == 0 && !m_project->LoadProject(382)) {
    UserWarning(u"Cannot load %s", m_path.c_str());
    return false;
  }
  VDataPushPull* seam = Seam();
  if (!m_project->CheckDimensions(seam->GetTrackCount(kMtAudio), seam->CountClips(kMtAudio, 0))) {
    LogMessage("%s dimension error", name);
    return false;
  }
  if (!m_project->SetRates(CurrentTimeDomain())) return false;
  // The project is written into a copy of its file (which keeps the audio the file holds
  // itself) and the copy takes the file's place only once all of it is on the disk: a
  // save that fails leaves the file as it was.
  std::string staged;
  if (!StageCopy(staged)) {
    UserWarning(u"Save Failed - Critical Error");
    return false;
  }
  m_project->ResetEDL();
  // WriteAll does not run after a failed PullMedia, but the next step runs in either case: it
  // removes a staged copy that is not wanted and opens the project's own file again.
  const bool written = PullMedia() && WriteAll(false, std::u16string());
  if (!PutStagedCopyInPlace(staged, written)) {
    UserWarning(u"Save Failed - Critical Error");
    return false;
  }
  MtVerbose("Saved");
  return true;
}

// Copies the project file to a new name beside it and leaves m_file open on the copy, so that all
// later writing goes there. m_path keeps the project's own name. When a step fails after the copy
// was created, it is unlinked and `staged` is empty again.
bool MTContext::StageCopy(std::string& staged) {
  const char* name = "MTContext::StageCopy";
  const std::string native = plat::ToNativePath(std::u16string_view(m_path));
  struct stat st;
  if (native.empty() || ::stat(plat::ReplaceDestination(native).c_str(), &st) != 0) {
    LogMessage("%s cannot find %s error %d", name, MtNarrow(m_path).c_str(), errno);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    LogMessage("%s %s is not a regular file; it was not replaced", name, native.c_str());
    return false;
  }
  staged = native + ".XXXXXX";
  const int fd = ::mkostemp(staged.data(), O_CLOEXEC);
  if (fd < 0) {
    LogMessage("%s cannot create a file beside %s error %d (%s)", name, native.c_str(), errno, std::strerror(errno));
    staged.clear();
    return false;
  }
  int error = 0;
  // The copy reads through m_file's handle, so the file must still be open here. It is closed
  // further down, once the copy is complete.
  const bool copied = MtCopyFileBytes(m_file->GetHandle(), fd, error);
  ::close(fd);
  // The copy is opened through the project's own path, so that its name maps the same way.
  const std::u16string program = m_path + plat::Utf8ToUtf16(staged.substr(native.size()));
  if (!copied || plat::ToNativePath(std::u16string_view(program)) != staged) {
    LogMessage("%s cannot copy %s error %d (%s)", name, native.c_str(), error, std::strerror(error));
    ::unlink(staged.c_str());
    staged.clear();
    return false;
  }
  m_file->Close();
  if (!m_file->Open(program.c_str(), 5 | 0x20)) {
    LogMessage("%s cannot open %s", name, staged.c_str());
    ::unlink(staged.c_str());
    staged.clear();
    // Back to the project's own file, so that the context still has an open file after the
    // failure.
    if (!m_file->Open(m_path.c_str(), 5 | 0x20)) LogMessage("%s cannot open %s again", name, native.c_str());
    return false;
  }
  MtVerbose("writing %s", staged.c_str());
  return true;
}

// Ends a save that StageCopy began. `written` says whether the copy is complete; if not, the copy
// is only removed. Either way m_file is opened again on m_path, and the result is true only if the
// replacement took place and the file could be opened.
bool MTContext::PutStagedCopyInPlace(const std::string& staged, bool written) {
  const char* name = "MTContext::Save";
  const std::string native = plat::ToNativePath(std::u16string_view(m_path));
  bool ok = written;
  // The data must be on the disk before the rename. Otherwise a crash could leave the project's
  // name on a file whose contents never arrived.
  if (ok && ::fsync(m_file->GetHandle()) != 0) {
    LogMessage("%s cannot flush %s error %d (%s)", name, staged.c_str(), errno, std::strerror(errno));
    ok = false;
  }
  m_file->Close();
  if (ok) {
    std::string error;
    ok = plat::ReplaceWithFile(staged, native, &error);
    if (ok) {
      MtSyncFolderOf(plat::ReplaceDestination(native));
    } else {
      LogMessage("%s %s", name, error.c_str());
    }
  }
  if (!ok) {
    ::unlink(staged.c_str());
    LogMessage("%s failed; %s is left as it was", name, native.c_str());
  }
  if (!m_file->Open(m_path.c_str(), 5 | 0x20)) {
    LogMessage("%s cannot open %s again", name, native.c_str());
    return false;
  }
  return ok;
}

bool MTContext::WriteAll(bool saveAs, const std::u16string& oldPath) {
  if (!PullEDL() || !PullMarks() || !m_project->SaveProject(MTProject::kAll)) return false;
  // An object that fails does not end the writing at once, but its false is returned at the end,
  // and both callers then discard the staged file. Objects of the previous file are copied for
  // SaveAs only, after the seam's own objects are in.
  const bool objects = PullObjects();
  if (!m_project->SaveProject(417)) return false;
  if (saveAs && !oldPath.empty() && !m_project->CopyObjectsFromPrevious(oldPath.c_str())) return false;
  return objects;
}

bool MTContext::SaveAs(const char16_t* path) {
  const char* name = "MTContext::SaveAs";
  const std::u16string wide(path != nullptr ? path : u"");
  if (wide.empty()) return false;
  VDataPushPull* seam = Seam();
  if (seam == nullptr) {
    LogMessage("%s no VDataPushPull", name);
    return false;
  }
  if (!m_file->IsOpen()) {
    LogMessage("SaveAs %s in new context", MtNarrow(wide).c_str());
    // With no file open there is nothing to carry over: an empty project file is made and Save
    // does all the writing.
    if (!CreateForSaveAs(wide.c_str(), seam->GetTrackCount(kMtAudio))) return false;
    return Save();
  }
  LogMessage("SaveAs %s", MtNarrow(wide).c_str());
  if (DFile::Exists(wide.c_str())) {
    UserWarning(u"Cannot overwrite existing file %s", MtFileNamePart(wide).c_str());
    return false;
  }
  if (MTProject::FileTypeOf(wide) != MTProject::kTypeMT) {
    LogMessage("%s bad filename %s", name, MtNarrow(wide).c_str());
    return false;
  }
  if (m_project->GetEdlRecordCount() == 0 && !m_project->LoadProject(382)) {
    UserWarning(u"Cannot load %s", m_path.c_str());
    return false;
  }
  if (!m_project->CheckDimensions(seam->GetTrackCount(kMtAudio), seam->CountClips(kMtAudio, 0))) {
    LogMessage("%s dimension error", name);
    return false;
  }
  // What the context holds now, for a save that fails: it goes back to the file it had.
  const std::u16string oldPath = m_path;
  const bool wasCreated = m_created;
  // Must be read before anything changes. A file that was created and never filled holds no
  // objects to copy and no records to load again, so WriteAll gets no old path, goBack does not
  // reload, and the file is deleted after a successful save.
  const bool oldEmpty = m_file->IsWriteMode() && m_file->GetLength() == 0;
  const uint32_t oldMode = m_file->IsWriteMode() ? (5 | 0x20) : 1;
  const std::vector<Identity> oldIdentity = m_identity;
  auto goBack = [&] { ReturnToFile(oldPath, oldMode, wasCreated, !oldEmpty, oldIdentity); };
  if (!m_project->SetRates(CurrentTimeDomain()) || !PullMedia()) {
    goBack();
    return false;
  }
  const uint32_t oldCookie = m_project->GetCookie();
  // Clips may use audio that lies in the old project file itself. That file is then attached as an
  // external file of the new project and its waves are moved to it, so the new project depends on
  // the old file.
  const bool keepOld = m_project->AnyLocalWaveReferenced();
  int32_t attached = -1;
  if (keepOld) {
    int32_t free = -1;
    for (int32_t n = 1; n <= int32_t(kExtfileCount) && free < 0; ++n) {
      if (m_project->GetExtfile(n) == nullptr) free = n;
    }
    if (free < 0) {
      UserWarning(u"Cannot Extend - No Free File");
      goBack();
      return false;
    }
    const MediaGuid oldGuid = seam->GetMediaGuidForFileWithCookie(oldPath.c_str(), oldCookie, nullptr);
    attached = m_project->AttachFile(oldPath.c_str(), oldGuid);
    if (attached < 0) {
      UserWarning(u"Cannot Attach for Extend");
      goBack();
      return false;
    }
    SetIdentity(attached, oldGuid, oldPath);
  }
  // Comes before the move, so that only waves the clips refer to go over to the attached file.
  m_project->DeleteUnreferencedLocalWaves();
  if (attached > 0) {
    m_project->MoveLocalWavesToFile(attached);
    // The waves that moved keep their guids: they are the old project file's.
    SetIdentity(attached, m_identity[0].guid.IsNull() ? m_identity[size_t(attached)].guid : m_identity[0].guid, oldPath);
  }
  if (!m_project->ReallocateSpace()) {
    UserWarning(u"SaveAs Failed - Critical Error");
    goBack();
    return false;
  }
  // The new file is written under a name of its own beside its place and takes its
  // name only when all of it is on the disk, and never over a file that came there
  // meanwhile: a save that fails leaves no part of a project under the new name.
  const std::string target = plat::ToNativePath(std::u16string_view(wide));
  std::string staged = target + ".XXXXXX";
  // mkostemp fills in the six X's to make an unused name and creates the file for its owner alone.
  // fchmod then gives it the permissions an ordinary new file would have.
  const int fd = target.empty() ? -1 : ::mkostemp(staged.data(), O_CLOEXEC);
  if (fd < 0) {
    LogMessage("%s cannot create a file beside %s error %d", name, target.c_str(), errno);
    UserWarning(u"Cannot create %s", wide.c_str());
    goBack();
    return false;
  }
  (void)::fchmod(fd, MtNewFileMode());
  ::close(fd);
  m_file->Close();
  const std::u16string program = wide + plat::Utf8ToUtf16(staged.substr(target.size()));
  if (plat::ToNativePath(std::u16string_view(program)) != staged || !m_file->Open(program.c_str(), 5 | 0x20)) {
    ::unlink(staged.c_str());
    UserWarning(u"Cannot create %s", wide.c_str());
    goBack();
    return false;
  }
  m_created = true;
  // The context takes the final name and folder although m_file is open on the staged name, so
  // paths built during the writing, such as those in PullObjects, refer to the final place.
  m_path = wide;
  m_folder = MtFolderPart(wide);
  // The new file gets a cookie of its own. The old one was read earlier, as it was needed to look
  // up the old file's guid.
  Put32(m_project->Header(), header::kCookie, AllocUniqueId32());
  m_project->ResetEDL();
  bool ok = WriteAll(true, wasCreated && oldEmpty ? std::u16string() : oldPath);
  if (ok && ::fsync(m_file->GetHandle()) != 0) {
    LogMessage("%s cannot flush %s error %d", name, staged.c_str(), errno);
    ok = false;
  }
  m_file->Close();
  if (ok && !MtPutNewFile(staged, target)) {
    // Kept at once, because the calls that follow may change errno.
    const int error = errno;
    LogMessage("%s cannot name %s error %d", name, target.c_str(), error);
    if (error == EEXIST) UserWarning(u"Cannot overwrite existing file %s", MtFileNamePart(wide).c_str());
    ok = false;
  }
  ::unlink(staged.c_str());
  if (!ok) {
    UserWarning(u"SaveAs Failed - Critical Error");
    goBack();
    return false;
  }
  MtSyncFolderOf(target);
  if (!m_file->Open(wide.c_str(), 5 | 0x20)) {
    UserWarning(u"Cannot Open '%s' For Write - Error %d", MtFileNamePart(wide).c_str(), errno);
    return false;
  }
  // The unused old file goes only after the new one has its name and has been opened.
  if (wasCreated && oldEmpty) DFile::Delete(oldPath.c_str());
  // Entry 0 now takes the guid of the new file and its new cookie, so later lookups treat that
  // file as the project's own.
  SetIdentity(0, seam->GetMediaGuidForFileWithCookie(m_path.c_str(), m_project->GetCookie(), nullptr), m_path);
  MtVerbose("SavedAs %s", MtNarrow(wide).c_str());
  return true;
}

void MTContext::ReturnToFile(const std::u16string& path, uint32_t mode, bool created, bool reload,
                             const std::vector<Identity>& identity) {
  if (m_file->IsOpen()) m_file->Close();
  m_path = path;
  m_folder = MtFolderPart(path);
  m_created = created;
  // The failed save may have attached or detached files, so the identity table goes back together
  // with the file it describes.
  m_identity = identity;
  if (!m_file->Open(path.c_str(), mode)) {
    LogMessage("%s cannot open %s again", "MTContext::SaveAs", MtNarrow(path).c_str());
    return;
  }
  // The store takes the file's own records again (a file never written keeps the new
  // project it holds in memory).
  if (reload && !m_project->LoadProject(382)) {
    LogMessage("%s cannot load %s again", "MTContext::SaveAs", MtNarrow(path).c_str());
  }
}

// Works in two passes. The first counts a reference for each clip whose wave the project has, and
// collects the guids that have none. Files that no clip uses are then removed, and the second pass
// attaches files and creates waves for the collected guids. PullClip depends on this, as it only
// looks waves up.
bool MTContext::PullMedia() {
  VDataPushPull* seam = Seam();
  m_project->ClearReferences();
  std::vector<NewMedia> fresh;
  std::set<MediaGuid> seen;
  int32_t nulls = 0;
  const int32_t tracks = seam->GetTrackCount(kMtAudio);
  for (int32_t t = 0; t < tracks; ++t) {
    ClipTimeIterator it;
    for (Ptr<VClip> clip = seam->GetFirstClipFromTime(kMtAudio, t, SAMPLE64(int64_t(0)), it); clip;
         clip = seam->GetNextClipFromTime(it)) {
      const MediaGuid guid = clip->GetMediaGuid();
      if (guid.IsNull()) {
        UserWarning(u"No Media for Clip - Track:%d %s '%.32s'", t + 1, MtTimeText(clip->GetStart()).c_str(),
                    clip->GetName());
        ++nulls;
        continue;
      }
      const int32_t wave = GuidToWave(guid, nullptr);
      if (wave >= 0) {
        m_project->AddReference(wave);
      } else if (seen.insert(guid).second) {
        fresh.push_back({guid, clip->GetMedia()});
      }
    }
  }
  if (nulls > 0) LogMessage("%s %d clip(s) with null MediaGuid in %s", "MTContext::PullMedia", nulls, MtNarrow(m_path).c_str());
  std::vector<int32_t> detached;
  m_project->RemoveUnreferencedFiles(&detached);
  // Without this, FindIdentity would still give the number of a file the project has let go.
  for (int32_t n : detached) SetIdentity(n, MediaGuid(), std::u16string());
  // Guids of real files come before impersonators, so they are first to get file numbers. Within
  // each group, guids next to each other with the same file identity share one lookup below.
  std::stable_sort(fresh.begin(), fresh.end(), [](const NewMedia& a, const NewMedia& b) {
    if (a.guid.IsImpersonator() != b.guid.IsImpersonator()) return !a.guid.IsImpersonator();
    return a.guid < b.guid;
  });
  MediaGuid previous;
  int32_t file = -1;
  for (NewMedia& record : fresh) {
    Ptr<VMedia> media = record.media ? record.media : seam->GetMediaFromGuid(record.guid, nullptr);
    SoundFileInfo map;
    if (!media || !media->GetSoundFileInfo(map)) {
      LogMessage("VMedia NOT ACCESSIBLE %s", MtNarrow(record.guid.ToString()).c_str());
      continue;
    }
    if (previous.IsNull() || !(record.guid.FileIdentity() == previous)) {
      previous = record.guid.FileIdentity();
      file = FindIdentity(record.guid);
      if (file < 0) {
        char16_t path[1024] = {};
        if (!media->GetFilename(path) || path[0] == 0) {
          LogMessage("VMedia NO FILENAME %s", MtNarrow(record.guid.ToString()).c_str());
          continue;
        }
        path[1023] = 0;
        file = m_project->AttachFile(path, record.guid.FileIdentity());
        if (file < 0) {
          LogMessage("Cannot attach %s", MtNarrow(path).c_str());
          continue;
        }
        SetIdentity(file, record.guid, path, record.guid.GetKind() != MediaGuid::kKindForeign);
      }
    }
    // When a file could not be attached, `previous` already names it and `file` is negative, so
    // its other waves are passed over here without a second attempt.
    if (file < 0) continue;
    const int32_t w = m_project->CreateWave(file, int32_t(record.guid.GetIndexField()), map);
    MtVerbose("wave %d", w);
    if (w >= 0) m_project->AddReference(w);
  }
  // Media that cannot be reached does not fail the save: its clips are written with kNoWave in
  // PullClip.
  return true;
}

bool MTContext::PullEDL() {
  VDataPushPull* seam = Seam();
  m_takenRight.clear();
  uint8_t* header = m_project->Header();
  header[header::kTrackSeeds] = 0;
  const int32_t tracks = std::min(seam->GetTrackCount(kMtAudio), m_project->GetTrackCount());
  Ptr<CRecordSeedName> common;
  for (int32_t t = 0; t < tracks; ++t) {
    Ptr<VTrack> track = seam->GetTrack(kMtAudio, t);
    if (!track) {
      LogMessage("%s: track %d does not exist", "MTContext::PullEDL", t);
      continue;
    }
    Ptr<CRecordSeedName> seed = PtrCast<CRecordSeedName>(track->GetAttachedObject());
    if (!seed) continue;
    // Tracks are compared by seed name only, and those without a seed do not count. If all names
    // agree, the root record gets the name with the next take of the first track that has one; a
    // single difference sets kTrackSeeds, and PullTrack then writes each track's own.
    if (!common) {
      common = seed;
    } else if (std::u16string_view(common->GetName()) != std::u16string_view(seed->GetName())) {
      header[header::kTrackSeeds] = 1;
    }
  }
  if (header[header::kTrackSeeds] == 0 && common) {
    uint8_t* root = m_project->EdlRecord(0);
    MtPutText(root, 103, 25, 24, MtNarrow(common->GetName()), 102);
    const int64_t number = common->GetNextTake();
    // The field has 16 bits; a take number outside 0 to 65535 is stored as 0.
    Put16(root, 100, uint16_t(number >= 0 && number <= 65535 ? number : 0));
  }
  bool ok = true;
  for (int32_t t = 0; t < tracks && ok; ++t) ok = PullTrack(t);
  // The set holds plain addresses of clips, so it is emptied even after a failure and none of them
  // outlives the save.
  m_takenRight.clear();
  return ok;
}

bool MTContext::PullTrack(int32_t t) {
  VDataPushPull* seam = Seam();
  uint8_t* tr = m_project->Track(t);
  if (tr == nullptr) return false;
  Ptr<VTrack> track = seam->GetTrack(kMtAudio, t);
  tr[track::kFlags] = 0;
  std::string name = track ? MtNarrow(track->GetName()) : std::string();
  if (name.empty()) name = "Track " + std::to_string(t + 1);
  MtPutText(tr, track::kName, track::kNameField, 15, name, track::kNameLength);
  MtVerbose("Track %d '%s'", t, name.c_str());
  if (track) {
    if (m_project->Header()[header::kTrackSeeds] != 0) {
      if (Ptr<CRecordSeedName> seed = PtrCast<CRecordSeedName>(track->GetAttachedObject())) {
        uint8_t* head = m_project->EdlRecord(t + 1);
        MtPutText(head, 103, 25, 24, MtNarrow(seed->GetName()), 102);
        const int64_t number = seed->GetNextTake();
        Put16(head, 100, uint16_t(number >= 0 && number <= 65535 ? number : 0));
      }
    }
    if (track->IsSafe()) tr[track::kFlags] |= 1;
  }
  // The edit engine's tracks keep no waveform-profile gain of their own: the record keeps
  // the one the file gave it (0 dB in a new file), brought into the format's range.
  const int32_t profileGain = int32_t(int8_t(tr[track::kProfileGain])) * 10;
  tr[track::kProfileGain] = uint8_t(int8_t(GainToFile(profileGain, "Profile gain")));
  std::vector<int32_t> records, values;
  ClipTimeIterator it;
  for (Ptr<VClip> clip = seam->GetFirstClipFromTime(kMtAudio, t, SAMPLE64(int64_t(0)), it); clip;
       clip = seam->GetNextClipFromTime(it)) {
    if (IsWrittenWithItsLeft(t, *clip)) continue;
    const int32_t r = m_project->GetFreeClip();
    uint8_t* record = r > 0 ? m_project->EdlRecord(r) : nullptr;
    int32_t value = 0;
    if (record == nullptr || !PullClip(t, *clip, record, value) || !m_project->InsertClip(t, r)) {
      LogMessage("%s ERROR in TRACK %d", "MTContext::PullTrack", t);
      // A clip that cannot be stored fails the whole save; it is not silently left out.
      return false;
    }
    records.push_back(r);
    values.push_back(value);
  }
  // Ranking has to wait until all clips of the track are known. The file gets distinct positions
  // from 0 up in place of the layer values, and clips that share a layer keep the order in which
  // they were visited.
  const std::vector<int32_t> ranks = RankLayers(values);
  for (size_t i = 0; i < records.size(); ++i) {
    uint8_t* record = m_project->EdlRecord(records[i]);
    Put32(record, 42, uint32_t(ranks[i]));
    MtVerbose("%-24s layer:%d seqn:%d", MtFieldText(record + 103, 24).c_str(), values[i], ranks[i]);
  }
  Put32(m_project->EdlRecord(t + 1), edl::kClipCount, uint32_t(records.size()));
  MtVerbose("Coverage total:%d", int32_t(records.size()));
  return true;
}

bool MTContext::IsStereoLeft(VClip& clip) {
  // A linked two-channel clip counts as left unless its index is 1, the one value
  // IsWrittenWithItsLeft accepts as right, so no clip can be both.
  return clip.GetLinkGroup() != 0 && clip.GetChannelCount() == 2 && clip.GetChannelIndex() != 1;
}

// Looks on the next track only, beginning at the left clip's start, and takes the first clip of
// the same link group. A left clip on the last track has no partner, and PullClip then writes it
// as mono.
Ptr<VClip> MTContext::RightClipOf(int32_t t, VClip& left) {
  VDataPushPull* seam = Seam();
  if (t + 1 >= seam->GetTrackCount(kMtAudio)) return Ptr<VClip>();
  ClipTimeIterator it;
  for (Ptr<VClip> other = seam->GetFirstClipFromTime(kMtAudio, t + 1, left.GetStart(), it); other;
       other = seam->GetNextClipFromTime(it)) {
    if (other->GetLinkGroup() == left.GetLinkGroup()) return other;
  }
  return Ptr<VClip>();
}

bool MTContext::IsWrittenWithItsLeft(int32_t t, VClip& clip) {
  // The right side of a linked pair goes into its left clip's record (the tracks are
  // written in order, so the left clips of the track before took theirs already); one
  // that no left clip took is written on its own, so that no clip of the project is
  // left out.
  if (clip.GetLinkGroup() == 0 || clip.GetChannelCount() != 2 || clip.GetChannelIndex() != 1) return false;
  if (m_takenRight.count(&clip) != 0) return true;
  LogMessage("RIGHT CLIP without its left: track %d clip '%.24s' linkId %d written mono", t,
             MtNarrow(clip.GetName() != nullptr ? clip.GetName() : u"").c_str(), clip.GetLinkGroup());
  return false;
}

bool MTContext::PullClip(int32_t t, VClip& clip, uint8_t* c, int32_t& layerValue) {
  const std::string name = MtNarrow(clip.GetName() != nullptr ? clip.GetName() : u"");
  const std::string startText = MtNarrow(MtTimeText(clip.GetStart()));
  bool external = false;
  int32_t wl = GuidToWave(clip.GetMediaGuid(), &external);
  MtVerbose("guid: %s wave:%d", MtNarrow(clip.GetMediaGuid().ToString()).c_str(), wl);
  if (wl < 0) {
    LogMessage("Save: NO MEDIA FOR CLIP  track:%d %s '%.32s'", t + 1, startText.c_str(), name.c_str());
    wl = kNoWave;
  }
  auto leftInterleaved = [&]() {
    const uint8_t* wave = wl != kNoWave ? m_project->Wave(wl) : nullptr;
    return wave != nullptr && (wave[wave::kFormat] & wave::kStereo) != 0;
  };
  bool stereo = false;
  int32_t wr = 0;
  if (IsStereoLeft(clip)) {
    Ptr<VClip> right = RightClipOf(t, clip);
    if (right) {
      // When the next track is written, IsWrittenWithItsLeft finds the clip here and leaves it
      // out, as its wave is in this record.
      m_takenRight.insert(right.get());
      stereo = true;
      wr = GuidToWave(right->GetMediaGuid(), nullptr);
      if (wr >= 0) {
        if (leftInterleaved() != (wl == wr)) {
          LogMessage("%s STEREO FORMAT DISCREPANCY waves %d %d interleaved:%d", "MTContext::PullClip", wl, wr,
                     leftInterleaved() ? 1 : 0);
        }
      } else {
        LogMessage("Save: NO MEDIA FOR RIGHT track:%d %s '%.32s' linkId %d", t + 1, startText.c_str(), name.c_str(),
                   clip.GetLinkGroup());
        // The right side has no wave of its own. If the left wave is interleaved it holds both
        // sides and serves for the right as well; otherwise the right is stored as kNoWave.
        wr = wl == kNoWave ? kNoWave : leftInterleaved() ? wl : kNoWave;
      }
    } else {
      LogMessage("NO RIGHT CLIP for stereo track %d clip '%.24s' linkId %d", t, name.c_str(), clip.GetLinkGroup());
    }
  }
  // Bytes from 16 on are cleared, so every field must be written after this line; those before 16
  // are kept. Word 16 is read again after SetClipWave, so bits that call may put there are not
  // lost.
  std::memset(c + 16, 0, kEdlRecordBytes - 16);
  SetClipWave(c, false, wl);
  SetClipWave(c, true, wr);
  uint16_t f16 = Get16(c, 16);
  if (external && wl != kNoWave) f16 |= 0x1000;
  if (stereo) f16 |= 0x2000;
  MtPutText(c, 103, 25, 24, name, 102);
  const uint32_t start = MtFileTime(clip.GetStart());
  const uint32_t stop = MtFileTime(clip.GetStart() + clip.GetDuration());
  Put32(c, 18, start);
  Put32(c, 22, stop);
  // The hook.
  const int64_t offsetPtu = clip.GetSourceOffset().GetPtu();
  const int64_t d = MtWrapDelta(int64_t(MtFileTime(clip.GetSyncPointTime())) - int64_t(start));
  float position = 0.0f;
  // With a sync point after the start, the hook is its time and the position is the media sample
  // that plays there. Without one the position is 0 and the hook is the time at which the media
  // would begin: a clip at 10 s that starts 2 s into its media gives 480000 - 96000 = 384000. A
  // result below zero is wrapped into the day before. PushClip reads both forms back.
  if (d > 0) {
    Put32(c, 26, MtFileTime(clip.GetSyncPointTime()));
    position = float(SAMPLE64(PTU(offsetPtu + d * kMtPtuPerSample)).GetSamples());
    f16 |= 0x4000;
  } else {
    int64_t hook = int64_t(start) - offsetPtu / kMtPtuPerSample;
    hook %= kMtDay;
    if (hook < 0) hook += kMtDay;
    Put32(c, 26, uint32_t(hook));
  }
  uint32_t bits;
  std::memcpy(&bits, &position, 4);
  Put32(c, 30, bits);
  Put16(c, 16, f16);
  // Only returned here: PullTrack stores the layer word once it has ranked the whole track.
  layerValue = std::clamp<int32_t>(clip.GetLayer(), 0, 32766);
  Put16(c, 82, uint16_t(int16_t(GainToFile(clip.GetGainTenthsDb(), "Clip level"))));
  uint16_t f80 = clip.IsMuted() ? 0x4000 : 0;
  Put16(c, 80, f80);
  uint16_t f70 = Get16(c, 70) & 0x3FFF;
  // A fade of no length is written as no fade: its flag stays clear, and PushClip reads the fade
  // fields only when the flag is set.
  if (const FadeRecord* in = clip.GetFadeIn(); in != nullptr && in->length.GetPtu() > 0) {
    Put32(c, 34, MtFileTime(clip.GetStart() + in->length));
    c[66] = uint8_t(int8_t(-in->level));
    c[67] = uint8_t(in->curve);
    f70 |= 0x8000;
  }
  if (const FadeRecord* out = clip.GetFadeOut(); out != nullptr && out->length.GetPtu() > 0) {
    Put32(c, 38, MtFileTime(clip.GetStart() + clip.GetDuration() - out->length));
    c[68] = uint8_t(int8_t(-out->level));
    c[69] = uint8_t(out->curve);
    f70 |= 0x4000;
  }
  Put16(c, 70, f70);
  // Must come after word 80 was written with the mute bit, because EqToFile adds its enable bit to
  // that word.
  if (clip.HasEq()) {
    if (const EqSettings* eq = clip.GetEqSettings(); eq != nullptr && !EqToFile(*eq, c)) {
      LogMessage("Unknown EQ band type in clip '%s'", name.c_str());
      return false;
    }
  } else {
    // The same values EqToFile gives unused bands. The gains stay 0 from the clearing above, so
    // EqFromFile finds no EQ in this clip.
    for (int32_t k = 0; k < 4; ++k) {
      Put16(c, size_t(86 + 4 * k), 1000);
      c[89 + 4 * k] = 20;
    }
  }
  return true;
}

bool MTContext::PullMarks() {
  VDataPushPull* seam = Seam();
  if (!m_project->HasMarks()) return true;
  m_project->ResetMarksForWriting();
  const int32_t tail = m_project->GetMarkRecordCount() - 2;
  std::vector<Ptr<Locator>> locators;
  std::set<int32_t> used;
  SeamIterator it;
  for (Ptr<Locator> l = seam->GetFirstLocator(it); l; l = seam->GetNextLocator(it)) {
    locators.push_back(l);
    const int32_t number = l->GetNumber();
    // All numbers in use are announced before the first mark is written, and the other records are
    // freed in between, so that locators keep their numbers. A number outside 1 to tail - 1 is
    // passed on as -1 instead.
    if (number > 0 && number < tail) m_project->KeepMark(number);
  }
  m_project->FreeUnkeptMarks();
  for (const Ptr<Locator>& l : locators) {
    const int32_t kind = l->GetKind();
    if (kind < 0 || kind > 2) continue;
    int32_t index = l->GetNumber();
    if (index <= 0 || index >= tail) index = -1;
    const uint8_t flags = kind == 1 ? 64 : kind == 2 ? 128 : 0;
    const std::string name = MtNarrow(l->GetName() != nullptr ? l->GetName() : u"");
    MtVerbose("mark type %d index #%-3d %s %s", kind, index, MtNarrow(MtTimeText(l->GetTime())).c_str(), name.c_str());
    if (index > 0 && !used.insert(index).second) index = -1;  // a number two locators share
    m_project->InsertMark(index, MtFileTime(l->GetTime()), name.c_str(), flags);
  }
  uint8_t* root = m_project->EdlRecord(0);
  SAMPLE64 start, end;
  uint32_t head = 0, tailTime = 0;
  if (seam->GetProjectRange(start, end)) {
    head = MtFileTime(start);
    tailTime = MtFileTime(end);
    Put16(root, 16, uint16_t(Get16(root, 16) | 0x8000));
  } else {
    Put16(root, 16, uint16_t(Get16(root, 16) & 0x7FFF));
  }
  Put32(root, 22, head);
  Put32(root, 18, tailTime);
  // Marks 0 and tail repeat the range of the root record, which PushMarks compares on loading.
  // Without a range both times are 0 and the root's bit is clear.
  m_project->InsertMark(0, head, nullptr, 0);
  m_project->InsertMark(tail, tailTime, nullptr, 0);
  return true;
}

bool MTContext::PullObjects() {
  VDataPushPull* seam = Seam();
  m_project->ClearStoredCounts();
  bool ok = true;
  std::u16string object;
  for (bool more = seam->GetFirstEmbeddedObjectName(object); more; more = seam->GetNextEmbeddedObjectName(object)) {
    const std::string narrow = MtNarrow(object);
    if (!IsPlainFileName(narrow)) continue;
    std::u16string folder = seam->GetTempFolder();
    if (folder.empty()) folder = m_folder;
    if (!folder.empty() && folder.back() != u'\\' && folder.back() != u'/') folder += u'\\';
    const std::u16string file = folder + object + u".obj";
    // An object the seam has no data for is passed over without an error. One that cannot be
    // embedded makes the result false, but the remaining objects are still tried.
    if (seam->GetEmbeddedObject(nullptr, object.c_str(), file.c_str()) == 0 || !DFile::Exists(file.c_str())) continue;
    const int64_t estimate = narrow == "HWQ_DATA" ? 0x10000000 : narrow == "TEST_OBJECT" ? 0x2000000 : 0;
    if (!m_project->EmbedObject(narrow.c_str(), file.c_str(), estimate)) {
      UserWarning(u"Error Saving %s", object.c_str());
      ok = false;
    }
  }
  return ok;
}
