// EditEngineRecovery: the edit engine as the crash handler sees it. After a crash the
// handler saves the open project through it as the recovery project, in the context the
// program gives it (the older native format's), and copies the newest undo file of this program's own undo folder beside it.
#pragma once

#include <functional>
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
  /// While on, the project and the media store answer through a context made for the
  /// backup; off puts the contexts they had back.
  void UseRecoveryContext(bool on) override;

  /// Makes the backup's context (the project formats install it); without one the
  /// backup uses a plain context.
  using ContextMaker = std::function<Ptr<VContext>(EditEngine&)>;
  void SetContextMaker(ContextMaker maker) { m_maker = std::move(maker); }

 private:
  EditEngine& m_engine;
  ContextMaker m_maker;
  Ptr<VContext> m_ownContext;
  Ptr<VContext> m_storeContext;
  bool m_swapped = false;
};
