// Undo points: before every edit the whole slot is written, as a native project file,
// into a numbered undo file; Undo and Redo load the file of the wanted number back.
//
// The undo files live in a folder of this program's own under the undo folder
// (ProgramUndoFolder), so two programs running at once never write over each other's
// history; the slot index and the undo number name each file.
//
// A tape-mode take changes an earlier take's file, which no project file holds: what
// it overwrote is kept beside the history (KeepPunchUndo) and exchanged with the file
// whenever undo or redo crosses the take's undo point.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>

#include "base/AutoLockCS.h"
#include "base/FunctionTimer.h"
#include "base/Log.h"
#include "platform/NativePath.h"
#include "platform/WinFormat.h"
#include "platform/WinText.h"
#include "runtime/AppFolders.h"
#include "runtime/FrameRate.h"
#include "runtime/TimeDomain.h"
#include "runtime/VUI.h"
#include "media/audio/PunchUndo.h"
#include "media/store/DataSourceManager.h"
#include "media/store/ImportFilesMapping.h"
#include "media/store/VSound.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/edit/QuillonProjectInfo.h"
#include "timeline/edit/ProjectInfo.h"
#include "timeline/model/ProjectRecords.h"
#include "timeline/model/VClip.h"

namespace {

constexpr int32_t kInitialUndo = 10010;

void SetEntry(EditProject& project, int32_t number, int32_t type, const char16_t* text) {
  if (number < 0) return;
  if (static_cast<std::size_t>(number) >= project.undoInfo.size()) {
    // Grows in steps, so that a long session does not copy the history at every edit.
    project.undoInfo.reserve((static_cast<std::size_t>(number) / 64 + 1) * 64);
    project.undoInfo.resize(static_cast<std::size_t>(number) + 1);
  }
  UndoEntry& entry = project.undoInfo[static_cast<std::size_t>(number)];
  entry = UndoEntry();
  entry.type = type;
  plat::WideCopy(entry.text, UndoEntry::kTextLength, text);
  entry.time = static_cast<int64_t>(std::time(nullptr));
}

thread_local std::set<MediaGuid>* t_usedGuids = nullptr;
bool CollectGuid(const Ptr<VClip>& clip, int32_t, int32_t) {
  if (t_usedGuids != nullptr) t_usedGuids->insert(clip->GetMediaGuid());
  return false;
}

}  // namespace

struct EditEngine::KeptPunch {
  int32_t slot = 0;
  uint32_t history = 0;
  int32_t level = 0;     // the file holds the punch at undo positions from here on
  bool applied = true;   // the file holds the punch now
  std::shared_ptr<PunchUndo> undo;  // the other image of the file
  Ptr<VSound> sound;
  MediaGuid guid;
};

std::u16string EditEngine::GetUndoFileName(int32_t number) {
  AutoLockCS lock(m_lock);
  const char16_t* format = Current().groupEditState ? u"%s\\GroupUndoFile_%02d.%d" : u"%s\\UndoFile_%02d.%d";
  return plat::FormatWString(format, m_undoFolder.Get().c_str(), m_currentProject, number);
}

int32_t EditEngine::GetUndoCount() {
  AutoLockCS lock(m_lock);
  return Current().undoCount;
}

int32_t EditEngine::GetUndoTop() {
  AutoLockCS lock(m_lock);
  return Current().undoTop;
}

std::vector<UndoEntry> EditEngine::GetUndoHistory() {
  AutoLockCS lock(m_lock);
  return Current().undoInfo;
}

bool EditEngine::CreateUndo(int32_t undoType) {
  AutoLockCS lock(m_lock);
  if (!m_undoEnabled) return false;
  EditProject& project = Current();
  if (!project.projectInfo) return true;
  FunctionTimer timer("Create Undo");
  const std::u16string name = GetUndoFileName(project.undoCount);
  if (!project.groupEditState) SetEntry(project, project.undoCount, undoType, u"Unknown");
  if (!Save(name.c_str(), true)) {
    LogMessageW(u"EditEngine::CreateUndo - could not write the undo point %s", name.c_str());
    return false;
  }
  project.undoCount += 1;
  project.undoTop = project.undoCount;
  project.modified = 1;
  NoteContentChanged();  // the edit follows under this lock
  // Punches undone before this edit can no longer be redone: their files stay as they are.
  if (!project.groupEditState) {
    std::erase_if(m_keptPunches, [&](const std::shared_ptr<KeptPunch>& kept) {
      return kept->slot == m_currentProject && kept->history == project.history && !kept->applied;
    });
  }
  TrackList::Position position;
  for (Ptr<VTrack> track = project.tracks->GetFirst(position); position; track = project.tracks->GetNext(position)) {
    track->SetUndoEvents(Ptr<VList<Ptr<VObject>>>(new VList<Ptr<VObject>>()));
  }
  return true;
}

bool EditEngine::LoadUndoFile(int32_t number) {
  const std::u16string name = GetUndoFileName(number);
  if (!LoadProjectFile(name.c_str(), true, false, false, 0)) return false;
  // A state from the other side of a frame-rate change brings its rate back: its clips
  // stand in that rate's day, so the time domain follows it (nothing moves again).
  const Ptr<VProjectInfo> info = Current().projectInfo;
  if (info && info->frameRateNumerator > 0 && info->frameRateDenominator > 0) {
    const FRC frc = FrameRate(info->frameRateNumerator, info->frameRateDenominator, info->dropFrame).GetFRC();
    TimeDomain& domain = CurrentTimeDomain();
    if (IsValidFRC(frc) && frc != domain.GetFRC()) {
      domain.SetFRC(frc);
      m_projectFrameRateNumerator = domain.GetRateNumerator();
      m_projectFrameRateDenominator = domain.GetRateDenominator();
      m_projectDropFrame = domain.IsDropFrame() ? 1 : 0;
    }
  }
  return true;
}

bool EditEngine::Undo(int32_t steps) {
  AutoLockCS lock(m_lock);
  EditProject& project = Current();
  if (!project.projectInfo) {
    LogMessage("EditEngine::Undo failed to get EditProject");
    return false;
  }
  if (steps < 0 || project.undoCount <= steps) return false;
  if (project.undoCount == project.undoTop) {
    // The newest state is kept first, so that Redo can come back to it. Without it
    // the undo would lose that state for good, so the undo is refused.
    if (!CreateUndo(kInitialUndo)) {
      LogMessage("EditEngine::Undo - the current state could not be kept, undo refused");
      return false;
    }
    project.undoCount -= 1;
    project.undoTop -= 1;
  }
  const int32_t from = project.undoCount;
  project.undoCount -= steps;
  // The files first, so that the clips load against the media as they will play it.
  FollowKeptPunches(project.undoCount);
  if (!LoadUndoFile(project.undoCount)) {
    project.undoCount = from;  // the slot still holds the state of the old position
    FollowKeptPunches(from);
    return false;
  }
  if (project.undoCount >= project.undoTop) project.undoTop = project.undoCount;
  project.modified = 1;
  return true;
}

bool EditEngine::Redo() {
  AutoLockCS lock(m_lock);
  EditProject& project = Current();
  if (!project.projectInfo || project.undoTop < project.undoCount + 1) return false;
  project.undoCount += 1;
  FollowKeptPunches(project.undoCount);
  if (!LoadUndoFile(project.undoCount)) {
    project.undoCount -= 1;
    FollowKeptPunches(project.undoCount);
    return false;
  }
  project.modified = 1;
  return true;
}

bool EditEngine::GoToUndoLevel(int32_t level) {
  AutoLockCS lock(m_lock);
  EditProject& project = Current();
  if (level < 1 || level > project.undoTop) return false;
  if (level <= project.undoCount) return Undo(project.undoCount - level);
  const int32_t from = project.undoCount;
  project.undoCount = level - 1;
  if (Redo()) return true;
  project.undoCount = from;
  return false;
}

bool EditEngine::UndoSteps(int32_t steps) { return Undo(steps); }

bool EditEngine::RedoSteps(int32_t index) {
  AutoLockCS lock(m_lock);
  EditProject& project = Current();
  if (index < 0 || project.undoCount + index + 1 > project.undoTop) return false;
  const int32_t from = project.undoCount;
  project.undoCount += index;
  if (Redo()) return true;
  project.undoCount = from;
  return false;
}

bool EditEngine::UndoAction() {
  AutoLockCS lock(m_lock);
  return Current().undoCount >= 2 && Undo(1);
}

bool EditEngine::RedoAction() {
  AutoLockCS lock(m_lock);
  return Current().undoTop - Current().undoCount >= 1 && Redo();
}

void EditEngine::BuildForeignFileDatabase(ForeignFileDatabase& database) {
  AutoLockCS lock(m_lock);
  const QuillonProjectInfo* info = dynamic_cast<const QuillonProjectInfo*>(Current().projectInfo.get());
  if (info == nullptr || !info->mappings || info->mappings->GetCount() == 0) return;
  std::set<MediaGuid> used;
  t_usedGuids = &used;
  ForEachClip(&CollectGuid, 0, 0, false, false);
  t_usedGuids = nullptr;
  Ptr<ForeignFileDatabase::MappingTree> kept(new ForeignFileDatabase::MappingTree());
  ForeignFileDatabase::MappingTree::Position position;
  for (Ptr<ImportFilesMapping> m = info->mappings->GetFirst(position); position; m = info->mappings->GetNext(position)) {
    if (used.count(m->GetGuid()) != 0) kept->Insert(m);
  }
  if (kept->GetCount() > 0) database.SetMappings(kept);
}

bool EditEngine::GetForeignFileList(std::set<std::u16string>& paths) {
  AutoLockCS lock(m_lock);
  if (!Current().projectInfo) return false;
  std::set<MediaGuid> used;
  t_usedGuids = &used;
  ForEachClip(&CollectGuid, 0, 0, false, false);
  t_usedGuids = nullptr;
  if (const Ptr<DataSourceManager> store = GetDataSourceManager()) {
    for (const MediaGuid& guid : used) {
      const Ptr<VMedia> media = store->GetMediaFromGuid(guid, nullptr, false);
      char16_t path[DataSourceManager::kPathLength + 1] = {};
      if (media && media->GetFilename(path) && path[0] != 0) {
        path[DataSourceManager::kPathLength] = 0;
        paths.insert(path);
      }
    }
  }
  const QuillonProjectInfo* info = dynamic_cast<const QuillonProjectInfo*>(Current().projectInfo.get());
  if (info != nullptr && info->mappings) {
    ForeignFileDatabase::MappingTree::Position position;
    for (Ptr<ImportFilesMapping> m = info->mappings->GetFirst(position); position;
         m = info->mappings->GetNext(position)) {
      if (m && !m->GetFileName().empty()) paths.insert(m->GetFileName());
    }
  }
  return true;
}

void EditEngine::KeepPunchUndo(std::shared_ptr<PunchUndo> undo, const Ptr<VSound>& sound, const MediaGuid& guid,
                               int32_t undoCount) {
  if (!undo || !undo->IsActive()) return;
  AutoLockCS lock(m_lock);
  EditProject& project = Current();
  if (!project.projectInfo || project.groupEditState) return;  // no history to hold it
  std::shared_ptr<KeptPunch> kept(new KeptPunch());
  kept->slot = m_currentProject;
  kept->history = project.history;
  kept->level = undoCount;
  kept->applied = project.undoCount >= undoCount;
  kept->undo = std::move(undo);
  kept->sound = sound;
  kept->guid = guid;
  m_keptPunches.push_back(kept);
}

int32_t EditEngine::GetKeptPunchCount() {
  AutoLockCS lock(m_lock);
  const EditProject& project = Current();
  int32_t count = 0;
  for (const auto& kept : m_keptPunches) {
    if (kept->slot == m_currentProject && kept->history == project.history) ++count;
  }
  return count;
}

void EditEngine::FollowKeptPunches(int32_t position) {
  EditProject& project = Current();
  if (project.groupEditState) return;
  // Punches of histories the slots no longer hold are kept in their files for good.
  std::erase_if(m_keptPunches, [&](const std::shared_ptr<KeptPunch>& kept) {
    return kept->slot < 0 || kept->slot >= kProjectSlots || m_projects[kept->slot].history != kept->history;
  });
  std::vector<std::shared_ptr<KeptPunch>> mine;
  for (const auto& kept : m_keptPunches) {
    if (kept->slot == m_currentProject) mine.push_back(kept);
  }
  bool changed = false;
  const auto exchange = [&](const std::shared_ptr<KeptPunch>& kept, bool wanted) {
    if (kept->applied == wanted) return;
    const std::u16string take = kept->undo->GetTake();
    std::shared_ptr<PunchUndo> other = kept->undo->Exchange();
    if (!other) {
      UserWarning(u"The take %s could not be brought back to this point of the history.", take.c_str());
      std::erase(m_keptPunches, kept);
    } else {
      kept->undo = std::move(other);
      kept->applied = wanted;
    }
    if (kept->sound) kept->sound->RereadDuration(take.c_str());
    RemoveClipProfilesForAllClipsWithSpecificGuid(kept->guid);
    changed = true;
  };
  // Newest first going back, oldest first going forward: a file punched twice passes
  // through each of its states in turn.
  for (auto it = mine.rbegin(); it != mine.rend(); ++it) {
    if (position < (*it)->level) exchange(*it, false);
  }
  for (const auto& kept : mine) {
    if (position >= kept->level) exchange(kept, true);
  }
  if (changed) {
    ResetAllTrackCaches();
    RequestDisplayUpdate(0xFFFFFFFFu, false);
  }
}
