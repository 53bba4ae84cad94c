// The simulated capture devices: their description is checked statement by statement
// (a file read from disk), the devices listed are those it describes, and a device
// streams the movie it names in the layout and size it is set to (compared with
// ffmpeg's own conversion of the movie) with the deck's timecode fed for both fields of
// every frame.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/CaptureDevices.h"
#include "platform/CaptureSource.h"
#include "platform/WinText.h"
#include "platform/tests/ScopedTempFolder.h"

namespace {

// Each text must be taken exactly when its case names no error. Messages are matched by a part of
// their text, which for most cases includes the line number, counted from 1.
TEST(SimCaptureSpec, EveryStatementIsChecked) {
  struct Case {
    const char* text;
    const char* error;  // what the message holds; null when the text is taken
  };
  // Many values lie just past an edge: hour 24, a letter o inside a number, or a width too large
  // for 64 bits, which must be an error and not wrap around. A link has to name a crossbar
  // described earlier, so a crossbar cannot link to itself.
  const Case cases[] = {
      {"video V\nfile a.mov\n", nullptr},
      {"# nothing but a comment\n\n", nullptr},
      {"file a.mov\n", "line 1: 'file' before any device"},
      {"video\n", "line 1: a device needs one name"},
      {"video \"V\nfile a.mov\n", "line 1: a quote is not closed"},
      {"video V\n", "the video device \"V\" has no file"},
      {"audio A\n", "the audio device \"A\" has no file"},
      {"video V\nfile a.mov\nformat UYVY 0 576 16 25\n", "line 3: format needs"},
      {"video V\nfile a.mov\nformat UYVY 720 576 16 1000.5\n", "line 3: format needs"},
      {"video V\nfile a.mov\nformat UYVY 720 576 16 25 9\n", "line 3: format needs"},
      {"video V\nfile a.mov\nformat RGBXX 720 576 16 25\n", "line 3: format needs"},
      {"video V\nfile a.mov\nformat UYVY 72o 576 16 25\n", "line 3: format needs"},
      {"video V\nfile a.mov\nformat UYVY 99999999999999999999 576 16 25\n", "line 3: format needs"},
      {"video V\nfile a.mov\nstandards PAL_B PAL_Z\n", "line 3: unknown standard PAL_Z"},
      {"video V\nfile a.mov\ntimecode 10:00:00\n", "line 3: timecode needs"},
      {"video V\nfile a.mov\ntimecode 24:00:00:00\n", "line 3: timecode needs"},
      {"video V\nfile a.mov\nlate 6 after 3\n", "line 3: late needs"},
      {"video V\nfile a.mov\nlate 10001\n", "line 3: late needs"},
      {"video V\nfile a.mov\nin 1\n", "line 3: in before any crossbar"},
      {"video V\nfile a.mov\ncrossbar X\nin 70000\n", "line 4: in needs"},
      {"video V\nfile a.mov\ncrossbar X\nin 1 64\n", "line 4: in needs"},
      {"video V\nfile a.mov\ncrossbar X\nin 1\nout 12\nrefuse 1 0\n", "line 6: refuse needs"},
      {"video V\nfile a.mov\ncrossbar X\nin 1\nout 12\nfeeds 1\n", "line 6: feeds needs"},
      {"video V\nfile a.mov\ncrossbar X\nin 1\nout 12\nlink 0 Y 0\n", "line 6: no earlier crossbar Y"},
      {"video V\nfile a.mov\ncrossbar X\nin 1\nout 12\nlink 0 X 0\n", "line 6: no earlier crossbar X"},
      {"video V\nfile a.mov\npins a\n", "line 3: 'pins' is not a statement of a video device"},
      {"audio A\nfile a.mov\nformat 2 48000 12\n", "line 3: format needs"},
      {"audio A\nfile a.mov\nformat 0 48000 16\n", "line 3: format needs"},
      {"audio A\nfile a.mov\nstandards PAL_B\n", "line 3: 'standards' is not a statement of an audio device"},
      {"audio A\nfile a.mov\npins \"\"\n", "line 3: a pin name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    plat::SimCaptureSpec spec;
    std::string error;
    const bool taken = plat::ParseSimCaptureSpec(c.text, "/media", spec, error);
    EXPECT_EQ(taken, c.error == nullptr) << error;
    if (c.error != nullptr) {
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
  }
  std::string error;
  plat::SimCaptureSpec spec;
  // These texts are well formed and break size limits alone: a name of 256 characters, a single
  // comment of 65 KiB, and below them 33 devices that each have a file.
  EXPECT_FALSE(plat::ParseSimCaptureSpec("video " + std::string(256, 'n') + "\nfile a\n", "/", spec, error));
  EXPECT_FALSE(plat::ParseSimCaptureSpec(std::string(65 * 1024, '#'), "/", spec, error));
  std::string many;
  for (int i = 0; i < 33; ++i) many += "video V" + std::to_string(i) + "\nfile a\n";
  EXPECT_FALSE(plat::ParseSimCaptureSpec(many, "/", spec, error));
  EXPECT_NE(error.find("too many devices"), std::string::npos);
}

TEST(SimCaptureSpec, NamesFilesAndListsAsDescribed) {
  ScopedTempFolder folder("orvix-sim-spec");
  {
    // The inner block closes the stream, so the text is on disk before it is loaded.
    std::ofstream out(folder / "card.spec");
    out << "video \"Card \xc3\xa9\" # a comment\nfile clips/src.mov\nformat RGB555 720 576 16 25\n"
           "audio Line\nfile /abs/sound.wav\npins \"Line In\" Mic\nformat 1 44100 16\n";
  }
  plat::SimCaptureSpec spec;
  std::string error;
  ASSERT_TRUE(plat::LoadSimCaptureSpec((folder / "card.spec").string(), spec, error)) << error;
  ASSERT_EQ(spec.video.size(), 1u);
  // A relative path is taken from the folder of the description, while an absolute one is kept as
  // written.
  EXPECT_EQ(spec.video[0].file, (folder / "clips/src.mov").string());
  EXPECT_EQ(spec.video[0].capabilities[0].subtype, plat::FourCC("RGB5"));
  EXPECT_EQ(spec.audio[0].file, "/abs/sound.wav");
  EXPECT_FALSE(plat::LoadSimCaptureSpec((folder / "missing.spec").string(), spec, error));
  EXPECT_NE(error.find("cannot open"), std::string::npos);

  // Loaded again so that the devices installed next do not depend on what the failed load left in
  // spec.
  ASSERT_TRUE(plat::LoadSimCaptureSpec((folder / "card.spec").string(), spec, error));
  plat::InstallSimulatedCaptureDevices(spec);
  EXPECT_TRUE(plat::HasSimulatedCaptureDevices());
  EXPECT_EQ(plat::ListVideoCaptureDevices(), (std::vector<std::u16string>{u"Card \u00e9"}));
  EXPECT_EQ(plat::ListAudioCaptureDevices(), (std::vector<std::u16string>{u"Line"}));
  // Devices are bound by their index in the lists above. Each list has one entry, so 1 and -1 are
  // out of range and give null.
  EXPECT_EQ(plat::BindVideoCaptureDevice(1), nullptr);
  EXPECT_EQ(plat::BindAudioCaptureDevice(-1), nullptr);
  std::unique_ptr<plat::AudioCaptureDevice> audio = plat::BindAudioCaptureDevice(0);
  ASSERT_NE(audio, nullptr);
  EXPECT_EQ(audio->InputPins(), (std::vector<std::u16string>{u"Line In", u"Mic"}));
  // The first pin named is the one enabled at the start.
  EXPECT_TRUE(audio->IsInputEnabled(0));
  EXPECT_FALSE(audio->IsInputEnabled(1));
  EXPECT_FALSE(audio->SetFormat({2, 48000, 16})) << "not one of its formats";
  std::unique_ptr<plat::VideoCaptureDevice> video = plat::BindVideoCaptureDevice(0);
  ASSERT_NE(video, nullptr);
  // Binding does not need the movie: clips/src.mov was never made, and that first shows when the
  // device is opened.
  EXPECT_FALSE(video->Open({}, error)) << "the file is not there";
  // The installed devices are state shared by the whole process, and an empty description takes
  // them away again.
  plat::InstallSimulatedCaptureDevices(plat::SimCaptureSpec());
  EXPECT_FALSE(plat::HasSimulatedCaptureDevices());
}

// The movie is made once for the suite and shared by its tests. An empty s_file means there is no
// movie, either because ffmpeg is absent or because it failed, and SetUp then skips the test.
class SimCaptureDeviceStream : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0) return;
    s_folder = new ScopedTempFolder("orvix-sim-device");
    s_file = (s_folder->Path() / "src.mov").string();
    // One second at 25 frames a second, stored uncompressed, so no codec loss comes between the
    // movie and the pixels compared later.
    const std::string make = "ffmpeg -loglevel error -y -f lavfi -i testsrc=s=352x288:r=25 -c:v rawvideo "
                             "-pix_fmt uyvy422 -t 1 '" + s_file + "'";
    if (std::system(make.c_str()) != 0) s_file.clear();
  }
  static void TearDownTestSuite() {
    // Null when the setup returned early, which delete accepts.
    delete s_folder;
    s_folder = nullptr;
  }
  void SetUp() override {
    if (s_file.empty()) GTEST_SKIP() << "ffmpeg cannot make the movie here";
  }
  // Runs even when an ASSERT ends the test early, so its devices do not stay installed for the
  // next test.
  void TearDown() override { plat::InstallSimulatedCaptureDevices(plat::SimCaptureSpec()); }

  /// Frame 0 of the movie as ffmpeg converts it to `format` at `size`, rows top first.
  static std::vector<uint8_t> Ffmpeg(const std::string& format, const std::string& size) {
    std::vector<uint8_t> out;
    // Neighbour scaling copies source pixels instead of blending them, so a resized frame can be
    // compared byte for byte.
    FILE* pipe = ::popen(("ffmpeg -loglevel error -i '" + s_file + "' -frames:v 1 -sws_flags neighbor -s " + size +
                          " -pix_fmt " + format + " -f rawvideo -").c_str(),
                         "r");
    // An empty result is caught by the caller's size check before any row is compared.
    if (pipe == nullptr) return out;
    uint8_t block[65536];
    size_t n;
    while ((n = std::fread(block, 1, sizeof block, pipe)) > 0) out.insert(out.end(), block, block + n);
    ::pclose(pipe);
    return out;
  }

  inline static ScopedTempFolder* s_folder = nullptr;
  inline static std::string s_file;
};

// For each layout the test describes a device, binds it, sets its format, opens it and runs it on
// a clock moved by hand. The first sample's pixels are then compared with ffmpeg's, and the sample
// times and timecode fields with worked values.
TEST_F(SimCaptureDeviceStream, DeliversTheMovieInTheLayoutItIsSetTo) {
  struct Case {
    const char* subtype;
    int bits;
    const char* ffmpeg;
    int width, height, bytesPerPixel;
  };
  // The first case keeps the movie's size. The other two have odd widths, 351 and 175, so that
  // their rows need padding.
  const Case cases[] = {{"UYVY", 16, "uyvy422", 352, 288, 2},
                        {"RGB24", 24, "bgr24", 351, 288, 3},
                        {"RGB555", 16, "rgb555le", 175, 144, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.subtype);
    plat::SimCaptureSpec spec;
    // Without a thread of its own the device is driven by the Pump calls below, so the callbacks
    // fill the test's vectors on this thread and need no lock.
    spec.ownThread = false;
    std::string error;
    ASSERT_TRUE(plat::ParseSimCaptureSpec("video V\nfile \"" + s_file + "\"\ntype " + c.subtype + " 352 288 " +
                                              std::to_string(c.bits) + " 25\ntimecode 23:59:59:24\n",
                                          "/", spec, error))
        << error;
    plat::InstallSimulatedCaptureDevices(spec);
    std::unique_ptr<plat::VideoCaptureDevice> device = plat::BindVideoCaptureDevice(0);
    ASSERT_NE(device, nullptr);
    plat::CaptureVideoCapability wanted = device->MediaTypes()[0];
    wanted.width = c.width;
    wanted.height = c.height;
    ASSERT_TRUE(device->AcceptFormat(wanted));
    // The refused format must leave the accepted one in force, since the device is opened next and
    // its frames are checked at that size.
    wanted.bitCount = 8;
    EXPECT_FALSE(device->AcceptFormat(wanted)) << "another bit count";
    // An arbitrary start in nanoseconds. Stream times are expected to count from the start of the
    // run, and field times are compared by their differences, so the value itself does not matter.
    int64_t now = 5000000000;
    ASSERT_TRUE(device->Open([&now] { return now; }, error)) << error;
    std::vector<plat::CaptureDeviceSample> samples;
    std::vector<uint8_t> first;
    device->SetReceiver([&](const plat::CaptureDeviceSample& s) {
      // The pixels are copied inside the callback. The samples kept for later are used for their
      // times, and their data pointers are not read again.
      if (samples.empty()) first.assign(s.data, s.data + s.length);
      samples.push_back(s);
    });
    std::vector<std::pair<uint32_t, bool>> fields;
    std::vector<int64_t> seen;
    // Set before Run, as the receiver is, because frame 0 and its even field are due at once.
    device->SetTimecodeFeed([&](uint32_t tc, bool even, int64_t at) {
      fields.emplace_back(tc, even);
      seen.push_back(at);
    });
    ASSERT_TRUE(device->Run(true));
    // Steps of 1 ms up to 50 ms. A frame lasts 40 ms, so frame 1 has begun and frame 2, due at 80
    // ms, has not.
    for (int ms = 0; ms < 50; ++ms) {
      now += 1000000;
      device->Pump();
    }
    device->Run(false);
    ASSERT_EQ(samples.size(), 2u) << "frames 0 and 1 by 50 ms";
    // Stream times are in units of 100 ns: 400000 is 40 ms and 800000 is 80 ms. The media time
    // counts frames instead.
    EXPECT_EQ(samples[1].streamStart, 400000);
    EXPECT_EQ(samples[1].streamStop, 800000);
    EXPECT_EQ(samples[1].mediaStart, 1);
    // The pixels are ffmpeg's, RGB rows bottom first, each row padded as the layout pads.
    const std::vector<uint8_t> reference = Ffmpeg(c.ffmpeg, std::to_string(c.width) + "x" + std::to_string(c.height));
    const int rowBytes = c.width * c.bytesPerPixel;
    ASSERT_EQ(reference.size(), size_t(rowBytes) * size_t(c.height));
    // RGB24 rows are rounded up to 4 bytes: 351 pixels take 1053 bytes, padded to 1056. RGB555
    // rows are rounded up to an even number of pixels: 175 become 176, or 352 bytes. UYVY rows of
    // 704 bytes have no padding.
    const int pitch = std::string(c.subtype) == "RGB24"    ? (rowBytes + 3) / 4 * 4
                      : std::string(c.subtype) == "RGB555" ? 2 * (c.width + (c.width & 1))
                                                           : rowBytes;
    ASSERT_EQ(first.size(), size_t(pitch) * size_t(c.height));
    const bool rgb = std::string(c.subtype) != "UYVY";
    int differing = 0;
    for (int y = 0; y < c.height; ++y) {
      // For RGB the picture's top row is the last one in the sample, so row y is found at height -
      // 1 - y. Just rowBytes are compared, which leaves the content of the padding unchecked.
      const uint8_t* mine = first.data() + size_t(rgb ? c.height - 1 - y : y) * size_t(pitch);
      // Counts rows that differ, not bytes.
      differing += std::memcmp(mine, reference.data() + size_t(y) * size_t(rowBytes), size_t(rowBytes)) != 0;
    }
    EXPECT_EQ(differing, 0);
    // By 50 ms: frame 0's even field (at 0) and odd field (at 20 ms), and frame 1's
    // even field (at 40 ms), one frame later across midnight.
    const uint32_t last = 23u | 59u << 8 | 59u << 16 | 24u << 24;
    // A timecode is packed with hours in the lowest byte, then minutes, seconds and frames in the
    // highest. The frame after 23:59:59:24 is 00:00:00:00, which packs to 0.
    const std::vector<std::pair<uint32_t, bool>> expected = {{last, true}, {last, false}, {0u, true}};
    EXPECT_EQ(fields, expected) << "the day wraps at 24 hours";
    ASSERT_EQ(seen.size(), 3u);
    // The two fields of a frame are half of its 40 ms apart, here in nanoseconds.
    EXPECT_EQ(seen[1] - seen[0], 20000000);
    EXPECT_EQ(seen[2] - seen[0], 40000000);
    device->Close();
  }
}

}  // namespace
