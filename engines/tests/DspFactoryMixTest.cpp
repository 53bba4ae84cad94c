// The VIR card's mixer machine: its fixed answers and its archive form (24 pairs of
// "no value" floats, read back and dropped) through the file archive and the class
// registry.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/ClassRegistry.h"
#include "engines/DSPFactoryMix.h"
#include "platform/tests/ScopedTempFolder.h"
#include "runtime/FileArchive.h"
#include "platform/tests/StreamBytes.h"

namespace {

std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

TEST(DspFactoryMix, AnswersNoValueForEveryParameterAndAutomatesNothing) {
  DSPFactoryMix mix;
  EXPECT_STREQ(mix.GetClassName(), "DSPFactory Mixer");
  EXPECT_EQ(mix.GetMachineValue(), 0u);
  EXPECT_EQ(mix.GetMachineAnswer(), 1);
  EXPECT_EQ(mix.GetMachineState(), 0);
  for (int32_t kind : {DSPFactoryMix::kFader, DSPFactoryMix::kPan, 7}) {
    for (int32_t channel : {0, 15, 300}) {
      const uint32_t id = DSPFactoryMix::ParameterId(kind, channel);
      EXPECT_EQ(id >> 16, uint32_t(kind));
      EXPECT_EQ(id & 0xFFFF, uint32_t(channel));
      EXPECT_FALSE(mix.IsParameterAutomatable(id));
      EXPECT_EQ(mix.GetParameterValue(id), -1.0f);
      EXPECT_STREQ(mix.GetParameterName(id), "Fader");
    }
  }
  mix.SetAutomatedValue(DSPFactoryMix::ParameterId(DSPFactoryMix::kFader, 3), 0.5f);
  EXPECT_EQ(mix.GetParameterValue(DSPFactoryMix::ParameterId(DSPFactoryMix::kFader, 3)), -1.0f);
}

TEST(DspFactoryMix, ArchiveHoldsTwentyFourNoValuePairsAndLoadsBackAmongOtherObjects) {
  ScopedTempFolder folder("orvix-vir");
  const std::u16string path = Wide((folder / "mixer.arc").string());
  {
    FileArchive out;
    ASSERT_TRUE(out.Create(true, path.c_str()));
    out.AddObject(Ptr<VObject>(new DSPFactoryMix()));
    out.AddObject(Ptr<VObject>(new DSPFactoryMix()));
    ASSERT_TRUE(out.StoreAll());
  }
  FileArchive in;
  ASSERT_TRUE(in.Create(false, path.c_str()));
  int32_t machines = 0;
  for (int32_t id = 0; id < in.GetClassTableEntries(); ++id) {
    const char* name = in.GetStoredClassName(id);
    if (name == nullptr || std::string(name).rfind("DSPFactory", 0) != 0) continue;
    ++machines;
    int64_t start = 0;
    int64_t length = 0;
    ASSERT_TRUE(in.GetBodyExtent(id, &start, &length));
    EXPECT_EQ(length, 24 * 2 * 4) << "24 pairs of 32-bit floats";
    // Every stored float is -1.0.
    std::ifstream file((folder / "mixer.arc").string(), std::ios::binary);
    std::vector<char> bytes = StreamBytes<std::vector<char>>(file);
    ASSERT_LE(start + length, int64_t(bytes.size()));
    for (int64_t k = 0; k < length; k += 4) {
      float v = 0;
      std::memcpy(&v, bytes.data() + start + k, 4);
      ASSERT_EQ(v, -1.0f) << "float " << k / 4;
    }
  }
  EXPECT_EQ(machines, 2);
  Ptr<VObject> first = in.GetNextObject();
  Ptr<VObject> second = in.GetNextObject();
  ASSERT_TRUE(first);
  ASSERT_TRUE(second);
  EXPECT_NE(dynamic_cast<DSPFactoryMix*>(first.get()), nullptr);
  EXPECT_NE(dynamic_cast<DSPFactoryMix*>(second.get()), nullptr);
}

TEST(DspFactoryMix, TheClassRegistryMakesTheMachineByItsName) {
  Ptr<VObject> made = CreateObjectByClassName("DSPFactory Mixer");
  ASSERT_TRUE(made);
  EXPECT_NE(dynamic_cast<DSPFactoryMix*>(made.get()), nullptr);
}

}  // namespace
