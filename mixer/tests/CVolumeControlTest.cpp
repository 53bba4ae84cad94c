// The system volume control over the sound mixer: no device, named capture and
// playback inputs found or not, the default line, reading and setting, a mixer that
// refuses to close.
#include <gtest/gtest.h>

#include "mixer/CVolumeControl.h"

namespace mx = plat::mixer;

namespace {

/// A sound card: speakers fed by wave out (with CD and line sources), the recording
/// inputs (microphone, line in, one input without a volume control) and a line in.
std::vector<mx::Device> SoundCard() {
  mx::Line waveOut{u"Wave", mx::Component::kSrcWaveOut, true, 0, 65535, 1000, {}};
  waveOut.sources = {{u"CD Audio", mx::Component::kSrcCompactDisc, true, 0, 65535, 50, {}}};
  mx::Line speakers{u"Speakers", mx::Component::kDstSpeakers, true, 0, 65535, 30000, {waveOut}};
  mx::Line record{u"Recording", mx::Component::kDstWaveIn, true, 0, 65535, 0, {}};
  record.sources = {{u"Microphone", mx::Component::kSrcMicrophone, true, 0, 65535, 100, {}},
                    {u"Line In", mx::Component::kSrcLine, true, 0, 1000, 500, {}},
                    {u"Stereo Mix", mx::Component::kSrcLine, false, 0, 0, 0, {}}};
  mx::Device card{u"Card", {speakers, record}, false};
  return {card};
}

struct DevicesGuard {
  ~DevicesGuard() { mx::InstallDevices({}); }
};

TEST(CVolumeControl, AComputerWithoutAMixerDevice) {
  DevicesGuard guard;
  mx::InstallDevices({});
  CVolumeControl control(u"Microphone", false);
  uint32_t value = 7;
  EXPECT_FALSE(control.SetVolume(10));  // before any open
  EXPECT_FALSE(control.Open());
  EXPECT_FALSE(control.GetVolume(&value));
  EXPECT_FALSE(control.SetVolume(10));
  EXPECT_EQ(value, 7u);
  EXPECT_TRUE(control.Close());
}

TEST(CVolumeControl, NamedInputsAreFoundAmongTheSearchedLinesSources) {
  DevicesGuard guard;
  mx::InstallDevices(SoundCard());
  struct Case {
    const char16_t* name;
    bool playback;
    bool opens;
    uint32_t maximum;
  } cases[] = {
      {u"Microphone", false, true, 65535}, {u"Line In", false, true, 1000}, {u"line in", false, false, 0},
      {u"Stereo Mix", false, false, 0},    {u"Headset", false, false, 0},   {u"CD Audio", true, true, 65535},
      {u"Microphone", true, false, 0},
  };
  for (const Case& c : cases) {
    CVolumeControl control(c.name, c.playback);
    EXPECT_EQ(control.Open(), c.opens);
    uint32_t minimum = 1, maximum = 1;
    control.GetRange(&minimum, &maximum);
    if (c.opens) {
      EXPECT_EQ(minimum, 0u);
      EXPECT_EQ(maximum, c.maximum);
    }
  }
  CVolumeControl line(u"Line In", false);
  ASSERT_TRUE(line.Open());
  uint32_t value = 0;
  ASSERT_TRUE(line.GetVolume(&value));
  EXPECT_EQ(value, 500u);
  ASSERT_TRUE(line.SetVolume(750));
  ASSERT_TRUE(mx::PeekVolume(0, u"Line In", &value));
  EXPECT_EQ(value, 750u);
  EXPECT_TRUE(line.SetVolume(70000));  // out of range: passed on unchanged
  ASSERT_TRUE(line.GetVolume(&value));
  EXPECT_EQ(value, 70000u);
  EXPECT_TRUE(line.Close());
  EXPECT_FALSE(line.GetVolume(&value));
}

TEST(CVolumeControl, TheDefaultLineAndAMixerThatWillNotClose) {
  DevicesGuard guard;
  mx::InstallDevices(SoundCard());
  CVolumeControl control;
  ASSERT_TRUE(control.Open());  // the first line-in source: "Line In"
  ASSERT_TRUE(control.SetVolume(123));
  uint32_t value = 0;
  ASSERT_TRUE(mx::PeekVolume(0, u"Line In", &value));
  EXPECT_EQ(value, 123u);

  auto devices = SoundCard();
  devices[0].refuseClose = true;
  mx::InstallDevices(devices);
  CVolumeControl stubborn(u"Microphone", false);
  ASSERT_TRUE(stubborn.Open());
  EXPECT_FALSE(stubborn.Close());
  EXPECT_TRUE(stubborn.GetVolume(&value));  // still open
  EXPECT_EQ(value, 100u);
}

}  // namespace
