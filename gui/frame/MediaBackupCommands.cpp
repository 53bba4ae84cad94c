/*
 * Copies the open project and its media to a folder the user picks, and queues background jobs
 * that consolidate the media of its clips. The backup runs in the caller's thread and returns
 * whether the copy succeeded; consolidation gathers a set of media guids, then hands one job per
 * guid to the background task manager. LocalizeAudio chooses which guids those are, and both it
 * and ConsolidateProjectMedia end in ConsolidateMedia, which holds the final checks. Questions to
 * the user and the saving of the project go through callbacks, and an unset callback counts as a
 * refusal. The last backup folder and the consolidation settings are globals, shared beyond one
 * call.
 */
#include "gui/frame/MediaBackupCommands.h"

#include <unistd.h>

#include <cstdlib>
#include <iterator>
#include <map>
#include <set>

#include "base/AutoLockCS.h"
#include "base/Log.h"
#include "base/LogRing.h"
#include "base/VException.h"
#include "engines/CheckNotRecording.h"
#include "jobs/ConsolidateMediaJob.h"
#include "jobs/VBackgroundTaskManager.h"
#include "media/store/DataSourceDevices.h"
#include "media/store/DataSourceManager.h"
#include "media/store/VContext.h"
#include "media/store/WindowsSingleFolderDevice.h"
#include "platform/WinText.h"
#include "runtime/AppFolders.h"
#include "runtime/ConfigSections.h"
#include "runtime/FrameRate.h"
#include "runtime/VUI.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/edit/EditProject.h"
#include "timeline/edit/ProjectInfo.h"
#include "timeline/model/ExportProjectFolder.h"
#include "timeline/model/VClip.h"

namespace {

// Counts the terminating zero: the longest folder accepted has 259 characters, its closing
// separator included.
constexpr std::size_t kBackupPathLength = 260;

// Either kind of slash counts as a separator, so "D:\Media" becomes "D:\Media\" while "D:/Media/"
// stays as it is. An empty folder stays empty rather than turning into a root path.
std::u16string WithSeparator(std::u16string folder) {
  if (!folder.empty() && folder.back() != u'\\' && folder.back() != u'/') folder += u'\\';
  return folder;
}

std::string HostName() {
  // The zeroed buffer and the length one short of its size keep the name terminated even when
  // gethostname cuts it off.
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return "unknown host";
  return name;
}

}  // namespace

MediaBackupCommands::MediaBackupCommands(EditEngine& edit, MainFrameWorkers& workers)
    : m_edit(edit), m_workers(workers) {}

bool MediaBackupCommands::BackupProjectToFolder() {
  // Taken before the first message, so that the piece of log copied at the end begins with it.
  const int64_t logStart = GetDebugLogPosition();
  LogMessage("starting logged CMainFrame::OnFileBackupProjectToFolder");
  const Ptr<VProjectInfo> info = m_edit.GetProjectInfo();
  if (!info) {
    UserWarning(u"Error - no project info");
    return false;
  }
  const std::u16string name = info->GetName();
  const std::u16string path = m_edit.GetProjectPath();
  if (name.empty() || path.empty()) {
    UserWarning(u"Project does not have a name");
    return false;
  }
  LogMessage("Exporting project %s  %s", plat::Utf16ToUtf8(name).c_str(), plat::Utf16ToUtf8(path).c_str());
  if (!CheckNotRecording(u"backup")) return false;

  // The folder: the project's own backup folder, else the last one used.
  const Ptr<ExportProjectFolder> exportFolder = m_edit.GetExportFolder();
  // Only the folder first offered; the callback below has the last word.
  std::u16string folder = exportFolder && exportFolder->GetPath()[0] != 0 ? exportFolder->GetPath()
                                                                         : g_exportProjectToFolder;
  if (!chooseFolder || !chooseFolder(u"Backup", name, folder) || folder.empty()) return false;
  folder = WithSeparator(folder);
  // Must come before the copy into the global buffer below, which does no length check of its own.
  if (folder.size() >= kBackupPathLength) {
    UserWarning(u"The folder name is too long: %s", folder.c_str());
    return false;
  }
  Ptr<VDataSourceDevice> device(new WindowsSingleFolderDevice(folder.c_str()));
  device->ProbeDevice();
  // Compared with the separator already added, so picking the stored "D:\Backup\" as "D:\Backup"
  // does not mark the project modified. The new path is set before the project is saved below, so
  // the save already finds it in place.
  if (exportFolder && folder != exportFolder->GetPath()) {
    if (EditProject* slot = m_edit.GetEditProject(-1)) slot->modified = 1;
    exportFolder->SetPath(folder.c_str());
  }
  std::copy(folder.begin(), folder.end(), g_exportProjectToFolder);
  g_exportProjectToFolder[folder.size()] = 0;
  SaveDataSourceConfig();

  // The copy is of the project as it stands now.
  if (!saveProject || !saveProject()) {
    LogMessage("CMainFrame::OnFileBackupProjectToFolder - the project was not saved; no backup");
    return false;
  }

  // Two media files of one name would be copied onto one file.
  std::map<std::u16string, std::set<std::u16string>> names;
  // Runs before anything is copied, so a name clash leaves no half-made backup behind.
  const int32_t duplicates = m_edit.CountDuplicateFileNames(names);
  if (duplicates > 0) {
    std::u16string text = duplicates == 1 ? std::u16string(u"There is 1 instance")
                                          : u"There are " + plat::Utf8ToUtf16(std::to_string(duplicates)) + u" instances";
    // The sentence is left open here: the context may add what the user has to do first, and the
    // full stop follows in either case.
    text += u" of source media files with duplicate names.\nBackup cannot proceed";
    if (const Ptr<VContext> context = m_edit.GetContext()) {
      const std::u16string localise = context->GetLocaliseCommandName();
      if (!localise.empty()) text += u" until you " + localise;
    }
    text += u".\nThese media files contain duplicate names:\n";
    for (const auto& [file, paths] : names) {
      // A name with a single path is no clash and is left out of the list.
      if (paths.size() > 1) text += u">" + file + u"<\n";
    }
    UserMessage(u"%s", text.c_str());
    return false;
  }

  bool copied = false;
  const Ptr<DataSourceManager> store = GetDataSourceManager();
  if (store) {
    const Ptr<DeviceProjectInfo> project(new DeviceProjectInfo(path, u""));
    // Ends on success or when the user declines another try; each retry calls the whole export
    // again with the same device.
    for (;;) {
      copied = store->ExportProjectToDevice(project, device, Ptr<MediaGuidTree>());
      if (copied || !UserYesNo(u"An error occured exporting this project. Check disk space. Retry ?")) break;
    }
  } else {
    UserWarning(u"The media store is not running: the media could not be copied");
  }
  if (device->IsSingleFolderDevice()) device->ProbeDevice();
  LogMessage("Stopping logged debug");
  // Read after the closing message so that it falls inside the copied range. A failed or declined
  // export gets here too, so its log is written as well; failing to write the log does not change
  // the result.
  const int64_t logEnd = GetDebugLogPosition();
  const std::u16string logFile = folder + u"backuplog.txt";
  if (!CopyDebugLog(logStart, logEnd - logStart, logFile.c_str(), false, HostName().c_str(),
                    plat::Utf16ToUtf8(name).c_str(), plat::Utf16ToUtf8(path).c_str())) {
    LogMessage("CMainFrame::OnFileBackupProjectToFolder - the log could not be written to %s",
               plat::Utf16ToUtf8(logFile).c_str());
  }
  return copied;
}

namespace {

/// The media of the project's clips (the selected ones with `selectedOnly`).
std::set<MediaGuid> ClipMedia(EditEngine& edit, bool selectedOnly) {
  std::set<MediaGuid> guids;
  // Held for the whole walk: GetNextProjectClip takes no position, so the engine itself keeps the
  // place between calls.
  AutoLockCS lock(edit.GetLock());
  for (Ptr<VClip> clip = edit.GetFirstProjectClip(); clip; clip = edit.GetNextProjectClip()) {
    if (selectedOnly && !clip->IsSelected()) continue;
    const MediaGuid guid = clip->GetMediaGuid();
    // Clips without media carry the default guid and are skipped. The set drops repeats, so ten
    // clips cut from one recording give one guid.
    if (guid != MediaGuid()) guids.insert(guid);
  }
  return guids;
}

/// A handle length setting in seconds as samples at `rate` (0 for a text that is no
/// number, never negative).
SAMPLE64 HandleSamples(const std::u16string& seconds, double rate) {
  const double value = std::strtod(plat::Utf16ToUtf8(seconds).c_str(), nullptr);
  // Written as negated comparisons so that a NaN also gives 0. Anything above 86400 seconds gives
  // 0 too, rather than being cut down to the limit.
  if (!(value > 0.0) || !(rate > 0.0) || value > 86400.0) return SAMPLE64(int64_t(0));
  // Rounds to the nearest sample: "0.0001" at 48000 is 4.8, which becomes 5.
  return SAMPLE64(int64_t(value * rate + 0.5));
}

/// The project's sample rate as a real number (48000 when it has none).
double ProjectRate(const EditEngine& edit) {
  const FrameRate rate = edit.GetProjectSampleRate();
  if (rate.GetNumerator() <= 0 || rate.GetDenominator() <= 0) return 48000.0;
  return double(rate.GetNumerator()) / double(rate.GetDenominator());
}

// Either mark is enough; without a current project slot the engine's own answer decides.
bool IsReadOnly(EditEngine& edit) {
  const EditProject* slot = edit.GetEditProject(-1);
  return (slot != nullptr && slot->readOnly != 0) || edit.IsProjectReadOnly();
}

}  // namespace

bool MediaBackupCommands::LocalizeAudio() {
  // ConsolidateMedia checks this again, but ConsolidateClips below works on the edit before that
  // check is reached.
  if (IsReadOnly(m_edit)) {
    UserWarning(u"ReadOnly. Cannot Move Audio");
    return false;
  }
  const Ptr<VContext> context = m_edit.GetContext();
  const bool zabMode = context && context->StoresAudioInZabFiles();
  LoadConsolidationConfig();
  if (!consolidationOptions || !consolidationOptions(zabMode ? u"Stuff Zabs" : u"Localize Audio")) return false;
  // Copied only after the options callback returns, since its choices are read from the global.
  const ConsolidationConfig settings = g_consolidationConfig;
  std::set<MediaGuid> guids;
  if (settings.useConsolidation) {
    const double rate = ProjectRate(m_edit);
    try {
      // Fills the set with the media to queue; if it throws a non-fatal exception, no job is
      // queued.
      m_edit.ConsolidateClips(GetDataSourceManager(), false, &guids, settings.selectedClipsOnly,
                              HandleSamples(settings.headHandleSeconds, rate),
                              HandleSamples(settings.tailHandleSeconds, rate));
    } catch (const NonFatalException& e) {
      ReportNonFatalException(e);
      return false;
    }
  } else if (settings.selectedClipsOnly) {
    guids = ClipMedia(m_edit, true);
  } else {
    // Returns directly because that method requests the redraw itself.
    return ConsolidateProjectMedia(false, zabMode);
  }
  const bool queued = ConsolidateMedia(std::move(guids), false, zabMode);
  RequestDisplayUpdate(0xFFFFFFFFu, false);
  return queued;
}

bool MediaBackupCommands::ConsolidateProjectMedia(bool foreignOnly, bool zabMode) {
  const bool queued = ConsolidateMedia(ClipMedia(m_edit, false), foreignOnly, zabMode);
  RequestDisplayUpdate(0xFFFFFFFFu, false);
  return queued;
}

// The set is taken by value because the first pass may erase from it.
bool MediaBackupCommands::ConsolidateMedia(std::set<MediaGuid> guids, bool foreignOnly, bool zabMode) {
  if (IsReadOnly(m_edit)) {
    UserWarning(u"ReadOnly. Cannot Consolidate");
    return false;
  }
  const Ptr<VContext> context = m_edit.GetContext();
  if (!context) {
    UserWarning(u"No context for consolidate");
    return false;
  }
  const Ptr<DataSourceManager> store = GetDataSourceManager();
  // Fails without a store, on an unknown guid or on a zero denominator, so the division in the
  // second pass never divides by zero.
  const auto rateOf = [&store](const MediaGuid& guid, int32_t& numerator, int32_t& denominator) {
    numerator = 48000;
    denominator = 1;
    return store && store->GetSampleRateOfAudioMediaFromGuid(guid, numerator, denominator) && denominator != 0;
  };
  const double projectRate = ProjectRate(m_edit);
  // First pass: what is to be done at all.
  for (auto it = guids.begin(); it != guids.end();) {
    if (foreignOnly) {
      // Erasing yields the next iterator, so the loop header must not advance it.
      it = it->GetKind() == 3 ? std::next(it) : guids.erase(it);
      continue;
    }
    int32_t numerator = 0, denominator = 1;
    if (!rateOf(*it, numerator, denominator)) {
      UserWarning(u"Could not derive sample rate of guid %s", it->ToString());
    }
    // In container mode every media is queued: the media store cannot tell yet which
    // media already lie in an open native container, and leaving one out that does not
    // would keep it outside the project's containers.
    (void)zabMode;
    ++it;
  }
  // Second pass: one job per media, in guid order.
  const Ptr<VBackgroundTaskManager> jobs = GetBackgroundTaskManager();
  const FrameRate project = m_edit.GetProjectSampleRate();
  const int32_t projectNumerator = project.GetNumerator();
  const int32_t projectDenominator = project.GetDenominator() != 0 ? project.GetDenominator() : 1;
  for (const MediaGuid& guid : guids) {
    int32_t numerator = 0, denominator = 1;
    if (!rateOf(guid, numerator, denominator)) {
      UserWarning(u"Could not derive sample rate of media");
      continue;
    }
    // Compares the ratios, so 96000/2 equals 48000/1. Media at 44100 in a 48000/1 project gets
    // 48000 and 1 as its target, while matching media gets 0 and 1.
    const bool converting = double(numerator) / double(denominator) != projectRate;
    Ptr<VBackgroundTask> job(new ConsolidateMediaJob(guid, converting ? projectNumerator : 0,
                                                     converting ? projectDenominator : 1, 0, &m_edit, u"Consolidate",
                                                     false, false, context));
    if (!jobs || !jobs->AddTask(job)) {
      LogMessage("CMainFrame::ConsolidateMedia - the job of %s could not be queued",
                 plat::Utf16ToUtf8(guid.ToString()).c_str());
      // One media that cannot be queued does not hold back the rest.
      continue;
    }
    if (converting) UserMessage(u"Sample rate converting in background");
  }
  return true;
}

