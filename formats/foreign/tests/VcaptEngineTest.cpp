// The capture engine over simulated capture devices replaying a movie ffmpeg made (a
// test picture and a stereo tone), in simulated time: its interface's answers, the
// configuration actions and the lists they fill, and captures with the deck's
// timecode found for every frame, dropped frames counted, the sound delivered and the
// statistics copied as the caller asks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/Clock.h"
#include "base/tests/LogCapture.h"
#include "formats/foreign/VCAPT.h"
#include "formats/foreign/VCAPT_IMPL.h"
#include "platform/CaptureDevices.h"
#include "platform/CaptureSource.h"
#include "platform/WinText.h"
#include "platform/tests/ScopedTempFolder.h"
#include "runtime/FrameRate.h"
#include "runtime/TimeDomain.h"

namespace {

// What the callbacks saw, with each info copied by value. frames and lengths are filled together,
// so one index names the same frame in both. No lock is needed because Install turns the devices'
// own threads off and samples arrive while Run pumps.
struct EngineDelivered {
  std::vector<CaptureSampleInfo> frames;
  std::vector<int32_t> lengths;
  int64_t audioBytes = 0;
  std::vector<CaptureSampleInfo> audio;
};

void OnEngineFrame(void* user, uint8_t*, int32_t length, const CaptureSampleInfo* info) {
  auto* d = static_cast<EngineDelivered*>(user);
  d->frames.push_back(*info);
  d->lengths.push_back(length);
}

void OnEngineSound(void* user, uint8_t*, int32_t length, const CaptureSampleInfo* info) {
  auto* d = static_cast<EngineDelivered*>(user);
  d->audioBytes += length;
  d->audio.push_back(*info);
}

// Packs a timecode with the hours in the lowest byte and the frames in the highest: 10:00:00:24
// becomes 0x1800000A.
int32_t EngineTc(int h, int m, int s, int f) { return h | m << 8 | s << 16 | f << 24; }

// One movie is made for the whole suite, while devices, clock and engine are set up per test. A
// test goes through Install, Make and Configure, sets its callbacks, then calls run on the engine
// and moves time with Run.
class VcaptEngineTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Returning here leaves s_file empty, which is the sign SetUp reads to skip the tests. A
    // failed ffmpeg run below clears it for the same reason.
    if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0) return;
    s_folder = new ScopedTempFolder("orvix-vcapt");
    s_file = (s_folder->Path() / "src.mov").string();
    // The size, rate and pixel format match the UYVY 720 x 576 at 25 frames a second that most
    // device descriptions below declare. Its 3 seconds outlast the longest capture, which is under
    // 2 seconds.
    const std::string make =
        "ffmpeg -loglevel error -y -f lavfi -i testsrc=s=720x576:r=25 -f lavfi -i "
        "sine=frequency=440:sample_rate=48000 -map 0:v -map 1:a -ac 2 -c:v rawvideo -pix_fmt uyvy422 "
        "-c:a pcm_s16le -t 3 '" + s_file + "'";
    if (std::system(make.c_str()) != 0) s_file.clear();
  }
  static void TearDownTestSuite() {
    delete s_folder;
    s_folder = nullptr;
  }
  void SetUp() override {
    if (s_file.empty()) GTEST_SKIP() << "ffmpeg cannot make the movie here";
  }
  // GoogleTest calls this even when SetUp skipped, so it must cope with a null engine. Resetting
  // the engine here also ends it before got, the callbacks' target, is destroyed. The shared
  // filters and installed devices are static state that the next test would otherwise inherit.
  void TearDown() override {
    engine.reset();
    VCAPT_IMPL::ReleaseSharedFilters();
    plat::InstallSimulatedCaptureDevices(plat::SimCaptureSpec());
  }

  /// Installs the devices of `text` ("FILE" stands for the movie), pumped by Run.
  void Install(std::string text) {
    // The search is case-sensitive, so the keyword "file" in front of the placeholder stays as it
    // is.
    for (size_t at = text.find("FILE"); at != std::string::npos; at = text.find("FILE", at))
      text.replace(at, 4, "\"" + s_file + "\"");
    plat::SimCaptureSpec spec;
    // Without a thread of their own the devices deliver when pumped, which makes the frame counts
    // below exact.
    spec.ownThread = false;
    std::string error;
    // A failed ASSERT leaves this helper but not the calling test, which goes on and fails at its
    // own checks.
    ASSERT_TRUE(plat::ParseSimCaptureSpec(text, "/", spec, error)) << error;
    plat::InstallSimulatedCaptureDevices(spec);
  }
  // A video device with standards, a timecode feed and a crossbar, plus an audio device with three
  // inputs. `more` lands before the audio line and so belongs to the video device. The inputs 1, 2
  // and 3 are listed as Video Tuner, Video Composite and Video SVideo; their second number is the
  // pin of their sound, the fourth "in", counted from 0.
  static std::string Card(const std::string& more = "") {
    return "video \"Sim Capture\"\nfile FILE\nformat UYVY 720 576 16 25\nstandards PAL_B PAL_I NTSC_M\n"
           "timecode 10:00:00:00\ncrossbar X\nin 1 3\nin 2 3\nin 3 3\nin 4097\nout 12 1\nout 4096\nfeeds 0\n" +
           more + "audio \"Sim Line\"\nfile FILE\npins \"Line In\" \"Mic\" \"Aux\"\nformat 2 48000 16\n";
  }
  // The new engine is created before reset destroys the previous one, so the two exist together
  // for a moment. A reference from an earlier Make dangles afterwards.
  VCAPT_IMPL& Make(bool standardOnly = true, bool anyBitDepth = false) {
    std::unique_ptr<VCAPT> made = VCAPT::Create(standardOnly, anyBitDepth, true, kVcaptVersion);
    engine.reset(static_cast<VCAPT_IMPL*>(made.release()));
    return *engine;
  }
  std::vector<std::string> List(VCAPT_IMPL::ListRole role) {
    VCAPT_LISTBOX& list = *engine->GetList(role);
    std::vector<std::string> out;
    std::u16string text;
    for (int32_t i = 0; i < list.GetCount(); ++i) {
      list.GetText(i, text);
      out.push_back(plat::Utf16ToUtf8(text));
    }
    return out;
  }
  int32_t Selected(VCAPT_IMPL::ListRole role) { return engine->GetList(role)->GetCurSel(); }
  /// Configures audio and video as the engine's owner does, and opens.
  bool Configure(int audioDevice = -1, int size = 0, int input = 0, int standard = 0) {
    int audio[5] = {audioDevice, 0, 0, 80, 0};
    engine->configaction(1, true, audio, nullptr);
    int video[5] = {0, standard, 0, size, input};
    return engine->configaction(0, true, video, name) == 1 && engine->IsOpen();
  }
  /// Moves simulated time on by `ms` in 1 ms steps, delivering what is due.
  void Run(int64_t ms) {
    // Pumping at every millisecond hands a sample over with the clock close to its due time. One
    // large step would bring several frames at a single clock reading, and their timecodes could
    // not be told apart by time.
    for (int64_t i = 0; i < ms; ++i) {
      clock->AdvanceMilliseconds(1);
      plat::PumpSimulatedCaptureDevices();
    }
  }
  CaptureStatisticsBlock Statistics() {
    CaptureStatisticsBlock b;
    // The size word is an input: it tells GetStatistics how many bytes it may write, so it has to
    // be set before the call.
    b.size = sizeof b;
    EXPECT_EQ(engine->GetStatistics(&b), 1);
    return b;
  }

  inline static ScopedTempFolder* s_folder = nullptr;
  inline static std::string s_file;
  // Declared before the engine, so that it is destroyed after it.
  ScopedManualClock clock;
  std::unique_ptr<VCAPT_IMPL> engine;
  char16_t name[kVcaptDeviceNameLength] = {};
  EngineDelivered got;
};

TEST_F(VcaptEngineTest, TheInterfaceAnswersBeforeAndWithoutAGraph) {
  LogCapture log("orvix-vcapt-interface");
  // A version other than kVcaptVersion yields no engine at all, just a log line.
  EXPECT_EQ(VCAPT::Create(true, false, false, 1001), nullptr);
  EXPECT_TRUE(log.Contains("VCAPT version conflict !!"));
  VCAPT_IMPL& e = Make();
  struct Rate {
    double fps;
    int accepted;
    double after;
  };
  // The order matters. The refused rates come first and must leave the initial 25.0 in place;
  // after them come the accepted ones, with 1000.0 and 1.0 as the inclusive ends of the range.
  for (const Rate& r : {Rate{0.5, 0, 25.0}, Rate{1000.5, 0, 25.0}, Rate{0.0, 0, 25.0}, Rate{1000.0, 1, 1000.0},
                        Rate{1.0, 1, 1.0}, Rate{29.97, 1, 29.97}}) {
    EXPECT_EQ(e.SetFrameRate(r.fps), r.accepted) << r.fps;
    EXPECT_DOUBLE_EQ(e.GetFrameRate(), r.after) << r.fps;
  }
  // Without a graph both directions answer E_UNEXPECTED. An open engine asked for the state it is
  // already in answers E_INVALIDARG instead.
  EXPECT_EQ(e.run(true), dshr::E_UNEXPECTED);
  EXPECT_EQ(e.run(false), dshr::E_UNEXPECTED);
  CaptureStatisticsBlock b;
  b.size = 48;
  EXPECT_EQ(e.GetStatistics(&b), 0);
  GUID subtype{};
  CaptureBitmapInfoHeader header;
  EXPECT_EQ(e.GetVideoFormat(&subtype, &header), 0);
  EXPECT_EQ(e.GetDirectSoundClock(), 0);
  EXPECT_EQ(e.close(), 0) << "closing a closed engine is harmless";
  int channels = 0, rate = 0, bits = 0;
  e.GetAudioFormat(&channels, &rate, &bits);
  // Three values in one comparison: 2 channels * 1000000 + 48000 Hz + 16 bits = 2048016.
  EXPECT_EQ(channels * 1000000 + rate + bits, 2048016);
  for (int which : {7, 8, 9, 0}) EXPECT_FALSE(e.HasVfwDialog(which));
  EXPECT_TRUE(e.SetBurnIn(true, 1, 2, 3, 4, 5, 6, 7, 8));
  EXPECT_FALSE(e.EnableBurnIn(false));
}

TEST_F(VcaptEngineTest, AudioConfigurationListsDevicesAndInputs) {
  Install(Card());
  VCAPT_IMPL& e = Make();
  // A format unlike the default is set first, so that the reset made by the audio action can be
  // seen.
  e.SetAudioFormat(1, 44100, 24);
  // The values are device, input, an unused-here 0, level in percent and offset. A negative device
  // such as -5 is stored as -1 and selects list entry 0, so the list position is the device number
  // plus one.
  int none[5] = {-5, 1, 0, 50, 0};
  EXPECT_EQ(e.configaction(1, true, none, nullptr), 1);
  EXPECT_EQ(List(VCAPT_IMPL::kAudioDeviceList), (std::vector<std::string>{"-- No audio --", "Sim Line"}));
  EXPECT_EQ(Selected(VCAPT_IMPL::kAudioDeviceList), 0);
  EXPECT_EQ(e.GetChoices().audioDevice, -1);
  EXPECT_TRUE(List(VCAPT_IMPL::kAudioInputList).empty()) << "no device: no inputs";
  int channels = 0, rate = 0, bits = 0;
  e.GetAudioFormat(&channels, &rate, &bits);
  EXPECT_EQ(channels * 1000000 + rate + bits, 2048016) << "the audio format is reset to 2 x 48 kHz x 16 bits";
  EXPECT_DOUBLE_EQ(e.GetRecordLevel(), 0.5);

  // Device 0 therefore shows as selection 1, and its input 1 is the second pin, "Mic".
  int line[5] = {0, 1, 0, 75, 40};
  EXPECT_EQ(e.configaction(1, true, line, nullptr), 1);
  EXPECT_EQ(Selected(VCAPT_IMPL::kAudioDeviceList), 1);
  EXPECT_EQ(List(VCAPT_IMPL::kAudioInputList), (std::vector<std::string>{"Line In", "Mic", "Aux"}));
  EXPECT_EQ(Selected(VCAPT_IMPL::kAudioInputList), 1);
  EXPECT_EQ(plat::Utf16ToUtf8(e.GetAudioInputName()), "Mic");
  EXPECT_EQ(e.GetAudioOffset(), 40);
  // Device 7 and input 9 are both past their lists, and both fall back to 0.
  int beyond[5] = {7, 9, 0, 75, 0};
  EXPECT_EQ(e.configaction(1, true, beyond, nullptr), 1);
  EXPECT_EQ(e.GetChoices().audioDevice, 0) << "a device beyond the list becomes the first";
  EXPECT_EQ(Selected(VCAPT_IMPL::kAudioInputList), 0);
  EXPECT_EQ(plat::Utf16ToUtf8(e.GetAudioInputName()), "Line In");
  // Actions that fill a single list take a record of one value, the entry to select.
  int one[1] = {0};
  EXPECT_EQ(e.configaction(5, false, one, nullptr), 1);
  EXPECT_EQ(List(VCAPT_IMPL::kAudioFormatList), (std::vector<std::string>{"PCM 2 48000Hz 16-bit"}));
  EXPECT_EQ(e.configaction(1, false, nullptr, nullptr), 0) << "no parameter record";

  // Without audio devices a listing fails.
  Install("video V\nfile FILE\nformat UYVY 720 576 16 25\n");
  // The audio device chosen above is shared and outlives its engine. It is let go here so that the
  // new engine starts from the devices just installed.
  VCAPT_IMPL::ReleaseSharedFilters();
  EXPECT_EQ(Make().configaction(1, true, line, nullptr), 0);
}

TEST_F(VcaptEngineTest, TheRecordLevelGoesToTheChosenInputOnly) {
  Install(Card());
  VCAPT_IMPL& e = Make();
  ASSERT_TRUE(Configure(0));
  // Configure chose input 0 at level 80. Moving to input 1 at 60 must enable that pin alone, give
  // it 0.6, and leave input 0 disabled at 0.0.
  int mic[5] = {0, 1, 0, 60, 0};
  LogCapture log("orvix-vcapt-level");
  EXPECT_EQ(e.configaction(1, false, mic, nullptr), 1) << log.Text();
  plat::AudioCaptureDevice* audio = e.GetAudioDevice();
  ASSERT_NE(audio, nullptr) << "the shared device the actions set";
  EXPECT_FALSE(audio->IsInputEnabled(0));
  EXPECT_TRUE(audio->IsInputEnabled(1));
  EXPECT_FALSE(audio->IsInputEnabled(2));
  EXPECT_DOUBLE_EQ(audio->MixLevel(1), 0.6);
  EXPECT_DOUBLE_EQ(audio->MixLevel(0), 0.0);
  // Action 12 sets the level by itself. 250 percent would be 2.5 on the mixer's scale, where 100
  // percent is 1.0.
  int loud[1] = {250};
  EXPECT_EQ(e.configaction(12, false, loud, nullptr), 0) << "a level beyond 100 is refused by the mixer";
}

TEST_F(VcaptEngineTest, VideoConfigurationListsAndOpens) {
  // "Studio A" declares neither standards nor a crossbar, so its standard and input lists hold one
  // placeholder text each. It comes first and is what an out-of-range device falls back to.
  Install("video \"Studio A\"\nfile FILE\nformat UYVY 720 576 16 25\n" + Card());
  VCAPT_IMPL& e = Make();
  int video[5] = {9, 0, 0, 0, 0};
  EXPECT_EQ(e.configaction(0, true, video, name), 1);
  EXPECT_TRUE(e.IsOpen());
  EXPECT_EQ(List(VCAPT_IMPL::kVideoDeviceList), (std::vector<std::string>{"Studio A", "Sim Capture"}));
  EXPECT_EQ(e.GetChoices().device, 0) << "a device beyond the list becomes the first";
  EXPECT_EQ(plat::Utf16ToUtf8(name), "Studio A");
  EXPECT_EQ(List(VCAPT_IMPL::kStandardList), (std::vector<std::string>{"FORMAT CAN NOT BE CHANGED"}));
  EXPECT_EQ(List(VCAPT_IMPL::kInputList), (std::vector<std::string>{"UNABLE TO CHANGE INPUT"}));
  ASSERT_EQ(List(VCAPT_IMPL::kMediaTypeList).size(), 1u);
  // The subtype GUID follows the name and 60 blanks, as four little-endian 32-bit words. The
  // first, 59565955, is the text UYVY read from its lowest byte: 55 U, 59 Y, 56 V, 59 Y.
  EXPECT_EQ(List(VCAPT_IMPL::kMediaTypeList)[0],
            "MEDIASUBTYPE_UYVY " + std::string(60, ' ') + " [59565955 00100000 aa000080 719b3800]");
  e.close();

  // The second device: its standards, inputs and sizes.
  int second[5] = {1, 1, 0, 0, 2};
  EXPECT_EQ(e.configaction(0, false, second, name), 1);
  EXPECT_EQ(plat::Utf16ToUtf8(name), "Studio A") << "the list is not built again, nor the name taken";
  // The standards come in the list's own order and not as Card writes them, so entry 1 is PAL_B.
  EXPECT_EQ(List(VCAPT_IMPL::kStandardList), (std::vector<std::string>{"NTSC_M", "PAL_B", "PAL_I"}));
  EXPECT_EQ(Selected(VCAPT_IMPL::kStandardList), 1);
  EXPECT_EQ(List(VCAPT_IMPL::kInputList),
            (std::vector<std::string>{"Video Tuner", "Video Composite", "Video SVideo"}));
  EXPECT_EQ(Selected(VCAPT_IMPL::kInputList), 2);
  plat::VideoCaptureDevice* device = e.GetVideoDevice();
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(device->Standard(), 0x10u) << "the second accepted standard: PAL_B";
  // Output 0 is fed from pin 2, the SVideo input, and output 1 from pin 3, the sound pin that
  // input names. Pin 3 itself is missing from the input list, which offers video inputs.
  EXPECT_EQ(device->AnalogVideoInput().crossbar->RoutedTo(0), 2) << "open routed the chosen input";
  EXPECT_EQ(device->AnalogVideoInput().crossbar->RoutedTo(1), 3) << "with its sound";

  // Listing a choice beyond its list selects the first entry.
  int many[1] = {40};
  EXPECT_EQ(e.configaction(10, false, many, nullptr), 1);
  EXPECT_EQ(Selected(VCAPT_IMPL::kInputList), 0);
  EXPECT_EQ(e.configaction(2, false, many, nullptr), 1);
  EXPECT_EQ(Selected(VCAPT_IMPL::kStandardList), 0);
}

// The size list puts a height found among the device's types in front of fixed sizes. The cases
// cover a height declared twice, a taller type that is not the first of equal height, and 1080,
// which sets the capture height but leaves 720 x 576 as the first entry.
TEST_F(VcaptEngineTest, SizesOfADeviceAreTheFixedOnesAndItsOwnHeights) {
  struct Case {
    const char* formats;
    std::string first;
    int32_t chosenHeight;
    size_t count;
  };
  const Case cases[] = {
      {"format UYVY 720 486 16 29.97\ntype UYVY 720 486 16 25\n", "720 x 486", 486, 16},
      {"format UYVY 720 576 16 25\n", "720 x 576", 576, 16},
      {"format UYVY 640 480 16 25\nformat UYVY 720 480 16 29.97\n", "720 x 480", 480, 16},
      {"format UYVY 1920 1080 16 25\n", "720 x 576", 1080, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.formats);
    Install(std::string("video V\nfile FILE\n") + c.formats);
    VCAPT_IMPL& e = Make();
    int size[1] = {3};
    EXPECT_EQ(e.configaction(6, false, size, nullptr), 1);
    const std::vector<std::string> sizes = List(VCAPT_IMPL::kSizeList);
    ASSERT_EQ(sizes.size(), c.count);
    EXPECT_EQ(sizes.front(), c.first);
    // The size moved to the front must not turn up again among the fixed ones.
    EXPECT_EQ(std::count(sizes.begin(), sizes.end(), c.first), 1);
    EXPECT_EQ(sizes[1], "160 x 120");
    EXPECT_EQ(Selected(VCAPT_IMPL::kSizeList), 3);
    int w = 0, h = 0, bits = 0;
    e.GetCaptureSize(&w, &h, &bits);
    EXPECT_EQ(h, c.chosenHeight) << "the tallest type sets the capture size";
    // 16 is one past the last index of a 16-entry list, the smallest value that must fall back to
    // 0.
    int beyond[1] = {16};
    EXPECT_EQ(e.configaction(6, false, beyond, nullptr), 1);
    EXPECT_EQ(Selected(VCAPT_IMPL::kSizeList), 0);
    VCAPT_IMPL::ReleaseSharedFilters();
  }
}

// A Decklink device lists its real capabilities instead of the fixed sizes, filtered by the two
// flags given to Create. The name is matched without regard to case, as the two spellings show.
TEST_F(VcaptEngineTest, TheDecklinkDeviceListsItsOwnCapabilities) {
  const std::string caps =
      "format UYVY 720 576 20 25\nformat UYVY 720 576 16 25\nformat UYVY 720 486 16 29.97\n"
      "format UYVY 1920 1080 16 25\nformat UYVY 720 576 16 50\n";
  Install("video \"decklink video capture\"\nfile FILE\n" + caps + "video \"Blackmagic DeckLink Studio\"\nfile FILE\n" +
          caps);
  // The first case expects the sole 16-bit entry of 720 x 576 at this rate; the 50 frames a second
  // one is left out.
  ASSERT_TRUE(SetSystemFrameRate(FrameRate(25, 1)));
  struct Case {
    bool standardOnly, anyBitDepth;
    int32_t wanted;
    std::vector<std::string> sizes;
    int32_t width, height, bits;
    double rate;
  };
  // The text gives bits per component and GetCaptureSize bits per pixel, so 8 bit goes with 16 and
  // 10 bit with 20. An empty sizes list means the texts are not compared. In the last case
  // anyBitDepth outweighs standardOnly: all five capabilities appear, 1920 x 1080 included.
  const Case cases[] = {
      {true, false, 0, {"   720 x 576 8 bit 25.00 fps"}, 720, 576, 16, 25.0},
      // Without the standard-definition limit: every 16-bit capability, and the wanted
      // entry is the one shown at that position.
      {false, false, 1,
       {"   720 x 576 8 bit 25.00 fps", "   720 x 486 8 bit 29.97 fps", " 1920 x 1080 8 bit 25.00 fps",
        "   720 x 576 8 bit 50.00 fps"},
       720, 486, 16, 29.97},
      {false, false, 2, {}, 1920, 1080, 16, 25.0},
      {true, true, 0,
       {"   720 x 576 10 bit 25.00 fps", "   720 x 576 8 bit 25.00 fps", "   720 x 486 8 bit 29.97 fps",
        " 1920 x 1080 8 bit 25.00 fps", "   720 x 576 8 bit 50.00 fps"},
       720, 576, 20, 25.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.standardOnly) + std::to_string(c.anyBitDepth) + " " + std::to_string(c.wanted));
    VCAPT_IMPL& e = Make(c.standardOnly, c.anyBitDepth);
    int video[5] = {1, 0, 0, c.wanted, 0};
    EXPECT_EQ(e.configaction(0, true, video, name), 1);
    EXPECT_EQ(VCAPT_IMPL::DecklinkDeviceIndex(), 1) << "the later of two Decklink names";
    if (!c.sizes.empty()) {
      EXPECT_EQ(List(VCAPT_IMPL::kSizeList), c.sizes);
    }
    // The chosen entry also decides the frame rate: entry 1 of the second case brings 29.97 along
    // with 720 x 486.
    EXPECT_EQ(Selected(VCAPT_IMPL::kSizeList), c.wanted);
    int w = 0, h = 0, bits = 0;
    e.GetCaptureSize(&w, &h, &bits);
    EXPECT_EQ(w, c.width);
    EXPECT_EQ(h, c.height);
    EXPECT_EQ(bits, c.bits);
    EXPECT_DOUBLE_EQ(e.GetFrameRate(), c.rate);
    GUID subtype{};
    CaptureBitmapInfoHeader header;
    ASSERT_EQ(e.GetVideoFormat(&subtype, &header), 1);
    EXPECT_EQ(header.biWidth, c.width) << "the Decklink device captures at its own listed size";
    EXPECT_EQ(header.biHeight, c.height);
    engine.reset();
    VCAPT_IMPL::ReleaseSharedFilters();
  }
  // A list built again without such a card names none.
  Install("video Plain\nfile FILE\nformat UYVY 720 576 16 25\nvideo Other\nfile FILE\nformat UYVY 720 576 16 25\n");
  VCAPT_IMPL& e = Make();
  int video[5] = {1, 0, 0, 0, 0};
  EXPECT_EQ(e.configaction(0, true, video, name), 1);
  // The index is static and outlives the engines above, so building the list has to clear it.
  // Otherwise device 1 here would still be taken for the card.
  EXPECT_EQ(VCAPT_IMPL::DecklinkDeviceIndex(), -1);
  EXPECT_EQ(List(VCAPT_IMPL::kSizeList).size(), 16u) << "device 1 is listed as any other device";
}

TEST_F(VcaptEngineTest, MediaTypesWithoutANameAreNotListedAndUnknownActionsFail) {
  // Four types, of which two are expected in the list: ABCD has no known name, and UYVY at 30
  // frames a second repeats a subtype already there.
  Install("video V\nfile FILE\nformat UYVY 720 576 16 25\ntype ABCD 720 576 16 25\ntype RGB24 720 576 24 25\n"
          "type UYVY 720 576 16 30\n");
  VCAPT_IMPL& e = Make();
  int one[1] = {0};
  EXPECT_EQ(e.configaction(4, false, one, nullptr), 0) << "no graph: no media types";
  ASSERT_TRUE(Configure());
  EXPECT_EQ(e.configaction(4, false, one, nullptr), 1);
  const std::vector<std::string> types = List(VCAPT_IMPL::kMediaTypeList);
  ASSERT_EQ(types.size(), 2u) << "the unnamed subtype is left out, the same one listed once";
  EXPECT_EQ(types[0].substr(0, 17), "MEDIASUBTYPE_UYVY");
  // Within the second word the GUID's two 16-bit fields appear swapped: 524f and 11ce, stored low
  // half first, print as 11ce524f.
  EXPECT_EQ(types[1], "MEDIASUBTYPE_RGB24 " + std::string(60, ' ') + " [e436eb7d 11ce524f 2000539f 70a70baf]");
  LogCapture log("orvix-vcapt-actions");
  // The dialog actions need no parameter record, so null is passed, and each one leaves a log
  // line.
  for (int action : {7, 8, 9, 11}) EXPECT_EQ(e.configaction(action, false, nullptr, nullptr), 0) << action;
  EXPECT_EQ(log.Count("no driver dialog on this system"), 4);
  const std::vector<std::string> before = List(VCAPT_IMPL::kMediaTypeList);
  // A valid record is given this time, so the refusal can come from the action number alone.
  for (int action : {13, 100, -1}) EXPECT_EQ(e.configaction(action, false, one, nullptr), 0) << action;
  EXPECT_EQ(List(VCAPT_IMPL::kMediaTypeList), before) << "an unknown action changes nothing";
  EXPECT_TRUE(e.IsOpen());
}

TEST_F(VcaptEngineTest, ACaptureFindsTheDecksTimecodeForEveryFrame) {
  Install(Card());
  VCAPT_IMPL& e = Make();
  ASSERT_TRUE(Configure(0));
  e.SetVideoCallback(&OnEngineFrame, &got);
  e.SetAudioCallback(&OnEngineSound, &got);
  GUID subtype{};
  CaptureBitmapInfoHeader header;
  ASSERT_EQ(e.GetVideoFormat(&subtype, &header), 1);
  EXPECT_EQ(subtype.Data1, plat::FourCC("UYVY"));
  EXPECT_EQ(header.biWidth, 720);
  EXPECT_EQ(header.biHeight, 576);
  EXPECT_EQ(header.biBitCount, 16);
  // 720 * 576 pixels at 2 bytes each make 829440 bytes.
  EXPECT_EQ(header.biSizeImage, 829440u);

  EXPECT_EQ(e.run(true), dshr::S_OK);
  EXPECT_EQ(e.run(true), dshr::E_INVALIDARG);
  EXPECT_TRUE(e.IsRunning());
  // Frames fall due at 0, 40, up to 960 ms, so 990 ms takes in exactly 25 of them and stops short
  // of the one at 1000.
  Run(990);
  // The clock counts units of 100 ns, so 9000000 is 0.9 s.
  EXPECT_GT(e.GetDirectSoundClock(), 9000000);
  EXPECT_EQ(e.run(false), dshr::S_OK);
  EXPECT_EQ(e.run(false), dshr::E_INVALIDARG);
  // Five more frames would fall due in this time if the pause did not hold.
  Run(200);
  ASSERT_EQ(got.frames.size(), 25u) << "frames 0 to 24 came in the second; none while paused";
  for (size_t k = 0; k < got.frames.size(); ++k) {
    EXPECT_EQ(got.frames[k].timecode, EngineTc(10, 0, 0, int(k))) << k;
    EXPECT_EQ(got.frames[k].mediaStart, int64_t(k));
    // One frame lasts 40 ms, or 400000 units of 100 ns; mediaStart counts frames instead.
    EXPECT_EQ(got.frames[k].streamStart, int64_t(k) * 400000);
    EXPECT_EQ(got.lengths[k], 829440);
  }
  bool even = false;
  EXPECT_EQ(e.GetLastTimecode(&even), EngineTc(10, 0, 0, 24));
  EXPECT_FALSE(even) << "the odd field of frame 24 came last";
  const CaptureStatisticsBlock s = Statistics();
  EXPECT_EQ(s.received, 25);
  EXPECT_EQ(s.dropped, 0);
  EXPECT_EQ(s.notDropped, 25);
  // Every frame was matched by an even field, so odd hits and misses must add up to nothing.
  EXPECT_EQ(s.evenHits, 25);
  EXPECT_EQ(s.oddHits + s.notFound, 0);
  EXPECT_EQ(s.mediaFrame, 24);
  // Frame 24 starts at 24 * 40 ms = 0.96 s; this statistic is in seconds.
  EXPECT_NEAR(s.lastSampleTime, 0.96, 1e-6);
  // The sound: one second of stereo 16-bit (the last block may still be on its way),
  // stamped from 0 with the sample numbers.
  EXPECT_NEAR(double(got.audioBytes), 192000.0, 1920.0);
  ASSERT_FALSE(got.audio.empty());
  EXPECT_EQ(got.audio[0].timecode, 0);
  EXPECT_EQ(got.audio[0].streamStart, 0);
  // For sound mediaStart counts samples per channel, so a second block starting at 480 means the
  // first held 10 ms.
  EXPECT_EQ(got.audio[1].mediaStart, 480);

  // A second run goes on where the first stopped, with fresh statistics.
  EXPECT_EQ(e.run(true), dshr::S_OK);
  Run(400);
  e.close();
  EXPECT_FALSE(e.IsOpen());
  // 400 ms hold ten frame periods; nine new frames are enough, as the restart may shift the last
  // one past the end.
  ASSERT_GE(got.frames.size(), 34u);
  // Frame 25 carries the timecode into the next second, 10:00:01:00, and the frame number goes on
  // from 24 as well.
  EXPECT_EQ(got.frames[25].timecode, EngineTc(10, 0, 1, 0));
  EXPECT_EQ(got.frames[25].mediaStart, 25);
  const size_t count = got.frames.size();
  Run(200);
  EXPECT_EQ(got.frames.size(), count) << "closed: nothing more is delivered";
}

TEST_F(VcaptEngineTest, StatisticsAreCopiedAsTheCallerAsksAndDroppedFramesCounted) {
  struct Case {
    const char* more;
    int32_t dropped, received;
  };
  // Two of the 25 frames are dropped, leaving 23. The dropped-counter line changes what the device
  // offers, and the totals must come out the same either way.
  const Case cases[] = {{"drop 3 7\n", 2, 23}, {"drop 3 7\ndropped-counter\n", 2, 23}, {"", 0, 25}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.more);
    Install("video V\nfile FILE\nformat UYVY 720 576 16 25\n" + std::string(c.more));
    VCAPT_IMPL& e = Make();
    ASSERT_TRUE(Configure());
    ASSERT_EQ(e.run(true), dshr::S_OK);
    Run(990);
    // Pausing first keeps the counters still, so that the copies taken below can be compared byte
    // for byte with s.
    e.run(false);
    const CaptureStatisticsBlock s = Statistics();
    EXPECT_EQ(s.received, c.received);
    EXPECT_EQ(s.dropped, c.dropped);
    EXPECT_EQ(s.notFound, c.received) << "no timecode feed";
    // The caller's size word decides how much is copied, and stays as it was.
    struct Sized {
      // Laid out like the real block, with the size word first, but 100 bytes long so that writing
      // past the 48 bytes of statistics would show.
      uint16_t size;
      uint8_t rest[98];
    };
    for (uint16_t size : {uint16_t(8), uint16_t(24), uint16_t(100), uint16_t(0)}) {
      Sized block;
      // The fill marks bytes that were not written. For size 8, bytes 2 to 7 must equal the
      // statistics and 8 to 99 stay 0xEE; for size 100 the copy ends at byte 47; for size 0
      // nothing is written.
      std::memset(&block, 0xEE, sizeof block);
      block.size = size;
      ASSERT_EQ(e.GetStatistics(&block), 1);
      EXPECT_EQ(block.size, size);
      const size_t copied = std::min<size_t>(size, 48);
      const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&block);
      const uint8_t* own = reinterpret_cast<const uint8_t*>(&s);
      for (size_t i = 2; i < copied; ++i) EXPECT_EQ(bytes[i], own[i]) << size << " byte " << i;
      for (size_t i = std::max<size_t>(copied, 2); i < 100; ++i) EXPECT_EQ(bytes[i], 0xEE) << size << " byte " << i;
      ASSERT_EQ(e.GetStatistics(&block), 1);
      EXPECT_EQ(block.size, size) << "a second call still asks for the same";
    }
    engine.reset();
    VCAPT_IMPL::ReleaseSharedFilters();
  }
}

TEST_F(VcaptEngineTest, OpenFailsWhenNoInputCanBeRoutedAndCloses) {
  // A crossbar that feeds the device but offers no video input.
  Install("video V\nfile FILE\nformat UYVY 720 576 16 25\ncrossbar X\nin 4097\nout 12\nfeeds 0\n");
  LogCapture log("orvix-vcapt-open");
  VCAPT_IMPL& e = Make();
  EXPECT_FALSE(Configure());
  EXPECT_FALSE(e.IsOpen());
  EXPECT_TRUE(log.Contains("VCAPT_IMPL::open - Failed to find any video inputs"));
  EXPECT_TRUE(log.Contains("VCAPT_IMPL::open() - open failed to setup engine so closing what was opened"));
  // A device whose formats the sink cannot take.
  Install("video V\nfile FILE\nformat RGB24 720 576 24 25\nno-stream-config\n");
  // The shared devices of the failed open are let go, so that the next engine picks up the
  // description just installed.
  VCAPT_IMPL::ReleaseSharedFilters();
  VCAPT_IMPL& f = Make();
  EXPECT_TRUE(Configure()) << "the tallest type's size and bits are the chosen format";
  EXPECT_EQ(f.run(true), dshr::S_OK);
  Run(100);
  // In 100 ms the frames at 0, 40 and 80 ms fall due.
  EXPECT_EQ(Statistics().received, 3);
}

}  // namespace
