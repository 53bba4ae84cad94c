/*
 * Gives the project seam its fallback behaviour, so that an implementation must write only the
 * operations declared pure. Fallbacks that need something from the project build it from those
 * pure operations: the media lookups end in GetMediaFromGuid, the stereo and multi-channel clips
 * in AddClip, the cookie lookup in GetMediaGuidForFile. The others answer with a fixed value or do
 * nothing. The only state kept here is the set of master mobs, made on first request.
 */
#include "formats/project/VDataPushPull.h"

#include "timeline/model/ProjectRecords.h"

#include <cstdlib>

#include "runtime/TimeDomain.h"
#include "timeline/model/VClip.h"
#include "timeline/model/VTrack.h"
#include "timeline/model/Locator.h"
#include "media/store/VMedia.h"
#include "media/store/PluginHolder.h"

bool VDataPush::SetTrackRecordSeedName(int32_t, int32_t, const char16_t*, int16_t) { return false; }
bool VDataPush::SaveMediaDatabases() { return false; }

// The flag is dropped, so both of its values lead to the same lookup, made without a sound-file
// description.
Ptr<VMedia> VDataPush::GetMediaFromGuidSearching(const MediaGuid& guid, bool) {
  return GetMediaFromGuid(guid, nullptr);
}

Ptr<VMedia> VDataPush::GetMediaFromEitherGuid(const MediaGuid& first, bool searchFirst, const MediaGuid& second,
                                              bool searchSecond) {
  // Both lookups go through the virtual call, so an override of GetMediaFromGuidSearching takes
  // effect here too.
  if (Ptr<VMedia> media = GetMediaFromGuidSearching(first, searchFirst)) return media;
  return GetMediaFromGuidSearching(second, searchSecond);
}

bool VDataPush::GetFolderForeignFiles(std::vector<MediaGuid>& files, uint64_t*) {
  // The list is emptied although the answer is false, so entries from an earlier call cannot be
  // taken for current ones. The generation is left unwritten.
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
  // `found` gets the path as it was given. It is emptied for a null guid or a null path, so an old
  // value does not pass for a hit.
  if (found != nullptr) *found = guid.IsNull() || path == nullptr ? std::u16string() : std::u16string(path);
  return guid;
}

Ptr<VClip> VDataPush::AddStereoClip(const PushClip& clip, const MediaGuid& second, int16_t secondChannel) {
  Ptr<VClip> first = AddClip(clip);
  if (!first) return first;
  // The copy keeps position, length, name, gain and fades; only guid, channel and track differ.
  // With clip.track 4 the second clip goes to track 5.
  PushClip other = clip;
  other.guid = second;
  other.channel = secondChannel;
  other.track = clip.track + 1;
  AddClip(other);
  // The second clip's answer is not passed on: a non-null result speaks for the first clip alone.
  return first;
}

Ptr<VClip> VDataPush::AddMultiChannelClip(const PushClip& clip, int32_t count, const MediaGuid* guids,
                                          const int16_t* channels) {
  Ptr<VClip> last;
  // Both arrays must hold `count` entries. A null one ends the call before any clip is added.
  if (count <= 0 || guids == nullptr || channels == nullptr) return last;
  for (int32_t i = 0; i < count; ++i) {
    PushClip one = clip;
    one.guid = guids[i];
    one.channel = channels[i];
    // With clip.track 2 and a count of 3, the clips go to tracks 2, 3 and 4.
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
