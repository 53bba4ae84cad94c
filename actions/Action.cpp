/*
 * Supplies the behaviour of an action without parameters; Clone passes only the id because a plain
 * Action stores nothing else.
 */
#include "actions/Action.h"

Action::~Action() = default;

const char* Action::GetClassName() const { return "Action"; }

GenericActionArguments* Action::GetArguments() { return nullptr; }

const GenericActionArguments* Action::GetArguments() const { return nullptr; }

Ptr<Action> Action::Clone() const { return Ptr<Action>(new Action(m_actionId)); }

bool Action::HasArguments() const { return false; }
