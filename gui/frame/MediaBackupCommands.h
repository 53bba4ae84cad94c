// MediaBackupCommands: the main frame's commands that move a project's media: the
// backup of the project and all its media into a folder (with a log of the copy left
// beside them) and the re-linking of every clip to its media.
//
// The backup refuses a project whose media files have the same name in two folders (the
// copies would land on one file), saves the project first and copies the media before
// the project file; a failed copy may be retried. The part of the debug log written
// while it ran is copied into "backuplog.txt" in the chosen folder.
//
// The consolidation commands only queue jobs; the background task manager's thread
// copies and converts, one job at a time.
//
// Qt-free; every call on the GUI thread.
#pragma once

#include <functional>
#include <set>
#include <string>

#include "media/store/MediaGuid.h"

#include "gui/frame/MainFrameWorkers.h"

class EditEngine;

class MediaBackupCommands {
 public:
  MediaBackupCommands(EditEngine& edit, MainFrameWorkers& workers);

  /// The folder chooser: the command's word ("Backup"), the project's name and the
  /// initial folder in `folder`, which receives the chosen one. False: cancelled.
  std::function<bool(const std::u16string& word, const std::u16string& name, std::u16string& folder)> chooseFolder;
  /// The project's save through the dispatcher (false: not saved).
  std::function<bool()> saveProject;
  /// The consolidation options ("Consolidation" settings) under `caption`; false:
  /// cancelled. The settings are saved by OK.
  std::function<bool(const std::u16string& caption)> consolidationOptions;

  /// "Archive Project To Folder". False when it was refused, cancelled or the copy
  /// was given up.
  bool BackupProjectToFolder();
  /// "Localize Audio" (or "Stuff Zabs" for a context that keeps audio in native
  /// containers): the project's audio copied into its own media folders at its sample
  /// rate, by background jobs.
  bool LocalizeAudio();
  /// Queues a consolidation job for each media of `guids` (only the foreign ones with
  /// `foreignOnly`), converting what is not at the project's rate. False after a refusal.
  bool ConsolidateMedia(std::set<MediaGuid> guids, bool foreignOnly, bool zabMode);
  /// The same for the media of every clip of the project.
  bool ConsolidateProjectMedia(bool foreignOnly, bool zabMode);

 private:
  EditEngine& m_edit;
  MainFrameWorkers& m_workers;
};
