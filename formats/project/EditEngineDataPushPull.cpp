#include "formats/project/EditEngineDataPushPull.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <set>
#include <tuple>

#include "base/Log.h"
#include "base/VException.h"
#include "media/store/DataSourceManager.h"
#include "media/store/PluginSound.h"
#include "media/store/VMedia.h"
#include "media/store/VSound.h"
#include "media/store/WindowsDeviceFolder.h"
#include "platform/WinFormat.h"
#include "platform/WinText.h"
#include "runtime/AppFolders.h"
#include "runtime/TimeDomain.h"
#include "runtime/VUI.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/edit/EditEngineStudio.h"
#include "timeline/edit/EditProject.h"
#include "timeline/edit/ImportedClipPlacement.h"
#include "timeline/edit/ProjectInfo.h"
#include "timeline/model/AudioTrack.h"
#include "timeline/model/EditList.h"
#include "timeline/model/Locator.h"
#include "timeline/model/SimpleClip.h"
#include "timeline/model/VideoClip.h"
#include "timeline/model/VideoTrack.h"

namespace {

std::atomic<uint64_t> g_importSequence{0};
constexpr int32_t kImportUndoType = 10003;  // the undo point of placing clips

SAMPLE64 AtPtu(int64_t ptu) { return SAMPLE64(PTU(ptu)); }

Ptr<DataSourceManager> Store() {
  Ptr<DataSourceManager> store = GetDataSourceManager();
  if (!store) ORVIX_THROW_NONFATAL(u"No DSM");
  return store;
}

std::u16string TimeText(const SAMPLE64& t) {
  return plat::FormatWString(u"%lld", static_cast<long long>(std::llround(t.GetSamples())));
}

// The clips of one edit list in its order, gathered by its clip walk.
thread_local std::vector<Ptr<VClip>>* t_gather = nullptr;
bool Gather(const Ptr<VClip>& clip, int32_t, int32_t) {
  if (t_gather != nullptr) t_gather->push_back(clip);
  return false;
}

std::vector<Ptr<VClip>> ClipsOf(const Ptr<VTrack>& track) {
  std::vector<Ptr<VClip>> clips;
  if (!track) return clips;
  Ptr<EditList> list = track->GetEditList();
  if (!list) return clips;
  t_gather = &clips;
  list->ForEachClip(&Gather, 0, 0);
  t_gather = nullptr;
  std::stable_sort(clips.begin(), clips.end(), [](const Ptr<VClip>& a, const Ptr<VClip>& b) {
    return a->GetStart().GetPtu() < b->GetStart().GetPtu();
  });
  return clips;
}

// How far the clip's media reaches past its end and before its start, in PTU; -1 when
// the media's length is not known (offline clips reach nowhere).
int64_t MaterialAfter(const Ptr<VClip>& clip) {
  if (clip->IsMediaOffline()) return 0;
  const SAMPLE64 whole = clip->OriginalDuration();
  if (whole.IsUndefined() || whole.GetPtu() <= 0) return 0;
  const int64_t left = whole.GetPtu() - clip->GetSourceOffset().GetPtu() - clip->GetDuration().GetPtu();
  return std::max<int64_t>(0, left);
}
int64_t MaterialBefore(const Ptr<VClip>& clip) {
  if (clip->IsMediaOffline()) return 0;
  const SAMPLE64 offset = clip->GetSourceOffset();
  return offset.IsUndefined() ? 0 : std::max<int64_t>(0, offset.GetPtu());
}

void SetFadeLength(const Ptr<VClip>& clip, bool in, int64_t length) {
  FadeRecord fade = in ? *clip->GetFadeIn() : *clip->GetFadeOut();
  fade.length = AtPtu(std::min(length, clip->GetDuration().GetPtu()));
  if (in) {
    clip->SetFadeIn(fade);
  } else {
    clip->SetFadeOut(fade);
  }
}

// Moves the clip's start back by `amount` PTU, its media with it.
void ExtendStart(const Ptr<VClip>& clip, int64_t amount) {
  if (amount <= 0) return;
  const int64_t end = clip->GetStart().GetPtu() + clip->GetDuration().GetPtu();
  clip->SetSourceOffset(AtPtu(clip->GetSourceOffset().GetPtu() - amount));
  clip->SetStart(AtPtu(clip->GetStart().GetPtu() - amount));
  clip->SetDuration(AtPtu(end - clip->GetStart().GetPtu()));
}

void ExtendEnd(const Ptr<VClip>& clip, int64_t amount) {
  if (amount <= 0) return;
  clip->SetDuration(AtPtu(clip->GetDuration().GetPtu() + amount));
}

// The collected clips in EditEngineImportClip::Less order. The sequence numbers make
// that order total, so sorting the keys and moving each handle once gives what a
// stable sort of the handles gives, without a million handle moves per pass.
void SortCollected(std::vector<Ptr<EditEngineImportClip>>& collected) {
  struct Key {
    int32_t mediaType;
    int32_t track;
    int32_t layer;
    int64_t start;
    uint64_t sequence;
    size_t index;
  };
  std::vector<Key> keys;
  keys.reserve(collected.size());
  bool sorted = true;
  for (size_t i = 0; i < collected.size(); ++i) {
    const EditEngineImportClip& record = *collected[i];
    const VClip* clip = record.clip.get();
    keys.push_back(Key{record.mediaType, record.track, clip != nullptr ? int32_t(clip->GetLayer()) : 0,
                       clip != nullptr ? clip->GetStart().GetPtu() : 0, record.sequence, i});
    if (i > 0 && sorted) {
      const Key& a = keys[i - 1];
      const Key& b = keys[i];
      sorted = std::tie(a.mediaType, a.track, a.layer, a.start, a.sequence) <
               std::tie(b.mediaType, b.track, b.layer, b.start, b.sequence);
    }
  }
  if (sorted) return;
  std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
    return std::tie(a.mediaType, a.track, a.layer, a.start, a.sequence) <
           std::tie(b.mediaType, b.track, b.layer, b.start, b.sequence);
  });
  std::vector<Ptr<EditEngineImportClip>> ordered;
  ordered.reserve(collected.size());
  for (const Key& key : keys) ordered.push_back(std::move(collected[key.index]));
  collected.swap(ordered);
}

std::u16string NameList(const std::vector<std::u16string>& names) {
  std::u16string list;
  for (const std::u16string& name : names) {
    if (!list.empty()) list += u", ";
    list += name.empty() ? u"(no name)" : name;
  }
  return list;
}

}  // namespace

EditEngineImportClip::EditEngineImportClip(const Ptr<VClip>& c, int32_t type, int32_t number)
    : clip(c), mediaType(type), track(number), sequence(g_importSequence.fetch_add(1)) {}

bool EditEngineImportClip::Less(const Ptr<EditEngineImportClip>& a, const Ptr<EditEngineImportClip>& b) {
  if (a->mediaType != b->mediaType) return a->mediaType < b->mediaType;
  if (a->track != b->track) return a->track < b->track;
  const int32_t la = a->clip ? a->clip->GetLayer() : 0;
  const int32_t lb = b->clip ? b->clip->GetLayer() : 0;
  if (la != lb) return la < lb;
  const int64_t pa = a->clip ? a->clip->GetStart().GetPtu() : 0;
  const int64_t pb = b->clip ? b->clip->GetStart().GetPtu() : 0;
  if (pa != pb) return pa < pb;
  return a->sequence < b->sequence;
}

EditEngineDataPushPull::EditEngineDataPushPull(EditEngine* engine, bool importOnly, int32_t workspace)
    : m_engine(engine), m_workspace(workspace), m_importOnly(importOnly) {
  m_cookies.reserve(100);
}

EditEngineDataPushPull::~EditEngineDataPushPull() = default;

int32_t EditEngineDataPushPull::CountProjectClips() {
  return m_engine != nullptr ? m_engine->CountClips(EditEngine::kAllMedia, 0) : 0;
}

// Import side -------------------------------------------------------------------------

void EditEngineDataPushPull::NewProject(const char16_t* path, int32_t videoTracks, int32_t audioTracks,
                                        const char16_t* notes) {
  Ptr<DataSourceManager> store = Store();
  if (m_importOnly) {
    m_projectHadClips = CountProjectClips() > 0;
    return;
  }
  if (m_engine != nullptr) m_engine->NewProject(videoTracks > 0, static_cast<uint32_t>(std::max(0, audioTracks)));
  if (path != nullptr) SetProjectName(path);
  if (notes != nullptr) SetProjectNotes(notes);
  if (m_workspace == 0) {
    store->ClearReusableFileList();
  } else {
    LogMessage("EditEngineDataPushPull::NewProject: ClearReusableFileList() ignored");
  }
}

bool EditEngineDataPushPull::SetProjectName(const char16_t* path) {
  if (m_engine == nullptr || path == nullptr) return false;
  Ptr<VProjectInfo> info = m_engine->GetProjectInfo();
  if (!info) return false;
  std::u16string name(path);
  const size_t slash = name.find_last_of(u"\\/");
  if (slash != std::u16string::npos) name = name.substr(slash + 1);
  const size_t dot = name.find_last_of(u'.');
  if (dot != std::u16string::npos && dot > 0) name = name.substr(0, dot);
  info->name = name.substr(0, 32);
  return true;
}

bool EditEngineDataPushPull::SetProjectNotes(const char16_t* notes) {
  if (m_engine == nullptr || notes == nullptr || !m_engine->GetProjectInfo()) return false;
  m_notes = std::u16string(notes).substr(0, 64);
  return true;
}

bool EditEngineDataPushPull::SetSampleRate(SeamRate rate) {
  const int32_t hz =
      rate.denominator == 0 ? 0 : static_cast<int32_t>(std::lround(double(rate.numerator) / rate.denominator));
  int32_t code = -1;
  switch (hz) {
    case 44100: code = 0; break;
    case 48000: code = 1; break;
    case 96000: code = 2; break;
    case 192000: code = 3; break;
    default: break;
  }
  if (code < 0) {
    LogMessage("EditEngineDataPushPull::SetSampleRate: illegal sample rate %d/%d", rate.numerator, rate.denominator);
    return false;
  }
  if (m_importOnly && m_projectHadClips) {
    // The project's own rate is no change: a list at that rate comes in as it is.
    const TimeDomain& domain = CurrentTimeDomain();
    if (domain.GetSampleRateDenominator() > 0 &&
        std::lround(double(domain.GetSampleRateNumerator()) / domain.GetSampleRateDenominator()) == hz) {
      return true;
    }
    LogMessage("EditEngineDataPushPull::SetSampleRate: Cannot change sample rate");
    return false;
  }
  if (m_engine != nullptr && !m_importOnly) return m_engine->SetProjectSampleRate(hz);
  if (EditEngineStudio* studio = EditEngineStudio::Get()) {
    studio->SetInt(17, 0, 443, code, true);
    return true;
  }
  return false;
}

bool EditEngineDataPushPull::SetFrameRate(const FrameRate& rate) {
  const FRC code = rate.GetFRC();
  if (code < 0) {
    LogMessage("EditEngineDataPushPull::SetFrameRate: illegal frame rate %d/%d", rate.GetNumerator(),
               rate.GetDenominator());
    return false;
  }
  if (m_importOnly && m_projectHadClips) {
    if (CurrentTimeDomain().GetFRC() == code) return true;  // the project's own rate
    LogMessage("EditEngineDataPushPull::SetFrameRate: Cannot change frame rate");
    return false;
  }
  if (m_engine != nullptr && !m_importOnly) return m_engine->SetProjectFrameRate(code);
  if (EditEngineStudio* studio = EditEngineStudio::Get()) {
    studio->SetInt(17, 0, 444, code, true);
    return true;
  }
  return false;
}

bool EditEngineDataPushPull::AddTrack(int32_t mediaType, const char16_t* name, int32_t number, bool safe,
                                      int32_t profileGain) {
  if (m_importOnly) {
    if (name != nullptr && number >= 0) {
      const int32_t key = mediaType == EditEngine::kAudio ? number + m_options.trackOffset : number;
      m_trackNames.emplace(std::make_pair(mediaType, key), std::u16string(name));
    }
    return true;
  }
  if (m_engine == nullptr) return false;
  if (mediaType == EditEngine::kVideo) {
    if (m_engine->HasVideoTrack()) {
      LogMessage("cannot add more than 1 video track");
      return false;
    }
    try {
      Ptr<VTrack> track(new VideoTrack());
      if (name != nullptr) track->SetName(name);
      if (m_engine->AddTrack(track)) track->SetSafe(safe);
    } catch (const std::exception& e) {
      UserWarning(u"Insufficient Video Card Memory for Video Track");
      LogMessage("EditEngine:: - Caught Exception when creating and adding video track %s", e.what());
    }
    return true;
  }
  if (mediaType == EditEngine::kAudio) {
    Ptr<AudioTrack> audio(new AudioTrack());
    Ptr<VTrack> track(audio);
    if (name != nullptr) track->SetName(name);
    // The tracks keep no waveform-profile gain of their own: the value is not used.
    (void)profileGain;
    if (m_engine->AddTrack(track)) track->SetSafe(safe);
    return true;
  }
  LogMessage("Illegal media type for addtrack");
  return false;
}

bool EditEngineDataPushPull::SetTrackRecordSeedName(int32_t mediaType, int32_t number, const char16_t* name,
                                                    int16_t seed) {
  if (mediaType != EditEngine::kAudio || m_engine == nullptr) return false;
  m_engine->SetTrackRecordSeedName(number, name, seed);
  return true;
}

MediaGuid EditEngineDataPushPull::AddMediaPtr(const Ptr<VMedia>& media, const MediaGuid& guid) {
  Ptr<DataSourceManager> store = Store();
  if (!media) return MediaGuid();
  if (!store->AddTemporaryMedia(media, &guid)) {
    LogMessage("%s: Error couldnt add media", "EditEngineDataPushPull::AddMediaPtr");
    return MediaGuid();
  }
  return media->GetGuid();
}

MediaGuid EditEngineDataPushPull::GetMediaGuidForFile(const char16_t* path, const char16_t*) {
  Ptr<DataSourceManager> store = Store();
  if (path == nullptr) return MediaGuid();
  MediaFileIdentity identity;
  const MediaGuid guid = store->GetGuidForFile(path, identity, nullptr, true);
  if (guid.IsNull()) LogMessageW(u"Error - couldnt generate a file guid from filename %s", path);
  return guid;
}

MediaGuid EditEngineDataPushPull::GetMediaGuidForFileWithCookie(const char16_t* path, uint32_t cookie,
                                                                std::u16string* found) {
  Ptr<DataSourceManager> store = Store();
  if (found != nullptr) found->clear();
  if (path == nullptr) return MediaGuid();
  MediaFileIdentity identity;
  if (cookie != 0) {
    identity.kind = MediaFileIdentity::kCookie;
    identity.words[0] = cookie;
  }
  return store->GetGuidForFile(path, identity, found, true);
}

bool EditEngineDataPushPull::SaveMediaDatabases() {
  Store();
  return true;
}

MediaGuid EditEngineDataPushPull::GetGuidForCookie(const char16_t* fileName, uint32_t cookie) {
  const std::u16string name = std::u16string(fileName != nullptr ? fileName : u"").substr(0, 259);
  for (const CookieEntry& entry : m_cookies) {
    if (entry.cookie == cookie && entry.name == name && !entry.guid.IsNull()) return entry.guid;
  }
  if (m_cookies.size() == m_cookies.capacity()) m_cookies.reserve(m_cookies.size() + 1000);
  const MediaGuid guid = AllocMediaGuid(MediaGuid::kKindImpersonator);
  m_cookies.push_back({guid, name, cookie});
  return guid;
}

bool EditEngineDataPushPull::AddAudioMedia(const MediaGuid& guid, const SoundFileInfo* description) {
  if (guid.IsNull()) {
    LogMessage("EditEngineDataPushPull::AddAudioMedia ERROR Null guid");
    return false;
  }
  Ptr<DataSourceManager> store = Store();
  if (store->GetMediaFromGuid(guid, description, true)) return true;
  if (guid.GetKind() != MediaGuid::kKindImpersonator) return false;
  for (const CookieEntry& entry : m_cookies) {
    if (entry.guid == guid) {
      store->AddImpersonatedMedia(guid, static_cast<int32_t>(entry.cookie), entry.name.c_str(), description);
      return static_cast<bool>(store->GetMediaFromGuid(guid, description, false));
    }
  }
  return false;
}

Ptr<VMedia> EditEngineDataPushPull::GetMediaFromGuid(const MediaGuid& guid, const SoundFileInfo* description) {
  return Store()->GetMediaFromGuid(guid, description, true);
}

Ptr<VMedia> EditEngineDataPushPull::GetMediaFromGuidSearching(const MediaGuid& guid, bool searchFolders) {
  return Store()->GetMediaFromGuid(guid, nullptr, searchFolders);
}

Ptr<VMedia> EditEngineDataPushPull::GetMediaFromEitherGuid(const MediaGuid& first, bool searchFirst,
                                                           const MediaGuid& second, bool searchSecond) {
  return Store()->GetMediaFromEitherGuid(first, searchFirst, second, searchSecond);
}

bool EditEngineDataPushPull::GetFolderForeignFiles(std::vector<MediaGuid>& files, uint64_t* generation) {
  files.clear();
  Ptr<DataSourceManager> store = GetDataSourceManager();
  return store && store->CollectFolderForeignFiles(files, generation);
}

uint64_t EditEngineDataPushPull::GetFolderForeignGeneration() { return WindowsDeviceFolder::ForeignFilesGeneration(); }

MediaGuid EditEngineDataPushPull::NewPluginMediaGuid(const int32_t* source) {
  // 0 is a source identifier like any other: only a missing one gives -1.
  m_pluginSource = source == nullptr ? -1 : *source;
  return AllocMediaGuid(MediaGuid::kKindDataPush);
}

bool EditEngineDataPushPull::AddPluginGeneratedMedia(const MediaGuid& guid, const Ptr<PluginHolder>& plugin) {
  Ptr<DataSourceManager> store = Store();
  bool added = false;
  if (!guid.IsNull() && plugin) {
    // The sound of one embedded source: the remembered plug-in source, the list's index.
    Ptr<VMedia> sound(new PluginSound(plugin, m_pluginSource, int32_t(guid.GetIndexField())));
    added = store->AddTemporaryMedia(sound, &guid);
  }
  if (!added) LogMessage("EditEngineDataPushPull::AddPluginGeneratedMedia: Error couldnt add media");
  return added;
}

bool EditEngineDataPushPull::AddReuseableDataFile(const char16_t* path) {
  LogMessageW(u"Reusable File: %s", path != nullptr ? path : u"");
  if (m_workspace != 0 || m_importOnly) {
    LogMessage("EditEngineDataPushPull::AddReuseableDataFile: re-usable file ignored. Workspace = %d importOnly = %d",
               m_workspace, m_importOnly ? 1 : 0);
    return false;
  }
  return path != nullptr && Store()->AddReusableDataFile(path);
}

Ptr<VClip> EditEngineDataPushPull::AddClip(const PushClip& in) {
  PushClip c = in;
  if (m_importOnly) {
    c.position = c.position + m_options.timeOffset;
    if (c.mediaType == EditEngine::kAudio) c.track += m_options.trackOffset;
  }
  Ptr<DataSourceManager> store = Store();
  if (c.lengthPtu <= 0) {
    LogMessage("EditEngineDataPushPull::AddClip - Error length = %lld PTU. Clip will not be added",
               static_cast<long long>(c.lengthPtu));
    return Ptr<VClip>();
  }
  if (c.guid.IsNull()) {
    LogMessage("EditEngineDataPushPull::AddClip - Error Null MediaGuid. Clip will not be added.");
    return Ptr<VClip>();
  }
  Ptr<VMedia> media = store->GetMediaFromGuid(c.guid, nullptr, true);
  if (media && media->GetMediaType() != c.mediaType) {
    LogMessage("EditEngineDataPushPull::AddClip - Error. The media specified by the guid is incorrect. Clip will not be "
               "added");
    return Ptr<VClip>();
  }
  // A clip whose track is missing is still collected: EndOfImport reports every one by
  // name (nothing goes without a word to the user), after stereo expansion has had its
  // say about where it lands.
  Ptr<VClip> clip;
  if (c.mediaType == EditEngine::kVideo) {
    Ptr<VideoClip> video(new VideoClip());
    video->SetMediaGuid(c.guid);
    clip = video;
  } else if (c.mediaType == EditEngine::kAudio) {
    Ptr<VSound> sound = PtrCast<VSound>(media);
    Ptr<SimpleClip> audio(sound ? new SimpleClip(sound) : new SimpleClip());
    if (!sound) audio->SetStoredMediaGuid(c.guid);
    audio->SetMediaChannel(c.channel);
    if (c.gain != nullptr) audio->SetGainTenthsDb(*c.gain);
    if (c.eq != nullptr) audio->SetEqSettings(c.eq);
    clip = audio;
  } else {
    LogMessage("Illegal media type");
    return Ptr<VClip>();
  }
  clip->SetStart(c.position);
  clip->SetDuration(AtPtu(c.lengthPtu));
  clip->SetSourceOffset(c.sourceIn);
  if (!c.referenceTime.IsUndefined() && c.referenceTime.GetPtu() != 0) {
    clip->SetOriginTime(c.position + c.referenceTime - c.sourceIn);
  }
  clip->SetName(c.name.c_str());
  if (c.flags[0] & 1) clip->SetMuted(true);
  if (c.flags[1] & 1) clip->SetMarked(true);
  clip->SetTrackIndex(c.track);
  if (c.layer != -1) clip->SetLayer(static_cast<int16_t>(c.layer));
  if (c.fadeIn != nullptr) clip->SetFadeIn(*c.fadeIn);
  if (c.fadeOut != nullptr) clip->SetFadeOut(*c.fadeOut);
  try {
    m_collected.push_back(Ptr<EditEngineImportClip>(new EditEngineImportClip(clip, c.mediaType, c.track)));
  } catch (...) {
    LogMessageW(u"Error adding clip @ %s, track %d ", TimeText(c.position).c_str(), c.track);
    UserWarning(u"Error adding clip @ %s, track %d ", TimeText(c.position).c_str(), c.track);
    return Ptr<VClip>();
  }
  return clip;
}

Ptr<VClip> EditEngineDataPushPull::AddStereoClip(const PushClip& clip, const MediaGuid& second,
                                                 int16_t secondChannel) {
  if (m_engine == nullptr) ORVIX_THROW_NONFATAL(u"No edit engine");
  Ptr<VClip> left = AddClip(clip);
  PushClip other = clip;
  other.guid = second;
  other.channel = secondChannel;
  other.track = clip.track + 1;
  Ptr<VClip> right = AddClip(other);
  if (!left || !right) {
    LogMessage("Error - a component of a stereo clip wasnt added");
    return left;
  }
  const int32_t group = m_engine->NewLinkGroupId();
  left->SetLinkGroup(group);
  right->SetLinkGroup(group);
  left->SetChannel(0, 2);
  right->SetChannel(1, 2);
  return left;
}

bool EditEngineDataPushPull::AddDissolve(int32_t mediaType, int32_t track, const SAMPLE64& start, int64_t lengthPtu,
                                         const MediaGuid* source, int64_t sourceOffset, int32_t kind) {
  if (lengthPtu <= 0 || start.IsUndefined()) {
    LogMessage("EditEngineDataPushPull::AddDissolve - Error length = %lld PTU. Dissolve will not be added",
               static_cast<long long>(lengthPtu));
    return false;
  }
  Dissolve d;
  d.mediaType = mediaType;
  d.track = track;
  SAMPLE64 at = start;
  if (m_importOnly) {
    at = at + m_options.timeOffset;
    if (mediaType == EditEngine::kAudio) d.track += m_options.trackOffset;
  }
  d.start = at.GetPtu();
  d.length = lengthPtu;
  if (source != nullptr) d.source = *source;
  d.sourceOffset = sourceOffset;
  d.kind = kind;
  m_dissolves.push_back(d);
  return true;
}

void EditEngineDataPushPull::AddLocator(const SAMPLE64& time, int32_t kind, int32_t number, const char16_t* name) {
  Ptr<Locator> locator(kind == 1 ? static_cast<Locator*>(new VideoLocator()) : new Locator());
  if (kind == 2) locator->SetKind(kind);  // the third mark type of MT projects; other kinds become plain
  locator->SetName(name != nullptr ? name : u"");
  locator->SetTime(time);
  locator->SetNumber(number);
  if (m_engine != nullptr) m_engine->AddLocator(locator, true);
}

void EditEngineDataPushPull::EnsureProgress() {
  if (!m_progress) CreateProgressDisplay(m_progress, false);
}

void EditEngineDataPushPull::BeginProgress(int32_t total, const char16_t* caption, bool) {
  EnsureProgress();
  if (m_progress) m_progress->Start(total, caption != nullptr ? caption : u"");
}

void EditEngineDataPushPull::SetProgress(int32_t position) {
  EnsureProgress();
  if (m_progress) m_progress->SetProgressPosition(position);
}

void EditEngineDataPushPull::SetProgressText(const char16_t* text) {
  EnsureProgress();
  if (m_progress) m_progress->SetProgressText(text != nullptr ? text : u"");
}

bool EditEngineDataPushPull::IsProgressCancelled() {
  EnsureProgress();
  return m_progress && m_progress->IsCancelRequested();
}

void EditEngineDataPushPull::SetProjectRange(const SAMPLE64& start, const SAMPLE64& end) {
  if (m_importOnly || m_engine == nullptr) return;
  m_engine->SetStoredProjectExtent(start, end);
}

void EditEngineDataPushPull::ExpandStereo() {
  Ptr<DataSourceManager> store = Store();
  m_marks.assign(kExpansionMarks, false);
  std::vector<Ptr<EditEngineImportClip>> second;
  int32_t inserted = 0;
  int32_t current = -1;
  bool expanded = false;
  bool first = true;
  for (const Ptr<EditEngineImportClip>& record : m_collected) {
    if (record->mediaType != EditEngine::kAudio || !record->clip) continue;
    if (first || record->track != current) {
      LogMessage("Track is now %d", record->track);
      if (!first && expanded) {
        ++inserted;
        // Tracks numbered past the table are expanded without a mark.
        if (record->track >= 0 && record->track < kExpansionMarks) m_marks[static_cast<size_t>(record->track)] = true;
      }
      current = record->track;
      expanded = false;
      first = false;
    }
    record->track += inserted;
    record->clip->SetTrackIndex(record->track);
    Ptr<VMedia> media = store->GetMediaFromGuid(record->clip->GetMediaGuid(), nullptr, false);
    if (media && media->GetNumChannels() > 1) {
      Ptr<VClip> copy = record->clip->Clone();
      record->clip->SetMediaChannel(0);
      copy->SetMediaChannel(1);
      const int32_t group = m_engine != nullptr ? m_engine->NewLinkGroupId() : 0;
      record->clip->SetLinkGroup(group);
      copy->SetLinkGroup(group);
      record->clip->SetChannel(0, 2);
      copy->SetChannel(1, 2);
      copy->SetTrackIndex(record->track + 1);
      second.push_back(Ptr<EditEngineImportClip>(new EditEngineImportClip(copy, record->mediaType, record->track + 1)));
      expanded = true;
    }
  }
  for (const Ptr<EditEngineImportClip>& record : second) m_collected.push_back(record);
}

void EditEngineDataPushPull::ApplyDissolves() {
  // Every placed clip of a track in time order, by (type, track).
  std::map<std::pair<int32_t, int32_t>, std::vector<Ptr<VClip>>> byTrack;
  for (const Ptr<EditEngineImportClip>& record : m_collected) {
    if (record->clip) byTrack[{record->mediaType, record->track}].push_back(record->clip);
  }
  for (auto& [key, clips] : byTrack) {
    std::stable_sort(clips.begin(), clips.end(), [](const Ptr<VClip>& a, const Ptr<VClip>& b) {
      return a->GetStart().GetPtu() < b->GetStart().GetPtu();
    });
  }
  std::vector<Dissolve> ordered = m_dissolves;
  std::stable_sort(ordered.begin(), ordered.end(), [](const Dissolve& a, const Dissolve& b) {
    if (a.mediaType != b.mediaType) return a.mediaType < b.mediaType;
    if (a.track != b.track) return a.track < b.track;
    return a.start < b.start;
  });
  for (const Dissolve& d : ordered) {
    const int64_t s = d.start;
    const int64_t e = d.start + d.length;
    Ptr<VClip> out;
    Ptr<VClip> in;
    auto found = byTrack.find({d.mediaType, d.track});
    if (found != byTrack.end()) {
      for (const Ptr<VClip>& clip : found->second) {
        const int64_t cs = clip->GetStart().GetPtu();
        const int64_t ce = cs + clip->GetDuration().GetPtu();
        if (!out && ce >= s && ce <= e && cs < s) out = clip;
        if (!in && cs >= s && cs <= e && ce > e && clip != out) in = clip;
      }
    }
    if (!out && !in) {
      m_unplacedDissolves.push_back(plat::FormatWString(u"%s on track %d", TimeText(AtPtu(s)).c_str(),
                                                        d.track));
      LogMessageW(u"EditEngineDataPushPull::EndOfImport - dissolve @ %s, track %d touches no clip",
                  TimeText(AtPtu(s)).c_str(), d.track);
      continue;
    }
    if (d.kind == VDataPush::kFadeInOnly) out = Ptr<VClip>();
    if (d.kind == VDataPush::kFadeOutOnly) in = Ptr<VClip>();
    if (out) {
      const int64_t end = out->GetStart().GetPtu() + out->GetDuration().GetPtu();
      const int64_t wanted = e - end;
      const int64_t reach = std::min(wanted, MaterialAfter(out));
      ExtendEnd(out, reach);
      SetFadeLength(out, false, d.length);
    }
    if (in) {
      const int64_t wanted = in->GetStart().GetPtu() - s;
      const int64_t reach = std::min(wanted, MaterialBefore(in));
      ExtendStart(in, reach);
      SetFadeLength(in, true, d.length);
    }
  }
  m_dissolves.clear();
}

void EditEngineDataPushPull::EndOfImport() {
  m_walkTrack = -1;
  m_walkClip = Ptr<VClip>();
  m_walkClips.clear();
  m_unplacedClips.clear();
  m_pastTheirFile.clear();
  m_unplacedDissolves.clear();
  m_marks.assign(kExpansionMarks, false);
  SortCollected(m_collected);
  if (m_options.stereoExpand && !m_collected.empty()) {
    ExpandStereo();
    SortCollected(m_collected);
  }
  if (!m_dissolves.empty()) ApplyDissolves();
  // A clip that runs past the end of its file plays silence there and an export leaves
  // it out: the user is told which.
  for (const Ptr<EditEngineImportClip>& record : m_collected) {
    const Ptr<VClip>& clip = record->clip;
    if (!clip || clip->IsMediaOffline()) continue;
    const SAMPLE64 whole = clip->OriginalDuration();
    if (whole.IsUndefined() || whole.GetPtu() <= 0) continue;
    const int64_t over = clip->GetSourceOffset().GetPtu() + clip->GetDuration().GetPtu() - whole.GetPtu();
    if (over >= SAMPLE64(int64_t(1)).GetPtu()) {
      m_pastTheirFile.push_back(clip->GetName() != nullptr ? clip->GetName() : u"");
      LogMessageW(u"EditEngineDataPushPull::EndOfImport - clip %s @ %s runs past the end of its file",
                  clip->GetName(), TimeText(clip->GetStart()).c_str());
    }
  }
  bool refreshed = false;
  if (!m_collected.empty()) {
    std::vector<std::pair<Ptr<VClip>, Ptr<VTrack>>> placements;
    placements.reserve(m_collected.size());
    // The tracks stay as they are while the clips are placed: each is looked up once.
    std::map<std::pair<int32_t, int32_t>, Ptr<VTrack>> tracks;
    for (const Ptr<EditEngineImportClip>& record : m_collected) {
      Ptr<VTrack> track;
      if (m_engine != nullptr) {
        const auto key = std::make_pair(int32_t(record->mediaType), int32_t(record->track));
        auto known = tracks.find(key);
        if (known == tracks.end()) {
          known = tracks.emplace(key, m_engine->GetNthTrackOfType(record->mediaType, record->track)).first;
        }
        track = known->second;
      }
      if (!track) {
        LogMessageW(u"EditEngineDataPushPull::EndOfImport - clip %s @ %s found no track %d",
                    record->clip->GetName(), TimeText(record->clip->GetStart()).c_str(), record->track);
        m_unplacedClips.push_back(record->clip->GetName());
        continue;
      }
      record->clip->SetTrackIndex(track->GetTrackNumber());
      placements.emplace_back(record->clip, track);
    }
    if (m_engine != nullptr) {
      // The project's playlists are made again once, for every track, right after.
      InsertImportedClips(*m_engine, placements, kImportUndoType, false);
      RefreshProject();
      refreshed = true;
    }
    m_collected.clear();
  } else {
    LogMessage("No sorted clips to insert");
  }
  if (m_engine != nullptr) {
    int32_t shift = 0;
    for (const auto& [key, name] : m_trackNames) {
      const auto [type, number] = key;
      if (Ptr<VTrack> track = m_engine->GetNthTrackOfType(type, number + shift)) track->SetName(name.c_str());
      if (number >= 0 && number < kExpansionMarks && m_marks[static_cast<size_t>(number)]) {
        if (Ptr<VTrack> track = m_engine->GetNthTrackOfType(type, number + shift + 1)) track->SetName(name.c_str());
        ++shift;
      }
    }
  }
  if (!m_pastTheirFile.empty()) {
    const size_t n = m_pastTheirFile.size();
    UserWarning(u"%d %s past the end of %s file: %s", static_cast<int>(n), n == 1 ? u"clip runs" : u"clips run",
                n == 1 ? u"its" : u"their", NameList(m_pastTheirFile).c_str());
  }
  if (!m_unplacedClips.empty()) {
    const size_t n = m_unplacedClips.size();
    UserWarning(u"%d %s found no track: %s", static_cast<int>(n), n == 1 ? u"clip" : u"clips",
                NameList(m_unplacedClips).c_str());
  }
  if (!m_unplacedDissolves.empty()) {
    const size_t n = m_unplacedDissolves.size();
    UserWarning(u"%d %s touched no clip: %s", static_cast<int>(n), n == 1 ? u"dissolve" : u"dissolves",
                NameList(m_unplacedDissolves).c_str());
  }
  if (!refreshed) RefreshProject();
  m_progress = Ptr<VProgressDisplay>();
  SaveMediaDatabases();
}

void EditEngineDataPushPull::RefreshProject() {
  if (m_engine != nullptr) m_engine->RecalculateAllPlaylists();
}

// Export side ---------------------------------------------------------------------------

SeamRate EditEngineDataPushPull::GetSampleRate() {
  const TimeDomain& domain = CurrentTimeDomain();
  return SeamRate{domain.GetSampleRateNumerator(), domain.GetSampleRateDenominator()};
}

FrameRate EditEngineDataPushPull::GetFrameRate() { return CurrentTimeDomain().GetFrameRate(); }

std::u16string EditEngineDataPushPull::GetProjectName() {
  if (m_engine == nullptr) return u"No edit engine";
  Ptr<VProjectInfo> info = m_engine->GetProjectInfo();
  return info ? info->name : u"No project info";
}

std::u16string EditEngineDataPushPull::GetProjectNotes() {
  if (m_engine == nullptr) return u"No edit engine";
  return m_engine->GetProjectInfo() ? m_notes : u"No project info";
}

int32_t EditEngineDataPushPull::GetTrackCount(int32_t mediaType) {
  if (m_engine == nullptr) return 0;
  return mediaType < 0 ? m_engine->GetTrackCount() : m_engine->GetTrackCountByType(mediaType);
}

int32_t EditEngineDataPushPull::CountClips(int32_t mediaType, int32_t groupSize) {
  return m_engine != nullptr ? m_engine->CountClips(mediaType, groupSize) : 0;
}

int32_t EditEngineDataPushPull::CountMedia(int32_t mediaType) { return Store()->CountMediaOfType(mediaType); }

Ptr<VTrack> EditEngineDataPushPull::GetTrack(int32_t mediaType, int32_t track) {
  if (m_engine == nullptr || track < 0) return Ptr<VTrack>();
  return m_engine->GetNthTrackOfType(mediaType, track);
}

Ptr<VClip> EditEngineDataPushPull::GetFirstClip(int32_t mediaType, int32_t track, int32_t* position) {
  m_walkTrack = -1;
  m_walkClip = Ptr<VClip>();
  m_walkClips.clear();
  if (position != nullptr) position[0] = position[1] = position[2] = 0;
  Ptr<VTrack> t = GetTrack(mediaType, track);
  if (!t || !t->GetEditList()) return Ptr<VClip>();
  m_walkClips = ClipsOf(t);
  if (m_walkClips.empty()) return Ptr<VClip>();
  m_walkTrack = track;
  m_walkType = mediaType;
  m_walkClip = m_walkClips[0];
  if (position != nullptr) position[0] = 0;
  return m_walkClip;
}

Ptr<VClip> EditEngineDataPushPull::GetNextClip(int32_t* position) {
  if (m_engine == nullptr || m_walkTrack < 0 || !m_walkClip || position == nullptr) return Ptr<VClip>();
  const size_t next = static_cast<size_t>(position[0]) + 1;
  if (position[0] < 0 || next >= m_walkClips.size()) {
    m_walkClip = Ptr<VClip>();
    position[0] = position[1] = position[2] = 0;
    return Ptr<VClip>();
  }
  position[0] = static_cast<int32_t>(next);
  m_walkClip = m_walkClips[next];
  return m_walkClip;
}

Ptr<VClip> EditEngineDataPushPull::GetFirstClipFromTime(int32_t mediaType, int32_t track, const SAMPLE64& start,
                                                        ClipTimeIterator& iterator) {
  iterator.Reset();
  Ptr<VTrack> t = GetTrack(mediaType, track);
  if (!t) return Ptr<VClip>();
  const std::vector<Ptr<VClip>> clips = ClipsOf(t);
  for (size_t i = 0; i < clips.size(); ++i) {
    if (clips[i]->GetStart().GetPtu() >= start.GetPtu()) {
      iterator.position[0] = static_cast<int32_t>(i);
      iterator.clip = clips[i];
      iterator.track = track;
      iterator.mediaType = mediaType;
      break;
    }
  }
  return iterator.clip;
}

Ptr<VClip> EditEngineDataPushPull::GetNextClipFromTime(ClipTimeIterator& iterator) {
  if (!iterator.clip) return Ptr<VClip>();
  Ptr<VTrack> t = GetTrack(iterator.mediaType, iterator.track);
  const std::vector<Ptr<VClip>> clips = ClipsOf(t);
  // The stored clip's place, then the one after it.
  for (size_t i = 0; i < clips.size(); ++i) {
    if (clips[i] == iterator.clip && i + 1 < clips.size()) {
      iterator.position[0] = static_cast<int32_t>(i + 1);
      iterator.clip = clips[i + 1];
      return iterator.clip;
    }
  }
  iterator.Reset();
  return Ptr<VClip>();
}

Ptr<VMedia> EditEngineDataPushPull::GetFirstMedia(SeamIterator& iterator) {
  Store();
  iterator.index = -1;
  return GetNextMedia(iterator);
}

Ptr<VMedia> EditEngineDataPushPull::GetNextMedia(SeamIterator& iterator) {
  // The media the project's clips play, in guid order.
  Ptr<DataSourceManager> store = Store();
  std::set<MediaGuid> guids;
  if (m_engine != nullptr) {
    for (int32_t type = 0; type < 2; ++type) {
      for (int32_t n = 0; n < m_engine->GetTrackCountByType(type); ++n) {
        for (const Ptr<VClip>& clip : ClipsOf(m_engine->GetNthTrackOfType(type, n))) {
          const MediaGuid guid = clip->GetMediaGuid();
          if (!guid.IsNull()) guids.insert(guid);
        }
      }
    }
  }
  int64_t i = 0;
  for (const MediaGuid& guid : guids) {
    if (i++ <= iterator.index) continue;
    iterator.index = i - 1;
    if (Ptr<VMedia> media = store->GetMediaFromGuid(guid, nullptr, false)) return media;
  }
  iterator.index = static_cast<int64_t>(guids.size());
  return Ptr<VMedia>();
}

Ptr<Locator> EditEngineDataPushPull::GetFirstLocator(SeamIterator& iterator) {
  iterator.index = -1;
  return GetNextLocator(iterator);
}

Ptr<Locator> EditEngineDataPushPull::GetNextLocator(SeamIterator& iterator) {
  if (m_engine == nullptr) return Ptr<Locator>();
  Ptr<SortedTree<Ptr<Locator>>> tree = m_engine->GetLocators();
  if (!tree) return Ptr<Locator>();
  int64_t i = 0;
  SortedTree<Ptr<Locator>>::Position position;
  for (Ptr<Locator> locator = tree->GetFirst(position); locator; locator = tree->GetNext(position), ++i) {
    if (i > iterator.index) {
      iterator.index = i;
      return locator;
    }
  }
  return Ptr<Locator>();
}

bool EditEngineDataPushPull::GetProjectRange(SAMPLE64& start, SAMPLE64& end) {
  if (m_engine == nullptr) return false;
  // A stored range counts when it is one: a project file keeps an empty stored range
  // (start and end the same) when none was ever set.
  SAMPLE64 storedStart, storedEnd;
  if (m_engine->GetStoredProjectExtent(storedStart, storedEnd) && !storedStart.IsUndefined() &&
      !storedEnd.IsUndefined() && storedEnd.GetPtu() > storedStart.GetPtu()) {
    start = storedStart;
    end = storedEnd;
    return true;
  }
  return GetProjectExtent(start, end);
}

bool EditEngineDataPushPull::GetProjectExtent(SAMPLE64& start, SAMPLE64& end) {
  if (m_engine == nullptr) return false;
  bool any = false;
  for (int32_t type = 0; type < 2; ++type) {
    for (int32_t n = 0; n < m_engine->GetTrackCountByType(type); ++n) {
      for (const Ptr<VClip>& clip : ClipsOf(m_engine->GetNthTrackOfType(type, n))) {
        const int64_t s = clip->GetStart().GetPtu();
        const int64_t e = s + clip->GetDuration().GetPtu();
        if (!any || s < start.GetPtu()) start = AtPtu(s);
        if (!any || e > end.GetPtu()) end = AtPtu(e);
        any = true;
      }
    }
  }
  return any;
}

std::u16string EditEngineDataPushPull::GetTempFolder() { return ::GetTempFolder(); }

bool EditEngineDataPushPull::HasTrackWithListEntries() {
  if (m_engine == nullptr) return false;
  for (int32_t i = 0; i < m_engine->GetTrackCount(); ++i) {
    Ptr<VTrack> track = m_engine->GetTrack(i);
    if (track && track->GetEditList() && !track->GetEditList()->IsEmpty()) return true;
  }
  return false;
}
