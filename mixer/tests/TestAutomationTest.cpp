// The automation test recorder: recording by mode, one event per time and key, play
// forwards and backwards over the span since the last play, and the automation file,
// checked against records written by Python's struct module.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "base/VException.h"
#include "base/tests/LogCapture.h"
#include "mixer/TestAutomation.h"
#include "platform/WinText.h"
#include "platform/tests/ScopedTempFolder.h"
#include "runtime/TimeDomain.h"
#include "platform/tests/StreamBytes.h"

namespace {

class Machine : public VAutomatableMachine {
 public:
  const char* GetClassName() const override { return "Machine"; }
  void SetAutomatedValue(int64_t key, float value) override { calls.emplace_back(key, value); }
  std::vector<std::tuple<int64_t, float>> calls;
};

struct AutomationFixture : ::testing::Test {
  TimeDomain saved = *g_pTimeDomain;
  int64_t now = 0;
  Ptr<TestAutomation> automation{new TestAutomation([this] { return SAMPLE64(now); })};
  Ptr<Machine> machine{new Machine()};
  void SetUp() override {
    g_pTimeDomain->SetSampleRate(48000);
    automation->SetTarget(Ptr<VAutomatableMachine>(machine.get()));
  }
  void TearDown() override { *g_pTimeDomain = saved; }
  void RecordAt(int64_t at, int64_t key, float newValue, float oldValue) {
    now = at;
    automation->RecordEvent(key, newValue, oldValue);
  }
};

std::vector<std::tuple<int64_t, float>> Calls(std::initializer_list<std::tuple<int64_t, float>> list) { return list; }

TEST_F(AutomationFixture, RecordsInEveryModeButZeroAndOverwritesOneTimeAndKey) {
  LogCapture log;
  RecordAt(100, 1, 0.5f, 0.1f);
  EXPECT_EQ(automation->GetEventCount(), 0);
  for (int32_t mode : {1, 2, -3}) {
    automation->SetMode(mode);
    EXPECT_EQ(automation->GetMode(0), mode);
    RecordAt(100 * std::abs(mode), mode, 0.5f, 0.1f);
  }
  EXPECT_EQ(automation->GetEventCount(), 3);
  RecordAt(200, 2, 0.75f, 0.25f);  // same time, same key
  EXPECT_EQ(automation->GetEventCount(), 3);
  RecordAt(200, 3, 0.75f, 0.25f);  // same time, another key
  EXPECT_EQ(automation->GetEventCount(), 4);
  Ptr<AutomationEvent> e = automation->GetEvent(1);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->key, 2);
  EXPECT_EQ(e->newValue, 0.75f);
  EXPECT_EQ(e->oldValue, 0.25f);
  EXPECT_TRUE(log.Contains("OVERWRITING event at " + std::to_string(SAMPLE64(int64_t(200)).GetPtu()) +
                           "  new val is 0.750000"));
  EXPECT_TRUE(log.Contains("Recording new event at"));
  // Event order: time, then key (negative keys first).
  std::vector<std::pair<int64_t, int64_t>> order;
  for (int32_t i = 0; i < automation->GetEventCount(); ++i)
    order.emplace_back(int64_t(automation->GetEvent(i)->time.GetSamples()), automation->GetEvent(i)->key);
  EXPECT_EQ(order, (std::vector<std::pair<int64_t, int64_t>>{{100, 1}, {200, 2}, {200, 3}, {300, -3}}));
  EXPECT_FALSE(automation->GetEvent(4));
  automation->ClearMode();
  EXPECT_EQ(automation->GetMode(), 0);
}

TEST_F(AutomationFixture, PlaysForwardsNewValuesAndBackwardsOldValues) {
  automation->SetMode(1);
  RecordAt(100, 1, 0.1f, -0.1f);
  RecordAt(200, 2, 0.2f, -0.2f);
  RecordAt(200, 0, 0.3f, -0.3f);
  RecordAt(300, 4, 0.4f, -0.4f);
  now = 250;
  automation->Play();  // mode 1: nothing, and the previous play time stays
  EXPECT_TRUE(machine->calls.empty());
  automation->SetMode(0);
  automation->Play();  // from 0 to 250: every event from the first on
  EXPECT_EQ(machine->calls, Calls({{1, 0.1f}, {0, 0.3f}, {2, 0.2f}}));
  machine->calls.clear();
  now = 150;
  automation->Play();  // back from 250 to 150: old values, descending
  EXPECT_EQ(machine->calls, Calls({{2, -0.2f}, {0, -0.3f}}));
  machine->calls.clear();
  now = 200;
  automation->Play();
  EXPECT_EQ(machine->calls, Calls({{0, 0.3f}, {2, 0.2f}}));
  machine->calls.clear();
  // The event at exactly the previous play time: key 0 is not played again, key 2 is.
  now = 400;
  automation->Play();
  EXPECT_EQ(machine->calls, Calls({{2, 0.2f}, {4, 0.4f}}));
  machine->calls.clear();
  now = 400;
  automation->Play();
  EXPECT_TRUE(machine->calls.empty());
  // Without a target the walk still moves on.
  automation->SetTarget(Ptr<VAutomatableMachine>());
  now = 50;
  automation->Play();
  automation->SetTarget(Ptr<VAutomatableMachine>(machine.get()));
  now = 120;
  automation->Play();
  EXPECT_EQ(machine->calls, Calls({{1, 0.1f}}));
}

// Records written by Python's struct module load, play and save back byte for byte.
TEST_F(AutomationFixture, FilesOfPythonsStructModuleLoadAndSaveBackIdentical) {
  if (std::system("command -v python3 >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 is not installed";
  ScopedTempFolder folder("orvix-atm");
  const std::string made = (folder / "made.tst").string();
  const std::string script =
      "import struct,sys\n"
      "rows=[(7,0,0.5,0.25),(-2,480,1.0,-1.0),(3,480,0.125,0.0),(1,96000,2.5,1.5),(9,281474976710655,0.0,1.0)]\n"
      "rows.sort(key=lambda r:(r[1] if r[1]!=281474976710655 else -1, r[0]))\n"
      "open(sys.argv[1],'wb').write(b''.join(struct.pack('<qqff',*r) for r in rows))\n";
  std::ofstream(folder / "make.py") << script;
  ASSERT_EQ(std::system(("python3 '" + (folder / "make.py").string() + "' '" + made + "'").c_str()), 0);
  ASSERT_TRUE(automation->Load(plat::Utf8ToUtf16(made).c_str()));
  ASSERT_EQ(automation->GetEventCount(), 5);
  EXPECT_TRUE(automation->GetEvent(0)->time.IsUndefined());
  EXPECT_EQ(automation->GetEvent(1)->key, 7);
  EXPECT_EQ(automation->GetEvent(4)->newValue, 2.5f);
  const std::string saved = (folder / "saved.tst").string();
  ASSERT_TRUE(automation->Save(plat::Utf8ToUtf16(saved).c_str()));
  std::ifstream a(made, std::ios::binary), b(saved, std::ios::binary);
  const std::string madeBytes = StreamBytes<std::string>(a);
  const std::string savedBytes = StreamBytes<std::string>(b);
  EXPECT_EQ(madeBytes.size(), 5u * 24);
  EXPECT_EQ(madeBytes, savedBytes);

  // Sample counts stay counts: at another rate the events land elsewhere.
  g_pTimeDomain->SetSampleRate(96000);
  ASSERT_TRUE(automation->Load(plat::Utf8ToUtf16(saved).c_str()));
  EXPECT_EQ(automation->GetEvent(4)->time.GetSamples(), 96000.0);
  now = 96000;
  automation->Play();
  // Key 7 at the previous play time (0) is after the probe there, so it plays too.
  EXPECT_EQ(machine->calls, Calls({{7, 0.5f}, {-2, 1.0f}, {3, 0.125f}, {1, 2.5f}}));
}

TEST_F(AutomationFixture, MissingEmptyCutAndRepeatedFiles) {
  ScopedTempFolder folder("orvix-atm");
  automation->SetMode(1);
  RecordAt(10, 1, 1, 0);
  const auto load = [&](const std::string& bytes) {
    std::ofstream(folder / "f.tst", std::ios::binary) << bytes;
    return automation->Load(plat::Utf8ToUtf16((folder / "f.tst").string()).c_str());
  };
  EXPECT_TRUE(automation->Load(plat::Utf8ToUtf16((folder / "missing.tst").string()).c_str()));
  EXPECT_EQ(automation->GetEventCount(), 0);
  RecordAt(10, 1, 1, 0);
  EXPECT_TRUE(load(""));
  EXPECT_EQ(automation->GetEventCount(), 0);
  std::string record(24, '\0');
  record[0] = 5;
  record[8] = 1;
  EXPECT_TRUE(load(record + record.substr(0, 3)));  // a key cut short
  EXPECT_EQ(automation->GetEventCount(), 1);
  EXPECT_TRUE(load(record + record.substr(0, 20)));  // a record cut short
  EXPECT_EQ(automation->GetEventCount(), 1);
  std::string other = record;
  other[0] = 6;
  EXPECT_THROW(load(record + other + record), NonFatalException);
  EXPECT_EQ(automation->GetEventCount(), 2);
  // A folder that cannot be written reports the failure.
  EXPECT_FALSE(automation->Save(plat::Utf8ToUtf16((folder / "no" / "such.tst").string()).c_str()));
}

}  // namespace

TEST_F(AutomationFixture, ViewsReadTheTargetAllEventsAndACountOfChanges) {
  EXPECT_EQ(automation->GetTarget().get(), machine.get());
  const uint32_t start = automation->GetChangeCount();
  RecordAt(300, 1, 0.5f, 0.1f);  // mode 0: nothing recorded, nothing changed
  EXPECT_EQ(automation->GetChangeCount(), start);
  automation->SetMode(1);
  RecordAt(300, 2, 0.5f, 0.1f);
  RecordAt(100, 1, 0.25f, 0.0f);
  RecordAt(100, 3, 0.75f, 0.0f);
  EXPECT_EQ(automation->GetChangeCount(), start + 3);
  RecordAt(300, 2, 0.9f, 0.5f);  // an overwrite is a change too
  EXPECT_EQ(automation->GetChangeCount(), start + 4);
  const std::vector<AutomationEvent> events = automation->CopyEvents();
  ASSERT_EQ(events.size(), 3u);
  // In event order: by time, then by key.
  EXPECT_EQ(std::make_tuple(events[0].time.GetPtu(), events[0].key), std::make_tuple(SAMPLE64(100).GetPtu(), int64_t(1)));
  EXPECT_EQ(std::make_tuple(events[1].time.GetPtu(), events[1].key), std::make_tuple(SAMPLE64(100).GetPtu(), int64_t(3)));
  EXPECT_EQ(events[2].key, 2);
  EXPECT_FLOAT_EQ(events[2].newValue, 0.9f);
  automation->SetTarget(Ptr<VAutomatableMachine>());
  EXPECT_FALSE(automation->GetTarget());
}
