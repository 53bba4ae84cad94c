#include "jobs/QuickImportLists.h"

#include <algorithm>
#include <map>

#include "actions/ActionArguments.h"
#include "actions/ActionPrototypes.h"
#include "actions/Actions.h"
#include "base/Log.h"
#include "base/VException.h"
#include "base/VList.h"
#include "platform/WinText.h"
#include "runtime/AppFolders.h"
#include "runtime/FileArchive.h"
#include "runtime/TimeDomain.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/model/EditList.h"
#include "timeline/model/VClip.h"
#include "timeline/model/VTrack.h"
#include "timeline/model/VideoClip.h"

namespace {

bool IsVideoClip(const Ptr<VClip>& clip) { return dynamic_cast<VideoClip*>(clip.get()) != nullptr; }

/// The items of a loaded list as clips; false when the object is no list or holds
/// anything else.
bool ClipsOf(const Ptr<VObject>& object, std::vector<Ptr<VClip>>& clips) {
  auto* list = dynamic_cast<VList<Ptr<VObject>>*>(object.get());
  if (list == nullptr) return false;
  clips.clear();
  VListBase::Position position;
  for (Ptr<VObject> item = list->GetFirst(position); position; item = list->GetNext(position)) {
    Ptr<VClip> clip = PtrCast<VClip>(item);
    if (!clip) return false;
    clips.push_back(clip);
  }
  return true;
}

thread_local std::vector<Ptr<VClip>>* g_collectedClips = nullptr;

bool CollectClip(const Ptr<VClip>& clip, int32_t, int32_t) {
  if (clip && g_collectedClips != nullptr) g_collectedClips->push_back(clip);
  return true;
}

}  // namespace

std::u16string QuickImportLists::FilePath() { return GetProjectsFolder(u"QImport.dsm"); }

bool QuickImportLists::Load(const std::u16string& path) {
  std::array<std::vector<Ptr<VClip>>, kListCount> read;
  try {
    FileArchive archive;
    archive.Create(false, path.c_str());
    for (auto& list : read) {
      if (!ClipsOf(archive.GetNextObject(), list)) {
        LogMessageW(u"QuickImportLists: %s does not hold five clip lists", path.c_str());
        return false;
      }
    }
  } catch (const VException& e) {
    LogMessageW(u"QuickImportLists: %s could not be read: %s", path.c_str(), e.GetMessage());
    return false;
  }
  lists = std::move(read);
  return true;
}

bool QuickImportLists::Save(const std::u16string& path) const {
  try {
    FileArchive archive;
    archive.Create(true, path.c_str());
    for (const auto& clips : lists) {
      Ptr<VList<Ptr<VClip>>> list(new VList<Ptr<VClip>>());
      for (const Ptr<VClip>& clip : clips) list->AddTail(clip);
      archive.AddObject(Ptr<VObject>(list));
    }
    archive.StoreAll();
  } catch (const VException& e) {
    LogMessageW(u"QuickImportLists: %s could not be written: %s", path.c_str(), e.GetMessage());
    return false;
  }
  return true;
}

bool QuickImportLists::ReadProjectClips(const std::u16string& path, std::vector<Ptr<VClip>>& clips) {
  try {
    FileArchive archive;
    archive.Create(false, path.c_str());
    Ptr<VObject> root = archive.GetNextObject();
    if (archive.GetVersion() >= 14 && archive.GetVersion() <= 19) root = archive.GetNextObject();
    auto* tracks = dynamic_cast<VList<Ptr<VObject>>*>(root.get());
    if (tracks == nullptr) {
      LogMessageW(u"QuickImportLists: %s holds no track list", path.c_str());
      return false;
    }
    VListBase::Position position;
    for (Ptr<VObject> item = tracks->GetFirst(position); position; item = tracks->GetNext(position)) {
      const Ptr<VTrack> track = PtrCast<VTrack>(item);
      if (!track) continue;
      const Ptr<EditList> edits = track->GetEditList();
      if (!edits) continue;
      edits->GenerateEventList();
      std::vector<Ptr<VClip>> ofTrack;
      g_collectedClips = &ofTrack;
      edits->ForEachClip(&CollectClip, 0, 0);
      g_collectedClips = nullptr;
      std::stable_sort(ofTrack.begin(), ofTrack.end(),
                       [](const Ptr<VClip>& a, const Ptr<VClip>& b) { return a->GetStart() < b->GetStart(); });
      clips.insert(clips.end(), ofTrack.begin(), ofTrack.end());
    }
  } catch (const VException& e) {
    LogMessageW(u"QuickImportLists: %s could not be read: %s", path.c_str(), e.GetMessage());
    return false;
  }
  return true;
}

SAMPLE64 QuickImportLists::NearestFrame(const SAMPLE64& time) {
  const int64_t frame = g_pTimeDomain->GetPtuPerFrame();
  if (!time.IsDefined() || frame <= 0) return time;
  SAMPLE64 t;
  t.FromPtu((time.GetPtu() + frame / 2) / frame * frame, *g_pTimeDomain);
  return t;
}

SAMPLE64 QuickImportLists::StartForSyncAt(VClip& clip, const SAMPLE64& time) {
  const SAMPLE64 sync = clip.GetSyncPointTime();
  const SAMPLE64 head = clip.GetStart();
  const SAMPLE64 end = head + clip.GetDuration();
  if (sync.IsDefined() && head <= sync && sync < end) return time - (sync - head);
  return time;
}

QuickImportLists::Plan QuickImportLists::PlanInsert(const std::vector<Ptr<VClip>>& selected, const Choices& choices,
                                                    SAMPLE64 now, int32_t defaultTrack, int32_t trackCount) {
  Plan plan;
  bool anyVideo = false;
  for (const Ptr<VClip>& clip : selected) anyVideo = anyVideo || IsVideoClip(clip);
  const SAMPLE64 running = choices.frameAlign || anyVideo ? NearestFrame(now) : now;
  std::map<int32_t, SAMPLE64> positions;
  for (int32_t n = 0; n < trackCount; ++n) positions[n] = running;
  const bool single = selected.size() == 1;
  for (const Ptr<VClip>& listed : selected) {
    if (!listed) continue;
    Placement p;
    p.clip = listed->Clone();
    if (!p.clip) continue;
    p.video = IsVideoClip(listed);
    p.trackNumber = defaultTrack;
    VClip& clip = *p.clip;
    if (single || choices.insertAt == kSourceTc) {
      if (choices.useSourceTrack) p.trackNumber = listed->GetTrackIndex();
      const SAMPLE64 position = choices.frameAlign ? NearestFrame(now) : now;
      switch (single ? choices.insertAt : kSourceTc) {
        case kTail: p.start = position - clip.GetDuration(); break;
        case kSyncPoint: p.start = StartForSyncAt(clip, position); break;
        case kSourceTc:
          p.start = StartForSyncAt(clip, listed->GetStart());
          plan.lastPosition = listed->GetStart();
          break;
        default: p.start = position; break;
      }
    } else {
      if (!p.video && choices.useSourceTrack) p.trackNumber = listed->GetTrackIndex();
      const int32_t key = p.video ? 0 : p.trackNumber;
      const auto at = positions.find(key);
      if (at == positions.end()) {
        LogMessage("Quick import: track %d is not in the project; the clip is left out", int(key));
        continue;
      }
      p.start = at->second;
      SAMPLE64 next = at->second + clip.GetDuration();
      if (choices.frameAlign) next = NearestFrame(next);
      at->second = next;
      plan.lastPosition = next;
    }
    clip.SetStart(p.start);
    plan.placements.push_back(p);
  }
  return plan;
}

int32_t QuickImportLists::DefaultTrackNumber(EditEngine& engine) {
  const int32_t count = engine.GetTrackCount();
  for (int32_t i = 0; i < count; ++i) {
    const Ptr<VTrack> track = engine.GetTrack(i);
    if (track && !track->IsOfMediaType(EditEngine::kVideo) && track->IsSelected()) return i;
  }
  return 1;
}

int32_t QuickImportLists::Insert(EditEngine& engine, const Plan& plan) {
  int32_t inserted = 0;
  for (const Placement& p : plan.placements) {
    const Ptr<VTrack> track =
        p.video ? engine.GetNthTrackOfType(EditEngine::kVideo, 0) : engine.GetTrack(p.trackNumber);
    if (!track || track->IsOfMediaType(EditEngine::kVideo) != p.video) {
      LogMessage("Quick import: no %s track %d for the clip", p.video ? "video" : "audio", int(p.trackNumber));
      continue;
    }
    if (engine.InsertClipOntoTrack(p.clip, track, true, true, false, false)) ++inserted;
  }
  if (plan.lastPosition.IsDefined()) {
    Ptr<Action> locate = CreateAction(133);
    GetActionArguments<133>(*locate).SetParam1(plan.lastPosition);
    Actions::GetInstance().Dispatch(locate);
  }
  return inserted;
}
