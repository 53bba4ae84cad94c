#include "timeline/edit/SpacingActionHandler.h"

#include "runtime/VUI.h"
#include "timeline/edit/EditEngine.h"

SpacingActionHandler::SpacingActionHandler(EditEngine& engine) : m_engine(engine) {
  Actions::GetInstance().RegisterHandler(kSpaceEvenlyAction, this);
}

SpacingActionHandler::~SpacingActionHandler() { Actions::GetInstance().UnregisterHandler(kSpaceEvenlyAction); }

bool SpacingActionHandler::HandleAction(Ptr<Action> action) {
  if (!action || action->GetActionId() != kSpaceEvenlyAction) return false;
  const bool spaced = m_engine.SpaceSelectedClips(m_engine.GetCurrentTime());
  RequestDisplayUpdate(0xFFFFFFFFu, false);
  return spaced;
}
