#include "timeline/edit/UndoActionHandler.h"

#include "timeline/edit/EditEngine.h"

UndoActionHandler::UndoActionHandler(EditEngine& engine) : m_engine(engine) {
  Actions::GetInstance().RegisterHandler(kUndoAction, this);
  Actions::GetInstance().RegisterHandler(kRedoAction, this);
}

UndoActionHandler::~UndoActionHandler() {
  Actions::GetInstance().UnregisterHandler(kUndoAction);
  Actions::GetInstance().UnregisterHandler(kRedoAction);
}

bool UndoActionHandler::HandleAction(Ptr<Action> action) {
  if (!action) return false;
  switch (action->GetActionId()) {
    case kUndoAction: return m_engine.UndoAction();
    case kRedoAction: return m_engine.RedoAction();
    default: return false;
  }
}
