// The dispatcher under threads: posters on eight threads while handlers and a mediator
// come and go. Handlers are deleted right after they unregister, so a call that
// reached a handler after its UnregisterHandler returned would touch freed memory
// (caught by the sanitizers) or count on a dead object. The threads that register
// take a turn for each post (base/tests/StressPace.h), so that their lock never keeps
// the posters waiting.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "actions/ActionArguments.h"
#include "actions/Actions.h"
#include "base/tests/StressPace.h"

namespace {

constexpr int kIds = 16;  // action ids 0 .. 15 take part

class CountingHandler : public ActionHandler {
 public:
  explicit CountingHandler(std::atomic<int64_t>* total) : m_total(total) {}
  ~CountingHandler() override { m_alive.store(false); }
  bool HandleAction(Ptr<Action>) override {
    EXPECT_TRUE(m_alive.load());
    m_total->fetch_add(1, std::memory_order_relaxed);
    return true;
  }

 private:
  std::atomic<int64_t>* m_total;
  std::atomic<bool> m_alive{true};
};

class CountingMediator : public ActionsMediator {
 public:
  void OnAction(Ptr<Action>) override { seen.fetch_add(1, std::memory_order_relaxed); }
  std::atomic<int64_t> seen{0};
};

TEST(ActionsStress, PostersWhileHandlersRegisterAndUnregister) {
  Actions actions;
  std::atomic<int64_t> handled{0};
  std::atomic<int64_t> answeredTrue{0};
  StressPace posts(1);
  CountingHandler permanent(&handled);
  actions.RegisterHandler(0, &permanent);

  std::vector<std::thread> threads;
  // Two threads make, register, unregister and delete handlers for ids 1 .. 15.
  for (int r = 0; r < 2; ++r) {
    threads.emplace_back([&, r] {
      int id = 1 + r;
      StressPace::Turns turns(posts);
      while (turns.Take()) {
        auto handler = std::make_unique<CountingHandler>(&handled);
        const bool mine = actions.RegisterHandler(id, handler.get());
        if (mine) actions.UnregisterHandler(id);
        handler.reset();
        id = 1 + (id + 2) % (kIds - 1);
      }
    });
  }
  // One thread adds and removes a mediator.
  threads.emplace_back([&] {
    StressPace::Turns turns(posts);
    while (turns.Take()) {
      auto mediator = std::make_unique<CountingMediator>();
      actions.AddMediator(mediator.get());
      actions.RemoveMediator(mediator.get());
    }
  });

  constexpr int kPosters = 8;
  constexpr int kPosts = 4000;
  std::vector<std::thread> posters;
  for (int p = 0; p < kPosters; ++p) {
    posters.emplace_back([&, p] {
      for (int i = 0; i < kPosts; ++i) {
        const int id = (p + i) % kIds;
        bool ok;
        if (i % 3 == 0) {
          ok = actions.DoActionWithInts(id, i, p);
        } else {
          ok = actions.DoAction(id);
        }
        if (ok) answeredTrue.fetch_add(1, std::memory_order_relaxed);
        posts.Step();
      }
    });
  }
  for (std::thread& t : posters) t.join();
  posts.End();
  for (std::thread& t : threads) t.join();

  EXPECT_EQ(handled.load(), answeredTrue.load());  // every true came from a live handler
  EXPECT_GE(handled.load(), kPosters * kPosts / kIds);  // id 0 is always handled
  EXPECT_EQ(actions.GetHandler(0), &permanent);
  for (int id = 1; id < kIds; ++id) EXPECT_EQ(actions.GetHandler(id), nullptr);
}

TEST(ActionsStress, AsynchronousActionsFromManyThreads) {
  Actions actions;
  std::atomic<int64_t> handled{0};
  CountingHandler handler(&handled);
  actions.RegisterHandler(274, &handler);
  constexpr int kThreads = 8;
  constexpr int kEach = 40;
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kEach; ++i) {
        const int32_t number = actions.DoAsyncAction(274);
        if (number <= 0 || !actions.WaitForAsyncAction(number)) failures.fetch_add(1);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(handled.load(), kThreads * kEach);
  // Numbers were handed out once each, from 1 up: the next one follows the last.
  EXPECT_EQ(actions.DoAsyncAction(274), kThreads * kEach + 1);
  actions.UnregisterHandler(274);  // waits for that last action's handler call
}

}  // namespace
