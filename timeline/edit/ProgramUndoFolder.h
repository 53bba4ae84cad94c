// ProgramUndoFolder: the running program's own folder for undo files, below the
// application's undo folder and named after the process ("Undo\<process id>"), so that
// two programs running at once never share undo files (a program without a base folder
// uses "orvix-undo" in the system's temporary folder). It is made on first use; when
// its owner ends normally the folder and its files go with it (after a crash they stay
// for recovery, and the crash handler copies the newest beside its report). At start,
// or else with the first folder a process takes, the folders of processes that no
// longer run go, and so does what an earlier program with the same process id left in
// its own.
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
  /// Clears, once a process, the undo folders of programs that no longer run and what
  /// an earlier program with this process id left in its own: the program does so at
  /// start, after its base folder is set; the first folder taken does so otherwise.
  static void ClearStale();

 private:
  /// This process's folder (program path form), under the base folder in use now.
  static std::u16string OwnPath();

  std::u16string m_path;
};
