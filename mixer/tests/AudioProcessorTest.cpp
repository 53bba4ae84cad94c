// The audio processor's own services: its processors, the monitoring styles, the
// oscillator and the channel labels.
#include <gtest/gtest.h>

#include "mixer/AudioProcessorTrackMonitor.h"
#include "mixer/OscillatorControl.h"
#include "mixer/tests/ConsoleTestSupport.h"

using namespace studio;

namespace {
// Drives the audio processor's services through the studio model: a test sets a model value, then
// looks at what the processor recorded, what was logged or how the value reads as text. The
// inherited fixture supplies the model, log and processor. The alternate style test builds its own
// set instead, because it has to store a value before the processors are made. Channel labels need
// no model and are checked from a table.
class Processor : public ConsoleTest {};
}  // namespace

TEST_F(Processor, MakesAndDropsItsProcessors) {
  EXPECT_NE(processor.GetMatrix(), nullptr);
  EXPECT_NE(processor.GetTrackMonitor(), nullptr);
  EXPECT_NE(processor.GetOscillator(), nullptr);
  // Different handlers show that these two parameters are not both left on one shared default.
  EXPECT_NE(model.GetIntParameterHandler(FADER_LEVEL), model.GetIntParameterHandler(CH_LINK));
  EXPECT_EQ(model.GetIntParameterHandler(MONITOR_MODE), processor.GetTrackMonitor());
  processor.DestroyProcessors();
  EXPECT_EQ(processor.GetMatrix(), nullptr);
  EXPECT_EQ(processor.GetOscillator(), nullptr);
  // Their handlers are gone with them: the store's default takes every value again.
  EXPECT_TRUE(Set(MT_SYSTEM, 0, MONITOR_MODE, 7));
  EXPECT_TRUE(Set(MT_SOLO_BUS, 0, SOLO_MODE, 0));
  EXPECT_TRUE(processor.SetSampleRate(96000));
  // Starts at a recognisable value, so the check below can tell that a refused call leaves its
  // output argument alone.
  float level = 1.5f;
  EXPECT_FALSE(processor.GetAverageLevel(3, level));
  EXPECT_EQ(level, 1.5f);
  processor.SetTrackRecordChannel(1, 2);  // nothing to give it to
  EXPECT_TRUE(processor.recordLevels.empty());
}

TEST_F(Processor, MonitoringStyles) {
  ASSERT_TRUE(Set(MT_SYSTEM, 0, MONITOR_MODE, 2));
  // Setting the current style again succeeds but does no work: one log line and one recorded style
  // for two calls.
  ASSERT_TRUE(Set(MT_SYSTEM, 0, MONITOR_MODE, 2));
  EXPECT_EQ(log.Count("Monitor Style RECORD"), 1);
  EXPECT_EQ(processor.styles, std::vector<int32_t>{2});
  EXPECT_FALSE(Set(MT_SYSTEM, 0, MONITOR_MODE, 5));
  EXPECT_FALSE(Set(MT_SYSTEM, 0, ALT_MONITOR_STYLE, 0));
  ASSERT_TRUE(Set(MT_SYSTEM, 0, ALT_MONITOR_STYLE, 4));
  EXPECT_EQ(log.Count("Alt Monitor Style REPRO"), 1);
  // The alternate style is stored and logged but not sent on, so the list still holds only the 2
  // from the main style.
  EXPECT_EQ(processor.styles, std::vector<int32_t>{2});
  EXPECT_EQ(model.GetParameterTypeProperty(MONITOR_MODE, 4), 4);
  EXPECT_EQ(ValueText(MT_SYSTEM, 0, MONITOR_MODE, 1), u"AUTO");
  EXPECT_EQ(ValueText(MT_SYSTEM, 0, ALT_MONITOR_STYLE, 9), u"");
  AudioProcessorTrackMonitor& monitor = *processor.GetTrackMonitor();
  EXPECT_FALSE(monitor.ValidateChange(MT_TRACK, 0, MONITOR_MODE, 1));  // the system module only
  EXPECT_EQ(monitor.GetStyle(), 2);
}

TEST(ProcessorAltStyle, IsPutInRangeWhenTheMonitorIsMade) {
  struct Case {
    int32_t stored, read;
  };
  for (const Case c : {Case{0, 1}, Case{5, 1}, Case{3, 3}}) {
    StudioModel model;
    model.StartUp();
    ResourceManager manager(&model);
    ConsoleProcessor processor;
    // Stored while no monitor exists to refuse it; with the monitor in place, 0 is turned down as
    // in MonitoringStyles. Making the monitor then replaces 0 and 5 by 1 and keeps 3.
    ASSERT_TRUE(model.SetIntParameter(MT_SYSTEM, 0, ALT_MONITOR_STYLE, c.stored));
    processor.CreateProcessors();
    EXPECT_EQ(model.GetIntParameter(MT_SYSTEM, 0, ALT_MONITOR_STYLE), c.read) << c.stored;
    processor.DestroyProcessors();
    // The router is one instance for the whole process, so it is emptied before the next round
    // starts with a new model.
    AudioRouter::GetInstance().Clear();
  }
}

TEST_F(Processor, Oscillator) {
  // Made with its starting frequency, and the hardware not yet told.
  EXPECT_EQ(model.GetIntParameter(MT_OSC, 0, OSC_FREQ), 1000);
  EXPECT_TRUE(processor.oscillator.empty());
  struct Case {
    int32_t parameter, value;
    std::pair<int32_t, int32_t> sent;  // frequency, level
  };
  // The rows build on each other, and each change sends frequency and level together. The -200
  // stored while off is first heard in row three, when switching on sends {440, -200}; switching
  // off sends -1000 again.
  const Case cases[] = {
      {OSC_LEVEL, -200, {1000, -1000}},  // off: level -1000 whatever is stored
      {OSC_FREQ, 440, {440, -1000}},    {OSC_ON, 1, {440, -200}},   {OSC_LEVEL, -120, {440, -120}},
      {OSC_FREQ, 1000, {1000, -120}},   {OSC_ON, 0, {1000, -1000}},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(Set(MT_OSC, 0, c.parameter, c.value));
    ASSERT_FALSE(processor.oscillator.empty());
    EXPECT_EQ(processor.oscillator.back(), c.sent) << c.parameter << " " << c.value;
  }
  EXPECT_EQ(processor.oscillator.size(), 6u);
  EXPECT_EQ(ValueText(MT_OSC, 0, OSC_LEVEL, -200), u"-200");
}

TEST(ChannelLabels, OfEveryFormat) {
  struct Case {
    int32_t leg, format;
    const char16_t* label;
  };
  // Legs count from 0 and the label depends on both numbers: leg 3 is S in format 4 but LS in
  // format 7. A leg below 0 or at the format's size, such as 8 in format 8, has an empty label,
  // and so does leg 0 of formats 0, 1 and 9.
  const Case cases[] = {
      {3, 7, u"LS"}, {4, 7, u"CS"},  {6, 8, u"RC"},  {2, 2, u""}, {0, 0, u""},  {0, 1, u""}, {1, 2, u"R"},
      {3, 4, u"S"},  {5, 6, u"LFE"}, {7, 8, u"LFE"}, {0, 9, u""}, {-1, 3, u""}, {8, 8, u""},
  };
  // The strings are compared by content, since comparing the bare pointers would only compare
  // addresses.
  for (const Case& c : cases)
    EXPECT_EQ(std::u16string(GetChannelLabel(c.leg, c.format)), c.label) << c.leg << "/" << c.format;
}
