// The native project file: saving the current slot, loading a file into it, the claim
// on the open project's file, and the numbered backups kept beside it.
//
// A save never leaves the project without a complete file under its name: the new
// file is written and flushed under a name of its own, the backups are moved up only
// then, and the new file takes the project's name by one rename. A load reads the
// whole file before it touches the slot, so a damaged file leaves the open project as
// it was.
#include <signal.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>

#include "actions/ActionArguments.h"
#include "actions/ActionPrototypes.h"
#include "actions/Actions.h"
#include "base/AutoLockCS.h"
#include "base/FunctionTimer.h"
#include "base/Log.h"
#include "base/VException.h"
#include "platform/NativePath.h"
#include "platform/ReplaceFile.h"
#include "platform/WinFormat.h"
#include "platform/WinText.h"
#include "runtime/FileArchive.h"
#include "timeline/edit/TypedList.h"
#include "runtime/FrameRate.h"
#include "runtime/RegistryConfig.h"
#include "runtime/TempoMap.h"
#include "runtime/TimeDomain.h"
#include "runtime/VUI.h"
#include "media/audio/AudioCache.h"
#include "media/audio/ClipEq.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/edit/EditEngineMixer.h"
#include "timeline/edit/QuillonProjectInfo.h"
#include "timeline/model/ADRNode.h"
#include "timeline/model/AudioTrack.h"
#include "timeline/model/EditList.h"
#include "timeline/model/ExportProjectFolder.h"
#include "timeline/model/GroupTrack.h"
#include "timeline/model/Locator.h"
#include "timeline/model/MasterGroup.h"
#include "timeline/model/ProjectRecords.h"
#include "timeline/model/SimplePlaylist.h"
#include "timeline/model/VideoClip.h"
#include "timeline/model/VClip.h"

namespace {

constexpr int32_t kOpenProjectAction = 11;
constexpr int32_t kLoadUndo = 10011;
constexpr int32_t kZoomParameter = EditEngineStudio::kPtuPerPixel;
constexpr int32_t kLocateAction = 133;
constexpr std::size_t kLongestPath = 259;  // wide characters before the terminator

std::string Native(const std::u16string& path) { return plat::ToNativePath(std::u16string_view(path)); }

bool Exists(const std::u16string& path) {
  std::error_code error;
  const std::string native = Native(path);
  return !native.empty() && std::filesystem::exists(native, error);
}

std::u16string BackupName(const std::u16string& path, int32_t number) {
  return plat::FormatWString(u"%s-%s%d", path.c_str(), u"Backup", number);
}

/// The file name of `path` after its last folder separator.
std::u16string FileNameOf(const std::u16string& path) {
  const std::size_t slash = path.find_last_of(u"\\/");
  return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

/// `path` with its extension replaced by `extension`.
std::u16string WithExtension(const std::u16string& path, const char16_t* extension) {
  const std::size_t slash = path.find_last_of(u"\\/");
  const std::size_t dot = path.find_last_of(u'.');
  const std::size_t cut = dot != std::u16string::npos && (slash == std::u16string::npos || dot > slash) ? dot
                                                                                                          : path.size();
  return path.substr(0, cut) + extension;
}

/// Opens `path` for writing without truncating it (created when missing and `create`
/// is set) and holds an
/// exclusive claim on it that every other opener, in this program or another, sees.
/// On failure `readOnlyFile` tells whether the file itself refused writing.
bool ClaimFile(DFile& file, const std::u16string& path, bool create, bool& readOnlyFile) {
  readOnlyFile = false;
  file.Close();
  const std::string native = Native(path);
  if (native.empty()) return false;
  // Mode 4 opens or creates without truncating; mode 5 opens an existing file only.
  if (!file.Open(path.c_str(), create ? 4 : 5, true)) {
    readOnlyFile = Exists(path) && ::access(native.c_str(), W_OK) != 0;
    return false;
  }
  // An open-file-description lock: seen by every other opener, in this process or
  // another, and over network file systems by the other workstations.
  struct flock claim {};
  claim.l_type = F_WRLCK;
  claim.l_whence = SEEK_SET;
  if (::fcntl(file.GetHandle(), F_OFD_SETLK, &claim) != 0) {
    file.Close();
    return false;
  }
  return true;
}

thread_local int32_t t_temporaryClips = 0;
bool CountTemporaryClip(const Ptr<VClip>& clip, int32_t, int32_t) {
  if (clip->HasTemporaryGuid()) ++t_temporaryClips;
  return false;
}

/// Whether a clip holds a value that only archives from kClipUndoFieldsVersion on keep:
/// a picture clip's field switch, an EQ trim.
thread_local bool t_undoFieldsUsed = false;
bool NoteUndoFields(const Ptr<VClip>& clip, int32_t, int32_t) {
  if (VideoClip* video = dynamic_cast<VideoClip*>(clip.get()); video != nullptr && video->IsSwitchFields()) {
    t_undoFieldsUsed = true;
  } else if (const EqSettings* eq = clip->GetEqSettings(); eq != nullptr && eq->trim != 0) {
    t_undoFieldsUsed = true;
  }
  return t_undoFieldsUsed;
}

/// Removes the files "<project>.<pid>.new" that a save killed before it put its file in
/// place left beside the project, once the process that wrote each is gone.
void RemoveStaleSaves(const std::u16string& project) {
  const std::string native = Native(project);
  if (native.empty()) return;
  const std::filesystem::path real(plat::ReplaceDestination(native));
  const std::string prefix = real.filename().string() + ".";
  std::error_code error;
  const std::filesystem::path folder = real.has_parent_path() ? real.parent_path() : std::filesystem::path(".");
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.size() <= prefix.size() + 4 || name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - 4, 4, ".new") != 0) {
      continue;
    }
    const std::string digits = name.substr(prefix.size(), name.size() - prefix.size() - 4);
    if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = static_cast<pid_t>(std::stol(digits));
    if (pid <= 0 || pid == ::getpid() || ::kill(pid, 0) == 0 || errno != ESRCH) continue;
    std::error_code removed;
    if (it->is_regular_file(removed) && std::filesystem::remove(it->path(), removed)) {
      LogMessage("EditEngine: removed %s, left by a save that did not finish", it->path().c_str());
    }
  }
}


}  // namespace

/// Everything a project file holds, read before the slot is touched.
struct EditEngine::LoadedProject {
  Ptr<QuillonProjectInfo> info;
  int32_t version = -1;
  Ptr<TrackList> tracks;
  Ptr<TrackList> displayed;
  Ptr<SortedTree<Ptr<Locator>>> locators;
  Ptr<VList<Ptr<MasterGroup>>> masterGroups;
  Ptr<SortedTree<Ptr<ADRNode>>> adr;
  Ptr<VList<Ptr<CRecordSeedName>>> seeds;
  Ptr<ExportProjectFolder> exportFolder;
  Ptr<V70MiscInfo> v70;
  Ptr<V71MiscInfo> v71;
  Ptr<ProjectMiscInfo> misc;
  Ptr<TempoMap> tempo;
  Ptr<ForeignFileDatabase> database;
  std::vector<bool> previousSelection;  // the track selection before the load, by index
};

// Saving ----------------------------------------------------------------------------------

bool EditEngine::Save(const char16_t* path, bool undoForm) {
  AutoLockCS lock(m_lock);
  EditProject& project = Current();
  if (!project.projectInfo) {
    LogMessage("EditEngine::Save: No project to save");
    return false;
  }
  FunctionTimer timer("Save project");
  const std::u16string target = path != nullptr ? std::u16string(path) : std::u16string();
  if (target.empty() || target.size() > kLongestPath) {
    LogMessageW(u"EditEngine::Save: cannot save to \"%s\"", target.c_str());
    return false;
  }
  if (project.readOnly && !undoForm) {
    UserWarning(u"Saving disabled. Project is owned by another workstation");
    return false;
  }
  if (!undoForm && project.savedDisplayedTracks) {
    // The slot's track lists are the temporary tracks of group edit mode: the project
    // itself is saved, with the edits made there in its group clips.
    LogMessage("EditEngine::Save: returning from group edit mode first");
    ReturnFromEditGroup();
  }
  Ptr<VProgressDisplay> progress;
  if (!undoForm) ::CreateProgressDisplay(progress, false);
  if (progress) {
    progress->SetProgressRange(4);
    progress->SetProgressText(u"Saving File");
  }

  // Saved through a symbolic link, the project it names is saved, with its backups
  // beside it; the link stays a link. Anything else that is not a regular file is
  // never replaced by a project.
  std::u16string placed = target;
  if (!undoForm) {
    const std::string native = Native(target);
    const std::string real = plat::ReplaceDestination(native);
    if (real != native) placed = plat::Utf8ToUtf16(real);
    struct stat st;
    if (::stat(real.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
      LogMessage("EditEngine::Save: %s is not a regular file", real.c_str());
      UserWarning(u"Error: cannot save: %s is not a regular file", target.c_str());
      return false;
    }
  }

  // A normal save to a file another opener holds would write over that opener's
  // project: the target is claimed first, unless it is this slot's own claimed file.
  DFile targetClaim;
  const bool ownClaim = project.lockFile.IsOpen() && Native(target) == Native(m_claimedPaths[m_currentProject]);
  if (!undoForm && !ownClaim) {
    bool readOnlyFile = false;
    if (Exists(target) && !ClaimFile(targetClaim, target, false, readOnlyFile)) {
      if (readOnlyFile) {
        UserWarning(u"Project is read only, changes can not be saved");
      } else {
        UserWarning(u"Project owned by another workstation, changes can not be saved");
      }
      return false;
    }
  }
  if (!undoForm) {
    t_temporaryClips = 0;
    ForEachClip(&CountTemporaryClip, 0, 0, false, false);
    if (t_temporaryClips > 0) UserWarning(u"Project Contains temporary MEDIA may not re-load correctly");
  }

  // The new file is put in place under a name of its own first (the archive writes and
  // flushes a temporary file and renames it only when all of it was written).
  std::u16string staged = target;
  if (!undoForm) {
    const std::u16string suffix = plat::FormatWString(u".%d.new", static_cast<int>(::getpid()));
    staged = placed + suffix;
    if (staged.size() > kLongestPath) staged = placed.substr(0, placed.find_last_of(u"\\/") + 1) + u"~" + suffix;
    if (staged.size() > kLongestPath) {
      LogMessageW(u"EditEngine::Save: no room beside %s for the new file", target.c_str());
      UserWarning(u"Error: cannot save: %s ", target.c_str());
      return false;
    }
  }
  try {
    if (progress) progress->SetProgressPosition(1);
    FileArchive archive;
    // The undo snapshots keep every value a clip holds. A project keeps the current
    // version unless a clip holds a value that only the next one stores (written after
    // the clip's other fields, where an older reader passes over it to the clip's end).
    t_undoFieldsUsed = false;
    if (!undoForm) ForEachClip(&NoteUndoFields, 0, 0, false, false);
    if (undoForm || t_undoFieldsUsed) archive.SetVersionToWrite(kClipUndoFieldsVersion);
    archive.Create(true, staged.c_str());
    const int32_t v = archive.GetVersion();
    int32_t clips = 0;
    TrackList::Position position;
    for (Ptr<VTrack> track = project.tracks->GetFirst(position); position; track = project.tracks->GetNext(position)) {
      clips += track->GetClipCount();
    }
    project.projectInfo->projectNumberA = clips;
    if (v >= VProjectInfo::kFirstChunkVersion) {
      project.projectInfo->WriteProjectInfoChunk(archive);
    } else if (v >= 14) {
      archive.AddObject(Ptr<VObject>(project.projectInfo));
    }
    archive.AddObject(Ptr<VObject>(project.tracks));
    if (progress) progress->SetProgressPosition(2);
    archive.AddObject(Ptr<VObject>(project.displayedTracks));
    if (progress) progress->SetProgressPosition(3);
    if (v >= 3) archive.AddObject(Ptr<VObject>(project.locators));
    if (v >= 9) archive.AddObject(Ptr<VObject>(m_masterGroups));
    if (v >= 18) archive.AddObject(Ptr<VObject>(project.adrTree));
    if (v >= 59) {
      archive.AddObject(Ptr<VObject>(project.recordSeedNames));
      if (m_exportFolder) archive.AddObject(Ptr<VObject>(m_exportFolder));
    }
    if (v >= 70) {
      Ptr<V70MiscInfo> v70(new V70MiscInfo());
      v70->linkGroupCounter = project.nextLinkGroup;
      v70->extentStart = project.storedRangeStart;
      v70->extentEnd = project.storedRangeEnd;
      archive.AddObject(Ptr<VObject>(v70));
    }
    if (v >= 71) {
      Ptr<V71MiscInfo> v71(new V71MiscInfo());
      EditRange range;
      if (GetCurrentRange(GetCurrentTime(), range)) {
        v71->rangeStart = range.start;
        v71->rangeEnd = range.end;
      }
      v71->rangeMode = EditEngineStudio::ReadInt(EditEngineStudio::kGlobalComponent, 0, EditEngineStudio::kRangeOn);
      v71->rangeValue2 =
          EditEngineStudio::ReadInt(EditEngineStudio::kGlobalComponent, 0, EditEngineStudio::kRangeEntire);
      v71->playHead = GetCurrentTime();
      v71->zoom = EditEngineStudio::ReadPtu(EditEngineStudio::kGlobalComponent, 0, kZoomParameter);
      v71->currentTrack = project.currentTrack;
      archive.AddObject(Ptr<VObject>(v71));
      Ptr<ProjectMiscInfo> misc(new ProjectMiscInfo());
      misc->topDisplayedTrack = project.topDisplayedTrack;
      // Mute and solo are kept with the project: they live in the studio model, which
      // keeps no value of them between runs, and a project that opened with other
      // mutes would play (and bounce) something else. The undo snapshots leave them
      // out, so an undo never changes what is heard.
      if (!undoForm) {
        std::vector<ProjectMiscInfo::MuteSolo> states;
        for (Ptr<VTrack> t = project.tracks->GetFirst(position); position; t = project.tracks->GetNext(position)) {
          states.push_back({t->IsMuted(), t->IsSoloed()});
        }
        if (!misc->StoreMuteAndSolo(states)) LogMessage("EditEngine::Save: mute and solo kept for the first tracks only");
      }
      archive.AddObject(Ptr<VObject>(misc));
      if (const Ptr<TempoMap> tempo = GetGlobalTempoMap()) archive.AddObject(Ptr<VObject>(tempo));
    }
    if (!undoForm && v >= 77) {
      FunctionTimer build("Build database");
      Ptr<ForeignFileDatabase> database(new ForeignFileDatabase());
      BuildForeignFileDatabase(*database);
      if (database->GetCount() > 0) archive.AddObject(Ptr<VObject>(database));
    }
    archive.StoreAll();
  } catch (const VException& e) {
    LogMessageW(u"EditEngine::Save: %s", e.GetMessage());
    UserWarning(u"Error: cannot save: %s ", target.c_str());
    return false;
  } catch (const std::exception& e) {
    LogMessage("EditEngine::Save: %s", e.what());
    UserWarning(u"Error: cannot save: %s ", target.c_str());
    return false;
  }

  if (!undoForm) {
    RotateBackups(placed.c_str());
    const std::string from = Native(staged);
    const std::string to = Native(placed);
    std::string error;
    if (!plat::ReplaceWithFile(from, to, &error)) {
      LogMessage("EditEngine::Save: could not put %s in place (%s)", to.c_str(), error.c_str());
      ::unlink(from.c_str());
      UserWarning(u"Error: cannot save: %s ", target.c_str());
      return false;
    }
    if (progress) progress->SetProgressPosition(4);
  }
  project.modified = 0;
  if (!undoForm) {
    project.isBackup = 0;
    targetClaim.Close();
    LockProjectFile(target.c_str());
  }
  return true;
}

namespace {

// The current time domain switched to the rates of a project file while it is read: its
// times are wrapped into, or counted in samples of, the domain they were written in. The
// domain goes back to what it was unless the load keeps it.
class FileRatesGuard {
 public:
  FileRatesGuard() : m_saved(CurrentTimeDomain()) {}
  ~FileRatesGuard() { Restore(); }
  FileRatesGuard(const FileRatesGuard&) = delete;
  FileRatesGuard& operator=(const FileRatesGuard&) = delete;

  /// An undo state brings its frame rate only (a sample-rate change leaves no undo point).
  void Adopt(const VProjectInfo& info, bool fromUndo) {
    int32_t numerator = info.frameRateNumerator;
    int32_t denominator = info.frameRateDenominator;
    if (numerator == 2997 && denominator == 1 && !fromUndo) {
      numerator = 30000;
      denominator = 1001;
    }
    if (numerator <= 0 || denominator <= 0) return;
    const FRC code = FrameRate(numerator, denominator, info.dropFrame).GetFRC();
    if (code < 0 || code >= kFrcCount) return;
    TimeDomain& domain = CurrentTimeDomain();
    bool changed = false;
    if (domain.GetFRC() != code && domain.SetFRC(code)) changed = true;
    if (!fromUndo && info.sampleRateDenominator > 0) {
      const int32_t rate = info.sampleRateNumerator / info.sampleRateDenominator;
      if ((rate == 44100 || rate == 48000 || rate == 96000) && domain.GetSampleRateNumerator() != rate &&
          domain.SetSampleRate(rate)) {
        changed = true;
      }
    }
    m_adopted = m_adopted || changed;
  }
  void Restore() {
    if (!m_adopted) return;
    CurrentTimeDomain() = m_saved;
    m_adopted = false;
  }
  void Keep() { m_adopted = false; }

 private:
  TimeDomain m_saved;
  bool m_adopted = false;
};

}  // namespace

// Loading ---------------------------------------------------------------------------------

bool EditEngine::LoadProjectFile(const char16_t* path, bool fromUndo, bool headerOption, bool readerOptionOff,
                                 int32_t maxAudioTracks) {
  AutoLockCS lock(m_lock);
  // Whatever the load replaced, the display reads the slot again (a refused file
  // costs one needless read); noted before the lock is left.
  struct ContentChange {
    EditEngine& engine;
    ~ContentChange() { engine.NoteContentChanged(); }
  } change{*this};
  const std::u16string file = path != nullptr ? std::u16string(path) : std::u16string();
  LogMessageW(u"Loading project: %s", file.c_str());
  FunctionTimer timer("Load project");
  EditProject& project = Current();

  // Read everything first; the slot stays as it is when the file cannot be read.
  if (!fromUndo) RemoveStaleSaves(file);
  LoadedProject loaded;
  FileRatesGuard fileRates;
  try {
    {
      // The file's times are read in the day of the rates they were written in: its
      // header comes first.
      FileArchive header;
      header.SetOption(readerOptionOff ? 0 : 1);
      header.Create(false, file.c_str(), true);
      QuillonProjectInfo rates;
      if (rates.ReadProjectInfoChunk(header)) fileRates.Adopt(rates, fromUndo);
    }
    loaded.info = Ptr<QuillonProjectInfo>(new QuillonProjectInfo(file, WithExtension(file, u".thumb")));
    const Ptr<VObject> tracks = loaded.info->LoadProjectObjects(&loaded.version, readerOptionOff ? 0 : 1);
    (void)headerOption;
    if (loaded.info->name.empty()) loaded.info->name = loaded.info->GetName();
    loaded.tracks = TypedList<VTrack>(tracks);
    if (!loaded.tracks) {
      UserWarning(u"Project is corrupted.");
      return false;
    }
    const QuillonProjectInfo& read = *loaded.info;
    loaded.displayed = read.displayedTracks;
    loaded.locators = read.locators;
    loaded.masterGroups = read.masterGroups;
    loaded.adr = read.adrNodes;
    loaded.seeds = read.recordSeedNames;
    loaded.exportFolder = read.exportFolder;
    loaded.v70 = read.v70;
    loaded.v71 = read.v71;
    loaded.misc = read.misc;
    loaded.tempo = read.tempo;
    loaded.database = read.database;
  } catch (const VException& e) {
    LogMessageW(u"%s", e.GetMessage());
    LogMessageW(u"File %s could not be loaded", file.c_str());
    return false;
  } catch (const std::exception& e) {
    LogMessage("%s", e.what());
    LogMessageW(u"File %s could not be loaded", file.c_str());
    return false;
  }

  // A project with more tracks than this program may open is refused whole: a cut
  // project would lose the tracks beyond the limit at its next save.
  if (maxAudioTracks > 0) {
    int32_t allowed = maxAudioTracks;
    if (loaded.tracks->GetCount() > 0 && (*loaded.tracks)[0]->IsOfMediaType(kVideo)) ++allowed;
    if (loaded.tracks->GetCount() > allowed) {
      UserWarning(u"Only %d audio tracks can be opened: the project was not opened.", maxAudioTracks);
      return false;
    }
  }

  if (!fromUndo) {
    // A project opened over group edit mode: the old project's own tracks are what its
    // undo point keeps, and the mode ends with it.
    if (project.savedDisplayedTracks) ReturnFromEditGroup();
    m_guidMap.clear();
    // The undo point keeps the project being left, in the day of its own rates.
    fileRates.Restore();
    CreateUndo(kLoadUndo);
    fileRates.Adopt(*loaded.info, fromUndo);
  }
  fileRates.Keep();
  // The slot changes from here on: the displayed tracks are not to be seen half made.
  AutoLockCS loadLock(m_loadLock);
  const OrderedMediaTrackSet savedDisplaySet = project.displaySet;
  const int32_t savedTopTrack = project.topDisplayedTrack;
  const std::u16string keptPath = GetProjectPath();
  {
    TrackList::Position position;
    for (Ptr<VTrack> t = project.tracks->GetFirst(position); position; t = project.tracks->GetNext(position)) {
      loaded.previousSelection.push_back(t->IsSelected());
    }
  }
  EmptySlotForLoad();
  if (loaded.database) loaded.info->mappings = loaded.database->GetMappings();
  if (fromUndo) {
    // An undo file stands for the project: the information keeps the project's own file.
    if (const QuillonProjectInfo* old = dynamic_cast<const QuillonProjectInfo*>(project.projectInfo.get())) {
      loaded.info->path = old->path;
      loaded.info->thumbnailPath = old->thumbnailPath;
      if (!loaded.info->mappings) loaded.info->mappings = old->mappings;
    }
  }
  project.projectInfo = Ptr<VProjectInfo>(loaded.info);

  bool result = true;
  QuillonProjectInfo& info = *loaded.info;
  if (info.frameRateNumerator == 2997 && info.frameRateDenominator == 1 && !fromUndo) {
    info.frameRateNumerator = 30000;
    info.frameRateDenominator = 1001;
  }
  if (!IsFrameRateSupported(info.frameRateNumerator, info.frameRateDenominator)) {
    UserWarning(u"Unsupported Frame Rate");
    result = false;
  }
  if (fromUndo) {
    // A sample-rate change leaves no undo point: an undo keeps the rate the program
    // works at, so the engine, the project and the time domain keep agreeing.
    info.sampleRateNumerator = CurrentTimeDomain().GetSampleRateNumerator();
    info.sampleRateDenominator = CurrentTimeDomain().GetSampleRateDenominator();
  }
  const int32_t sampleRate =
      info.sampleRateDenominator != 0 ? info.sampleRateNumerator / info.sampleRateDenominator : 0;
  if (!IsSampleRateSupported(sampleRate)) {
    UserWarning(u"Unsupported Sample Rate");
    result = false;
  }
  if (!fromUndo && result) {
    // The project's times stand in the day of its own rates: the time domain takes them
    // before the tracks arrive, so that nothing of the project moves.
    SetProjectFrameRate(FrameRate(info.frameRateNumerator, info.frameRateDenominator, info.dropFrame).GetFRC());
    SetProjectSampleRate(sampleRate);
  }
  m_projectFrameRateNumerator = info.frameRateNumerator;
  m_projectFrameRateDenominator = info.frameRateDenominator;
  m_projectDropFrame = info.dropFrame ? 1 : 0;
  m_projectSampleRateNumerator = info.sampleRateNumerator;
  m_projectSampleRateDenominator = info.sampleRateDenominator;

  project.modified = 0;
  const bool tracksLoaded = Load(loaded, maxAudioTracks, fromUndo, savedDisplaySet, savedTopTrack);
  loadLock.Unlock();
  // The range and the view come after: they take the range lock, never under the
  // displayed-track lock.
  if (tracksLoaded) {
    ApplyStoredView(loaded, fromUndo);
  } else {
    result = false;
  }

  if (fromUndo) {
    SetProjectPath(keptPath.c_str());
    if (!m_guidMap.empty()) UpdateMediaGuidsInProject(m_guidMap);
  } else {
    SetProjectPath(file.c_str());
    project.undoCount = 0;
    project.undoTop = 0;
    project.NewHistory();
    UndoEntry entry;
    entry.type = kOpenProjectAction;
    plat::WideCopy(entry.text, UndoEntry::kTextLength, info.name.c_str());
    entry.time = static_cast<int64_t>(std::time(nullptr));
    project.undoInfo.assign(1, entry);
    project.undoCount = 1;
    project.undoTop = 1;
    LockProjectFile(file.c_str());
    project.isBackup = FileNameOf(file).find(u"Backup") != std::u16string::npos ? 1 : 0;
  }
  return result;
}

void EditEngine::EmptySlotForLoad() {
  EditProject& project = Current();
  m_exportFolder.Release();
  RemoveAllTracks();
  for (Ptr<AudioCache>& cache : m_audioCaches) {
    if (cache) cache->Clear();
  }
  project.displaySet.Clear();
}

bool EditEngine::Load(LoadedProject& loaded, int32_t, bool fromUndo, const OrderedMediaTrackSet& savedDisplaySet,
                      int32_t savedTopTrack) {
  AutoLockCS lock(m_lock);
  EditProject& project = Current();
  project.tracks = loaded.tracks;
  if (loaded.displayed) {
    // Only tracks of the project (or the groups that stand for them) can be shown.
    std::set<const VTrack*> known;
    TrackList::Position position;
    for (Ptr<VTrack> t = project.tracks->GetFirst(position); position; t = project.tracks->GetNext(position)) {
      known.insert(t.get());
    }
    Ptr<TrackList> shown(new TrackList());
    for (Ptr<VTrack> t = loaded.displayed->GetFirst(position); position; t = loaded.displayed->GetNext(position)) {
      if (known.count(t.get()) != 0 || dynamic_cast<GroupTrack*>(t.get()) != nullptr) shown->AddTail(t);
    }
    loaded.displayed = shown;
  }
  if (loaded.displayed && loaded.displayed->GetCount() > 0) {
    project.displayedTracks = loaded.displayed;
  } else {
    project.displayedTracks = Ptr<TrackList>(new TrackList());
    TrackList::Position position;
    for (Ptr<VTrack> t = project.tracks->GetFirst(position); position; t = project.tracks->GetNext(position)) {
      project.displayedTracks->AddTail(t);
    }
  }
  project.locators = loaded.locators ? loaded.locators : Ptr<SortedTree<Ptr<Locator>>>(new SortedTree<Ptr<Locator>>());
  m_exportFolder = loaded.exportFolder;
  if (loaded.v70) {
    project.nextLinkGroup = loaded.v70->linkGroupCounter == 0 ? 1 : loaded.v70->linkGroupCounter;
    project.storedRangeStart = loaded.v70->extentStart;
    project.storedRangeEnd = loaded.v70->extentEnd;
    project.storedRangeValid = 1;
  }
  if (loaded.misc) project.topDisplayedTrack = loaded.misc->topDisplayedTrack;
  m_masterGroups = loaded.masterGroups ? loaded.masterGroups : Ptr<VList<Ptr<MasterGroup>>>(new VList<Ptr<MasterGroup>>());
  project.adrTree = loaded.adr ? loaded.adr : Ptr<SortedTree<Ptr<ADRNode>>>(new SortedTree<Ptr<ADRNode>>());
  if (loaded.seeds) {
    project.recordSeedNames = loaded.seeds;
  } else {
    project.recordSeedNames = Ptr<VList<Ptr<CRecordSeedName>>>(new VList<Ptr<CRecordSeedName>>());
    Ptr<CRecordSeedName> video(new CRecordSeedName());
    video->SetName(u"Recorded Video");
    Ptr<CRecordSeedName> audio(new CRecordSeedName());
    audio->SetName(u"Recorded Audio");
    project.recordSeedNames->AddTail(video);
    project.recordSeedNames->AddTail(audio);
    TrackList::Position position;
    for (Ptr<VTrack> t = project.tracks->GetFirst(position); position; t = project.tracks->GetNext(position)) {
      t->SetAttachedObject(Ptr<VObject>((*project.recordSeedNames)[t->IsOfMediaType(kVideo) ? 0 : 1]));
    }
  }
  // A project whose tracks were all deleted is saved as it is and opens as it was saved:
  // refusing it here would leave its locators, cues and settings in a file nothing opens.
  if (project.tracks->GetCount() == 0) LogMessage("EditEngine::Load - the project has no tracks");
  if (loaded.tempo) SetGlobalTempoMap(loaded.tempo);
  EditEngineStudio::Write(EditEngineStudio::kGlobalComponent, 0, EditEngineStudio::kClipboardGhost, 0);

  int32_t audioNumber = 0;
  TrackList::Position position;
  for (Ptr<VTrack> track = project.tracks->GetFirst(position); position; track = project.tracks->GetNext(position)) {
    if (track->IsOfMediaType(kAudio) && std::strcmp(track->GetClassName(), "SimpleTrack") == 0) {
      if (AudioTrack* audio = dynamic_cast<AudioTrack*>(track.get())) {
        const Ptr<AudioCache> cache = GetAudioCache(audioNumber);
        if (cache) cache->Clear();
        audio->SetCache(cache);
      }
      ++audioNumber;
    }
    if (m_mixer) m_mixer->AddTrack(track);
    if (const Ptr<EditList> list = track->GetEditList()) list->SortAllLayers();
    track->CalculatePlaylist();
  }
  project.modified = 0;

  RenumberTracks();
  if (!fromUndo) RestoreMuteAndSolo(loaded.misc.get());
  GrowClipboard();
  RecalculateNextLinkGroup();
  project.displaySet.Clear();
  TrackList::Position row;
  for (Ptr<VTrack> t = project.displayedTracks->GetFirst(row); row; t = project.displayedTracks->GetNext(row)) {
    project.displaySet.Add(t->IsOfMediaType(kVideo) ? kVideo : kAudio, t->GetChannel());
  }
  EditEngineStudio::Write(EditEngineStudio::kGlobalComponent, 0, EditEngineStudio::kTrackView,
                          (project.topDisplayedTrack << 16) | static_cast<int32_t>(project.displaySet.GetCount()));

  const UndoViewFlags flags = g_undoViewFlags;
  if (fromUndo && !flags.trackSelectionFollowsUndo) {
    // The selection of the moment before the undo stays: the loaded tracks take it.
    int32_t at = 0;
    for (Ptr<VTrack> t = project.tracks->GetFirst(position); position; t = project.tracks->GetNext(position), ++at) {
      if (at < static_cast<int32_t>(loaded.previousSelection.size())) t->SetSelected(loaded.previousSelection[at], nullptr);
    }
  } else {
    AutoLockCS selection(m_trackSelectStatesLock);
    m_trackSelectStates.clear();
  }
  PublishTrackSelectionStates();
  PublishTrackSafeStates();
  if (fromUndo && !flags.trackDisplayFollowsUndo) RestoreDisplaySet(savedDisplaySet, false, savedTopTrack);
  return true;
}

void EditEngine::RestoreMuteAndSolo(const ProjectMiscInfo* misc) {
  // A file that keeps none (written before they were kept) opens with every track
  // heard: the states of the project open before do not carry over.
  std::vector<ProjectMiscInfo::MuteSolo> states;
  if (misc != nullptr) misc->ReadMuteAndSolo(states);
  EditProject& project = Current();
  size_t at = 0;
  TrackList::Position position;
  for (Ptr<VTrack> t = project.tracks->GetFirst(position); position; t = project.tracks->GetNext(position), ++at) {
    const ProjectMiscInfo::MuteSolo state = at < states.size() ? states[at] : ProjectMiscInfo::MuteSolo();
    if (m_mixer) {
      m_mixer->MuteTrack(t, state.muted);
      m_mixer->SoloTrack(t, state.soloed);
    } else {
      t->SetMute(state.muted);
      t->SetSolo(state.soloed);
    }
  }
}

void EditEngine::ApplyStoredView(LoadedProject& loaded, bool fromUndo) {
  AutoLockCS lock(m_lock);
  EditProject& project = Current();
  const UndoViewFlags flags = g_undoViewFlags;
  // The edit range and the clip selection.
  if (!loaded.v71 || loaded.v71->rangeMode == 0) {
    EditEngineStudio::Write(EditEngineStudio::kGlobalComponent, 0, EditEngineStudio::kRangeOn, 0);
  } else {
    const V71MiscInfo& stored = *loaded.v71;
    EditEngineStudio::WritePtu(EditEngineStudio::kGlobalComponent, 0, EditEngineStudio::kRangeFrom,
                               stored.rangeStart.GetPtu());
    EditEngineStudio::WritePtu(EditEngineStudio::kGlobalComponent, 0, EditEngineStudio::kRangeTo,
                               stored.rangeEnd.GetPtu());
    EditEngineStudio::Write(EditEngineStudio::kGlobalComponent, 0, EditEngineStudio::kRangeOn,
                            stored.rangeStart == stored.rangeEnd ? 1 : 2);
  }
  if (loaded.v71 && loaded.v71->rangeMode == 1) {
    SelectClipsToMatchCurrentRange();
  } else {
    // The clips come back with the selected marks they were saved with; the tracks'
    // selections (what the edits act on) are made of them, so that the next edit acts
    // on the clips drawn as selected. The tags served that only.
    TagClipsBySelection();
    SelectTaggedClips();
    TrackList::Position position;
    for (Ptr<VTrack> t = project.tracks->GetFirst(position); position; t = project.tracks->GetNext(position)) {
      const Ptr<ClipList> selected = t->GetSelectedClips();
      ClipList::Position at;
      for (Ptr<VClip> clip = selected->GetFirst(at); at; clip = selected->GetNext(at)) clip->SetTagged(false);
    }
  }
  if (loaded.v71 && loaded.v71->rangeValue2 !=
                        EditEngineStudio::ReadInt(EditEngineStudio::kGlobalComponent, 0, EditEngineStudio::kRangeEntire)) {
    EditEngineStudio::Write(EditEngineStudio::kGlobalComponent, 0, EditEngineStudio::kRangeEntire,
                            loaded.v71->rangeValue2);
  }

  // The view: play head, zoom and current track.
  SAMPLE64 locate = SAMPLE64::Undefined();
  if (loaded.v71) {
    const V71MiscInfo& stored = *loaded.v71;
    const bool viewFollows = fromUndo ? flags.playHeadFollowsUndo : flags.restorePreviousViewOnLoad;
    if (viewFollows && !stored.playHead.IsUndefined()) {
      SetCurrentTime(stored.playHead);
      locate = stored.playHead;
    }
    const bool zoomFollows = fromUndo ? flags.zoomFollowsUndo : flags.restorePreviousViewOnLoad;
    if (zoomFollows && stored.zoom > 0) {
      EditEngineStudio::WritePtu(EditEngineStudio::kGlobalComponent, 0, kZoomParameter, stored.zoom);
      // The track view publishes its zoom there but does not read it: it takes this.
      m_restoredZoom.store(stored.zoom);
    }
    if (stored.currentTrack >= 0 && stored.currentTrack < project.tracks->GetCount()) {
      SetLastTrackSelected(stored.currentTrack);
    }
  }
  // The transport goes to the stored play head (the engines set the time the view and
  // the edits follow from the transport's, so the time alone would not stay).
  if (locate.IsDefined()) {
    Ptr<Action> action = CreateAction(kLocateAction);
    GetActionArguments<kLocateAction>(*action).SetParam1(locate);
    Actions::GetInstance().Dispatch(action);
  }
}

void EditEngine::FinishImport() {
  AutoLockCS lock(m_lock);
  EditProject& project = Current();
  EditEngineStudio::Write(EditEngineStudio::kGlobalComponent, 0, EditEngineStudio::kClipboardGhost, 0);
  TrackList::Position position;
  for (Ptr<VTrack> track = project.tracks->GetFirst(position); position; track = project.tracks->GetNext(position)) {
    if (m_mixer) m_mixer->AddTrack(track);
    if (const Ptr<EditList> list = track->GetEditList()) list->SortAllLayers();
    track->CalculatePlaylist();
  }
  RenumberTracks();
  NormaliseClipboard();
  RecalculateNextLinkGroup();
  project.topDisplayedTrack = 0;
  project.displaySet.Clear();
  TrackList::Position row;
  for (Ptr<VTrack> t = project.displayedTracks->GetFirst(row); row; t = project.displayedTracks->GetNext(row)) {
    project.displaySet.Add(t->IsOfMediaType(kVideo) ? kVideo : kAudio, t->GetChannel());
  }
  EditEngineStudio::Write(EditEngineStudio::kGlobalComponent, 0, EditEngineStudio::kTrackView,
                          static_cast<int32_t>(project.displaySet.GetCount()));
  project.modified = 0;
  PublishTrackSelectionStates();
  PublishTrackSafeStates();
  EditEngineStudio::Write(EditEngineStudio::kGlobalComponent, 0, EditEngineStudio::kRangeOn, 0);
}

// The claim on the project file -----------------------------------------------------------

bool EditEngine::LockProjectFile(const char16_t* path) {
  AutoLockCS lock(m_lock);
  EditProject& project = Current();
  const std::u16string file = path != nullptr ? std::u16string(path) : std::u16string();
  project.lockFile.Close();
  m_claimedPaths[m_currentProject].clear();
  bool readOnlyFile = false;
  if (ClaimFile(project.lockFile, file, true, readOnlyFile)) {
    project.readOnly = 0;
    m_claimedPaths[m_currentProject] = file;
    return true;
  }
  project.readOnly = 1;
  if (readOnlyFile) {
    LogMessageW(u"Project %s is read open, saving of project has been disabled", file.c_str());
    UserWarning(u"Project is read only, changes can not be saved");
  } else {
    LogMessageW(u"Project %s is already open, saving of project has been disabled", file.c_str());
    UserWarning(u"Project owned by another workstation, changes can not be saved");
  }
  return true;
}

bool EditEngine::IsProjectReadOnly() {
  AutoLockCS lock(m_lock);
  return Current().readOnly != 0;
}

bool EditEngine::IsProjectModified() {
  AutoLockCS lock(m_lock);
  return Current().modified != 0;
}

// Backups ---------------------------------------------------------------------------------

namespace {

/// Moves backups N-1..1 of `path` up one number after deleting number N. A name too
/// long for a path stops the rotation before anything moves, so that a shortened
/// name never deletes or renames another file.
bool ShiftBackups(const std::u16string& path, int32_t count) {
  if (count < 0) return false;
  if (BackupName(path, count).size() > kLongestPath || path.size() > kLongestPath) {
    LogMessageW(u"EditEngine: backup names of %s are too long, no backups kept", path.c_str());
    return false;
  }
  ::remove(Native(BackupName(path, count)).c_str());
  for (int32_t b = count; b >= 2; --b) {
    ::rename(Native(BackupName(path, b - 1)).c_str(), Native(BackupName(path, b)).c_str());
  }
  return true;
}

}  // namespace

void EditEngine::RotateProjectBackups(const char16_t* path) {
  const std::u16string file = path != nullptr ? std::u16string(path) : std::u16string();
  if (file.empty()) return;
  const int32_t count = m_numberOfBackups;
  if (!ShiftBackups(file, count) || count < 1) return;
  ::rename(Native(file).c_str(), Native(BackupName(file, 1)).c_str());
}

void EditEngine::RotateBackups(const char16_t* path) {
  const std::u16string file = path != nullptr ? std::u16string(path) : std::u16string();
  if (file.empty() || !Exists(file)) return;
  const int32_t count = m_numberOfBackups;
  if (!ShiftBackups(file, count) || count < 1) return;
  // The project file stays under its own name until the new one replaces it: backup 1
  // is a second name for it, or a copy where the file system has no second names.
  const std::string from = Native(file);
  const std::string to = Native(BackupName(file, 1));
  if (::link(from.c_str(), to.c_str()) == 0) return;
  std::error_code error;
  const std::string staged = to + ".copy";
  if (std::filesystem::copy_file(from, staged, std::filesystem::copy_options::overwrite_existing, error) &&
      std::rename(staged.c_str(), to.c_str()) == 0) {
    return;
  }
  ::unlink(staged.c_str());
  LogMessage("EditEngine: could not keep %s as a backup", from.c_str());
}

// Rates and media ---------------------------------------------------------------------------

bool EditEngine::IsFrameRateSupported(int32_t numerator, int32_t denominator) {
  if (numerator <= 0 || denominator <= 0) return false;
  for (FRC code = kFrc2398; code <= kFrc30ND; ++code) {
    const FrameRate rate(code);
    if (int64_t(rate.GetNumerator()) * denominator == int64_t(numerator) * rate.GetDenominator()) return true;
  }
  return false;
}

bool EditEngine::IsSampleRateSupported(int32_t rate) {
  return (rate == 44100 || rate == 48000 || rate == 96000);
}

bool EditEngine::HasTemporaryMedia() {
  AutoLockCS lock(m_lock);
  t_temporaryClips = 0;
  ForEachClip(&CountTemporaryClip, 0, 0, false, false);
  return t_temporaryClips > 0;
}
