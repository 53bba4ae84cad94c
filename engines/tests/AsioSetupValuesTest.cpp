// The set-up values of the callback engine: the period sizes a device offers and the
// one selected, the sample rates listed, a device that cannot be opened, and what OK
// stores.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/VException.h"
#include "engines/AsioSetupValues.h"
#include "runtime/RegistryConfig.h"
#include "runtime/tests/ConfigTestSupport.h"

namespace {

TEST(AsioSetupValues, BufferSizesFollowTheGranularity) {
  struct Case {
    const char* what;
    plat::CallbackBufferSizes offered;
    std::vector<int32_t> expected;
  };
  const Case cases[] = {
      {"powers of two", {64, 2048, 256, -1}, {64, 128, 256, 512, 1024, 2048}},
      {"the preferred size alone", {64, 2048, 256, 0}, {256}},
      {"steps", {64, 256, 128, 64}, {64, 128, 192, 256}},
      {"steps that miss the maximum", {100, 350, 100, 100}, {100, 200, 300}},
      {"one size", {256, 256, 256, 0}, {256}},
      {"no minimum (never loops)", {0, 2048, 256, -1}, {}},
      {"maximum below minimum", {512, 64, 256, -1}, {}},
      {"a hostile range is cut short", {1, 2147483647, 256, 1}, std::vector<int32_t>()},
      {"powers of two up to the top of the range", {1 << 29, 2147483647, 1 << 29, -1}, {1 << 29, 1 << 30}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<int32_t> sizes = AsioSetupValues::ListBufferSizes(c.offered);
    if (std::string(c.what) == "a hostile range is cut short") {
      EXPECT_EQ(sizes.size(), AsioSetupValues::kMaxSizes);
      EXPECT_EQ(sizes.front(), 1);
      continue;
    }
    EXPECT_EQ(sizes, c.expected);
  }
  EXPECT_EQ(AsioSetupValues::SizeText(2048), "2048");
  EXPECT_EQ(AsioSetupValues::RateText(48000.0), "48000.000000");
}

TEST(AsioSetupValues, TheDriversOfferedAreTheDefaultServerAndTheStoredOne) {
  int32_t selected = -1;
  EXPECT_EQ(AsioSetupValues::DriverNames(u"", &selected), std::vector<std::string>{"default"});
  EXPECT_EQ(selected, 0);
  EXPECT_EQ(AsioSetupValues::DriverNames(u"default", &selected), std::vector<std::string>{"default"});
  EXPECT_EQ(selected, 0);
  EXPECT_EQ(AsioSetupValues::DriverNames(u"studio", &selected), (std::vector<std::string>{"default", "studio"}));
  EXPECT_EQ(selected, 1);
  EXPECT_EQ(AsioSetupValues::DriverNames(std::u16string(40, u'y'), nullptr)[1], std::string(31, 'y'));
}

TEST(AsioSetupValues, TheStoredSizeIsSelectedElseThePreferredElseNone) {
  const std::vector<int32_t> sizes = {64, 128, 256, 512};
  EXPECT_EQ(AsioSetupValues::ChooseBufferSize(sizes, 512, 128), 3);
  EXPECT_EQ(AsioSetupValues::ChooseBufferSize(sizes, 9600, 128), 1) << "a size the driver does not offer";
  EXPECT_EQ(AsioSetupValues::ChooseBufferSize(sizes, 9600, 100), -1);
  EXPECT_EQ(AsioSetupValues::ChooseBufferSize({}, 64, 64), -1);
}

TEST(AsioSetupValues, ChoosingADriverReadsItsValuesAndAMissingOneIsAnError) {
  g_audioEngineSettings.bufferSize = 9600;
  AsioSetupValues values;
  std::string asked;
  ASSERT_TRUE(values.Choose("studio", [&](const std::string& name) {
    asked = name;
    auto device = std::make_unique<plat::SimCallbackAudio>(48000, 256);
    device->SetLatencies(plat::CallbackLatencies{0, 512});
    return device;
  }));
  EXPECT_EQ(asked, "studio");
  EXPECT_EQ(values.inputs, 2);
  EXPECT_EQ(values.outputs, 2);
  EXPECT_EQ(values.sizes, std::vector<int32_t>{256});
  EXPECT_EQ(values.selectedSize, 0) << "9600 is not offered: the preferred size";
  EXPECT_EQ(values.rates, std::vector<double>{48000.0}) << "a server runs at one rate, listed once";
  EXPECT_EQ(values.latencyMs, 16);  // (256 + 512) / 48 kHz
  // "default" is the default server.
  ASSERT_TRUE(values.Choose("default", [&](const std::string& name) {
    asked = name;
    return std::make_unique<plat::SimCallbackAudio>(44100, 128);
  }));
  EXPECT_EQ(asked, "");
  EXPECT_EQ(values.rates, std::vector<double>{44100.0});
  try {
    values.Choose("gone", [](const std::string&) {
      auto device = std::make_unique<plat::SimCallbackAudio>(48000, 256);
      device->SetOpenFails(true);
      return device;
    });
    ADD_FAILURE() << "no exception";
  } catch (const NonFatalException& e) {
    EXPECT_EQ(std::u16string(e.GetMessage()), u"ASIO Driver could not be initialised");
  }
  // A JACK server that is not running is the same error.
  EXPECT_THROW(values.Choose("orvix-no-such-server"), NonFatalException);
}

TEST(AsioSetupValues, OkStoresTheDriverNameAndBufferSize) {
  ScopedConfigFolder config;
  LoadAudioEngineConfig();
  ASSERT_TRUE(AsioSetupValues::Apply(u"studio-server", "256"));
  g_audioEngineSettings.bufferSize = 0;
  LoadAudioEngineConfig();
  EXPECT_EQ(g_audioEngineSettings.bufferSize, 256);
  EXPECT_EQ(std::u16string(g_audioEngineSettings.driverName), u"studio-server");
  // A name longer than the field keeps its first 31 characters.
  ASSERT_TRUE(AsioSetupValues::Apply(std::u16string(40, u'x'), "512"));
  LoadAudioEngineConfig();
  EXPECT_EQ(std::u16string(g_audioEngineSettings.driverName), std::u16string(31, u'x'));
  // A size that is not a positive number changes nothing.
  for (const char* bad : {"", "0", "-256", "12x", "99999999999"}) {
    EXPECT_FALSE(AsioSetupValues::Apply(u"other", bad)) << bad;
  }
  LoadAudioEngineConfig();
  EXPECT_EQ(g_audioEngineSettings.bufferSize, 512);
  EXPECT_EQ(std::u16string(g_audioEngineSettings.driverName), std::u16string(31, u'x'));
}

}  // namespace
