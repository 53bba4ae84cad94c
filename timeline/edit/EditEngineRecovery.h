// EditEngineRecovery: the edit engine as the crash handler sees it. After a crash the
// handler saves the open project through it as the recovery project, in a plain native
// context, and copies the newest undo file of this program's own undo folder beside it.
#pragma once

#include <string>

#include "base/Ptr.h"
#include "media/store/VContext.h"
#include "runtime/CExceptionHandler.h"

class EditEngine;

class EditEngineRecovery : public VRecoveryEngine {
 public:
  explicit EditEngineRecovery(EditEngine& engine) : m_engine(engine) {}

  bool Save(const char16_t* path) override;
  bool GetProjectFile(std::u16string& path) override;
  int GetProjectSlot() override;
  int GetUndoCounter() override;
  std::u16string GetUndoFileName(int number) override;
  void UseRecoveryContext(bool on) override;

 private:
  EditEngine& m_engine;
  Ptr<VContext> m_ownContext;
  bool m_swapped = false;
};
