// The program's exception sink: recovery saves and the messages that go with them.
//
// Every reported error and every crash ends here. The first one of a run saves the open
// project under "SoftwareException.quillon" in the debug folder (left read-only there)
// and beside the project, copies the newest undo file into the debug folder, remembers
// in the settings ("Exception Handling") that an exception occurred and where the
// recovery project is, and tells the user. Later ones in the same run only tell the
// user (a fatal drawing-layer error saves regardless, then ends the process).
//
// The messages say that the project was backed up only when the save succeeded. Only
// one recovery save runs at a time: a report that arrives while one runs does not save
// again. A run that ends normally clears the flag it set, so the next start does not
// offer an old snapshot as a recovery.
//
// The edit engine is reached through VRecoveryEngine, which the main frame hands over
// once its windows exist; before that no project is saved.
#pragma once

#include <cstddef>
#include <string>

#include "base/VException.h"

/// What a recovery save needs of the edit engine.
class VRecoveryEngine {
 public:
  virtual ~VRecoveryEngine() = default;
  /// Writes the open project to `path` (program path form); false when that failed.
  virtual bool Save(const char16_t* path) = 0;
  /// The current project's file (program path form); false when the engine has no
  /// project information.
  virtual bool GetProjectFile(std::u16string& path) = 0;
  /// The current project's slot number, which names its undo files.
  virtual int GetProjectSlot() = 0;
  /// The current project's undo counter (the newest undo file is counter - 1).
  virtual int GetUndoCounter() = 0;
  /// The path (program path form) of the current project's undo file `number`, in the
  /// folder this program writes its undo files to.
  virtual std::u16string GetUndoFileName(int number) = 0;
  /// True: the engine and the media store take a native project context for the save,
  /// remembering theirs; false: they get back the context they had.
  virtual void UseRecoveryContext(bool on) = 0;
};

/// Stores the engine (null: none) and sets the recovery file name.
void SetRecoveryContext(VRecoveryEngine* engine);
VRecoveryEngine* GetRecoveryContext();
/// "SoftwareException.quillon" once a context was set, empty before.
const char16_t* GetRecoveryFileName();

/// Saves the recovery project; false when there is no context, another save is
/// running, or the project could not be written.
bool SaveRecoveryProject();

class CExceptionHandler : public VExceptionHandler {
 public:
  void OnNonFatalException(const VException& record) override;
  void OnFatalException() override;
  void OnDirectXException(const DirectXException& record) override;
  void OnFatalExceptionText(char16_t* buffer, std::size_t capacity) override;

  /// The program is ending normally: clears the "Exception Occured" flag when this run
  /// set it.
  static void EndSession();
  /// Whether this run has set the flag (tests).
  static bool FlagSetThisRun();
  /// Forgets what this run did (tests).
  static void ResetForTest();
};
