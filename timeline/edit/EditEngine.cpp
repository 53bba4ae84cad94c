// The engine's core: construction, the project slots, track counting and addressing,
// the studio parameters it owns and the action dispatch.
#include "timeline/edit/EditEngine.h"

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <string>

#include "actions/ActionArguments.h"
#include "actions/GenericActionArguments.h"
#include "base/AutoLockCS.h"
#include "base/Log.h"
#include "media/audio/AudioCache.h"
#include "media/store/MediaGuid.h"
#include "media/store/VContext.h"
#include "platform/OsThread.h"
#include "platform/WinText.h"
#include "runtime/TimeDomain.h"
#include "runtime/VUI.h"
#include "timeline/edit/EditEngineMixer.h"
#include "timeline/edit/QuillonProjectInfo.h"
#include "timeline/edit/ProjectInfo.h"
#include "timeline/model/ADRNode.h"
#include "timeline/model/EditEngineStudioModelSubscriber.h"
#include "timeline/model/EditList.h"
#include "timeline/model/GroupTrack.h"
#include "timeline/model/ExportProjectFolder.h"
#include "timeline/model/Locator.h"
#include "timeline/model/MasterGroup.h"
#include "timeline/model/ProjectRecords.h"
#include "timeline/model/SoloFollowsSelect.h"
#include "timeline/model/VClip.h"

namespace {

// The one process-wide engine pointer. It does not own the engine: whoever creates the engine
// calls Install, and the constructor does not do so itself.
std::atomic<EditEngine*> g_engine{nullptr};

// Type stored in the first undo entry that NewProject writes. It is not among the ids in kActions,
// so RegisterActions does not register a handler for it.
constexpr int32_t kNewProjectAction = 10;

// The integer and 64-bit studio parameters the engine owns.
constexpr int32_t kIntParameters[] = {
    EditEngineStudio::kRangeOn,           EditEngineStudio::kRangeEntire,       EditEngineStudio::kEditDepth,
    EditEngineStudio::kModuleIsSelected,  EditEngineStudio::kClipboardGhost,    EditEngineStudio::kRangeAllowed,
    EditEngineStudio::kCurrentTrack,      EditEngineStudio::kNumberAudioTracks, EditEngineStudio::kNumberVideoTracks,
    EditEngineStudio::kTrackSafe,         EditEngineStudio::kEditWorkspace,     EditEngineStudio::kInAuditionMode,
    EditEngineStudio::kTrackView,         EditEngineStudio::kTapeMode};
// The engine publishes the view's zoom for the view (refusing it from anyone else), so
// that the model holds it for the project and its undo points to keep.
constexpr int32_t kPtuParameters[] = {EditEngineStudio::kRangeFrom, EditEngineStudio::kRangeTo,
                                      EditEngineStudio::kPtuPerPixel};

// The actions the engine handles.
constexpr int32_t kActions[] = {36,  37,  38,  39,  40,  41,  57,  58,  59,  60,  61,  62,  63,  64,  65,
                                66,  67,  68,  69,  70,  71,  73,  74,  75,  76,  77,  78,  79,  80,  81,
                                82,  99,  159, 165, 166, 169, 211, 212, 213, 214, 215, 216, 217, 218, 237,
                                238, 251, 252, 253, 254, 257, 258, 310};

}  // namespace

// What the engine's studio-model subscriber asks of the engine.
struct EditEngine::SubscriberTarget : EditEngineSubscriberTarget {
  explicit SubscriberTarget(EditEngine& e) : engine(e) {}
  void IntSubscriber(bool video, int32_t channel, int32_t value) override { engine.IntSubscriber(video, channel, value); }
  Ptr<VTrack> GetNthTrackOfType(int32_t mediaType, int32_t n) override { return engine.GetNthTrackOfType(mediaType, n); }
  // A plain reference: the target is held by the engine it refers to and must not be used after
  // that engine is gone.
  EditEngine& engine;
};

// Acquire here pairs with the release in Install, so a thread that gets the pointer also sees
// everything the installing thread wrote before it, including the finished construction.
EditEngine* EditEngine::Get() { return g_engine.load(std::memory_order_acquire); }
void EditEngine::Install(EditEngine* engine) { g_engine.store(engine, std::memory_order_release); }

EditEngine::EditEngine() : m_indexTable(256, 0), m_timeSettings{u"00:00:01:00", u"00:00:01:00"} {
  m_clipboardOffset = SAMPLE64(int64_t(0));
  m_clipboardRangeOffset = SAMPLE64(int64_t(0));
  m_masterGroups = Ptr<VList<Ptr<MasterGroup>>>(new VList<Ptr<MasterGroup>>());
  for (int i = 0; i < kProjectSlots; ++i) m_projects[i].Reset();
  // One frame and one second at the project rates.
  const int64_t perFrame = (int64_t(m_projectSampleRateNumerator) * m_projectFrameRateDenominator) /
                           (int64_t(m_projectSampleRateDenominator) * m_projectFrameRateNumerator);
  // Integer division drops the fraction of a sample. At 48000/1 and 25/1 a frame is 1920 samples;
  // at 48000/1 and 30000/1001 it is 48048000 / 30000 = 1601.6, kept as 1601. The numerator is
  // widened to 64 bits first because the product can pass 32 bits.
  m_nudgeSize = SAMPLE64(perFrame);
  m_preRollSize = SAMPLE64(int64_t(m_projectSampleRateNumerator / m_projectSampleRateDenominator));
  std::srand(static_cast<unsigned>(std::time(nullptr)));
  // No track exists yet, so no index is valid; -1 stands for none. RegisterParameterHandlers
  // publishes the same value once the engine is attached to the parameter.
  SetCurrentTrack(-1);
  RegisterParameterHandlers();
  RegisterActions();
  m_studioSubscriber = Ptr<EditEngineStudioModelSubscriber>(new EditEngineStudioModelSubscriber());
  // The target must exist and be handed to the subscriber before SubscribeToStudioModel, because a
  // notification may be forwarded to it as soon as the engine is subscribed.
  m_subscriberTarget = std::make_unique<SubscriberTarget>(*this);
  m_studioSubscriber->SetEditEngine(m_subscriberTarget.get());
  SubscribeToStudioModel();
  m_soloFollowsSelect = Ptr<SoloFollowsSelect>(new SoloFollowsSelect());
  m_soloFollowsSelect->Register();
  m_clipboardLength = SAMPLE64::Undefined();
}

EditEngine::~EditEngine() {
  // Withdrawn first, so that Get stops handing out an engine that is being taken apart. The test
  // leaves the pointer alone when another engine has been installed in the meantime.
  if (Get() == this) Install(nullptr);
  // Both track counts are engine-owned parameters, so they are set to zero while the engine is
  // still attached to the studio, before UnregisterParameterHandlers.
  EditEngineStudio::Write(EditEngineStudio::kGlobalComponent, 0, EditEngineStudio::kNumberAudioTracks, 0);
  EditEngineStudio::Write(EditEngineStudio::kGlobalComponent, 0, EditEngineStudio::kNumberVideoTracks, 0);
  UnregisterActions();
  UnregisterParameterHandlers();
  if (m_soloFollowsSelect) m_soloFollowsSelect->Unregister();
  m_soloFollowsSelect.Release();
  UnsubscribeFromStudioModel();
  // The subscriber is reference counted and may outlive this engine, for instance through the copy
  // OnStudioInt holds. Clearing its raw target pointer keeps it from reaching m_subscriberTarget
  // after that is destroyed.
  if (m_studioSubscriber) m_studioSubscriber->SetEditEngine(nullptr);
  RemoveAllTracks();
  m_clipboard.RemoveAll();
}

// Studio parameters ---------------------------------------------------------------------

void EditEngine::RegisterParameterHandlers() {
  EditEngineStudio* studio = EditEngineStudio::Get();
  // Without a studio nothing is attached and m_registered is not set, so the matching
  // UnregisterParameterHandlers returns at once.
  if (studio == nullptr) return;
  studio->AttachEngine(this, kIntParameters, int(std::size(kIntParameters)), kPtuParameters,
                       int(std::size(kPtuParameters)));
  // Attaching comes before the limit and the first values, since these are parameters the engine
  // owns.
  studio->SetMaximum(EditEngineStudio::kEditDepth, 2);
  studio->Publish(EditEngineStudio::kGlobalComponent, 0, EditEngineStudio::kRangeAllowed, 1);
  studio->Publish(EditEngineStudio::kGlobalComponent, 0, EditEngineStudio::kCurrentTrack, -1);
  m_registered = true;
}

void EditEngine::UnregisterParameterHandlers() {
  if (!m_registered) return;
  // The studio is asked for again because it may have gone since registration. The flag is cleared
  // either way, so a second call does nothing.
  if (EditEngineStudio* studio = EditEngineStudio::Get()) studio->DetachEngine(this);
  m_registered = false;
}

void EditEngine::SubscribeToStudioModel() {
  if (EditEngineStudio* studio = EditEngineStudio::Get()) studio->Subscribe(this);
}

void EditEngine::UnsubscribeFromStudioModel() {
  if (EditEngineStudio* studio = EditEngineStudio::Get()) studio->Unsubscribe(this);
}

// Actions -------------------------------------------------------------------------------

void EditEngine::RegisterActions() {
  for (int32_t id : kActions) Actions::GetInstance().RegisterHandler(id, this);
}

void EditEngine::UnregisterActions() {
  for (int32_t id : kActions) Actions::GetInstance().UnregisterHandler(id);
}

SAMPLE64 EditEngine::GetCurrentTime() const {
  SAMPLE64 time;
  // The transport time is read atomically and without the engine lock, then converted from PTU to
  // samples by the global time domain. With no time domain the default-constructed SAMPLE64 is
  // returned unconverted.
  if (g_pTimeDomain != nullptr) time.FromPtu(m_transportTime.load(), *g_pTimeDomain);
  return time;
}

// Studio-model listener -----------------------------------------------------------------

void EditEngine::OnStudioInt(int32_t module, int32_t channel, int32_t parameter, int32_t value, int32_t property) {
  // The local copy holds a reference for the length of the call, so the subscriber stays alive
  // even if the member is released while the notification is being handled.
  const Ptr<EditEngineStudioModelSubscriber> subscriber = m_studioSubscriber;
  if (subscriber) subscriber->IntSubscriber(module, channel, parameter, value, property);
}

void EditEngine::OnStudioText(int32_t module, int32_t channel, int32_t parameter, const char16_t* text) {
  const Ptr<EditEngineStudioModelSubscriber> subscriber = m_studioSubscriber;
  if (subscriber) subscriber->TextSubscriber(module, channel, parameter, text);
}

Ptr<VTrack> EditEngine::GetNthTrackOfType(int32_t mediaType, int32_t n) {
  // This overload takes the lock for its caller and throws the track index away. The
  // three-argument overload does not lock, so its callers hold the lock themselves when the list
  // could change.
  AutoLockCS lock(m_lock);
  int32_t index = -1;
  return GetNthTrackOfType(mediaType, n, index);
}

// Slots ---------------------------------------------------------------------------------

EditProject& EditEngine::Current() { return m_projects[m_currentProject]; }

// Differs from Current only while m_alternateProject names a valid slot. Code that must follow
// such a redirection uses Working; the accessors below read Current.
EditProject& EditEngine::Working() { return m_projects[GetWorkingProjectIndex()]; }

// Hands out the live list and takes no lock: the reference keeps the list alive but does not stop
// it changing. CopyTracks gives a snapshot that can be walked after the lock is released.
Ptr<TrackList> EditEngine::GetTracks() { return Current().tracks; }

bool EditEngine::CopyTracks(std::vector<Ptr<VTrack>>& tracks, bool wait) {
  tracks.clear();
  // With wait false the lock is only tried. If another thread holds it the answer is false and
  // `tracks` is left empty, which lets a caller that must not block skip its turn.
  AutoLockCS lock(m_lock, !wait);
  if (!lock.IsLocked()) return false;
  if (const Ptr<TrackList> list = Current().tracks) {
    tracks.reserve(size_t(list->GetCount()));
    TrackList::Position position;
    // The position, not the track, ends the loop: GetFirst and GetNext update it, and it tests
    // false once the list is exhausted. The other track loops here follow the same pattern.
    for (Ptr<VTrack> track = list->GetFirst(position); position; track = list->GetNext(position)) {
      tracks.push_back(track);
    }
  }
  // True means the lock was obtained, not that tracks were found; a project without a track list
  // also answers true, with an empty vector.
  return true;
}
Ptr<TrackList> EditEngine::GetDisplayedTrackList() { return Current().displayedTracks; }
Ptr<VContext> EditEngine::GetContext() { return Current().context; }
Ptr<VProjectInfo> EditEngine::GetProjectInfo() { return Current().projectInfo; }
Ptr<SortedTree<Ptr<Locator>>> EditEngine::GetLocators() { return Current().locators; }
Ptr<SortedTree<Ptr<ADRNode>>> EditEngine::GetADRTree() { return Current().adrTree; }

EditProject* EditEngine::GetEditProject(int32_t index) {
  // Two negative indices are aliases: -2 is slot 0 and -1 the current slot, whichever that is. Any
  // other index outside 0 to kProjectSlots - 1 gives null, which the callers test for.
  if (index == -2) return &m_projects[0];
  if (index == -1) return &Current();
  if (index < 0 || index >= kProjectSlots) return nullptr;
  return &m_projects[index];
}

Ptr<TrackList> EditEngine::GetTrackListOfProject(int32_t index) {
  EditProject* project = GetEditProject(index);
  return project == nullptr ? Ptr<TrackList>() : project->tracks;
}

Ptr<VProjectInfo> EditEngine::GetProjectInfoOfProject(int32_t index) {
  EditProject* project = GetEditProject(index);
  return project == nullptr ? Ptr<VProjectInfo>() : project->projectInfo;
}

int32_t EditEngine::GetWorkingProjectIndex() const {
  // An alternate of -1, or any other value outside the slots, falls back to the current project,
  // so the result can index m_projects as long as m_currentProject is valid.
  return m_alternateProject >= 0 && m_alternateProject < kProjectSlots ? m_alternateProject : m_currentProject;
}

bool EditEngine::NewProject(const Ptr<VProjectInfo>& info) {
  // Refused before anything is touched, so a missing info leaves the open project as it was.
  if (!info) return false;
  AutoLockCS lock(m_lock);
  // The tracks go before the reset, while the slot still holds the lists they are in.
  RemoveAllTracks();
  Current().Reset();
  Current().projectInfo = info;
  // The history starts with the project's own entry at position 1, as after an
  // opening, so that the first edit can be undone.
  UndoEntry entry;
  entry.type = kNewProjectAction;
  // The copy is given the size of the entry's text field, because a project name may be longer
  // than the field.
  plat::WideCopy(entry.text, UndoEntry::kTextLength, info->name.c_str());
  entry.time = static_cast<int64_t>(std::time(nullptr));
  // assign replaces the whole history with this one entry. Count and top are both 1 to match it
  // and must stay in step with it.
  Current().undoInfo.assign(1, entry);
  Current().undoCount = 1;
  Current().undoTop = 1;
  m_clipboard.RemoveAll();
  {
    // The selection states have a lock of their own. It is taken inside the engine lock and held
    // just for the clear; code needing both should keep this order, or two threads could each wait
    // for the other.
    AutoLockCS selection(m_trackSelectStatesLock);
    m_trackSelectStates.clear();
  }
  SetCurrentTrack(-1);
  m_destinationTrack = 0;
  // Runs last, when the old tracks are gone and the slot is fresh, so the numbering is worked out
  // for the new project.
  RenumberTracks();
  return true;
}

void EditEngine::ResetProject(int32_t index) {
  EditProject* project = GetEditProject(index);
  if (project == nullptr) return;
  AutoLockCS lock(m_lock);
  // Resets the slot's own record and nothing else: unlike NewProject it leaves the clipboard, the
  // track selection states and the current track alone and starts no undo history.
  project->Reset();
}

void EditEngine::SetProjectReadOnly(bool readOnly) {
  AutoLockCS lock(m_lock);
  Current().readOnly = readOnly ? 1 : 0;
}

int32_t EditEngine::NewLinkGroupId() {
  AutoLockCS lock(m_lock);
  // Returns the number before the increment: with the counter at 5 the caller gets 5 and the next
  // caller 6. The lock keeps two threads from drawing the same number.
  return Current().nextLinkGroup++;
}

void EditEngine::SetNextLinkGroup(int32_t n) {
  AutoLockCS lock(m_lock);
  // 0 on a clip means it belongs to no link group, so the counter must not hand it out; a
  // requested 0 becomes 1.
  Current().nextLinkGroup = n == 0 ? 1 : n;
}

namespace {
// ForEachClip takes a plain function and two integers, which leaves no way to pass a result
// object, so TakeLinkGroup reports through these two variables. Being per thread, they are not
// shared between scans on different threads; each scan must reset them first.
thread_local uint32_t t_largestLinkGroup = 0;
thread_local bool t_anyLinkGroup = false;
bool TakeLinkGroup(const Ptr<VClip>& clip, int32_t, int32_t) {
  // Group numbers are compared as unsigned, so a stored negative number ranks above every positive
  // one.
  const uint32_t group = static_cast<uint32_t>(clip->GetLinkGroup());
  if (group != 0) {
    if (!t_anyLinkGroup || group > t_largestLinkGroup) t_largestLinkGroup = group;
    t_anyLinkGroup = true;
  }
  return false;
}
}  // namespace

void EditEngine::RecalculateNextLinkGroup() {
  AutoLockCS lock(m_lock);
  t_largestLinkGroup = 0;
  t_anyLinkGroup = false;
  const Ptr<TrackList> tracks = Current().tracks;
  TrackList::Position position;
  for (Ptr<VTrack> track = tracks->GetFirst(position); position; track = tracks->GetNext(position)) {
    track->ForEachClip(&TakeLinkGroup, 0, 0);
  }
  // With no linked clip there is nothing to avoid, and the counter keeps its value.
  if (!t_anyLinkGroup) return;
  uint32_t next = t_largestLinkGroup + 1;
  // The counter moves past the largest group in use but is not pulled back. With a largest group
  // of 7, a counter of 5 becomes 8, while a counter of 12 stays 12, so numbers already handed out
  // are not repeated.
  if (static_cast<uint32_t>(Current().nextLinkGroup) > next) next = static_cast<uint32_t>(Current().nextLinkGroup);
  // 0 is kept out here too, as it marks an unlinked clip.
  Current().nextLinkGroup = next == 0 ? 1 : static_cast<int32_t>(next);
}

void EditEngine::SetMixer(const Ptr<EditEngineMixer>& mixer) {
  AutoLockCS lock(m_lock);
  m_mixer = mixer;
}

Ptr<EditEngineMixer> EditEngine::GetMixer() {
  AutoLockCS lock(m_lock);
  return m_mixer;
}

bool EditEngine::IsFrameRateGlobal() {
  const TimeDomain* domain = g_pTimeDomain;
  if (domain == nullptr) return false;
  const FrameRate rate = domain->GetFrameRate();
  // Cross-multiplying compares the rates exactly, without rounding: 30000/1001 and 60000/2002 both
  // give 60060000 and count as equal. The products are 64-bit because two 32-bit terms can
  // overflow. Drop-frame must agree as well, since the same rate can be counted either way.
  return int64_t(rate.GetNumerator()) * m_projectFrameRateDenominator ==
             int64_t(m_projectFrameRateNumerator) * rate.GetDenominator() &&
         rate.IsDropFrame() == (m_projectDropFrame != 0);
}

bool EditEngine::IsSampleRateGlobal() {
  const TimeDomain* domain = g_pTimeDomain;
  if (domain == nullptr) return false;
  const int32_t numerator = domain->GetSampleRateNumerator();
  const int32_t denominator = domain->GetSampleRateDenominator();
  // The same exact comparison as for frame rates: 48000/1 matches 96000/2.
  return int64_t(numerator) * m_projectSampleRateDenominator ==
         int64_t(m_projectSampleRateNumerator) * denominator;
}

namespace {
constexpr int32_t kProjectNameValue = 491;  // PROJECT_NAME of the system module
}  // namespace

void EditEngine::SetProjectPath(const char16_t* path) {
  AutoLockCS lock(m_lock);
  // A null path is stored as an empty string, and a longer path is cut to its first 259 UTF-16
  // units. Everything below works from this stored form, not from the argument.
  m_projectPath = path == nullptr ? std::u16string() : std::u16string(path).substr(0, 259);
  // The path is data: split, stored and shown, never run.
  const std::size_t slash = m_projectPath.find_last_of(u"\\/");
  // Either kind of slash separates, and the last one counts: "D:\show/reel1.prj" gives
  // "reel1.prj". A path with no slash is taken whole, and one ending in a slash gives an empty
  // name.
  const std::u16string fileName = slash == std::u16string::npos ? m_projectPath : m_projectPath.substr(slash + 1);
  // The project keeps the name it was given (a file's header names its project).
  if (const Ptr<VProjectInfo> info = Current().projectInfo) {
    // Only this class of project info receives the path; for any other class the cast gives null
    // and the info is left unchanged.
    if (QuillonProjectInfo* native = dynamic_cast<QuillonProjectInfo*>(info.get())) native->path = m_projectPath;
  }
  if (EditEngineStudio* studio = EditEngineStudio::Get()) {
    studio->SetText(EditEngineStudio::kGlobalComponent, 0, kProjectNameValue, fileName.c_str(), true);
  }
  MediaGuid::SetHumanReadableFilenameInsert(m_projectPath.c_str());
}

std::u16string EditEngine::GetProjectPath() {
  AutoLockCS lock(m_lock);
  return m_projectPath;
}

// Track counting and addressing ---------------------------------------------------------

int32_t EditEngine::GetTrackCount() {
  const Ptr<TrackList> tracks = Current().tracks;
  const int32_t count = tracks ? tracks->GetCount() : 0;
  // The list is the authority and its count is returned even on a mismatch. The two counters are
  // kept separately and must be updated whenever a track is added or removed, since the index
  // conversions below rely on them.
  if (count != m_videoTrackCount + m_audioTrackCount) {
    LogMessage("---->>>>Track count does not match %d %d", count, m_videoTrackCount + m_audioTrackCount);
  }
  return count;
}

int32_t EditEngine::GetTrackCountByType(int32_t type) {
  switch (type) {
    case kAudio: return m_audioTrackCount;
    case kVideo: return m_videoTrackCount;
    case kAllMedia: return m_audioTrackCount + m_videoTrackCount;
    default: return 0;
  }
}

int32_t EditEngine::GetDisplayedTrackCount() {
  const Ptr<TrackList> displayed = Current().displayedTracks;
  return displayed ? displayed->GetCount() : 0;
}

int32_t EditEngine::TrackIndexToTypeIndex(int32_t index, int32_t& type) {
  const int32_t v = m_videoTrackCount;
  const int32_t a = m_audioTrackCount;
  // Video tracks come before audio tracks in the track list. With 2 video and 3 audio tracks,
  // index 1 is video 1 and index 3 is audio 1; index 5 answers -1 and leaves `type` as the caller
  // set it.
  if (index < 0 || index >= v + a) return -1;
  if (index < v) {
    type = kVideo;
    return index;
  }
  type = kAudio;
  return index - v;
}

int32_t EditEngine::TypeIndexToTrackIndex(int32_t type, int32_t number) {
  // The inverse of TrackIndexToTypeIndex: with 2 video tracks, audio 1 is track 3. The number is
  // not checked against the track counts, so the result may lie past the last track; GetTrack
  // answers empty for such an index.
  if (type == kAudio) return number + m_videoTrackCount;
  if (type == kVideo || type == kAllMedia) return number;
  return -1;
}

Ptr<VTrack> EditEngine::GetTrack(int32_t index) {
  const Ptr<TrackList> tracks = Current().tracks;
  if (!tracks || index < 0 || index >= tracks->GetCount()) return Ptr<VTrack>();
  return (*tracks)[index];
}

Ptr<VTrack> EditEngine::GetNthTrackOfType(int32_t type, int32_t n, int32_t& index) {
  index = -1;
  const Ptr<TrackList> tracks = Current().tracks;
  if (!tracks || n < 0) return Ptr<VTrack>();
  int32_t seen = 0;
  int32_t at = 0;
  TrackList::Position position;
  for (Ptr<VTrack> track = tracks->GetFirst(position); position; track = tracks->GetNext(position), ++at) {
    // Skipped tracks still advance `at` through the loop header but not `seen`. With 2 video
    // tracks first, asking for audio 1 passes indices 0 and 1, counts index 2 as audio 0 and
    // returns index 3.
    if (type != kAllMedia && !track->IsOfMediaType(type)) continue;
    if (seen++ == n) {
      index = at;
      return track;
    }
  }
  return Ptr<VTrack>();
}

bool EditEngine::GetMediaTypeOfTrack(int32_t index, int32_t& type) {
  AutoLockCS lock(m_lock);
  const Ptr<VTrack> track = GetTrack(index);
  if (!track) return false;
  for (int32_t t = 0; t <= 1; ++t) {
    // There is no early exit, so a track answering to both types is reported as 1. A track
    // answering to neither leaves `type` unchanged, and the result is still true because the track
    // exists.
    if (track->IsOfMediaType(t)) type = t;
  }
  return true;
}

Ptr<VTrack> EditEngine::GetDisplayedTrack(int32_t row) {
  const Ptr<TrackList> displayed = Current().displayedTracks;
  if (!displayed) return Ptr<VTrack>();
  // `row` counts displayed rows, which differ from track indices as soon as a track is hidden.
  if (row < 0 || row >= displayed->GetCount()) {
    LogMessage("EditEngine::GetDisplayedTrack - There are not that many tracks displayed");
    return Ptr<VTrack>();
  }
  return (*displayed)[row];
}

int32_t EditEngine::GetFirstDisplayedTrackIndex() {
  AutoLockCS lock(m_lock);
  const Ptr<TrackList> displayed = Current().displayedTracks;
  // With nothing displayed the answer is 0, the same as when track 0 is in the top row, so callers
  // cannot tell the two cases apart.
  if (!displayed || displayed->GetCount() == 0) return 0;
  return (*displayed)[0]->GetTrackNumber();
}

int32_t EditEngine::DisplayedPositionOfTrack(int32_t index) {
  AutoLockCS lock(m_lock);
  const Ptr<TrackList> displayed = Current().displayedTracks;
  if (!displayed) return -1;
  int32_t row = 0;
  TrackList::Position position;
  for (Ptr<VTrack> track = displayed->GetFirst(position); position; track = displayed->GetNext(position), ++row) {
    // Matches the track's own row only. A track inside a folded group that has no row of its own
    // gives -1 here, whereas FindDisplayedRow answers the row of its group.
    if (track->GetTrackNumber() == index) return row;
  }
  return -1;
}

int32_t EditEngine::FindDisplayedRow(int32_t index) {
  AutoLockCS lock(m_lock);
  const Ptr<VTrack> track = GetTrack(index);
  const Ptr<TrackList> displayed = Current().displayedTracks;
  if (!track || !displayed) return -1;
  Ptr<VTrack> shownAs = track;
  // While its group is folded, a track is represented by the group's row, so the search looks for
  // the group track instead. As a result IsShown is true for it whenever the folded group is
  // displayed.
  if (const Ptr<GroupTrack> group = track->GetGroupTrack(); group && group->IsFolded()) {
    shownAs = Ptr<VTrack>(group);
  }
  int32_t row = 0;
  TrackList::Position position;
  for (Ptr<VTrack> shown = displayed->GetFirst(position); position; shown = displayed->GetNext(position), ++row) {
    if (shown.get() == shownAs.get()) return row;
  }
  return -1;
}

bool EditEngine::IsShown(int32_t index) { return FindDisplayedRow(index) >= 0; }

int32_t EditEngine::ResolveVideoTrackIndex(int32_t index) {
  AutoLockCS lock(m_lock);
  if (m_videoTrackCount == 0) {
    LogMessage("No video tracks to add video clip");
    return -1;
  }
  // With a single video track every request lands on it, whatever index was asked for.
  if (m_videoTrackCount == 1) return 0;
  const Ptr<VTrack> track = GetTrack(index);
  // An index that is out of range or names an audio track falls back to track 0, which is a video
  // track because video tracks come first and at least one exists at this point.
  return track && track->IsOfMediaType(kVideo) ? index : 0;
}

Ptr<VTrack> EditEngine::GetFirstSelectedTrack(bool skipSafe) {
  AutoLockCS lock(m_lock);
  const Ptr<TrackList> tracks = Current().tracks;
  TrackList::Position position;
  for (Ptr<VTrack> track = tracks->GetFirst(position); position; track = tracks->GetNext(position)) {
    // Safe tracks are passed over only when skipSafe is set; otherwise a selected safe track can
    // be the answer.
    if (track->IsSelected() && !(skipSafe && track->IsSafe())) return track;
  }
  return Ptr<VTrack>();
}

int32_t EditEngine::CountSelectedTracks(int32_t type) {
  AutoLockCS lock(m_lock);
  const Ptr<TrackList> tracks = Current().tracks;
  int32_t count = 0;
  TrackList::Position position;
  for (Ptr<VTrack> track = tracks->GetFirst(position); position; track = tracks->GetNext(position)) {
    if ((type == kAllMedia || track->IsOfMediaType(type)) && track->IsSelected()) ++count;
  }
  return count;
}

bool EditEngine::IsTrackSelected(int32_t number) { return IsTrackSelected(kAllMedia, number); }

bool EditEngine::IsTrackSelected(int32_t type, int32_t number) {
  AutoLockCS lock(m_lock);
  int32_t index = -1;
  // `number` counts within the given type, not over the whole list, except for kAllMedia, where
  // the two are the same.
  const Ptr<VTrack> track = GetNthTrackOfType(type, number, index);
  if (!track) {
    LogMessage("Track number %d of media type %d does not exist: Cannot select", number, type);
    return false;
  }
  return track->IsSelected();
}

OrderedMediaTrackSet EditEngine::GetDisplaySet() {
  AutoLockCS lock(m_lock);
  return Current().displaySet;
}

int64_t EditEngine::SumEditListCounters(int32_t type) {
  AutoLockCS lock(m_lock);
  const Ptr<TrackList> tracks = Current().tracks;
  int64_t sum = 0;
  TrackList::Position position;
  for (Ptr<VTrack> track = tracks->GetFirst(position); position; track = tracks->GetNext(position)) {
    if (type != kAllMedia && !track->IsOfMediaType(type)) continue;
    // Tracks without an edit list add nothing. Comparing two sums over the same tracks shows
    // whether one of their lists has changed, without looking at the clips.
    if (const Ptr<EditList> list = track->GetEditList()) sum += list->GetChangeCount();
  }
  return sum;
}

namespace {
bool StampClip(const Ptr<VClip>& clip, int32_t index, int32_t) {
  clip->SetTrackIndex(index);
  return false;
}
}  // namespace

void EditEngine::StampClipsWithTrackIndex(const Ptr<VTrack>& track) {
  // The track number is passed as ForEachClip's first integer and reaches StampClip as `index`.
  // Clips hold a copy of it, so they need stamping again after their track is renumbered.
  if (track) track->ForEachClip(&StampClip, track->GetTrackNumber(), 0);
}

bool EditEngine::HasVideoTrack() {
  // Looking at track 0 is enough, because any video track comes before the audio tracks. An empty
  // project gives no track and so false.
  const Ptr<VTrack> first = GetTrack(0);
  return first && first->IsOfMediaType(kVideo);
}

int32_t EditEngine::GetTopDisplayedTrack() {
  AutoLockCS lock(m_lock);
  return Current().topDisplayedTrack;
}

Ptr<AudioCache> EditEngine::GetAudioCache(int32_t number) {
  AutoLockCS lock(m_lock);
  if (number < 0 || number >= kAudioCaches) return Ptr<AudioCache>();
  // Each cache is created on first request and then kept. Test and creation share one lock, so two
  // threads asking for the same number get the same cache.
  if (!m_audioCaches[number]) m_audioCaches[number] = Ptr<AudioCache>(new AudioCache());
  return m_audioCaches[number];
}

Ptr<ExportProjectFolder> EditEngine::GetExportFolder() {
  AutoLockCS lock(m_lock);
  if (!m_exportFolder) m_exportFolder = Ptr<ExportProjectFolder>(new ExportProjectFolder());
  return m_exportFolder;
}

bool EditEngine::SetTrackRecordSeedName(int32_t number, const char16_t* name, int64_t take) {
  AutoLockCS lock(m_lock);
  return Current().SetTrackRecordSeedName(number, name, take);
}

bool EditEngine::NotBuilt(const char* operation) {
  // The result is always false, so an operation can return this call directly as its own failure.
  LogMessage("EditEngine::%s not built yet", operation);
  return false;
}
