#include "actions/ActionPrototypes.h"

#include <utility>

#include "actions/ActionArguments.h"

namespace {

template <int N>
void RegisterActionPrototype(std::map<int32_t, Ptr<Action>>& prototypes) {
  Ptr<Action> prototype;
  if constexpr (ActionArguments<N>::kParamCount == 0) {
    prototype = new Action(N);
  } else {
    prototype = new ActionWithArguments<ActionArguments<N>>(N, ActionArguments<N>());
  }
  prototypes.emplace(N, prototype);  // a key already present keeps its entry
}

template <int... I>
void RegisterEach(std::map<int32_t, Ptr<Action>>& prototypes, std::integer_sequence<int, I...>) {
  (RegisterActionPrototype<I>(prototypes), ...);
}

// Fills the registry among the static initialisers, before the program's entry point.
[[maybe_unused]] const bool g_registered = (GetActionPrototypes(), true);

}  // namespace

void ActionPrototypes::RegisterActionPrototypes() {
  RegisterActionPrototype<-1>(m_prototypes);
  RegisterEach(m_prototypes, std::make_integer_sequence<int, 314>{});
}

const Action* ActionPrototypes::Find(int32_t actionId) const {
  auto it = m_prototypes.find(actionId);
  return it == m_prototypes.end() ? nullptr : it->second.get();
}

const ActionPrototypes& GetActionPrototypes() {
  static const ActionPrototypes registry = [] {
    ActionPrototypes r;
    r.RegisterActionPrototypes();
    return r;
  }();
  return registry;
}

Ptr<Action> CreateAction(int32_t actionId) {
  if (const Action* prototype = GetActionPrototypes().Find(actionId)) return prototype->Clone();
  return Ptr<Action>(new ActionWithArguments<ActionArguments<-1>>(-1, ActionArguments<-1>()));
}

Ptr<Action> CreateActionWithInts(int32_t actionId, int first, int second) {
  Ptr<Action> action = CreateAction(actionId);
  if (GenericActionArguments* arguments = action->GetArguments()) {
    try {
      const int count = arguments->GetParamCount();
      if (count == 1) {
        arguments->SetParam1(first);
      } else if (count == 2 || count == 3) {
        arguments->SetParam2(second);
        arguments->SetParam1(first);
      }
    } catch (const ActionException&) {
    }
  }
  return action;
}
