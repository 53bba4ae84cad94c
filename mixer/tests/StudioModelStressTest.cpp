// Eight threads at once on one store: setters, readers, subscribers that come and go,
// and dynamic instances made and deleted while they are set.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "mixer/PostItThread.h"
#include "mixer/StudioIds.h"
#include "mixer/StudioModel.h"

using namespace studio;

namespace {

class CountingSubscriber : public StudioModelSubscriber {
 public:
  explicit CountingSubscriber(std::atomic<int64_t>* calls) : m_calls(calls) {}
  void IntSubscriber(int32_t, int32_t, int32_t, int32_t, int32_t) override { m_calls->fetch_add(1); }
  void PtuSubscriber(int32_t, int32_t, int32_t, int64_t) override { m_calls->fetch_add(1); }
  void TextSubscriber(int32_t, int32_t, int32_t, const char16_t*) override { m_calls->fetch_add(1); }

 private:
  std::atomic<int64_t>* m_calls;
};

std::chrono::milliseconds RunTime() {
  const char* seconds = std::getenv("ORVIX_STRESS_SECONDS");
  return std::chrono::milliseconds(seconds != nullptr ? std::atoi(seconds) * 1000 : 10000);
}

}  // namespace

TEST(StudioModelStress, EightThreadsSetSubscribeAndMakeInstances) {
  StudioModel model;
  model.StartUp();
  const int32_t fx = model.CreateModuleType(u"Fx");
  const int32_t level = model.CreateParameterType(fx, u"Level", kPlainNumber, 0);
  const int32_t source = model.CreateParameterType(fx, u"Out", kPatchSource, 0);
  const int32_t input = model.CreateParameterType(fx, u"In", kPatchInput, 0);
  (void)source;

  const int64_t ptuA = 0x1111111122222222LL;
  const int64_t ptuB = 0x3333333344444444LL;
  const std::u16string textA = u"AAAAAAAAAAAAAAA";
  const std::u16string textB = u"BBBBBBBBBBBBBBB";

  std::atomic<bool> stop{false};
  std::atomic<int64_t> calls{0};
  std::atomic<int64_t> torn{0};
  std::atomic<int64_t> sets{0};
  std::vector<std::thread> threads;
  PostItThread postIt("TCSPostIt", 64, &model);
  postIt.Start();

  // Two setters of static values, ints with bus legs, 64-bit values and texts.
  for (int t = 0; t < 2; ++t) {
    threads.emplace_back([&, t] {
      int32_t i = 0;
      while (!stop.load()) {
        model.SetIntParameter(MT_TRACK, i % 4, FADER_LEVEL, -(i % 1000));
        model.SetIntParameter(MT_AUX_BUS, 1, BUS_FORMAT, 1 + i % 8);
        model.SetIntParameter(MT_AUX_BUS, 1, MUTE, StudioModel::kToggle);
        model.SetPtuParameter(MT_TCS, 0, TC_POS, (i & 1) != 0 ? ptuA : ptuB);
        model.SetTextParameter(MT_TRACK, 0, USER_NAME, ((i & 1) != 0 ? textA : textB).c_str());
        postIt.PostIntParameter(MT_TCS, 0, TRANSPORT_MODE, i % 5, nullptr);
        sets.fetch_add(1);
        i += 1 + t;
      }
    });
  }
  // Two threads subscribe fresh subscribers and drop them again.
  for (int t = 0; t < 2; ++t) {
    threads.emplace_back([&] {
      while (!stop.load()) {
        Ptr<StudioModelSubscriber> s(new CountingSubscriber(&calls));
        model.SubscribeIntParameter(MT_TRACK, 1, FADER_LEVEL, s);
        model.SubscribeIntParameter(MT_AUX_BUS, -1, MUTE, s);
        model.SubscribePtuParameter(MT_TCS, 0, TC_POS, s);
        model.SubscribeUserName(MT_TRACK, s);
        model.SubscribeIntParameter(MT_TCS, 0, TRANSPORT_MODE, s);
        std::this_thread::yield();
        model.UnsubscribeIntParameter(MT_TRACK, 1, FADER_LEVEL, s);
        model.UnsubscribeIntParameter(MT_AUX_BUS, -1, MUTE, s);
        model.UnsubscribePtuParameter(MT_TCS, 0, TC_POS, s);
        model.UnsubscribeUserName(MT_TRACK, s);
        model.UnsubscribeIntParameter(MT_TCS, 0, TRANSPORT_MODE, s);
      }
    });
  }
  // Two threads make and delete instances, patching them on the way.
  for (int t = 0; t < 2; ++t) {
    threads.emplace_back([&] {
      const int32_t patchSource = model.GetIntParameter(MT_TRACK, 0, SEND);
      while (!stop.load()) {
        const int32_t n = model.CreateModuleInstance(fx);
        model.SetIntParameter(fx, n, level, n);
        model.SetIntParameter(fx, n, input, patchSource);
        model.DeleteModuleInstance(fx, n);
      }
    });
  }
  // One thread sets and subscribes to instances that may be deleted under it.
  threads.emplace_back([&] {
    int32_t i = 0;
    while (!stop.load()) {
      Ptr<StudioModelSubscriber> s(new CountingSubscriber(&calls));
      model.SubscribeIntParameter(fx, i % 3, level, s);
      model.SetIntParameter(fx, i % 3, level, i);
      model.GetIntParameter(fx, i % 3, level);
      model.UnsubscribeIntParameter(fx, i % 3, level, s);
      ++i;
    }
  });
  // One reader checks that no 64-bit value or text is seen half-written.
  threads.emplace_back([&] {
    while (!stop.load()) {
      const int64_t v = model.GetPtuParameter(MT_TCS, 0, TC_POS);
      if (v != 0 && v != ptuA && v != ptuB) torn.fetch_add(1);
      const std::u16string name = model.GetUserName(MT_TRACK, 0);
      if (name != u"Track 1" && name != textA && name != textB) torn.fetch_add(1);
      model.GetIntParameter(MT_AUX_BUS, 1 + 24, MUTE);
    }
  });

  // The run time at least, then on (to a deadline) until the setters have set and a
  // subscriber was called: starved threads may not have had their turns yet.
  const auto began = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(RunTime());
  while ((sets.load() == 0 || calls.load() == 0) &&
         std::chrono::steady_clock::now() - began < RunTime() + std::chrono::seconds(120)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  stop.store(true);
  for (std::thread& t : threads) t.join();
  postIt.Stop();
  EXPECT_EQ(torn.load(), 0);
  EXPECT_GT(sets.load(), 0);
  EXPECT_GT(calls.load(), 0);
  EXPECT_TRUE(model.GetPatchedDestinations(model.GetIntParameter(MT_TRACK, 0, SEND)).empty());
  model.ShutDown();
}
