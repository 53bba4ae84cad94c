// The routes from the physical video connectors through the crossbars of a simulated
// capture device to its analogue video input: which are listed and how they are
// labelled, and what selecting one switches.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/foreign/CrossbarInputs.h"
#include "platform/CaptureDevices.h"
#include "platform/WinText.h"

namespace {

/// A video device described by `crossbars` (statements of the description).
class CrossbarFixture : public ::testing::Test {
 protected:
  // Each test supplies the crossbar statements; the fixed heading supplies the rest of the device.
  // The function returns void because the ASSERT macros leave it with a plain return.
  void Make(const std::string& crossbars) {
    plat::SimCaptureSpec spec;
    std::string error;
    ASSERT_TRUE(plat::ParseSimCaptureSpec("video \"Card\"\nfile none.mov\nformat UYVY 720 576 16 25\n" + crossbars,
                                          "/tmp", spec, error))
        << error;
    // The description is installed first because binding by index looks among the installed
    // devices; index 0 is the one just described.
    plat::InstallSimulatedCaptureDevices(spec);
    device = plat::BindVideoCaptureDevice(0);
    ASSERT_NE(device, nullptr);
  }
  // The installed devices outlive the fixture, so an empty description replaces them before
  // another test runs.
  void TearDown() override { plat::InstallSimulatedCaptureDevices(plat::SimCaptureSpec()); }

  // The count starts at -1, so if CountInputs fails without writing it, the loop does not run and
  // the result is an empty list.
  std::vector<std::string> Labels(CrossbarInputs& inputs) {
    int32_t count = -1;
    EXPECT_EQ(inputs.CountInputs(&count), dshr::S_OK);
    std::vector<std::string> labels;
    for (int32_t i = 0; i < count; ++i) {
      char16_t label[520] = {};
      EXPECT_EQ(inputs.GetInputLabel(i, label, 520), dshr::S_OK);
      labels.push_back(plat::Utf16ToUtf8(label));
    }
    return labels;
  }

  std::unique_ptr<plat::VideoCaptureDevice> device;
};

TEST_F(CrossbarFixture, OneCrossbarListsItsVideoConnectorsAndNotItsAudioOnes) {
  // Pins are numbered in the order of their statements, apart for inputs and outputs, and a second
  // number names the related pin. Input 2 (type 3) is thus related to input 4, and output 0 to
  // output 1.
  Make("crossbar X\nin 1 4\nin 2 4\nin 3 4\nin 4097\nin 4098\nout 12 1\nout 4096\nfeeds 0\n");
  // Starting from a failure code means that the S_OK below must come from the constructor.
  dshr::HRESULT hr = dshr::E_FAIL;
  CrossbarInputs inputs(device->AnalogVideoInput(), &hr);
  EXPECT_EQ(hr, dshr::S_OK);
  EXPECT_EQ(Labels(inputs), (std::vector<std::string>{"Video Tuner", "Video Composite", "Video SVideo"}));
  int32_t type = 0;
  EXPECT_EQ(inputs.GetInputConnectorType(2, &type), dshr::S_OK);
  EXPECT_EQ(type, 3);
  // Selecting the S-Video input routes it and its related audio input.
  plat::CaptureCrossbar* crossbar = device->AnalogVideoInput().crossbar;
  // Video output 0 takes input 2, and its related output 1 takes input 4, the relation of input 2.
  // Input 3 is audio too, but no video input here names it.
  EXPECT_EQ(inputs.SelectInput(2), dshr::S_OK);
  EXPECT_EQ(crossbar->RoutedTo(0), 2);
  EXPECT_EQ(crossbar->RoutedTo(1), 4);
  int32_t selected = -1;
  EXPECT_EQ(inputs.GetSelectedInput(&selected), dshr::S_OK);
  EXPECT_EQ(selected, 2);
  // Out of range, and null pointers.
  char16_t label[8] = {};
  // Three inputs are listed, so 3 is the first index past the end. A null or zero-length label
  // buffer gives E_FAIL like a bad index, while a null result pointer gives E_POINTER.
  EXPECT_EQ(inputs.SelectInput(3), dshr::E_FAIL);
  EXPECT_EQ(inputs.GetInputLabel(3, label, 8), dshr::E_FAIL);
  EXPECT_EQ(inputs.GetInputLabel(0, nullptr, 8), dshr::E_FAIL);
  EXPECT_EQ(inputs.GetInputLabel(0, label, 0), dshr::E_FAIL);
  EXPECT_EQ(inputs.CountInputs(nullptr), dshr::E_POINTER);
  EXPECT_EQ(inputs.GetInputConnectorType(0, nullptr), dshr::E_POINTER);
}

TEST_F(CrossbarFixture, ARouteThroughTwoCrossbarsHasTwoStepsAndSwitchesBoth) {
  // A tuner crossbar (video and audio tuner) whose outputs feed the first two inputs of
  // the card's crossbar, which has a composite input of its own.
  Make("crossbar Tuner\nin 1 1\nin 4096\nout 1 1\nout 4096\n"
       "crossbar Card\nin 1 1\nin 4096\nin 2 3\nin 4097\nout 12 1\nout 4096\nlink 0 Tuner 0\nlink 1 Tuner 1\n"
       "feeds 0\n");
  dshr::HRESULT hr = dshr::E_FAIL;
  CrossbarInputs inputs(device->AnalogVideoInput(), &hr);
  EXPECT_EQ(hr, dshr::S_OK);
  // The card's own input 0 also has type 1, but it is linked to the tuner crossbar, so the route
  // through it is listed once, from the connector end.
  EXPECT_EQ(Labels(inputs), (std::vector<std::string>{"Video Tuner", "Video Composite"}));
  const std::vector<CrossbarRoute>* route = inputs.Route(0);
  ASSERT_NE(route, nullptr);
  ASSERT_EQ(route->size(), 2u);
  const plat::CaptureCrossbar* tuner = (*route)[0].crossbar;
  const plat::CaptureCrossbar* card = (*route)[1].crossbar;
  EXPECT_EQ(tuner->Name(), "Tuner") << "the connector end comes first";
  EXPECT_EQ(card->Name(), "Card");
  // Depth counts from the device: 0 is the crossbar that feeds it, and it falls along the route.
  EXPECT_EQ((*route)[0].depth, 1);
  EXPECT_EQ((*route)[1].depth, 0);
  EXPECT_EQ((*route)[0].left, nullptr);
  // The neighbours are plain pointers into this same vector, so a copied or reallocated vector
  // would leave them pointing at the old elements.
  EXPECT_EQ((*route)[0].right, &(*route)[1]);
  EXPECT_EQ((*route)[1].left, &(*route)[0]);
  EXPECT_EQ((*route)[1].right, nullptr);
  ASSERT_EQ(inputs.Route(1)->size(), 1u);

  EXPECT_EQ(inputs.SelectInput(0), dshr::S_OK);
  EXPECT_EQ(tuner->RoutedTo(0), 0);
  EXPECT_EQ(tuner->RoutedTo(1), 1) << "the tuner's audio goes with its picture";
  EXPECT_EQ(card->RoutedTo(0), 0);
  EXPECT_EQ(card->RoutedTo(1), 1);
  // Composite enters at the card's input 2, whose related audio is input 3, so both card outputs
  // leave the tuner's pair 0 and 1.
  EXPECT_EQ(inputs.SelectInput(1), dshr::S_OK);
  EXPECT_EQ(card->RoutedTo(0), 2);
  EXPECT_EQ(card->RoutedTo(1), 3);
}

TEST_F(CrossbarFixture, RefusedRoutesAndDevicesWithoutCrossbars) {
  struct Case {
    const char* name;
    const char* crossbars;
    dshr::HRESULT result;
    std::vector<std::string> labels;
  };
  // Labels follow pin order, not type order, and a refused input drops out without leaving a gap.
  // A crossbar that feeds nothing fails construction, whereas one with no video input succeeds
  // with an empty list.
  const Case cases[] = {
      {"a refused input", "crossbar X\nin 1\nin 2\nin 3\nout 12\nrefuse 0 1\nfeeds 0\n", dshr::S_OK,
       {"Video Tuner", "Video SVideo"}},
      {"unknown and further connector types", "crossbar X\nin 14\nin 13\nin 6\nout 12\nfeeds 0\n", dshr::S_OK,
       {"Unknown", "Video Encoder", "Video SerialDigital"}},
      {"a crossbar that feeds nothing", "crossbar X\nin 1\nout 12\n", dshr::E_FAIL, {}},
      {"only audio inputs", "crossbar X\nin 4097\nin 4098\nout 12\nfeeds 0\n", dshr::S_OK, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every row installs and binds its own device, so no routing carries over from the row before.
    Make(c.crossbars);
    dshr::HRESULT hr = dshr::S_OK;
    CrossbarInputs inputs(device->AnalogVideoInput(), &hr);
    EXPECT_EQ(hr, c.result);
    EXPECT_EQ(Labels(inputs), c.labels);
  }
}

TEST(CrossbarLabels, AreCutToTheBuffer) {
  struct Case {
    int32_t type;
    size_t length;
    const char* label;
  };
  // The length includes the terminator: 6 holds the five letters of "Video", 9 cuts "Audio Line"
  // to eight characters, and 1 leaves room for the terminator alone.
  const Case cases[] = {{2, 6, "Video"},           {2, 520, "Video Composite"}, {2, 1, ""},
                        {14, 520, "Unknown"},      {4105, 520, "Audio Decoder"}, {-1, 520, "Unknown"},
                        {4097, 9, "Audio Li"}};
  for (const Case& c : cases) {
    char16_t buffer[520];
    // With a non-zero fill, a zero already in the buffer cannot pass for the terminator that the
    // call has to write.
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    ASSERT_TRUE(CrossbarInputs::ConnectorLabel(buffer, c.length, c.type));
    EXPECT_EQ(plat::Utf16ToUtf8(buffer), c.label) << c.type << " in " << c.length;
  }
  char16_t one[1];
  EXPECT_FALSE(CrossbarInputs::ConnectorLabel(nullptr, 4, 1));
  EXPECT_FALSE(CrossbarInputs::ConnectorLabel(one, 0, 1));
}

}  // namespace
