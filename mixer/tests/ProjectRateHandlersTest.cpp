// The project's frame-rate and sample-rate values: their texts, their ranges, and the
// changes they make to the open project and tell the engine.
#include "mixer/ProjectRateHandlers.h"

#include "mixer/tests/EditEngineTestSupport.h"
#include "runtime/TimeDomain.h"

namespace {

/// The current time domain put back when the test ends.
struct SavedTimeDomain {
  SavedTimeDomain() : saved(CurrentTimeDomain()) {}
  // CurrentTimeDomain() returns a reference to the shared domain, so this assignment replaces it
  // for the whole program.
  ~SavedTimeDomain() { CurrentTimeDomain() = saved; }
  TimeDomain saved;
};

// Writes each call down as a text, such as "frames 60000/1001". Both handlers are given the same
// object, so the list also shows the order of calls between them.
struct EngineCalls : ProjectRateEngine {
  void StopAll() override { calls.push_back("stop"); }
  void FrameRateChanged(const FrameRate& r) override {
    calls.push_back("frames " + std::to_string(r.GetNumerator()) + "/" + std::to_string(r.GetDenominator()) +
                    (r.IsDropFrame() ? " drop" : ""));
  }
  void SampleRateChanged(int32_t n, int32_t d) override {
    calls.push_back("samples " + std::to_string(n) + "/" + std::to_string(d));
  }
  std::vector<std::string> calls;
};

class ProjectRateHandlersTest : public EditEngineFixture {
 protected:
  // Registers both handlers, builds their lists and connects them to the edit engine and to
  // `told`. Building a list also sets the parameter's range and start value in the model. A failed
  // ASSERT leaves only this function, not the test that called it.
  void Install(uint32_t flags) {
    Model().RegisterIntParameterHandler(FRAME_RATE, &frames);
    Model().RegisterIntParameterHandler(SAMPLE_RATE, &samples);
    ASSERT_TRUE(frames.BuildRateList(flags));
    ASSERT_TRUE(samples.BuildRateList());
    frames.editEngine = engine.get();
    samples.editEngine = engine.get();
    frames.engine = &told;
    samples.engine = &told;
  }
  // The handlers are members of this fixture, so the model must let go of their addresses before
  // they are destroyed.
  void TearDown() override {
    Model().UnregisterIntParameterHandler(FRAME_RATE, &frames);
    Model().UnregisterIntParameterHandler(SAMPLE_RATE, &samples);
    EditEngineFixture::TearDown();
  }
  // The buffer has the size the handler interface names, and the text is converted to a string of
  // its own before the buffer goes out of scope.
  std::string Text(IntParameterHandler& handler, int32_t parameter, int32_t value) {
    char16_t text[IntParameterHandler::kTextUnits] = {};
    return plat::Utf16ToUtf8(handler.ParameterToText(parameter, value, text));
  }

  // Saved when the fixture is built and put back when it is destroyed, so the domain is restored
  // even after a failed ASSERT.
  SavedTimeDomain domain;
  CProjectFrameRates frames;
  CProjectSampleRates samples;
  EngineCalls told;
};

}  // namespace

TEST_F(ProjectRateHandlersTest, TextsNameTheEntriesByCodeNotByPosition) {
  // With all rates the codes run from 0 to 11, but 8 and 10 have no entry. Both are unknown
  // although they lie inside the range, while 21 lies above it and gets a text of its own. Code 9
  // is known only when the flags include its rate.
  struct Case {
    uint32_t flags;
    int32_t parameter;
    int32_t value;
    const char* text;
  } const cases[] = {
      {CProjectFrameRates::kAllRates, FRAME_RATE, 9, "59.94 fps"},
      {CProjectFrameRates::kAllRates, FRAME_RATE, 11, "60 fps"},
      {CProjectFrameRates::kAllRates, FRAME_RATE, 7, "50 fps"},
      {CProjectFrameRates::kAllRates, FRAME_RATE, 8, "Unknown frame rate"},
      {CProjectFrameRates::kAllRates, FRAME_RATE, 10, "Unknown frame rate"},
      {CProjectFrameRates::kStandardRates, FRAME_RATE, 9, "Unknown frame rate"},
      {CProjectFrameRates::kStandardRates, FRAME_RATE, 4, "29.97 fps non-drop"},
      {CProjectFrameRates::kAllRates, FRAME_RATE, 21, "Value to high"},
      {CProjectFrameRates::kAllRates, FRAME_RATE, -1, "Unknown frame rate"},
      {CProjectFrameRates::kAllRates, SAMPLE_RATE, 1, "Invalid parameter"},
  };
  for (const Case& c : cases) {
    // A new handler for each case, so no list from the previous flags remains. It is unregistered
    // at the end of the pass, before it goes out of scope.
    CProjectFrameRates handler;
    Model().RegisterIntParameterHandler(FRAME_RATE, &handler);
    handler.BuildRateList(c.flags);
    EXPECT_EQ(Text(handler, c.parameter, c.value), c.text) << c.value;
    Model().UnregisterIntParameterHandler(FRAME_RATE, &handler);
  }
  Install(CProjectFrameRates::kAllRates);
  EXPECT_EQ(Text(samples, SAMPLE_RATE, 0), "44K1");
  EXPECT_EQ(Text(samples, SAMPLE_RATE, 1), "48K");
  EXPECT_EQ(Text(samples, SAMPLE_RATE, 3), "192K");
  EXPECT_EQ(Text(samples, SAMPLE_RATE, 4), "Unknown sample rate");
  // Each handler answers only for its own parameter; 444 in the log line below is FRAME_RATE.
  EXPECT_EQ(Text(samples, FRAME_RATE, 1), "Invalid parameter");
  EXPECT_TRUE(log.Contains("CProjectSampleRates::ParameterToText - Invalid parameter id 444"));
  // The studio model's own text goes through the handler.
  char16_t text[IntParameterHandler::kTextUnits] = {};
  Model().GetParameterValueText(text, MT_TCS, 0, FRAME_RATE, 9, 0);
  EXPECT_EQ(plat::Utf16ToUtf8(text), "59.94 fps");
}

TEST_F(ProjectRateHandlersTest, TheRangeRunsOverTheCodesAndTheValuesStartAt25And48K) {
  Install(CProjectFrameRates::kAllRates);
  EXPECT_EQ(Model().GetParameterTypeProperty(FRAME_RATE, 3), 0);
  // The upper limit is the highest code and not the number of entries: ten entries, but 11. With
  // the standard rates the seven entries have codes 0 to 6, so the limit drops to 6.
  EXPECT_EQ(Model().GetParameterTypeProperty(FRAME_RATE, 4), 11);
  EXPECT_EQ(Model().GetParameterTypeProperty(SAMPLE_RATE, 4), 3);
  EXPECT_EQ(Get(MT_TCS, 0, FRAME_RATE), kFrc25);
  EXPECT_EQ(Get(MT_TCS, 0, SAMPLE_RATE), 1);
  EXPECT_TRUE(told.calls.empty()) << "the start values are written without being applied";
  ASSERT_EQ(frames.Entries().size(), 10u);
  // Codes 0 to 7 fill positions 0 to 7. As code 8 is missing, code 9 stands at position 8, so a
  // code must not be used as an index into Entries().
  EXPECT_EQ(frames.FindEntry(9), 8);
  frames.BuildRateList(CProjectFrameRates::kStandardRates);
  EXPECT_EQ(Model().GetParameterTypeProperty(FRAME_RATE, 4), 6);
  EXPECT_EQ(frames.Entries().size(), 7u);
}

TEST_F(ProjectRateHandlersTest, ChoosingARateChangesTheProjectAndTellsTheEngine) {
  Build(0, 2);
  Install(CProjectFrameRates::kAllRates);
  ASSERT_TRUE(Set(MT_TCS, 0, FRAME_RATE, kFrc5994ND));
  // 60000/1001 is about 59.94 frames a second; the rate is kept as an exact fraction.
  EXPECT_EQ(CurrentTimeDomain().GetRateNumerator(), 60000);
  EXPECT_EQ(CurrentTimeDomain().GetRateDenominator(), 1001);
  EXPECT_FALSE(CurrentTimeDomain().IsDropFrame());
  ASSERT_TRUE(Set(MT_TCS, 0, SAMPLE_RATE, 3));
  EXPECT_EQ(CurrentTimeDomain().GetSampleRateNumerator(), 192000);
  EXPECT_EQ(engine->GetProjectInfo()->sampleRateNumerator, 192000);
  // Each change stops the engine before telling it the new rate.
  EXPECT_EQ(told.calls, (std::vector<std::string>{"stop", "frames 60000/1001", "stop", "samples 192000/1"}));

  // Refusals keep the old value and tell nothing.
  told.calls.clear();
  // One above the highest code, 3; the 12 below is likewise one above 11. Both are refused before
  // the engine is stopped, so the call list stays empty.
  EXPECT_FALSE(Set(MT_TCS, 0, SAMPLE_RATE, 4));
  EXPECT_FALSE(Set(MT_TCS, 0, FRAME_RATE, 12));
  EXPECT_EQ(Get(MT_TCS, 0, SAMPLE_RATE), 3);
  EXPECT_EQ(Get(MT_TCS, 0, FRAME_RATE), kFrc5994ND);
  EXPECT_TRUE(told.calls.empty());

  // The engine's own path (a project being opened) sets the value through the handler
  // and comes back once.
  ASSERT_TRUE(engine->SetProjectFrameRate(kFrc24));
  EXPECT_EQ(Get(MT_TCS, 0, FRAME_RATE), kFrc24);
  EXPECT_EQ(CurrentTimeDomain().GetFRC(), kFrc24);
  // A single pair of calls. If the handler and the edit engine kept calling each other, the pair
  // would appear more than once.
  EXPECT_EQ(told.calls, (std::vector<std::string>{"stop", "frames 24/1"}));
}

TEST_F(ProjectRateHandlersTest, WithoutAnEngineTheTimeDomainChanges) {
  Install(CProjectFrameRates::kAllRates);
  // With no edit engine the handlers still accept a change and write it to the current time domain
  // themselves.
  frames.editEngine = nullptr;
  samples.editEngine = nullptr;
  ASSERT_TRUE(Set(MT_TCS, 0, FRAME_RATE, kFrc2997DF));
  EXPECT_EQ(CurrentTimeDomain().GetFRC(), kFrc2997DF);
  ASSERT_TRUE(Set(MT_TCS, 0, SAMPLE_RATE, 0));
  EXPECT_EQ(CurrentTimeDomain().GetSampleRateNumerator(), 44100);
  // Called directly with the sample-rate id, 443, the frame-rate handler returns false and logs
  // the id.
  EXPECT_FALSE(frames.ActuateChange(MT_TCS, 0, SAMPLE_RATE, 1, 0));
  EXPECT_TRUE(log.Contains("CProjectFrameRates::ActuateChange - Invalid parameter id 443"));
}
