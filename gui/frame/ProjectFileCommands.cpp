/*
 * Makes, opens and saves the project in the edit engine and keeps the list of recent files. The
 * commands share one pattern: ask whether to save the open project, pause the frame's workers,
 * change the engine, then tell the frame and the workers through callbacks and RequestSetUp. They
 * call one another, so m_askedToSave keeps a nested command from asking the user a second time.
 * When a recent or start-up project cannot be opened, a new one is made, so that the program is
 * not left without a project. File locks decide whether an opened project may be saved in place.
 */
#include "gui/frame/ProjectFileCommands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "base/ApplicationProfile.h"
#include "base/AutoLockCS.h"
#include "base/Log.h"
#include "base/VException.h"
#include "control/machines/MachineControlApi.h"
#include "engines/VAVEngine.h"
#include "formats/project/EditEngineDataPushPull.h"
#include "formats/project/QuillonContext.h"
#include "gui/frame/StartupSwitches.h"
#include "jobs/ConsolidateMediaJob.h"
#include "jobs/VBackgroundTaskManager.h"
#include "media/audio/Profiler.h"
#include "media/store/DataSourceDevices.h"
#include "media/store/DataSourceManager.h"
#include "platform/NativePath.h"
#include "platform/WinFormat.h"
#include "platform/WinText.h"
#include "runtime/AppFolders.h"
#include "runtime/ConfigSection.h"
#include "runtime/RegistryConfig.h"
#include "runtime/TimeDomain.h"
#include "runtime/VUI.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/edit/EditProject.h"
#include "timeline/edit/ProjectInfo.h"

namespace {

// Counted in UTF-16 units. Longer paths given to the commands are cut to this length, not refused.
constexpr std::size_t kLongestPath = 260;

// Changes the letters A to Z only. Names that differ in the case of an accented letter count as
// different.
std::u16string Lower(std::u16string text) {
  for (char16_t& c : text) {
    if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
  }
  return text;
}

/// The text from the last full stop, when no folder separator follows it.
std::u16string ExtensionOf(const std::u16string& path) {
  // The full stop is part of the result: "song.mv2" gives ".mv2". For "D:\a.b\song" the last full
  // stop belongs to a folder, a separator follows it, and the result is empty.
  const std::size_t dot = path.find_last_of(u'.');
  if (dot == std::u16string::npos || path.find_first_of(u"\\/", dot) != std::u16string::npos) return {};
  return path.substr(dot);
}

/// The file name without folder and extension.
std::u16string TitleOf(const std::u16string& path) {
  const std::size_t slash = path.find_last_of(u"\\/");
  std::u16string name = slash == std::u16string::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.find_last_of(u'.');
  // Only the last extension goes, so "D:\x\song.v2.quillon" gives "song.v2". A name that begins
  // with its only full stop is kept whole.
  if (dot != std::u16string::npos && dot > 0) name.resize(dot);
  return name;
}

/// Whether another process or workstation holds the project file (the edit engine's
/// lock): the file is opened for writing and its lock tried, then let go at once.
bool ProbeProjectLock(const std::u16string& path) {
  // True means that the lock could be had. False covers a lock held elsewhere and also a file that
  // cannot be opened for writing; OpenLocked finds out afterwards which of them it was.
  const std::string native = plat::ToNativePath(std::u16string_view(path));
  if (native.empty()) return false;
  const int fd = ::open(native.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  // Zeroed on purpose: a start and length of 0 cover the whole file, and this kind of lock
  // requires l_pid to be 0.
  struct flock claim {};
  claim.l_type = F_WRLCK;
  claim.l_whence = SEEK_SET;
  // F_OFD_SETLK fails at once instead of waiting. The lock belongs to the open file description,
  // so one held through another descriptor of this same process conflicts as well. That is why
  // OpenLocked closes the slot's own lock file before it probes.
  const bool free = ::fcntl(fd, F_OFD_SETLK, &claim) == 0;
  ::close(fd);
  return free;
}

bool FolderIsReadOnly(const std::u16string& path) {
  const std::string native = plat::ToNativePath(std::u16string_view(path));
  const std::filesystem::path folder = std::filesystem::path(native).parent_path();
  // A path without a folder part is not reported as read-only. access() also fails for a folder
  // that does not exist, so the answer has meaning only for a path known to be there, as after a
  // load.
  return !folder.empty() && ::access(folder.c_str(), W_OK) != 0;
}

bool FileIsReadOnly(const std::u16string& path) {
  const std::string native = plat::ToNativePath(std::u16string_view(path));
  // Asks for the write permission without opening the file. As with the folder, a missing file
  // gives true.
  return !native.empty() && ::access(native.c_str(), W_OK) != 0;
}

bool FileExists(const std::u16string& path) {
  const std::string native = plat::ToNativePath(std::u16string_view(path));
  struct stat st;
  // Only a regular file counts, so a folder with a project's name is not taken for one. stat()
  // follows symbolic links.
  return !native.empty() && ::stat(native.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

/// The full path of the first project, device by device in list order, whose file name
/// is `name` (case ignored); every device lists its projects folder afresh. Empty when
/// none has it.
std::u16string FindProjectOnDevices(const std::u16string& name) {
  const Ptr<DataSourceManager> store = GetDataSourceManager();
  const Ptr<DataSourceDeviceList> devices = store ? store->GetDeviceList() : Ptr<DataSourceDeviceList>();
  if (!devices) return {};
  const std::u16string wanted = Lower(name);
  DataSourceDeviceList::Position at;
  // The loop is steered by the position, not by the pointer: an empty entry in the list is skipped
  // and does not end the search.
  for (Ptr<VDataSourceDevice> device = devices->GetFirst(at); at; device = devices->GetNext(at)) {
    if (!device) continue;
    // The cached list is dropped first, so that a project copied to the device since the last look
    // is found.
    device->ReleaseProjectList();
    const Ptr<DeviceProjectList> projects = device->ListProjects(nullptr);
    if (!projects) continue;
    DeviceProjectList::Position p;
    for (Ptr<DeviceProjectInfo> project = projects->GetFirst(p); p; project = projects->GetNext(p)) {
      if (project && !project->GetFullPath().empty() && Lower(project->GetFileName()) == wanted) {
        return project->GetFullPath();
      }
    }
  }
  return {};
}

/// Whether background jobs keep a save from running now.
bool BackgroundJobsBlockSave() {
  const Ptr<VBackgroundTaskManager> jobs = GetBackgroundTaskManager();
  // Without a task manager there are no jobs to wait for, and saving is allowed.
  return jobs && !jobs->IsSaveAllowed();
}

}  // namespace

// Both objects are kept by reference and must outlive the commands.
ProjectFileCommands::ProjectFileCommands(EditEngine& edit, MainFrameWorkers& workers)
    : m_edit(edit), m_workers(workers) {}

// User mode 1 depends on the video mode: mode 1 gives 8 tracks, mode 0 gives 4, or 8 with
// plusEight, and other modes give 2. User mode 3 gives 6 and the rest 2, whatever the other two
// arguments are.
int32_t ProjectFileCommands::DefaultTrackCount(int userMode, int videoMode, bool plusEight) {
  if (userMode == 1) {
    if (videoMode == 1) return 8;
    if (videoMode == 0) return plusEight ? 8 : 4;
    return 2;
  }
  return userMode == 3 ? 6 : 2;
}

// The numbers match those of ProjectKindFromPath, because PerformSaveAs compares the two. Kind 2
// has no extension there, so saving such a project under a new name always counts as a change of
// format. 255 stands for no context or an unknown name.
int ProjectFileCommands::ProjectKindFromName(const VContext* context) {
  if (context == nullptr) return 255;
  const std::u16string name = context->GetName();
  if (name == u"Mervale 2") return 0;
  if (name == u"MT") return 1;
  if (name == u"MT-Kwl3+") return 2;
  if (name == u"Orvix") return 3;
  return 255;
}

// Case is ignored. An unknown or missing extension gives -1, which cannot equal any kind from
// ProjectKindFromName, not even its 255.
int ProjectFileCommands::ProjectKindFromPath(const std::u16string& path) {
  const std::u16string extension = Lower(ExtensionOf(path));
  if (extension == u".mv2") return 0;
  if (extension == u".mt") return 1;
  if (extension == u".quillon") return 3;
  return -1;
}

// True lets the command go on. That is also the answer when the question was already put by an
// outer command or when no callback is set.
bool ProjectFileCommands::AskToSave() {
  if (m_askedToSave || !querySaveModified) return true;
  return querySaveModified();
}

namespace {

/// Marks the save question as asked for the length of a command.
class AskedToSave {
 public:
  // The old value is kept, so guards can be nested: when OpenRecent calls NewProject, the inner
  // guard finds true and puts true back, and only the outermost one returns the flag to false.
  explicit AskedToSave(bool& flag) : m_flag(flag), m_was(flag) { m_flag = true; }
  ~AskedToSave() { m_flag = m_was; }
  // A copy would put the flag back a second time, possibly while the command is still running.
  AskedToSave(const AskedToSave&) = delete;
  AskedToSave& operator=(const AskedToSave&) = delete;

 private:
  bool& m_flag;
  bool m_was;
};

}  // namespace

void ProjectFileCommands::PassRatesToMachineControl(const EditEngine& edit) {
  // Rates are passed as fractions, so that one such as 30000/1001 stays exact; drop-frame counting
  // is a separate flag.
  const FrameRate frame = edit.GetProjectFrameRate();
  const FrameRate sample = edit.GetProjectSampleRate();
  HalvanApiSetFrameRate(frame.GetNumerator(), frame.GetDenominator(), frame.IsDropFrame());
  HalvanApiSetSampleRate(sample.GetNumerator(), sample.GetDenominator());
}

// New -------------------------------------------------------------------------------------

bool ProjectFileCommands::NewProject(int32_t tracks, const std::u16string& path) {
  const Busy busy(*this);
  // Asked before the guard below is made, since the guard would silence the question.
  if (!AskToSave()) {
    LogMessage("No new project: the open project stays");
    return false;
  }
  const AskedToSave asked(m_askedToSave);
  // Zero or less asks for the default of the current user mode, which is what the internal callers
  // do.
  if (tracks <= 0) {
    tracks = DefaultTrackCount(g_globalSetupSettings.userMode, HighDefinitionVideoMode(),
                               ConfigCommandLineHas(u"+8"));
  }
  const Ptr<VAVEngine> engine = TheAudioEngine();
  // Without an audio engine the global setting alone decides about video.
  const bool video = g_globalSetupSettings.inVideoMode && (!engine || engine->SupportsMediaType(1));
  bool made = false;
  // Stays true when an existing file with content is deliberately left alone; that is not a
  // failure.
  bool written = true;
  {
    // The workers stay paused while the project is made, written and attached, and go on when the
    // block ends, before any message is shown.
    const MainFrameWorkers::Pause pause = m_workers.PauseAll();
    made = NewNativeProject(m_edit, tracks, video, path.substr(0, std::min(path.size(), kLongestPath)));
    if (made) {
      ConsolidateMediaJob::ReleaseDeferredSourceDeletions(&m_edit);
      // The new project takes its file at once (and with it the file's lock), so that
      // the next new project, here or on another workstation, takes the next name. A
      // file that holds something already ("Blank Project" once every number is taken)
      // is left as it is until the project is saved (which keeps it as a backup).
      const std::u16string file = m_edit.GetProjectPath();
      const std::string native = plat::ToNativePath(std::u16string_view(file));
      std::error_code error;
      // A missing file and an empty one can both be taken: a file of 0 bytes is written over, one
      // of 12 bytes is left alone. The overloads with an error code are used so that a failing
      // disk does not throw here.
      const bool free = !native.empty() && (!std::filesystem::exists(native, error) ||
                                            (std::filesystem::is_regular_file(native, error) &&
                                             std::filesystem::file_size(native, error) == 0));
      if (free) {
        written = m_edit.Save(file.c_str(), false);
      } else if (!std::filesystem::is_regular_file(native, error)) {
        // Reached when the path has no native form or names something other than a regular file,
        // such as a folder. Nothing can be written there.
        written = false;
      }
      // A project that was only just made holds no work of the user, so it must not raise the save
      // question.
      if (EditProject* project = m_edit.GetEditProject(-1)) project->modified = 0;
      // The new tracks' caches are set up for the engine at once.
      m_workers.AttachTracksToEngine();
    }
  }
  if (made) PassRatesToMachineControl(m_edit);
  if (!made) {
    UserWarning(u"A new project could not be made");
    return false;
  }
  if (!written) {
    UserWarning(u"The new project could not be written to %s", m_edit.GetProjectPath().c_str());
    // The new project is open in memory although its file could not be written, so the frame and
    // the workers are still brought up to date before the failure is returned.
    if (projectChanged) projectChanged(true);
    m_workers.RequestSetUp();
    return false;
  }
  LogMessage("New project %s", plat::Utf16ToUtf8(m_edit.GetProjectPath()).c_str());
  if (projectChanged) projectChanged(true);
  m_workers.RequestSetUp();
  return true;
}

// Open ------------------------------------------------------------------------------------

bool ProjectFileCommands::OpenProjectByName(const std::u16string& given, bool askToSaveCurrent,
                                            bool createIfNotFound) {
  const Busy busy(*this);
  std::u16string name = given.substr(0, std::min(given.size(), kLongestPath));
  // Two leading backslashes mark a network path. It is refused before the save question, so the
  // user is not asked for nothing.
  if (name.size() >= 2 && name[0] == u'\\' && name[1] == u'\\') {
    UserWarning(u"Project file is not local: %s", name.c_str());
    return false;
  }
  if (askToSaveCurrent && !AskToSave()) return false;
  // The caller has asked or the question was answered above; the calls to NewProject below must
  // not repeat it.
  const AskedToSave asked(m_askedToSave);
  const bool hasDrive = name.size() >= 2 && name[1] == u':';
  // "song.quillon" is bare and is searched for. "D:\p\song.quillon", "D:song.quillon" and
  // "sub\song.quillon" are not and are used as given. An empty name is not bare either and ends at
  // the extension test.
  const bool bare = !hasDrive && !name.empty() && name[0] != u'\\' && name[0] != u'/' &&
                    name.find_first_of(u"\\/") == std::u16string::npos;
  std::u16string path = name;
  if (bare) {
    // A bare project file name is looked for on the media devices' project lists,
    // device by device, then in the projects folder.
    path = FindProjectOnDevices(name);
    // The devices come first, so a project of that name on a device wins over one in the projects
    // folder.
    if (path.empty() && FileExists(GetProjectsFolder(name.c_str()))) path = GetProjectsFolder(name.c_str());
    if (path.empty()) {
      LogMessageW(u"No device lists the project %s", name.c_str());
      // The result is false even when a new project was made here, since the project asked for was
      // not opened.
      if (createIfNotFound) NewProject(0, GetProjectsFolder(name.c_str()));
      return false;
    }
  }
  if (!bare) {
    // A project outside the media devices opens all the same; the user is told, unless
    // it lies in the base folder's Projects, where the program saves new projects.
    const Ptr<DataSourceManager> store = GetDataSourceManager();
    const std::size_t slash = path.find_last_of(u"\\/");
    // The folder keeps its last separator, so the projects folder gets one below before the two
    // are compared. Without it they could never be equal.
    const std::u16string folder = slash == std::u16string::npos ? std::u16string() : path.substr(0, slash + 1);
    std::u16string projects = GetProjectsFolder();
    if (!projects.empty() && projects.back() != u'\\') projects += u'\\';
    if (store && !folder.empty() && Lower(folder) != Lower(projects) && !store->IsPathOnMediaDevice(folder.c_str())) {
      UserWarning(u"%s is not on a media device. ", folder.c_str());
    }
  }
  const std::u16string extension = ExtensionOf(name);
  // Backup files carry "Backup" in their extension, and this part is compared with its case. It
  // lets them open although the extension is not the native one.
  if (Lower(extension) != u".quillon" && extension.find(u"Backup") == std::u16string::npos) {
    UserWarning(u"Unsupported file format");
    LogMessageW(u"projectName = %s, extension = %s", name.c_str(), extension.c_str());
    return false;
  }
  if (!FileExists(path)) {
    UserWarning(u"Could not find project file %s", path.c_str());
    return false;
  }
  bool opened = false;
  try {
    // OpenLocked can throw halfway, after the old media were closed. Its pause of the workers has
    // ended by the time a handler runs, so NewProject can take its own.
    opened = OpenLocked(path);
  } catch (const VException& e) {
    UserWarning(u"Could not open project, file may be invalid");
    LogMessageW(u"%s", e.GetMessage());
    // A half-loaded project must not count as changed work. The new project made next takes its
    // place.
    if (EditProject* slot = m_edit.GetEditProject(-1)) slot->modified = 0;
    NewProject(0, u"");
    RequestDisplayUpdate(0xFFFFFFFFu, false);
    return false;
  } catch (const std::exception& e) {
    // The same recovery for errors of the standard library, whose text is narrow and needs the
    // other log function.
    UserWarning(u"Could not open project, file may be invalid");
    LogMessage("%s", e.what());
    if (EditProject* slot = m_edit.GetEditProject(-1)) slot->modified = 0;
    NewProject(0, u"");
    RequestDisplayUpdate(0xFFFFFFFFu, false);
    return false;
  }
  if (opened) PassRatesToMachineControl(m_edit);
  // Told after a failed load too: the old project's media may already be closed, so the display
  // cannot stay as it was.
  if (projectChanged) projectChanged(false);
  m_workers.RequestSetUp();
  return opened;
}

bool ProjectFileCommands::OpenLocked(const std::u16string& path) {
  const MainFrameWorkers::Pause pause = m_workers.PauseAll();
  // Playback stops before the media it reads are closed below.
  if (const Ptr<VAVEngine> engine = TheAudioEngine()) engine->Stop();
  // Read before the load and used again at the end. Slot 0 is the project itself, and only its
  // files enter the recent list.
  const int32_t slot = m_edit.GetCurrentProjectIndex();
  // The media the old project held are let go (with the waveform profiles of temporary
  // media). A library opened beside the project leaves the project's media alone.
  if (slot == 0) {
    if (const Ptr<DataSourceManager> store = GetDataSourceManager()) store->CloseAllMedia();
  }
  bool free = true;
  {
    AutoLockCS lock(m_edit.GetLock());
    // The slot lets go of its own file first, so that opening that file again is not
    // taken for another holder. A library slot leaves the project's lock alone.
    if (EditProject* project = m_edit.GetEditProject(-1)) project->lockFile.Close();
    // The answer is kept until the load is over. The probe gives its lock back at once, so it
    // tells the state and does not reserve the file.
    free = ProbeProjectLock(path);
  }
  const Ptr<Mervale2Context> context = OpenNativeProject(m_edit, path);
  // At this point the old media and the slot's lock are already gone, so the caller must not treat
  // a failure as if nothing had happened.
  if (!context) {
    LogMessageW(u"CMainFrame::OpenProjectByName - Failed to load project %s", path.c_str());
    UserWarning(u"Could not open project %s", path.c_str());
    return false;
  }
  EditProject* project = m_edit.GetEditProject(-1);
  // A project that is already marked read-only by the load keeps that mark without a second
  // message.
  if (project != nullptr && project->readOnly == 0 && !free) {
    project->readOnly = 1;
    // The causes are tested from the widest to the narrowest. On a read-only volume the file is
    // not writable either, and the volume is the more useful message. When both can be written,
    // what remains is a lock held by someone else.
    if (FolderIsReadOnly(path)) {
      LogMessageW(u"Project %s is read open, saving of project has been disabled", path.c_str());
      UserWarning(u"Project is on a read only volume. Changes can not be saved");
    } else if (FileIsReadOnly(path)) {
      LogMessageW(u"Project %s is read open, saving of project has been disabled", path.c_str());
      UserWarning(u"Project is read only. Changes can not be saved");
    } else {
      LogMessageW(u"Project %s is already open, saving of project has been disabled", path.c_str());
      UserWarning(u"Project owned by another workstation. Changes can not be saved");
    }
  }
  LogMessage("project loaded!");
  // The old project's undo history is gone: the media files it kept may go.
  ConsolidateMediaJob::ReleaseDeferredSourceDeletions(&m_edit);
  // The engine plays at the project's sample rate.
  if (const Ptr<VAVEngine> engine = TheAudioEngine()) {
    // Taken from the time domain after the load, so it is the new project's rate. The engine is
    // touched only when the rate differs, and a refusal gives a warning but leaves the project
    // open.
    const EngineSampleRate rate{g_pTimeDomain->GetSampleRateNumerator(), g_pTimeDomain->GetSampleRateDenominator()};
    if (!(engine->GetSampleRate() == rate) && !engine->SetSampleRate(rate)) {
      UserWarning(u"The engine cannot play at the project's sample rate");
    }
  }
  // The path known to the context comes first; the requested one serves when the context has none.
  m_edit.SetProjectPath(context->GetProjectPath().empty() ? path.c_str() : context->GetProjectPath().c_str());
  if (slot == 0) AddRecentFile(m_edit.GetProjectPath());
  return true;
}

// Save ------------------------------------------------------------------------------------

bool ProjectFileCommands::MaySaveInPlace() {
  // Checked before a save that would write over the project's own file. Both refusals point to
  // Save As, which does not make these tests.
  EditProject* project = m_edit.GetEditProject(-1);
  if (project == nullptr) return false;
  if (project->readOnly != 0) {
    UserWarning(u"The project is read only. Do a Save-As");
    return false;
  }
  if (project->isBackup != 0) {
    UserWarning(u"The project is a backup. Do a Save-As");
    return false;
  }
  return true;
}

void ProjectFileCommands::Saved() {
  // What is saved from slot 1 is kept out of the recent files.
  if (!m_edit.GetProjectPath().empty() && m_edit.GetCurrentProjectIndex() != 1) AddRecentFile(m_edit.GetProjectPath());
  if (resetAutoSave) resetAutoSave();
}

bool ProjectFileCommands::FileSave() {
  const Busy busy(*this);
  if (!MaySaveInPlace()) return false;
  // Tested before any file is touched, because background jobs may still be changing what the
  // project refers to.
  if (BackgroundJobsBlockSave()) {
    UserWarning(u"Unable to save till all background tasks have finished");
    return false;
  }
  const Ptr<VContext> context = m_edit.GetContext();
  if (!context) {
    LogMessage("%s no context", "CMainFrame::FileSave");
    UserWarning(u"No Context setup");
    return false;
  }
  // Copied before the save, so that the message after a failure names the intended file.
  const std::u16string path = m_edit.GetProjectPath();
  bool saved = false;
  // A context of this type writes its project itself. For any other the edit engine writes to the
  // project path, and an empty path counts as a failed save.
  if (dynamic_cast<Mervale2Context*>(context.get()) != nullptr) {
    saved = context->Save();
  } else {
    saved = !path.empty() && m_edit.Save(path.c_str(), false);
  }
  if (!saved) {
    LogMessage("The project could not be saved to %s", plat::Utf16ToUtf8(path).c_str());
    return false;
  }
  // Cleared only after a successful save, so a failed one leaves the project marked as changed and
  // the user is still asked about it.
  if (EditProject* now = m_edit.GetEditProject(-1)) now->modified = 0;
  LogMessage("Project saved to %s", plat::Utf16ToUtf8(m_edit.GetProjectPath()).c_str());
  Saved();
  return true;
}

bool ProjectFileCommands::PerformSaveAs(const std::u16string& given) {
  const Busy busy(*this);
  const std::u16string path = given.substr(0, std::min(given.size(), kLongestPath));
  // The extension alone chooses the format, and an unknown one is refused before anything is
  // created or paused.
  const int target = ProjectKindFromPath(path);
  if (target < 0) {
    UserWarning(u"Unknown filetype chosen");
    return false;
  }
  if (BackgroundJobsBlockSave()) {
    UserWarning(u"Unable to save till all background tasks have finished");
    return false;
  }
  const std::string native = plat::ToNativePath(std::u16string_view(path));
  if (native.empty()) {
    UserWarning(u"Save As failed");
    return false;
  }
  std::error_code error;
  const std::filesystem::path folder = std::filesystem::path(native).parent_path();
  // A failure is not reported here; it shows when SaveAs cannot write into the missing folder.
  if (!folder.empty() && !std::filesystem::exists(folder, error)) std::filesystem::create_directories(folder, error);
  const MainFrameWorkers::Pause pause = m_workers.PauseAll();
  Ptr<VContext> context = m_edit.GetContext();
  if (!context) {
    LogMessage("%s no context", "CMainFrame::PerformSaveAs");
    UserWarning(u"No Context setup");
    return false;
  }
  const int current = ProjectKindFromName(context.get());
  // Stays empty unless the context is replaced. It keeps the old context alive so that it can be
  // put back after a failed save.
  Ptr<VContext> previous;
  const Ptr<DataSourceManager> store = GetDataSourceManager();
  // A new context is needed when the format changes, or when the current context is not of the
  // type that saves itself. An example is a kind 0 project saved as ".quillon": 0 differs from 3.
  if (current != target || dynamic_cast<Mervale2Context*>(context.get()) == nullptr) {
    if (target != 3) {
      // Only the native format can take a project in another format.
      UserWarning(u"A project can only be saved as another format's file from that format; save it as .quillon");
      return false;
    }
    previous = context;
    context = Ptr<VContext>(new QuillonContext(&m_edit));
    // The new context has no data of its own and reaches the project through this object, so it
    // must be set before SaveAs.
    context->SetDataPushPull(Ptr<VObject>(new EditEngineDataPushPull(&m_edit, false, 0)));
    m_edit.SetProjectContext(context);
    // The engine and the media store must hold the same context, so both are changed here and both
    // are put back after a failure.
    if (store) store->SetContext(context);
  }
  context->SuppressCommentPrompt(false);
  if (!context->SaveAs(path.c_str())) {
    LogMessage("CMainFrame::FileSaveAs - Failed in context->SaveAs");
    UserWarning(u"Save As failed");
    // Without a change of format there is nothing to put back, and the project keeps its context
    // and path.
    if (previous) {
      LogMessage("CMainFrame::PerformSaveAs - Setting the original context back");
      m_edit.SetProjectContext(previous);
      if (store) store->SetContext(previous);
    }
    return false;
  }
  if (EditProject* project = m_edit.GetEditProject(-1)) project->modified = 0;
  // The context may have settled on another path than the one given. The project's name, its path
  // and the recent list all follow the path really used.
  const std::u16string written = context->GetProjectPath().empty() ? path : context->GetProjectPath();
  if (const Ptr<VProjectInfo> info = m_edit.GetProjectInfo()) info->SetName(TitleOf(written));
  m_edit.SetProjectPath(written.c_str());
  if (m_edit.GetCurrentProjectIndex() != 1) AddRecentFile(written);
  LogMessage("Project saved to %s", plat::Utf16ToUtf8(written).c_str());
  RequestDisplayUpdate(0xFFFFFFFFu, false);
  if (projectChanged) projectChanged(false);
  if (resetAutoSave) resetAutoSave();
  return true;
}

bool ProjectFileCommands::AutoSave() {
  static std::atomic<bool> running{false};
  // exchange sets the flag and returns its old value in one step, so a second call that arrives
  // during a save leaves at once.
  if (running.exchange(true)) return false;
  bool saved = false;
  const EditProject* project = m_edit.GetEditProject(-1);
  // These are the conditions under which FileSave would refuse with a warning. They are tested
  // quietly first, so that the timer does not put messages in front of the user again and again.
  if (project != nullptr && project->modified != 0 && !m_edit.GetProjectPath().empty() && project->readOnly == 0 &&
      project->isBackup == 0 && !BackgroundJobsBlockSave()) {
    UserMessage(u"Auto-Saving project file");
    saved = FileSave();
  }
  // Released on this one way out, so later calls can save again.
  running = false;
  return saved;
}

// The recent-file list --------------------------------------------------------------------

std::vector<std::u16string> ProjectFileCommands::RecentFiles() const {
  std::vector<std::u16string> files;
  // Entries are numbered from 1 and empty ones are skipped. With file1 and file3 set the result
  // has two elements, so an index counts places in this list, not entry numbers.
  for (int i = 1; i <= kRecentCount; ++i) {
    const std::u16string entry = plat::FormatWString(u"file%d", i);
    const std::u16string value = ConfigProfile().GetProfileString(kRecentSection, entry.c_str(), u"");
    if (!value.empty()) files.push_back(value);
  }
  return files;
}

std::u16string ProjectFileCommands::RecentMenuText(int index, const std::u16string& path) {
  std::u16string shown = path;
  if (shown.size() > kRecentShownLength) {
    const std::size_t slash = path.find_last_of(u"\\/");
    const std::u16string file = slash == std::u16string::npos ? path : path.substr(slash + 1);
    // The root ("D:\\") stays; folders go from the front until the rest fits.
    const std::size_t rootEnd = path.size() >= 3 && path[1] == u':' ? 3 : 0;
    const std::u16string root = path.substr(0, rootEnd);
    // The folders between root and file name. For "D:\song.quillon" the separator lies inside the
    // root, so there are none to shorten.
    std::u16string rest = slash == std::u16string::npos || slash < rootEnd ? std::u16string() : path.substr(rootEnd, slash - rootEnd);
    // If no shortened form fits, the file name alone is shown, even if it is itself too long.
    shown = file;
    while (!rest.empty()) {
      const std::size_t next = rest.find_first_of(u"\\/");
      // Each round drops the first folder. For "D:\a\b\song.quillon" the first attempt is
      // "D:\...\b\song.quillon" and the second is "D:\...\song.quillon".
      rest = next == std::u16string::npos ? std::u16string() : rest.substr(next + 1);
      const std::u16string candidate = root + u"...\\" + (rest.empty() ? std::u16string() : rest + u"\\") + file;
      if (candidate.size() <= kRecentShownLength) {
        shown = candidate;
        break;
      }
    }
  }
  // The index counts from 0 and the menu from 1; the ampersand makes the digit the mnemonic.
  return plat::FormatWString(u"&%d ", index + 1) + shown;
}

std::vector<std::u16string> ProjectFileCommands::RecentMenuTexts() const {
  std::vector<std::u16string> texts;
  const std::vector<std::u16string> files = RecentFiles();
  // The texts keep the order of RecentFiles, so a menu item's place is the index that OpenRecent
  // expects.
  for (std::size_t i = 0; i < files.size(); ++i) texts.push_back(RecentMenuText(int(i), files[i]));
  return texts;
}

namespace {

void WriteRecentFiles(const std::vector<std::u16string>& files) {
  for (int i = 1; i <= ProjectFileCommands::kRecentCount; ++i) {
    const std::u16string entry = plat::FormatWString(u"file%d", i);
    // Entries beyond the end are written as empty text. Otherwise, after a removal, the old last
    // file would stay in the settings and come back.
    const std::u16string value = size_t(i) <= files.size() ? files[size_t(i - 1)] : std::u16string();
    ConfigProfile().WriteProfileString(ProjectFileCommands::kRecentSection, entry.c_str(), value.c_str());
  }
}

}  // namespace

void ProjectFileCommands::AddRecentFile(const std::u16string& path) {
  if (path.empty()) return;
  std::vector<std::u16string> files = RecentFiles();
  // An earlier entry of the same path goes first, with case ignored, so a file moves to the front
  // and does not appear twice: adding "b" to A, B, C gives b, A, C.
  std::erase_if(files, [&path](const std::u16string& f) { return Lower(f) == Lower(path); });
  files.insert(files.begin(), path);
  if (files.size() > size_t(kRecentCount)) files.resize(size_t(kRecentCount));
  WriteRecentFiles(files);
}

void ProjectFileCommands::RemoveRecentFile(const std::u16string& path) {
  std::vector<std::u16string> files = RecentFiles();
  // Compared exactly, because the path comes from this same list.
  std::erase_if(files, [&path](const std::u16string& f) { return f == path; });
  WriteRecentFiles(files);
}

bool ProjectFileCommands::OpenRecent(int index) {
  const Busy busy(*this);
  if (!AskToSave()) return false;
  const AskedToSave asked(m_askedToSave);
  if (const Ptr<VAVEngine> engine = TheAudioEngine()) engine->Stop();
  const MainFrameWorkers::Pause pause = m_workers.PauseAll();
  // Read after the save question, since saving there can change the order of the list.
  const std::vector<std::u16string> files = RecentFiles();
  if (index < 0 || size_t(index) >= files.size()) {
    // Nothing to open (an empty list at start-up): a new project instead of none.
    LogMessage("There is no recent project %d: a new project is made", index + 1);
    return NewProject(0, u"");
  }
  const std::u16string path = files[size_t(index)];
  if (!FileExists(path)) {
    UserWarning(u"Could not find project file in recent files: %s", path.c_str());
    // A file that is gone leaves the list, so it is not offered again.
    RemoveRecentFile(path);
    return NewProject(0, u"");
  }
  // The save question was put above, and a missing project is handled here, so both options are
  // off.
  if (OpenProjectByName(path, false, false)) return true;
  return NewProject(0, u"");
}

// The start-up project --------------------------------------------------------------------

void ProjectFileCommands::StartUpProject() {
  const Busy busy(*this);
  // Kept aside and put back at the end; the commands called in between find no callback and go on
  // without asking.
  const auto ask = querySaveModified;
  // Nothing is open to be saved yet.
  querySaveModified = nullptr;
  bool done = false;
  if (GetExceptionOccuredFlag()) {
    // Cleared first: a crash during the recovery does not ask again at the next start.
    SetExceptionOccuredFlag(0);
    if (UserYesNo(u"An exception occurred last time you used %s.\t\t\t\t\t\t\nWould you like to attempt a recovery?",
                  GetProductName())) {
      // The name is fetched only after the user agrees. It is opened like any other project, and a
      // failure leads to the new project below.
      std::u16string name;
      GetExceptionProjectName(name);
      if (name.empty()) {
        UserWarning(u"Exception project could not be found");
      } else {
        done = OpenProjectByName(name, false, false);
        if (!done) LogMessageW(u"The recovery project %s could not be opened", name.c_str());
      }
    }
    if (!done) done = NewProject(0, u"");
  } else if (g_globalSetupSettings.loadLastProject != 0) {
    // Off while the last project loads: a crash then is not repeated at the next start.
    g_globalSetupSettings.loadLastProject = 0;
    // The cleared setting has to reach the stored configuration before the load begins, or a crash
    // would leave the old value in force.
    SaveGlobalSetupConfig();
    // An empty list, a missing file and a failed load are all handled by OpenRecent, which then
    // makes a new project.
    done = OpenRecent(0);
    // Set back whatever the result was, since the user's wish to load the last project has not
    // changed.
    g_globalSetupSettings.loadLastProject = 1;
    SaveGlobalSetupConfig();
  } else {
    done = NewProject(0, u"");
  }
  if (!done) LogMessage("Start-up: no project could be opened or made");
  querySaveModified = ask;
  // The interval for automatic saving begins once the start-up project is in place.
  if (resetAutoSave) resetAutoSave();
}

void ProjectFileCommands::FinishStartUp() {
  // The start got this far: the next one needs no safe mode.
  SetSafeModeFlag(0);
  // Waveform profiles of temporary media that an earlier run left behind.
  const int32_t deleted =
      Profiler::DeleteProfileFilesOf([](const MediaGuid& guid) { return DataSourceManager::IsTemporaryGuid(guid); });
  // A run that found nothing to delete leaves no line in the log.
  if (deleted > 0) LogMessage("Deleted %d waveform profiles of temporary media", int(deleted));
}
