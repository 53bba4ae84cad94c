// Persistent parameters kept in the program's settings across runs.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "mixer/StudioIds.h"
#include "mixer/StudioModel.h"
#include "mixer/tests/StudioTestSupport.h"
#include "runtime/RegistryProfile.h"
#include "runtime/tests/ConfigTestSupport.h"

using namespace studio;

namespace {

// Key() yields the name the store really uses, so entries a test writes or looks up directly under
// kSection are the same ones the model loads and saves.
const std::u16string kSection = ScopedConfigFolder::Key(u"Persistent Parameters");

/// One run of the program's store: started, bound to the program's settings.
struct ProgramRun {
  // Both steps come before a load: without StartUp it stops with "not initialised", and without a
  // profile it stops with "no App".
  ProgramRun() {
    model.StartUp();
    model.SetApplicationProfile(&GetProgramProfile());
  }
  // Runs while the member `model` is still alive, since members are destroyed after the destructor
  // body.
  ~ProgramRun() { model.ShutDown(); }
  StudioModel model;
};

// Reads the whole file unchanged, as binary mode turns off newline conversion. A file that cannot
// be opened gives an empty string, so a later search for an entry fails and does not crash.
std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace

TEST(PersistentParameters, ValuesComeBackInTheNextRun) {
  ScopedConfigFolder config;
  LogCapture log;
  {
    // The inner block shuts this run down before the file is read and before `second` starts.
    // `second` is a new model, so it can learn these values only from the settings.
    ProgramRun first;
    // Needed even with nothing stored, because UpdatePersistentParameters saves nothing until a
    // load has succeeded.
    first.model.LoadPersistentParameters();  // nothing stored yet: every value keeps its default
    // An entry's name is module-channel-parameter: 9-0-117 is MT_SYSTEM, channel 0, RECORD_DEPTH,
    // the value stored as 1 further down.
    EXPECT_TRUE(log.Contains("GetProfileInt 9-0-117 failed, using 0"));
    EXPECT_TRUE(log.Contains("StudioModel::LoadPersistentParameters done"));
    EXPECT_TRUE(first.model.SetIntParameter(MT_SYSTEM, 0, RECORD_DEPTH, 1));
    EXPECT_TRUE(first.model.SetIntParameter(MT_TCS, 0, JUMP_FRAMES, 25));
    EXPECT_TRUE(first.model.SetIntParameter(MT_TCS, 0, SAMPLE_RATE, 2));
    // Needs more than 32 bits, so a value cut to an int on the way to the file or back would
    // return as 0x3456789a and fail.
    EXPECT_TRUE(first.model.SetPtuParameter(MT_TCS, 0, PREROLL, 0x123456789ALL));
    EXPECT_TRUE(first.model.SetPtuParameter(MT_TCS, 0, POSTROLL, -2));
    EXPECT_TRUE(first.model.SetIntParameter(MT_TCS, 0, TRANSPORT_MODE, 3));  // not persistent
    first.model.UpdatePersistentParameters();
    EXPECT_TRUE(log.Contains("StudioModel::UpdatePersistentParameters"));
  }
  // The settings file holds one value per address, 64-bit ones as 16 hex digits.
  const std::string file = ReadFile(config.Path() / "user.reg");
  EXPECT_NE(file.find("\"9-0-117\"=dword:00000001"), std::string::npos) << file;
  // 0x123456789a has ten digits and is padded with six zeros to sixteen. The -2 below is written
  // as its two's complement, fffffffffffffffe.
  EXPECT_NE(file.find("\"17-0-446\"=\"000000123456789a\""), std::string::npos) << file;
  EXPECT_NE(file.find("\"17-0-447\"=\"fffffffffffffffe\""), std::string::npos) << file;
  EXPECT_EQ(file.find("17-0-445"), std::string::npos);

  ProgramRun second;
  RecordingHandler rate;
  // The handlers are registered before the load, since they can record only the changes made after
  // that.
  second.model.RegisterIntParameterHandler(SAMPLE_RATE, &rate);
  RecordingHandler frames;
  second.model.RegisterIntParameterHandler(FRAME_RATE, &frames);
  second.model.LoadPersistentParameters();
  EXPECT_EQ(second.model.GetIntParameter(MT_SYSTEM, 0, RECORD_DEPTH), 1);
  EXPECT_EQ(second.model.GetIntParameter(MT_TCS, 0, JUMP_FRAMES), 25);
  EXPECT_EQ(second.model.GetIntParameter(MT_TCS, 0, SAMPLE_RATE), 2);
  EXPECT_EQ(second.model.GetPtuParameter(MT_TCS, 0, PREROLL), 0x123456789ALL);
  EXPECT_EQ(second.model.GetPtuParameter(MT_TCS, 0, POSTROLL), -2);
  // The 3 set in the first run was not saved, so the new model still has its start value.
  EXPECT_EQ(second.model.GetIntParameter(MT_TCS, 0, TRANSPORT_MODE), 0);
  // The restored values went through the handlers; values applied at every load are
  // applied even when they equal the start-up value.
  EXPECT_EQ(rate.actuated, (std::vector<StudioCall>{{MT_TCS, 0, SAMPLE_RATE, 2, 0, {}}}));
  EXPECT_EQ(frames.actuated, (std::vector<StudioCall>{{MT_TCS, 0, FRAME_RATE, 0, 0, {}}}));
  // A second load returns early and actuates nothing, so the count for `rate` stays at 1.
  second.model.LoadPersistentParameters();
  EXPECT_TRUE(log.Contains("StudioModel::LoadPersistentParameters already loaded"));
  EXPECT_EQ(rate.actuated.size(), 1u);
}

TEST(PersistentParameters, DamagedAndOutOfRangeValuesKeepTheCurrentOnes) {
  ScopedConfigFolder config;
  LogCapture log;
  auto& store = ScopedConfigFolder::User();
  ASSERT_TRUE(store.SetDword(kSection, u"9-0-148", 0xDEADBEEFu));  // the missing-value marker
  ASSERT_TRUE(store.SetDword(kSection, u"17-0-443", 7));           // sample rate above its maximum
  ASSERT_TRUE(store.SetString(kSection, u"17-0-446", u"not hex"));
  // A good entry among the bad ones: 0xff loads as 255, which shows that a refused entry does not
  // end the load.
  ASSERT_TRUE(store.SetString(kSection, u"17-0-447", u"00000000000000ff"));
  ASSERT_TRUE(store.SetString(kSection, u"9-0-512", u"3"));  // a text where a number belongs
  ProgramRun run;
  run.model.LoadPersistentParameters();
  EXPECT_TRUE(log.Contains("GetProfileInt 9-0-148 failed, using 0"));
  EXPECT_TRUE(log.Contains("GetProfileInt 9-0-512 failed, using 0"));
  EXPECT_EQ(run.model.GetIntParameter(MT_SYSTEM, 0, MONITOR_MODE), 0);
  EXPECT_EQ(run.model.GetIntParameter(MT_TCS, 0, SAMPLE_RATE), 0);
  EXPECT_EQ(run.model.GetPtuParameter(MT_TCS, 0, PREROLL), 0);
  EXPECT_EQ(run.model.GetPtuParameter(MT_TCS, 0, POSTROLL), 255);
}

TEST(PersistentParameters, NothingIsSavedBeforeALoad) {
  ScopedConfigFolder config;
  LogCapture log;
  {
    ProgramRun run;
    // Gives the update a changed value that it could save, so the empty section below is down to
    // the missing load.
    run.model.SetIntParameter(MT_SYSTEM, 0, RECORD_DEPTH, 1);
    run.model.UpdatePersistentParameters();
  }
  EXPECT_FALSE(log.Contains("StudioModel::UpdatePersistentParameters"));
  EXPECT_TRUE(ScopedConfigFolder::User().Values(kSection).empty());

  // Without settings the load stops and saving stays off.
  StudioModel model;
  model.LoadPersistentParameters();
  EXPECT_TRUE(log.Contains("StudioModel::LoadPersistentParameters not initialised"));
  model.StartUp();
  model.LoadPersistentParameters();
  EXPECT_TRUE(log.Contains("StudioModel::LoadPersistentParameters no App"));
  // A load that stopped early does not count as loaded, and that is what keeps saving off.
  EXPECT_FALSE(model.ArePersistentParametersLoaded());
  model.ShutDown();
}
