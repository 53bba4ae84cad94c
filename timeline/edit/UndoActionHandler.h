// UndoActionHandler: the receiver of the Undo (96) and Redo (97) actions for the edit
// engine: Undo steps back one point from position 2 on, Redo steps forward one point
// while the position is below the limit. Registered for its lifetime.
#pragma once

#include "actions/Actions.h"

class EditEngine;

class UndoActionHandler : public ActionHandler {
 public:
  static constexpr int32_t kUndoAction = 96;
  static constexpr int32_t kRedoAction = 97;

  explicit UndoActionHandler(EditEngine& engine);
  ~UndoActionHandler() override;
  UndoActionHandler(const UndoActionHandler&) = delete;
  UndoActionHandler& operator=(const UndoActionHandler&) = delete;

  bool HandleAction(Ptr<Action> action) override;

 private:
  EditEngine& m_engine;
};
