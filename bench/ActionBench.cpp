// Dispatching actions to a handler that does nothing.
#include <benchmark/benchmark.h>

#include "actions/ActionArguments.h"
#include "actions/ActionPrototypes.h"
#include "actions/Actions.h"

namespace {

class NoOpHandler : public ActionHandler {
 public:
  bool HandleAction(Ptr<Action>) override { return true; }
};

class NoOpMediator : public ActionsMediator {
 public:
  void OnAction(Ptr<Action>) override {}
};

Actions& BenchDispatcher() {
  static Actions* actions = [] {
    auto* a = new Actions();
    static NoOpHandler handler;
    for (int id = 0; id < 314; ++id) a->RegisterHandler(id, &handler);
    return a;
  }();
  return *actions;
}

// One action made once and dispatched again and again: the dispatcher alone.
void BM_DispatchPremadeAction(benchmark::State& state) {
  Actions& actions = BenchDispatcher();
  Ptr<Action> action(new Action(75));
  for (auto _ : state) benchmark::DoNotOptimize(actions.Dispatch(action));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DispatchPremadeAction)->ThreadRange(1, 8)->UseRealTime();

// DoAction: a new plain action for every dispatch.
void BM_DoAction(benchmark::State& state) {
  Actions& actions = BenchDispatcher();
  for (auto _ : state) benchmark::DoNotOptimize(actions.DoAction(75));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DoAction);

// ActionArguments<N>::Post: a new action holding a copy of a three-parameter block.
void BM_PostWithArguments(benchmark::State& state) {
  Actions& actions = BenchDispatcher();
  ActionArguments<133> locate(SAMPLE64(), 1, true);
  for (auto _ : state) benchmark::DoNotOptimize(locate.Post(actions));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PostWithArguments);

// With the macro recorder's place taken by a mediator that does nothing.
void BM_DispatchWithMediator(benchmark::State& state) {
  Actions actions;
  NoOpHandler handler;
  NoOpMediator mediator;
  actions.RegisterHandler(75, &handler);
  actions.AddMediator(&mediator);
  Ptr<Action> action(new Action(75));
  for (auto _ : state) benchmark::DoNotOptimize(actions.Dispatch(action));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DispatchWithMediator);

// An action by id from its prototype (one lookup and one clone).
void BM_CreateAction(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(CreateAction(133));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CreateAction);

}  // namespace
