// ProgramUndoFolder: the running program's own folder for undo files, below the
// application's undo folder and named after the process ("Undo\<process id>"), so that
// two programs running at once never share undo files (a program without a base folder
// uses "orvix-undo" in the system's temporary folder). It is made on first use; when
// its owner ends normally the folder and its files go with it (after a crash they stay
// for recovery, and the crash handler copies the newest beside its report). The first
// folder a process takes clears the folders of processes that no longer run, and what
// an earlier program with the same process id left in its own.
#pragma once

#include <string>

class ProgramUndoFolder {
 public:
  ProgramUndoFolder() = default;
  ~ProgramUndoFolder();
  ProgramUndoFolder(const ProgramUndoFolder&) = delete;
  ProgramUndoFolder& operator=(const ProgramUndoFolder&) = delete;

  /// The folder (program path form), made when it does not exist yet.
  const std::u16string& Get();

 private:
  std::u16string m_path;
};
