// ProjectFileCommands: the main frame's project commands, which replace, open and save
// the open project: New (the default name and track count), open by name (with the
// project lock between workstations), Save and Save As, the recent-file list, and the
// start-up project with its crash recovery.
//
// Every command that swaps the project or its track list holds a pause of the worker
// threads for its whole length, so no cache or profile pass walks the tracks while they
// change; the pause is an object, so no way out of a command leaves the threads paused.
//
// The project lock: the edit engine keeps the file of every project slot locked while
// the slot holds it. An open whose file another process or workstation holds opens it
// read-only; Save then refuses ("The project is read only. Do a Save-As") and Save As to
// a new name takes that file's lock and clears the read-only state.
//
// Saves go through the project's context and the edit engine, which write beside the
// file and rename over it, so a save cut short leaves the previous file whole.
//
// Qt-free; every call on the GUI thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "gui/frame/MainFrameWorkers.h"

class EditEngine;
class VContext;

class ProjectFileCommands {
 public:
  /// The registry section and the entries of the recent-file list.
  static constexpr const char16_t* kRecentSection = u"MRULIST";
  static constexpr int kRecentCount = 6;
  /// The longest path the File menu shows of a recent entry.
  static constexpr std::size_t kRecentShownLength = 40;
  /// The first command id of the recent-file list's menu entries.
  static constexpr int kFirstRecentCommand = 57616;

  ProjectFileCommands(EditEngine& edit, MainFrameWorkers& workers);

  /// The frame's save-modified prompt (true: the project may be replaced); none: true.
  std::function<bool()> querySaveModified;
  /// After a project was opened or made (`made`: a new one): the title, the scrollers,
  /// the views.
  std::function<void(bool made)> projectChanged;
  /// The auto-save timer is made again (after a save and at start-up).
  std::function<void()> resetAutoSave;

  /// The track count of a new project when none is given: "User Mode" 1 gives 8 in
  /// high-definition mode 1, 4 (8 with "+8" on the command line) in standard-definition
  /// mode 0, 2 in any other; "User Mode" 3 gives 6; any other 2.
  static int32_t DefaultTrackCount(int userMode, int videoMode, bool plusEight);
  /// The kind of a context by its name: "Mervale 2" 0, "MT" 1, "MT-Kwl3+" 2, "Orvix" 3,
  /// else 255 (none: 255).
  static int ProjectKindFromName(const VContext* context);
  /// The kind a save-as path's extension asks for (".mv2" 0, ".mt" 1, ".quillon" 3, any
  /// case), or -1.
  static int ProjectKindFromPath(const std::u16string& path);

  /// A new native project in place of the open one (after the save-modified prompt):
  /// `tracks` 0 takes the default count; an empty `path` takes "New Project" with the
  /// first free number 1..99 in the projects folder, then "Blank Project". False when
  /// the user kept the open project or the project could not be made.
  bool NewProject(int32_t tracks, const std::u16string& path);
  /// Opens a native project (a path, or a bare file name in the projects folder) into
  /// the current slot. False, with the reason told to the user, when it was not opened.
  bool OpenProjectByName(const std::u16string& name, bool askToSaveCurrent, bool createIfNotFound);
  /// Saves to the project's own file; refused for a read-only project, a backup copy,
  /// or while background jobs run.
  bool FileSave();
  /// The refusals of Save, told to the user: a read-only project, a backup copy.
  bool MaySaveInPlace();
  /// What follows a save made elsewhere: the recent-file list, the auto-save timer.
  void Saved();
  /// Saves to `path`, whose extension chooses the format; a project is switched only
  /// into the native format.
  bool PerformSaveAs(const std::u16string& path);
  /// The auto-save: Save with its checks when the project has a file (never a backup
  /// copy in place), else nothing; false when nothing was saved.
  bool AutoSave();

  /// Opens the recent-file entry `index` (0 the newest); a missing file leaves the list
  /// and a new project is made. An empty list makes a new project.
  bool OpenRecent(int index);
  std::vector<std::u16string> RecentFiles() const;
  /// The File menu's text of recent entry `index` (0 the newest): "&1 " and the path,
  /// shortened to 40 characters by leaving out folders after the drive ("D:\...\Reel.quillon"),
  /// or the file name alone when even that is longer.
  static std::u16string RecentMenuText(int index, const std::u16string& path);
  /// The menu texts of the recent entries, newest first.
  std::vector<std::u16string> RecentMenuTexts() const;
  void AddRecentFile(const std::u16string& path);
  void RemoveRecentFile(const std::u16string& path);

  /// Whether a command runs now (the window's events may be served meanwhile, by a
  /// progress display or a question).
  bool IsBusy() const { return m_busy > 0; }
  /// Counts a command as running for its length (also one the frame passes on).
  class Busy {
   public:
    explicit Busy(ProjectFileCommands& commands) : m_count(commands.m_busy) { ++m_count; }
    ~Busy() { --m_count; }
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;

   private:
    int& m_count;
  };

  /// Machine control takes the project's frame rate and sample rate (after every open
  /// and new project, and a change of the project's rates).
  static void PassRatesToMachineControl(const EditEngine& edit);

  /// The start-up project: a recovery of the project a crash left (asked once: the
  /// crash flag is cleared before the question), the last project when "Load Last
  /// Project" is on (switched off while it loads, so a crash then is not repeated), or a
  /// new project. Then the auto-save timer.
  void StartUpProject();
  /// The end of the start-up, whichever project it opened: the safe-mode flag is cleared
  /// and the waveform profiles of temporary media an earlier run left are deleted.
  void FinishStartUp();

 private:
  bool OpenLocked(const std::u16string& path);
  bool AskToSave();

  /// Set while a command has asked to save the open project: a command it runs in turn
  /// (a new project after an open that failed) does not ask again.
  bool m_askedToSave = false;

  EditEngine& m_edit;
  MainFrameWorkers& m_workers;
  int m_busy = 0;
};
