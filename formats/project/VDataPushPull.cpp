#include "formats/project/VDataPushPull.h"

#include "timeline/model/ProjectRecords.h"

#include <cstdlib>

#include "runtime/TimeDomain.h"
#include "timeline/model/VClip.h"
#include "timeline/model/VTrack.h"
#include "timeline/model/Locator.h"
#include "media/store/VMedia.h"
#include "media/store/PluginHolder.h"

bool ImportCompositionOptions::Set(const std::string& keyValue) {
  const size_t eq = keyValue.find('=');
  if (eq == std::string::npos) return false;
  const std::string key = keyValue.substr(0, eq);
  const std::string value = keyValue.substr(eq + 1);
  if (value.empty()) return false;
  char* end = nullptr;
  if (key == "stereoexpand") {
    const long v = std::strtol(value.c_str(), &end, 10);
    if (*end != 0) return false;
    stereoExpand = v != 0;
    return true;
  }
  if (key == "trackoffset") {
    const long v = std::strtol(value.c_str(), &end, 10);
    if (*end != 0 || v < 0 || v > 100000) return false;
    trackOffset = static_cast<int32_t>(v);
    return true;
  }
  if (key == "timeoffset") {
    int h = 0, m = 0, s = 0, f = 0;
    char tail = 0;
    if (std::sscanf(value.c_str(), "%d:%d:%d:%d%c", &h, &m, &s, &f, &tail) == 4) {
      if (h < 0 || h > 23 || m < 0 || m > 59 || s < 0 || s > 59 || f < 0 || f > 119) return false;
      SAMPLE64 t;
      t.SetHMSF(h, m, s, f, 0, 0);
      if (t.IsUndefined()) return false;
      timeOffset = t;
      return true;
    }
    const long long v = std::strtoll(value.c_str(), &end, 10);
    if (*end != 0 || v < 0) return false;
    timeOffset = SAMPLE64(static_cast<int64_t>(v));
    return true;
  }
  return false;
}

bool VDataPush::SetTrackRecordSeedName(int32_t, int32_t, const char16_t*, int16_t) { return false; }
bool VDataPush::SaveMediaDatabases() { return false; }

Ptr<VMedia> VDataPush::GetMediaFromGuidSearching(const MediaGuid& guid, bool) {
  return GetMediaFromGuid(guid, nullptr);
}

bool VDataPush::GetFolderForeignFiles(std::vector<MediaGuid>& files, uint64_t*) {
  files.clear();
  return false;
}

uint64_t VDataPush::GetFolderForeignGeneration() { return 0; }

Ptr<SortedMasterMobs> VDataPush::GetSortedMasterMobs() {
  if (!m_sortedMasterMobs) m_sortedMasterMobs = Ptr<SortedMasterMobs>(new SortedMasterMobs());
  return m_sortedMasterMobs;
}
MediaGuid VDataPush::NewPluginMediaGuid(const int32_t*) { return MediaGuid(); }
bool VDataPush::AddPluginGeneratedMedia(const MediaGuid&, const Ptr<PluginHolder>&) { return false; }
bool VDataPush::AddReuseableDataFile(const char16_t*) { return false; }

MediaGuid VDataPush::GetMediaGuidForFileWithCookie(const char16_t* path, uint32_t, std::u16string* found) {
  const MediaGuid guid = GetMediaGuidForFile(path, nullptr);
  if (found != nullptr) *found = guid.IsNull() || path == nullptr ? std::u16string() : std::u16string(path);
  return guid;
}

Ptr<VClip> VDataPush::AddStereoClip(const PushClip& clip, const MediaGuid& second, int16_t secondChannel) {
  Ptr<VClip> first = AddClip(clip);
  if (!first) return first;
  PushClip other = clip;
  other.guid = second;
  other.channel = secondChannel;
  other.track = clip.track + 1;
  AddClip(other);
  return first;
}

Ptr<VClip> VDataPush::AddMultiChannelClip(const PushClip& clip, int32_t count, const MediaGuid* guids,
                                          const int16_t* channels) {
  Ptr<VClip> last;
  if (count <= 0 || guids == nullptr || channels == nullptr) return last;
  for (int32_t i = 0; i < count; ++i) {
    PushClip one = clip;
    one.guid = guids[i];
    one.channel = channels[i];
    one.track = clip.track + i;
    last = AddClip(one);
  }
  return last;
}

bool VDataPush::AddDissolve(int32_t, int32_t, const SAMPLE64&, int64_t, const MediaGuid*, int64_t, int32_t) {
  return false;
}
void VDataPush::AddSilence(int32_t, int32_t, const SAMPLE64&, int64_t) {}
bool VDataPush::PushReservedA(int32_t, int32_t) { return false; }
void VDataPush::SetSourceFormat(const char*) {}
bool VDataPush::IsProgressCancelled() { return false; }
void VDataPush::RefreshProject() {}
bool VDataPush::GetFirstEmbeddedObjectName(std::u16string&) { return false; }
bool VDataPush::GetNextEmbeddedObjectName(std::u16string&) { return false; }
void VDataPush::PutEmbeddedObject(const char*, const char16_t*, const char16_t*, const void*) {}
void VDataPush::SetImportOptions(const ImportCompositionOptions&) {}

std::u16string VDataPull::GetProjectName() { return u"Un-named project"; }
std::u16string VDataPull::GetProjectNotes() { return u""; }
Ptr<VClip> VDataPull::GetFirstClipFromTime(int32_t, int32_t, const SAMPLE64&, ClipTimeIterator&) {
  return Ptr<VClip>();
}
Ptr<VClip> VDataPull::GetNextClipFromTime(ClipTimeIterator&) { return Ptr<VClip>(); }
bool VDataPull::GetProjectRange(SAMPLE64&, SAMPLE64&) { return false; }
bool VDataPull::GetProjectExtent(SAMPLE64&, SAMPLE64&) { return false; }
int32_t VDataPull::GetEmbeddedObject(const char*, const char16_t*, const char16_t*) { return 0; }
std::u16string VDataPull::GetTempFolder() { return u""; }
int32_t VDataPull::IsWorkspace() { return 0; }
bool VDataPull::HasTrackWithListEntries() { return false; }
