// ActionPrototypes: one prototype action for every id, -1 and 0 to 313.
//
// Actions are made by id by cloning the id's prototype, so a new action starts with
// the catalogue's default parameter values. The registry is filled once, during
// static initialisation, and only read afterwards (from any thread, without a lock).
// Prototypes are never handed out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>

#include "actions/Action.h"

class ActionPrototypes {
 public:
  /// The prototype of the id, or null.
  const Action* Find(int32_t actionId) const;
  std::size_t GetCount() const { return m_prototypes.size(); }
  const std::map<int32_t, Ptr<Action>>& GetAll() const { return m_prototypes; }

  /// Fills the registry: one registration step for each id from -1 to 313, in order.
  void RegisterActionPrototypes();

 private:
  std::map<int32_t, Ptr<Action>> m_prototypes;
};

/// The program's registry (filled before the program's entry point runs).
const ActionPrototypes& GetActionPrototypes();

/// A new action of the id, a clone of its prototype; for an id without prototype a
/// new action of id -1 with two int parameters, both 0.
Ptr<Action> CreateAction(int32_t actionId);
/// CreateAction, then: with one parameter, the int setter of parameter 1 with
/// `first`; with two or three, the int setter of parameter 2 with `second` and then
/// that of parameter 1 with `first`. Parameters that are not ints keep their defaults.
Ptr<Action> CreateActionWithInts(int32_t actionId, int first, int second);
