// The post-it thread: settings applied on a worker, in posting order.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/SyncEvent.h"
#include "mixer/PostItThread.h"
#include "mixer/PtuParameterHandler.h"
#include "mixer/StudioIds.h"
#include "mixer/StudioModel.h"
#include "mixer/tests/StudioTestSupport.h"

using namespace studio;

namespace {

class PostIt : public ::testing::Test {
 protected:
  PostIt() { model.StartUp(); }
  ~PostIt() override { model.ShutDown(); }

  /// Waits (a minute at most) until the subscriber has `n` calls.
  static bool WaitForCalls(RecordingSubscriber& s, std::size_t n) {
    for (int i = 0; i < 60000 && s.Calls().size() < n; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return s.Calls().size() >= n;
  }

  LogCapture log;
  StudioModel model;
  Ptr<RecordingSubscriber> watcher{new RecordingSubscriber};
};

/// Records the thread each call came on.
class ThreadRecordingHandler : public RecordingHandler {
 public:
  bool ActuateChange(int32_t module, int32_t channel, int32_t parameter, int32_t value, int32_t property) override {
    thread = std::this_thread::get_id();
    return RecordingHandler::ActuateChange(module, channel, parameter, value, property);
  }
  std::thread::id thread;
};

}  // namespace

TEST_F(PostIt, ARingOf64HoldsSixtyThreeSettings) {
  PostItThread thread("TCSPostIt", 64, &model);  // not started: nothing drains
  for (int i = 0; i < 63; ++i) EXPECT_TRUE(thread.PostIntParameter(MT_TCS, 0, TRANSPORT_MODE, i, nullptr));
  EXPECT_FALSE(log.Contains("PostItThread::Next queue full"));
  EXPECT_FALSE(thread.PostIntParameter(MT_TCS, 0, TRANSPORT_MODE, 63, nullptr));
  EXPECT_TRUE(log.Contains("PostItThread::Next queue full"));
  // Applied in posting order; the dropped one never arrives.
  model.SubscribeIntParameter(MT_TCS, 0, TRANSPORT_MODE, watcher);
  watcher->Clear();
  while (thread.ProcessNext()) {
  }
  const std::vector<StudioCall> calls = watcher->Calls();
  ASSERT_EQ(calls.size(), 63u);
  for (int i = 0; i < 63; ++i) EXPECT_EQ(calls[i].value, i);
  EXPECT_EQ(model.GetIntParameter(MT_TCS, 0, TRANSPORT_MODE), 62);
}

TEST_F(PostIt, SettingsRunTheirHandlersOnThePostItThread) {
  ThreadRecordingHandler handler;
  model.RegisterIntParameterHandler(TRANSPORT_VELOCITY, &handler);
  model.SubscribeIntParameter(MT_TCS, 0, TRANSPORT_VELOCITY, watcher);
  watcher->Clear();
  PostItThread thread(nullptr, 8, &model);
  EXPECT_STREQ(thread.GetName(), "PostItThread");
  thread.Start();
  EXPECT_TRUE(thread.PostIntParameter(MT_TCS, 0, TRANSPORT_VELOCITY, 5, nullptr));
  ASSERT_TRUE(WaitForCalls(*watcher, 1));
  EXPECT_EQ(handler.validated.size(), 1u);
  EXPECT_EQ(handler.actuated.size(), 1u);
  EXPECT_NE(handler.thread, std::this_thread::get_id());
  // Through the installed handler: stored and told, not applied; an unchanged value
  // reaches nobody.
  EXPECT_TRUE(thread.PostIntParameter(MT_TCS, 0, TRANSPORT_VELOCITY, 5, &handler));
  EXPECT_TRUE(thread.PostIntParameter(MT_TCS, 0, TRANSPORT_VELOCITY, 9, &handler));
  ASSERT_TRUE(WaitForCalls(*watcher, 2));
  EXPECT_EQ(watcher->Calls().back().value, 9);
  EXPECT_EQ(handler.actuated.size(), 1u);
  thread.Stop();
}

TEST_F(PostIt, APosterNeverWaitsForAHandlerThatWaitsForThePoster) {
  // The handler blocks until the poster has posted again: with the ring locked while
  // a setting is applied this would never end.
  class BlockingHandler : public IntParameterHandler {
   public:
    bool ActuateChange(int32_t, int32_t, int32_t, int32_t, int32_t) override {
      entered.Set();
      return release.Wait(5000);
    }
    SyncEvent entered{false};
    SyncEvent release{false};
  } handler;
  model.RegisterIntParameterHandler(LOOP_IN_PROGRESS, &handler);
  PostItThread thread("TCSPostIt", 64, &model);
  thread.Start();
  ASSERT_TRUE(thread.PostIntParameter(MT_TCS, 0, LOOP_IN_PROGRESS, 1, nullptr));
  ASSERT_TRUE(handler.entered.Wait(5000));
  const auto before = std::chrono::steady_clock::now();
  EXPECT_TRUE(thread.PostIntParameter(MT_TCS, 0, LOOP_IN_PROGRESS, 0, nullptr));
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2));
  handler.release.Set();
  thread.Stop();
  model.UnregisterIntParameterHandler(LOOP_IN_PROGRESS, &handler);
}

TEST_F(PostIt, SixtyFourBitSettingsKeepTheirOrderAmongIntSettings) {
  class RefusingPtuHandler : public PtuParameterHandler {
   public:
    bool ValidatePtuChange(int32_t, int32_t, int32_t, int64_t) override { return false; }
  } handler;
  model.RegisterPtuParameterHandler(REC_IN_TIME, &handler);
  model.SubscribePtuParameter(MT_TCS, 0, REC_IN_TIME, watcher);
  model.SubscribeIntParameter(MT_TCS, 0, TRANSPORT_MODE, watcher);
  watcher->Clear();
  PostItThread thread("TCSPostIt", 8, &model);  // not started: drained by hand
  const int64_t big = int64_t(1) << 45;
  // Through the handler as updater: stored although the handler refuses others.
  EXPECT_TRUE(thread.PostPtuParameter(MT_TCS, 0, REC_IN_TIME, big, &handler));
  EXPECT_TRUE(thread.PostIntParameter(MT_TCS, 0, TRANSPORT_MODE, 6, nullptr));
  // Without a handler the full path asks the refusing handler: nothing changes.
  EXPECT_TRUE(thread.PostPtuParameter(MT_TCS, 0, REC_IN_TIME, 5, nullptr));
  while (thread.ProcessNext()) {
  }
  const std::vector<StudioCall> calls = watcher->Calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].parameter, REC_IN_TIME);
  EXPECT_EQ(calls[0].value, big);
  EXPECT_EQ(calls[1].parameter, TRANSPORT_MODE);
  EXPECT_EQ(model.GetPtuParameter(MT_TCS, 0, REC_IN_TIME), big);
  model.UnregisterPtuParameterHandler(REC_IN_TIME, &handler);
}
