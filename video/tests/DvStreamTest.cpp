/*
 * Runs the DV code end to end: frames are encoded, stored through DVDatasink, opened again with
 * DifVideoSource and compared by bytes, samples or pixels. Most inputs are made here, by Picture
 * for UYVY images and EncodedFrames for whole DV25 frames, and written to a temporary folder owned
 * by the fixture. Audio and hidden data are placed in the frames' audio area and read back through
 * the source or the data-info functions. Tests that compare with ffmpeg skip themselves where it
 * is not installed. A sink must be closed before its file is read.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "base/ClassRegistry.h"
#include "base/tests/FileBytes.h"
#include "base/tests/LogCapture.h"
#include "media/audio/VDatasink.h"
#include "media/store/VVideoDatasink.h"
#include "media/store/VVideoFrameBuffer.h"
#include "platform/tests/ScopedTempFolder.h"
#include "platform/tests/ShellOutput.h"
#include "runtime/AppFolders.h"
#include "runtime/FrameRate.h"
#include "video/DVDatasink.h"
#include "video/DifFrame.h"
#include "video/DifVideoSource.h"
#include "video/DvAudio.h"
#include "video/DvChroma.h"
#include "video/DvCodecs.h"
#include "video/PixelConversion.h"
#include "video/VideoFrameBuffers.h"

namespace {

std::vector<uint8_t> ReadAll(const std::filesystem::path& p) {
  return testing_support::ReadFileBytes(p);
}
// The temporary stream is flushed and closed when the statement ends, so the file is complete on
// return. An existing file of that name is replaced.
void WriteAll(const std::filesystem::path& p, const std::vector<uint8_t>& bytes) {
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<uint8_t> Picture(int width, int height, int n) {
  std::vector<uint8_t> p(std::size_t(width) * height * 2);
  uint8_t* out = p.data();  // a plain pointer: the vector's operator[] is a call a byte in the sanitizer build
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width * 2; ++x) out[std::size_t(y) * width * 2 + x] = uint8_t((x / 4 + y * 2 + n * 7) % 200 + 30);
  return p;
}

/// `count` frames of our own encoder (PAL or NTSC DV25), back to back.
std::vector<uint8_t> EncodedFrames(bool pal, int count) {
  const int height = pal ? 576 : 480;
  DVENC4 encoder;
  encoder.Init(dvsubtype::kUYVY, 720, height);
  encoder.SetPal(pal ? 1 : 0);
  EXPECT_EQ(encoder.Open(), 0);
  std::vector<uint8_t> out;
  for (int n = 0; n < count; ++n) {
    const std::vector<uint8_t> picture = Picture(720, height, n);
    const uint8_t* data = nullptr;
    int32_t size = 0;
    void* handle = nullptr;
    // The encoder hands back a pointer to its own output, so the bytes are appended to `out`
    // before the next picture is encoded.
    EXPECT_EQ(encoder.Encode(picture.data(), int32_t(picture.size()), &data, &size, &handle), 0);
    // A DV25 frame has a fixed size for each system, and the tests below find frame n at n times
    // that size.
    EXPECT_EQ(size, pal ? 144000 : 120000);
    out.insert(out.end(), data, data + size);
  }
  return out;
}

class DvStreamTest : public ::testing::Test {
 protected:
  std::u16string Path(const std::string& name) { return NativeToProgramPath((dir.Path() / name).string()); }
  ScopedTempFolder dir{"orvix-dv"};
};

TEST(DvRegistrationTest, TheDvSinkAndSourceAreMadeByName) {
  // The sink is chosen by number and the source by class name; both work only if the classes have
  // been registered with their factories.
  Ptr<VVideoDatasink> sink = CreateVideoDatasink(1);
  ASSERT_TRUE(sink);
  EXPECT_STREQ(sink->GetClassName(), "DVDatasink");
  Ptr<VObject> source = CreateObjectByClassName("DifVideoSource");
  ASSERT_TRUE(source);
  // Checks the real type of the object, not just that the factory returned something.
  EXPECT_NE(dynamic_cast<DifVideoSource*>(source.get()), nullptr);
}

TEST(DvAudioTest, SamplesLieWhereTheDvLayoutPutsThem) {
  struct Case {
    bool pal;
    int channel, n, offset;
  };
  // Audio starts at byte 488 of a sequence: six 80-byte blocks come first, then 8 bytes of the
  // audio block's own. Sample 1 lies two sequences and three audio blocks on, at 488 + 24,000 +
  // 3,840 = 28,328. After 54 samples in PAL, or 45 in NTSC, the shuffle is back in the first
  // block, 2 bytes further at 490. Channel 1 starts half a frame later: 72,000 + 488 for PAL and
  // 60,000 + 488 for NTSC.
  for (Case c : {Case{true, 0, 0, 488}, Case{true, 0, 1, 488 + 2 * 12000 + 3 * 1280}, Case{true, 0, 54, 490},
                 Case{true, 1, 0, 72488}, Case{false, 1, 0, 60488}, Case{false, 0, 45, 490}})
    EXPECT_EQ(dvaudio::SampleOffset(c.pal, c.channel, c.n), c.offset) << c.pal << " " << c.channel << " " << c.n;
}

TEST(DvChromaTest, FixedFiltersBetweenDvChromaAndUyvy) {
  // 4:1:1 up: 3/4 of the pair's own sample, 1/4 of the nearer neighbour.
  std::vector<uint8_t> y(8, 50), u = {10, 30}, v = {200, 100}, out(16);
  DvPlanes p{y.data(), u.data(), v.data(), 8, 2};
  DvPlanarToUYVY(DvChroma::k411, p, 8, 1, out.data(), 16);
  // Four pixel pairs share two samples. The outer pairs have no neighbour beyond the edge and keep
  // 10 and 30; the inner ones give (3 x 10 + 30 + 2) / 4 = 15 and (3 x 30 + 10 + 2) / 4 = 25.
  EXPECT_EQ(std::vector<uint8_t>({out[0], out[4], out[8], out[12]}), std::vector<uint8_t>({10, 15, 25, 30}));
  EXPECT_EQ(std::vector<uint8_t>({out[2], out[6], out[10], out[14]}), std::vector<uint8_t>({200, 175, 125, 100}));
  EXPECT_EQ(out[1], 50);
  // 4:2:0 up: 3/4 of the line's own chroma line, 1/4 of the nearer other one.
  std::vector<uint8_t> y4(8, 60), u2 = {0, 100}, v2 = {100, 0}, out4(16);
  DvPlanes p4{y4.data(), u2.data(), v2.data(), 2, 1};
  DvPlanarToUYVY(DvChroma::k420, p4, 2, 4, out4.data(), 4);
  EXPECT_EQ(std::vector<uint8_t>({out4[0], out4[4], out4[8], out4[12]}), std::vector<uint8_t>({0, 25, 75, 100}));
  // Down again: 4:2:0 averages the two lines, 4:1:1 the two pairs.
  std::vector<uint8_t> uyvy = {0, 1, 0, 1, 100, 2, 100, 2, 40, 3, 40, 3, 60, 4, 60, 4};
  std::vector<uint8_t> py(8), pu(2), pv(2);
  UYVYToDvPlanar(DvChroma::k420, uyvy.data(), 4, 2, 4, DvPlanes{py.data(), pu.data(), pv.data(), 2, 1});
  EXPECT_EQ(pu, std::vector<uint8_t>({50, 50}));
  EXPECT_EQ(py, std::vector<uint8_t>({1, 1, 2, 2, 3, 3, 4, 4}));
  // The same U values, now as four pairs along one line, so the averaging must run across instead
  // of down.
  std::vector<uint8_t> line = {0, 9, 0, 9, 100, 9, 100, 9, 40, 9, 40, 9, 60, 9, 60, 9};
  std::vector<uint8_t> ly(8), lu(2), lv(2);
  UYVYToDvPlanar(DvChroma::k411, line.data(), 16, 8, 1, DvPlanes{ly.data(), lu.data(), lv.data(), 8, 2});
  EXPECT_EQ(lu, std::vector<uint8_t>({50, 50}));
  EXPECT_EQ(ly, std::vector<uint8_t>(8, 9));
}


// The 4:2:0 and 4:1:1 chroma mix gives (3 near + far + 2) / 4 for every pair of
// samples: chroma lines (4:2:0) or samples along a line (4:1:1) that differ by every
// amount from every value.
TEST(DvChromaTest, TheChromaMixIsExactForEveryPairOfSamples) {
  // Adds the k-th triangular number, so values k and k + 1 differ by k + 1 modulo 256. With 257
  // neighbours the differences run through 1 to 256, the last of them wrapping to 0, and i moves
  // each through all 256 starting values.
  const auto step = [](int i, int k) { return uint8_t(i + k * (k + 1) / 2); };  // k-th neighbours differ by k + 1
  struct Case {
    DvChroma layout;
    int width, lines;
  };
  // The sizes follow from the pattern: 512 pixels give 256 chroma samples and 514 lines give 257
  // chroma lines; for 4:1:1, 1028 pixels give 257 samples on each of 256 lines.
  for (const Case c : {Case{DvChroma::k420, 512, 514}, Case{DvChroma::k411, 1028, 256}}) {
    SCOPED_TRACE(int(c.layout));
    const bool is420 = c.layout == DvChroma::k420;
    const int pairs = c.width / 2, samples = is420 ? pairs : c.width / 4, chromaLines = is420 ? c.lines / 2 : c.lines;
    std::vector<uint8_t> y(std::size_t(c.width) * c.lines, 16), u(std::size_t(samples) * chromaLines), v(u.size());
    for (int r = 0; r < chromaLines; ++r)
      for (int j = 0; j < samples; ++j) {
        u[std::size_t(r) * samples + j] = is420 ? step(j, r) : step(r, j);
        // V is the complement of U, so an output that mixed up the two planes would not match.
        v[std::size_t(r) * samples + j] = uint8_t(255 - u[std::size_t(r) * samples + j]);
      }
    std::vector<uint8_t> out(std::size_t(c.width) * 2 * c.lines);
    DvPlanarToUYVY(c.layout, DvPlanes{y.data(), u.data(), v.data(), c.width, samples}, c.width, c.lines, out.data(),
                   c.width * 2);
    // One flag for each (near, far) pair of byte values, at near x 256 + far.
    std::vector<bool> seen(65536);
    int wrong = 0;
    for (int line = 0; line < c.lines; ++line)
      for (int x = 0; x < pairs; ++x) {
        std::size_t near = 0, far = 0;
        if (is420) {
          // An even line leans on the chroma line above and an odd one on the line below. At the
          // top and bottom the clamp picks the line itself, and (3v + v + 2) / 4 is v again.
          const int r = line / 2, o = std::clamp(line % 2 == 0 ? r - 1 : r + 1, 0, chromaLines - 1);
          near = std::size_t(r) * samples + x, far = std::size_t(o) * samples + x;
        } else {
          // The same choice along the line: the left pair of a sample leans on the sample before
          // it, the right pair on the one after.
          const int j = x / 2, k = std::clamp(x % 2 == 0 ? j - 1 : j + 1, 0, samples - 1);
          near = line * samples + j, far = line * samples + k;
        }
        seen[std::size_t(u[near]) * 256 + u[far]] = true;
        const uint8_t* px = out.data() + std::size_t(line) * c.width * 2 + 4 * x;
        wrong += px[0] != (3 * u[near] + u[far] + 2) / 4 || px[2] != (3 * v[near] + v[far] + 2) / 4;
      }
    EXPECT_EQ(wrong, 0);
    // Checks the test's own data: without all 65,536 pairs present, a count of zero wrong values
    // would prove less than the test claims.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), true), 65536);
  }
}

// Whole pictures of every layout, at widths whose lines end anywhere within a run of
// pixels the packing does at once and on any destination alignment, give the filters'
// values at every pixel, edges included; the 3:4 stretch gives luma 0 1 2 2 3 4 5 5
// and chroma pairs 0 1 1 2 of every six pixels.
TEST(DvChromaTest, WholeLinesOfEveryLayoutFollowTheFilters) {
  // The first byte of `bytes` on a 64-byte boundary.
  const auto AlignedIn = [](std::vector<uint8_t>& bytes) {
    // Moves forward by 0 to 63 bytes. The buffers are allocated 128 bytes longer than their lines
    // need, so the move and the extra offset of 4 still fit.
    return bytes.data() + (64 - reinterpret_cast<uintptr_t>(bytes.data()) % 64) % 64;
  };
  uint32_t seed = 12345;
  // A small generator with a fixed start, so each run sees the same bytes; the unsigned product
  // wraps by definition, and the high byte is the one taken.
  const auto next = [&] {
    seed = seed * 1664525u + 1013904223u;
    return uint8_t(seed >> 24);
  };
  const auto mix = [](int near, int far) { return (3 * near + far + 2) / 4; };
  for (DvChroma layout : {DvChroma::k420, DvChroma::k411, DvChroma::k422}) {
    for (int width : {720, 4, 12, 18, 28, 36, 48, 60, 68, 100, 1440, 2056}) {
      for (int offset : {0, 4}) {
        SCOPED_TRACE(testing::Message() << int(layout) << " " << width << " " << offset);
        const int lines = 6, pairs = width / 2;
        // Rounded up for 4:1:1, because a width need not be a multiple of four: 18 pixels are 9
        // pairs and need 5 samples, the last serving a single pair.
        const int samples = layout == DvChroma::k411 ? (width + 3) / 4 : pairs;
        const int chromaLines = layout == DvChroma::k420 ? lines / 2 : lines;
        // The pitches are longer than the lines and differ between luma and chroma, so code that
        // steps by the width or by the wrong pitch reads other bytes.
        const int yPitch = width + 16, cPitch = samples + 8;
        std::vector<uint8_t> y(std::size_t(yPitch) * lines), u(std::size_t(cPitch) * chromaLines), v(u.size());
        for (auto* plane : {&y, &u, &v}) std::generate(plane->begin(), plane->end(), next);
        const int pitch = width * 2 + 32;
        // The fill value marks what has not been written. The 32 bytes after each line's pixels
        // must keep it, which the check at the end of a line reads.
        std::vector<uint8_t> out(std::size_t(pitch) * lines + 128, 0xEE);
        uint8_t* d = AlignedIn(out) + offset;
        DvPlanarToUYVY(layout, DvPlanes{y.data(), u.data(), v.data(), yPitch, cPitch}, width, lines, d, pitch);
        int wrong = 0;
        for (int line = 0; line < lines; ++line) {
          for (int x = 0; x < pairs; ++x) {
            int cu = 0, cv = 0;
            if (layout == DvChroma::k422) {
              cu = u[std::size_t(line) * cPitch + x];
              cv = v[std::size_t(line) * cPitch + x];
            } else if (layout == DvChroma::k420) {
              const int r = line / 2, o = std::clamp(line % 2 == 0 ? r - 1 : r + 1, 0, chromaLines - 1);
              cu = mix(u[std::size_t(r) * cPitch + x], u[std::size_t(o) * cPitch + x]);
              cv = mix(v[std::size_t(r) * cPitch + x], v[std::size_t(o) * cPitch + x]);
            } else {
              const int j = x / 2, k = std::clamp(x % 2 == 0 ? j - 1 : j + 1, 0, samples - 1);
              cu = mix(u[std::size_t(line) * cPitch + j], u[std::size_t(line) * cPitch + k]);
              cv = mix(v[std::size_t(line) * cPitch + j], v[std::size_t(line) * cPitch + k]);
            }
            const uint8_t* px = d + std::size_t(line) * pitch + 4 * x;
            wrong += px[0] != cu || px[2] != cv;
            wrong += px[1] != y[std::size_t(line) * yPitch + 2 * x] || px[3] != y[std::size_t(line) * yPitch + 2 * x + 1];
          }
          // Nothing past the line's pixels is written.
          wrong += d[std::size_t(line) * pitch + 2 * width] != 0xEE;
        }
        EXPECT_EQ(wrong, 0);
        // The stretch takes 4:2:2 planes in groups of six pixels, so only widths such as 12, 18 or
        // 720 go on from here.
        if (layout != DvChroma::k422 || width % 6 != 0) continue;
        // Each group of six becomes eight pixels of two bytes, hence 16 bytes a group: 720 pixels
        // are 120 groups and come out 960 pixels wide.
        const int groups = width / 6, stretchedPitch = groups * 16 + 32;
        std::vector<uint8_t> wide(std::size_t(stretchedPitch) * lines + 128, 0xEE);
        uint8_t* w = AlignedIn(wide) + offset;
        DvPlanarToUYVYStretched3To4(DvPlanes{y.data(), u.data(), v.data(), yPitch, cPitch}, groups, lines, w,
                                    stretchedPitch);
        static constexpr int kLuma[8] = {0, 1, 2, 2, 3, 4, 5, 5};
        static constexpr int kChroma[4] = {0, 1, 1, 2};
        wrong = 0;
        for (int line = 0; line < lines; ++line) {
          const uint8_t* row = w + std::size_t(line) * stretchedPitch;
          // Output pixel 11 is the fourth of group 1, so it must show source pixel 6 + 2 = 8.
          for (int x = 0; x < groups * 8; ++x)
            wrong += row[2 * x + 1] != y[std::size_t(line) * yPitch + x / 8 * 6 + kLuma[x % 8]];
          for (int j = 0; j < groups * 4; ++j) {
            // Output pair 6 is the third of its group, so it takes chroma sample 3 + 1 = 4.
            const std::size_t at = std::size_t(line) * cPitch + j / 4 * 3 + kChroma[j % 4];
            wrong += row[4 * j] != u[at] || row[4 * j + 2] != v[at];
          }
          wrong += row[groups * 16] != 0xEE;
        }
        EXPECT_EQ(wrong, 0);
      }
    }
  }
}
TEST_F(DvStreamTest, FramesAreCheckedDescribedAndServedByFlavour) {
  const std::vector<uint8_t> pal = EncodedFrames(true, 5);
  EXPECT_TRUE(DIF_DV25PAL(pal.data()).IsValid());
  // The two systems exclude each other: a PAL frame must not pass as NTSC, although the buffer is
  // long enough for either.
  EXPECT_FALSE(DIF_DV25NTSC(pal.data()).IsValid());
  std::vector<uint8_t> damaged = pal;
  // A single flipped bit, beyond the first sequence, has to be noticed, so a check that looked
  // only at the start of the frame would not be enough.
  damaged[12000 + 80 + 1] ^= 0x10;  // a subcode block of sequence 1 with another number
  EXPECT_FALSE(DIF_DV25PAL(damaged.data()).IsValid());
  WriteAll(dir.Path() / "pal.dif", pal);

  Ptr<DifVideoSource> source(new DifVideoSource());
  ASSERT_TRUE(source->SetFilename(Path("pal.dif").c_str()));
  EXPECT_EQ(source->GetNumFrames().GetValue(), 5);
  EXPECT_EQ(source->GetWidth(), 720);
  EXPECT_EQ(source->GetHeight(), 576);
  EXPECT_EQ(source->GetCompression(), 1);
  EXPECT_EQ(source->GetFrameRate().GetNumerator(), 25);
  // Playing frame 0 reads all five frames at once; frame 1 comes from the buffer.
  Ptr<VVideoFrameBuffer> picture(new VVideoFrameBuffer(720 * 576 * 2, 720, 576, 1440));
  ASSERT_TRUE(source->FillVideoFrameBuffer(picture, FRAME(0), false));
  ASSERT_TRUE(source->FillVideoFrameBuffer(picture, FRAME(1), false));
  // The counters show that one read served both pictures: the first call filled the buffer and the
  // second was a hit.
  EXPECT_EQ(source->GetFrameReads(), 1);
  EXPECT_EQ(source->GetBufferHits(), 1);
  EXPECT_TRUE(picture->valid);
  EXPECT_EQ(picture->compression, 0);
  // Stored frames: the whole frame and its code.
  Ptr<VVideoFrameBuffer> stored(new CompressedVideoFrameBuffer());
  stored->Create(0, 0);
  // The kind of buffer decides what is delivered: this one receives the stored bytes, where the
  // plain frame buffer above received a decoded picture.
  ASSERT_TRUE(source->FillVideoFrameBuffer(stored, FRAME(3), false));
  EXPECT_EQ(stored->size, 144000);
  EXPECT_EQ(stored->compression, 1);
  EXPECT_TRUE(std::equal(pal.begin() + 3 * 144000, pal.begin() + 4 * 144000, stored->GetData()));

  // Bytes that merely have the codec's system bits are no DV frame: a DIF header
  // block comes first.
  std::vector<uint8_t> notDv(480, 0);
  std::copy_n("vmu0", 4, notDv.begin());
  // The info argument may be null when only the yes or no matters.
  EXPECT_FALSE(ProbeDvFrame(notDv.data(), 480, nullptr));
  DvFrameInfo info;
  // 480 bytes of the frame are enough to tell its full size and chroma layout.
  ASSERT_TRUE(ProbeDvFrame(pal.data(), 480, &info));
  EXPECT_EQ(info.frameSize, 144000);
  EXPECT_EQ(info.chroma, 420);
  // A file of zeros is no DV.
  WriteAll(dir.Path() / "zeros.dif", std::vector<uint8_t>(300000));
  Ptr<DifVideoSource> zeros(new DifVideoSource());
  EXPECT_FALSE(zeros->SetFilename(Path("zeros.dif").c_str()));
}

TEST_F(DvStreamTest, AFrameThatDoesNotDecodeIsReportedNotShownStale) {
  LogCapture log;
  std::vector<uint8_t> frames = EncodedFrames(true, 3);
  // Only the middle frame is wiped. The file still opens through its intact first frame, and the
  // last one shows that decoding recovers.
  std::fill(frames.begin() + 144000, frames.begin() + 2 * 144000, uint8_t(0));
  WriteAll(dir.Path() / "hole.dif", frames);
  Ptr<DifVideoSource> source(new DifVideoSource());
  ASSERT_TRUE(source->SetFilename(Path("hole.dif").c_str()));
  Ptr<VVideoFrameBuffer> picture(new VVideoFrameBuffer(720 * 576 * 2, 720, 576, 1440));
  ASSERT_TRUE(source->FillVideoFrameBuffer(picture, FRAME(0), false));
  EXPECT_FALSE(source->FillVideoFrameBuffer(picture, FRAME(1), false));
  // The buffer was filled by frame 0 just before, so the flag has to be cleared or the old picture
  // would pass for frame 1.
  EXPECT_FALSE(picture->valid);
  EXPECT_TRUE(log.Contains("ConstantSizeVideoSource::FillVideoFrameBuffer - dvDecoder->decode failed"));
  EXPECT_TRUE(source->FillVideoFrameBuffer(picture, FRAME(2), false));
}

TEST_F(DvStreamTest, FrameAudioIsCheckedInSamplesTimesChannels) {
  LogCapture log;
  std::vector<uint8_t> frames = EncodedFrames(true, 2);
  std::vector<int16_t> left(1920), right(1920);
  // The two channels get different slopes, so swapped or mixed channels show up. The largest left
  // value is 1919 x 7 - 3000 = 10,433, well within 16 bits.
  for (int i = 0; i < 1920; ++i) {
    left[std::size_t(i)] = int16_t(i * 7 - 3000);
    right[std::size_t(i)] = int16_t(-i * 5);
  }
  for (int f = 0; f < 2; ++f) {
    // The frame object describes the layout while the samples are written into the vector's own
    // bytes, so `frames` holds the sound when it is saved.
    DIF_DV25PAL frame(frames.data() + f * 144000);
    WriteDvAudioChannel(frame, frames.data() + f * 144000, 0, left.data(), 1920);
    WriteDvAudioChannel(frame, frames.data() + f * 144000, 1, right.data(), 1920);
  }
  WriteAll(dir.Path() / "tone.dif", frames);
  Ptr<DifVideoSource> source(new DifVideoSource());
  ASSERT_TRUE(source->SetFilename(Path("tone.dif").c_str()));
  std::vector<int16_t> out(3840);
  int32_t count = 0;
  // Two channels of 1,920 samples need 3,840 values; one fewer is refused outright. The count
  // reported on success is per channel, 1,920.
  EXPECT_FALSE(source->GetFrameAudio(1, 0, out.data(), 3839, &count, 0));
  EXPECT_TRUE(log.Contains("Error insufficient buffer size"));
  ASSERT_TRUE(source->GetFrameAudio(1, 0, out.data(), 3840, &count, 0));
  ASSERT_EQ(count, 1920);
  for (int i = 0; i < 1920; ++i) {
    ASSERT_EQ(out[std::size_t(2 * i)], left[std::size_t(i)]) << i;
    ASSERT_EQ(out[std::size_t(2 * i + 1)], right[std::size_t(i)]) << i;
  }
  // A run of samples across the frames' boundary, one channel at a time.
  std::vector<int16_t> run(300);
  // Samples 1800 to 2099 of channel 1: the first 120 come from frame 0 and the other 180 from
  // frame 1. Both frames carry the same signal, so the expected index is taken modulo 1,920.
  ASSERT_TRUE(source->GetAudioSamples(run.data(), 1800, 300, 1, 2, 0));
  for (int i = 0; i < 300; ++i) ASSERT_EQ(run[std::size_t(i)], right[std::size_t((1800 + i) % 1920)]) << i;
  std::vector<float> floats(10);
  // The sample width of 4 bytes selects floats, which are the 16-bit values divided by 32,768.
  ASSERT_TRUE(source->GetAudioSamples(floats.data(), 0, 10, 0, 4, 0));
  EXPECT_FLOAT_EQ(floats[0], -3000.0f / 32768.0f);
  // Two frames hold 3,840 samples a channel, and this run would end at 4,100.
  EXPECT_FALSE(source->GetAudioSamples(run.data(), 3800, 300, 0, 2, 0));  // beyond the file's audio
  // Hidden data is not written over recorded sound; the file stays as it was.
  const uint8_t text[] = "<BWFXML/>";
  EXPECT_FALSE(WriteDataInfoToDvStreamAsAudio(Path("tone.dif").c_str(), text, sizeof text));
  EXPECT_EQ(ReadAll(dir.Path() / "tone.dif"), frames);
  EXPECT_TRUE(log.Contains("carries recorded sound, so the data is not hidden"));
}

TEST_F(DvStreamTest, DataHiddenInSilentAudioReadsBack) {
  LogCapture log;
  WriteAll(dir.Path() / "four.dif", EncodedFrames(true, 4));
  // One bit goes into each audio sample, so a PAL frame with 2 x 1,920 samples carries 480 bytes.
  // The data and its 24-byte header make 2,370 bytes, just under five frames.
  std::vector<uint8_t> data(2346);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 31 + 7);
  // (2346 + 24) / 480 rounded up = 5 frames.
  EXPECT_FALSE(WriteDataInfoToDvStreamAsAudio(Path("four.dif").c_str(), data.data(), int64_t(data.size())));
  EXPECT_TRUE(log.Contains("Insufficient frames. Require 5 got 4"));

  for (bool pal : {true, false}) {
    const std::string name = pal ? "pal.dif" : "ntsc.dif";
    // A new file with silent audio for each system, as data is not hidden over recorded sound;
    // eight frames leave room to spare.
    WriteAll(dir.Path() / name, EncodedFrames(pal, 8));
    ASSERT_TRUE(WriteDataInfoToDvStreamAsAudio(Path(name).c_str(), data.data(), int64_t(data.size()))) << name;
    std::vector<uint8_t> back(4000);
    int64_t length = 0;
    ASSERT_TRUE(ReadDataInfoFromDvStreamAsAudio(Path(name).c_str(), back.data(), int64_t(back.size()), &length));
    ASSERT_EQ(length, int64_t(data.size()));
    EXPECT_TRUE(std::equal(data.begin(), data.end(), back.begin())) << name;
    // A smaller buffer gets what fits.
    std::vector<uint8_t> small(100);
    // The call succeeds although the data is longer, and the length it gives is the 100 bytes
    // delivered, not the 2,346 stored.
    ASSERT_TRUE(ReadDataInfoFromDvStreamAsAudio(Path(name).c_str(), small.data(), 100, &length));
    EXPECT_EQ(length, 100);
    EXPECT_TRUE(log.Contains("ReadDataInfoFromDvStreamAsAudioHeader bytes bigger than given buffer"));
  }
  // A stored length above 65,536 bytes is cut to it.
  {
    std::vector<uint8_t> frames = EncodedFrames(true, 2);
    // Builds a header by hand: 16 bytes of marker as four little-endian words, the claimed length
    // at byte 16, and the last four bytes left zero.
    std::vector<uint8_t> header(24, 0);
    for (int i = 0; i < 4; ++i)
      for (int b = 0; b < 4; ++b) header[std::size_t(i * 4 + b)] = uint8_t(dvaudio::kMarker[i] >> (8 * b));
    const uint32_t claimed = 100000;
    // 100,000 is 0x186A0, so the bytes are A0, 86, 01 and 00.
    for (int b = 0; b < 4; ++b) header[std::size_t(16 + b)] = uint8_t(claimed >> (8 * b));
    std::vector<int16_t> bits(3840, 0);
    // Spreads each byte over eight samples, lowest bit first. The 192 header bits all fall into
    // the first channel, and the remaining samples stay zero.
    for (std::size_t i = 0; i < header.size(); ++i)
      for (int bit = 0; bit < 8; ++bit) bits[i * 8 + std::size_t(bit)] = int16_t((header[i] >> bit) & 1);
    DIF_DV25PAL frame(frames.data());
    WriteDvAudioChannel(frame, frames.data(), 0, bits.data(), 1920);
    WriteDvAudioChannel(frame, frames.data(), 1, bits.data() + 1920, 1920);
    WriteAll(dir.Path() / "long.dif", frames);
    std::vector<uint8_t> big(200000);
    // Even the shortened length cannot be met: two frames carry at most 960 bytes. The call
    // therefore fails after it has reported the length.
    EXPECT_FALSE(ReadDataInfoFromDvStreamAsAudio(Path("long.dif").c_str(), big.data(), int64_t(big.size())));
    EXPECT_TRUE(log.Contains("ReadDataInfoFromDvStreamAsAudioHeader bytes too big"));
    EXPECT_TRUE(log.Contains("ReadDataInfoFromDvStreamAsAudio: error reading dv file"));
  }
  // Audio of ordinary sound reads as no hidden data.
  std::vector<uint8_t> frames = EncodedFrames(true, 1);
  std::vector<int16_t> tone(1920, 1000);
  DIF_DV25PAL frame(frames.data());
  WriteDvAudioChannel(frame, frames.data(), 0, tone.data(), 1920);
  WriteDvAudioChannel(frame, frames.data(), 1, tone.data(), 1920);
  WriteAll(dir.Path() / "sound.dif", frames);
  std::vector<uint8_t> back(100);
  EXPECT_FALSE(ReadDataInfoFromDvStreamAsAudio(Path("sound.dif").c_str(), back.data(), 100));
}

TEST_F(DvStreamTest, SinkEncodesPassesThroughAndRefusesMixedFrames) {
  LogCapture log;
  Ptr<DVDatasink> sink(new DVDatasink());
  MediaGuid guid;
  guid.Set(1, 2, 3, 4);
  // The format is fixed when the file is opened: later pictures are fitted to it, and encoded
  // frames of another kind are turned away.
  ASSERT_TRUE(sink->OpenFile(Path("out.dif").c_str(), FrameRate(25, 1), 720, 576, 16, 1, 1, guid));
  EXPECT_TRUE(sink->IsPal());
  // A smaller picture is resized before it is encoded.
  Ptr<VVideoFrameBuffer> small(new VVideoFrameBuffer(640 * 480 * 2, 640, 480, 1280));
  const std::vector<uint8_t> picture = Picture(640, 480, 0);
  std::copy(picture.begin(), picture.end(), small->GetData());
  small->width = 640;
  small->height = 480;
  small->isYuv = 1;
  small->size = int64_t(picture.size());
  ASSERT_TRUE(sink->StoreVideoFrameBuffer(small, 1, 1000));
  // A DV25 frame passes as it is; a DV50 frame into this file is refused.
  const std::vector<uint8_t> dv = EncodedFrames(true, 1);
  Ptr<VVideoFrameBuffer> stored(new CompressedVideoFrameBuffer());
  // Makes room for a DV50 frame at once, so that raising `size` to 288,000 further down stays
  // within the buffer.
  static_cast<CompressedVideoFrameBuffer*>(stored.get())->SetCompressedSize(288000, true);
  std::copy(dv.begin(), dv.end(), stored->GetData());
  stored->size = 144000;
  stored->compression = 1;
  ASSERT_TRUE(sink->StoreVideoFrameBuffer(stored, 1, 1000));
  stored->size = 288000;
  stored->compression = 5;
  EXPECT_FALSE(sink->StoreVideoFrameBuffer(stored, 1, 1000));
  // This frame has the very size the file expects, so only its compression code can cause the
  // refusal.
  stored->compression = 3;
  stored->size = 144000;
  EXPECT_FALSE(sink->StoreVideoFrameBuffer(stored, 1, 1000));
  EXPECT_TRUE(log.Contains("Unsupported Video Format for DV Compression"));
  // The resized picture and the passed frame count; the two refused ones leave the number as it
  // was.
  EXPECT_EQ(sink->GetFramesStored(), 2);
  SinkMetadata metadata;
  metadata.project = u"Harbour";
  metadata.take = u"Take 3";
  // The metadata is written as text into the audio of the stored frames, which is why it can be
  // read back below with the function for hidden data.
  ASSERT_TRUE(sink->CloseWithMetadata(&metadata));
  const std::vector<uint8_t> file = ReadAll(dir.Path() / "out.dif");
  ASSERT_EQ(file.size(), 288000u);  // two whole frames, no block padding
  // The passed frame is as it came (the text needs only the first frame's audio).
  EXPECT_TRUE(std::equal(dv.begin(), dv.end(), file.begin() + 144000));
  std::vector<uint8_t> text(2000);
  int64_t length = 0;
  ASSERT_TRUE(ReadDataInfoFromDvStreamAsAudio(Path("out.dif").c_str(), text.data(), int64_t(text.size()), &length));
  // `length` is what was delivered, so the unused tail of the 2,000-byte buffer stays out of the
  // string.
  const std::string xml(text.begin(), text.begin() + length);
  EXPECT_NE(xml.find("<PROJECT>Harbour</PROJECT>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<TAKE>Take 3</TAKE>"), std::string::npos) << xml;

  // Abort leaves no file.
  Ptr<DVDatasink> aborted(new DVDatasink());
  // The 30000/1001 rate with 480 lines makes this an NTSC file.
  ASSERT_TRUE(aborted->OpenFile(Path("gone.dif").c_str(), FrameRate(30000, 1001), 720, 480, 16, 1, 1, guid));
  EXPECT_FALSE(aborted->IsPal());
  aborted->Abort();
  EXPECT_FALSE(std::filesystem::exists(dir.Path() / "gone.dif"));
  Ptr<DVDatasink> refused(new DVDatasink());
  // Differs from the accepted PAL call above only in the value before the guid and in the name, so
  // that value is what gets refused.
  EXPECT_FALSE(refused->OpenFile(Path("bad.dif").c_str(), FrameRate(25, 1), 720, 576, 16, 1, 2, guid));
  EXPECT_TRUE(log.Contains("DV illegal format"));
}

TEST_F(DvStreamTest, FramesFillBothWriteBuffersInOrder) {
  // 57 PAL frames (8,208,000 bytes) fill the first write buffer and go on in the second.
  Ptr<DVDatasink> sink(new DVDatasink());
  MediaGuid guid;
  guid.Set(9, 8, 7, 6);
  ASSERT_TRUE(sink->OpenFile(Path("long.dif").c_str(), FrameRate(25, 1), 720, 576, 16, 1, 1, guid));
  const std::vector<uint8_t> frames = EncodedFrames(true, 3);
  Ptr<VVideoFrameBuffer> stored(new CompressedVideoFrameBuffer());
  stored->Create(0, 0);
  stored->compression = 1;
  stored->size = 144000;
  for (int n = 0; n < 57; ++n) {
    // Three different frames take turns, so two neighbouring frames that changed places or a frame
    // written twice in a row would show in the comparison.
    std::copy_n(frames.begin() + (n % 3) * 144000, 144000, stored->GetData());
    ASSERT_TRUE(sink->StoreVideoFrameBuffer(stored, 1, 1000)) << n;
  }
  // Frames are collected in buffers and written by another thread, so the file is complete only
  // after the close has succeeded.
  ASSERT_TRUE(sink->Close(0));
  const std::vector<uint8_t> file = ReadAll(dir.Path() / "long.dif");
  ASSERT_EQ(file.size(), 8208000u);  // 57 whole frames
  for (int n = 0; n < 57; ++n)
    ASSERT_TRUE(std::equal(file.begin() + n * 144000, file.begin() + (n + 1) * 144000, frames.begin() + (n % 3) * 144000)) << n;

  // DV essence inside another file, from an offset.
  std::vector<uint8_t> wrapped(5000, 0x33);
  wrapped.insert(wrapped.end(), frames.begin(), frames.end());
  WriteAll(dir.Path() / "wrapped.bin", wrapped);
  Ptr<DifVideoSource> essence(new DifVideoSource());
  ASSERT_TRUE(essence->OpenEssence(Path("wrapped.bin").c_str(), 5000, 3 * 144000));
  EXPECT_EQ(essence->GetNumFrames().GetValue(), 3);
  Ptr<VVideoFrameBuffer> back(new CompressedVideoFrameBuffer());
  back->Create(0, 0);
  ASSERT_TRUE(essence->FillVideoFrameBuffer(back, FRAME(2), false));
  EXPECT_TRUE(std::equal(frames.begin() + 2 * 144000, frames.end(), back->GetData()));
  // The file holds 5,000 + 432,000 bytes, and four frames from the offset would need 581,000.
  EXPECT_FALSE(essence->OpenEssence(Path("wrapped.bin").c_str(), 5000, 4 * 144000));
}

TEST_F(DvStreamTest, AWriteErrorEndsTheRecording) {
  // /dev/full can be opened like any file, but each write to it fails for lack of space. Systems
  // without it skip the test.
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  LogCapture log;
  Ptr<DVDatasink> sink(new DVDatasink());
  MediaGuid guid;
  guid.Set(9, 8, 7, 5);
  ASSERT_TRUE(sink->OpenFile(NativeToProgramPath("/dev/full").c_str(), FrameRate(25, 1), 720, 576, 16, 1, 1, guid));
  const std::vector<uint8_t> frames = EncodedFrames(true, 1);
  Ptr<VVideoFrameBuffer> stored(new CompressedVideoFrameBuffer());
  stored->Create(0, 0);
  std::copy(frames.begin(), frames.end(), stored->GetData());
  stored->compression = 1;
  stored->size = 144000;
  int accepted = 0;
  // Stops at the first refusal. The cap of 400 frames keeps the loop finite if an error were never
  // passed on.
  for (int n = 0; n < 400 && sink->StoreVideoFrameBuffer(stored, 1, 1000); ++n) ++accepted;
  // The first full buffer fails to write; the store that needs it back fails.
  EXPECT_GE(accepted, 56);
  EXPECT_LT(accepted, 400);
  EXPECT_EQ(sink->GetFramesStored(), accepted);
  EXPECT_TRUE(log.Contains("WriteDVDataThread - Can't write DV frames"));
  EXPECT_TRUE(log.Contains("DV Writer thread has encoutered an error so stopping record"));
  // The close must report the failure too, so that a caller who looks only at its result learns
  // that the recording is incomplete.
  EXPECT_FALSE(sink->Close(0));
}

TEST_F(DvStreamTest, HighDefinitionFilesAreEncodedAsDvcproHd) {
  LogCapture log;
  struct Case {
    int width, height, rateNumerator, frameSize, codedWidth;
  };
  // Both formats are coded at three quarters of their width: 1920 x 3 / 4 = 1440 and 1280 x 3 / 4
  // = 960.
  for (Case c : {Case{1920, 1080, 25, 576000, 1440}, Case{1280, 720, 50, 288000, 960}}) {
    Ptr<DVDatasink> sink(new DVDatasink());
    MediaGuid guid;
    guid.Set(1, 1, 1, 1);
    const std::string name = "hd" + std::to_string(c.height) + ".dif";
    ASSERT_TRUE(sink->OpenFile(Path(name).c_str(), FrameRate(c.rateNumerator, 1), c.width, c.height, 16, 1, 1, guid));
    Ptr<VVideoFrameBuffer> frame(new VVideoFrameBuffer(int64_t(c.width) * 2 * c.height, c.width, c.height, c.width * 2));
    const std::vector<uint8_t> picture = Picture(c.width, c.height, 1);
    std::copy(picture.begin(), picture.end(), frame->GetData());
    frame->width = c.width;
    frame->height = c.height;
    frame->isYuv = 1;
    ASSERT_TRUE(sink->StoreVideoFrameBuffer(frame, 1, 1000));
    ASSERT_TRUE(sink->Close(0));
    Ptr<DifVideoSource> source(new DifVideoSource());
    ASSERT_TRUE(source->SetFilename(Path(name).c_str()));
    // The source recognises the kind from the file's bytes alone; nothing is carried over from the
    // sink.
    EXPECT_EQ(source->GetCompression(), 6);
    EXPECT_EQ(source->GetWidth(), c.width);
    EXPECT_EQ(source->GetDvFrameSize(), c.frameSize);
    // The coded width is kept apart from GetWidth, which gives the width the picture is shown at.
    EXPECT_EQ(source->GetCodedWidth(), c.codedWidth);
    Ptr<VVideoFrameBuffer> back(new VVideoFrameBuffer(int64_t(c.width) * 2 * c.height, c.width, c.height, c.width * 2));
    ASSERT_TRUE(source->FillVideoFrameBuffer(back, FRAME(0), false));
    // The decoded picture is back at full width, so the squeeze made by the encoder is undone on
    // the way out.
    EXPECT_EQ(back->width, c.width);
  }
  EXPECT_TRUE(log.Contains("HDEF DV"));
}

TEST_F(DvStreamTest, RgbAnd486LinePicturesAreEncoded) {
  MediaGuid guid;
  guid.Set(2, 3, 4, 5);
  // A grey RGB bitmap (last line first) becomes a grey DV picture.
  Ptr<DVDatasink> sink(new DVDatasink());
  ASSERT_TRUE(sink->OpenFile(Path("rgb.dif").c_str(), FrameRate(25, 1), 720, 576, 24, 0, 1, guid));
  // A line of 720 x 3 = 2,160 bytes is already a multiple of four, so the bitmap needs no padding
  // between lines.
  Ptr<VVideoFrameBuffer> rgb(new VVideoFrameBuffer(720 * 3 * 576, 720, 576, 720 * 3));
  std::fill_n(rgb->GetData(), 720 * 3 * 576, uint8_t(128));
  // The first line in memory is the bottom of the picture. A single white line there shows whether
  // the sink turned the picture over.
  for (int x = 0; x < 720 * 3; ++x) rgb->GetData()[x] = 255;  // the bottom line, white
  rgb->width = 720;
  rgb->height = 576;
  rgb->bitsPerPixel = 24;
  rgb->isYuv = 0;
  ASSERT_TRUE(sink->StoreVideoFrameBuffer(rgb, 1, 1000));
  ASSERT_TRUE(sink->Close(0));
  Ptr<DifVideoSource> source(new DifVideoSource());
  ASSERT_TRUE(source->SetFilename(Path("rgb.dif").c_str()));
  Ptr<VVideoFrameBuffer> back(new VVideoFrameBuffer(720 * 2 * 576, 720, 576, 1440));
  ASSERT_TRUE(source->FillVideoFrameBuffer(back, FRAME(0), false));
  EXPECT_NEAR(back->GetData()[288 * 1440 + 361], 126, 4);  // grey 128 in video levels
  EXPECT_NEAR(back->GetData()[575 * 1440 + 361], 235, 6);  // white at the bottom
  // 486-line NTSC pictures give DV's 480 lines.
  Ptr<DVDatasink> ntsc(new DVDatasink());
  ASSERT_TRUE(ntsc->OpenFile(Path("486.dif").c_str(), FrameRate(30000, 1001), 720, 486, 16, 1, 1, guid));
  // The sink goes on reporting the height it was opened with, while the file it writes is read
  // back below as 480 lines.
  EXPECT_EQ(ntsc->GetHeight(), 486);
  Ptr<VVideoFrameBuffer> tall(new VVideoFrameBuffer(720 * 2 * 486, 720, 486, 1440));
  const std::vector<uint8_t> picture = Picture(720, 486, 2);
  std::copy(picture.begin(), picture.end(), tall->GetData());
  tall->width = 720;
  tall->height = 486;
  tall->isYuv = 1;
  ASSERT_TRUE(ntsc->StoreVideoFrameBuffer(tall, 1, 1000));
  ASSERT_TRUE(ntsc->Close(0));
  Ptr<DifVideoSource> back486(new DifVideoSource());
  ASSERT_TRUE(back486->SetFilename(Path("486.dif").c_str()));
  EXPECT_EQ(back486->GetHeight(), 480);
  EXPECT_EQ(back486->GetNumFrames().GetValue(), 1);
}

// The shell returns 0 only if both programs are found, since the second look-up runs only after
// the first has succeeded.
bool HaveFfmpeg() { return std::system("command -v ffmpeg >/dev/null 2>&1 && command -v ffprobe >/dev/null 2>&1") == 0; }

/// A picture of `width` x `height` UYVY in a frame buffer of the sink's kind.
Ptr<VVideoFrameBuffer> PictureFrame(int width, int height, int n) {
  Ptr<VVideoFrameBuffer> frame(new VVideoFrameBuffer(int64_t(width) * 2 * height, width, height, width * 2));
  const std::vector<uint8_t> picture = Picture(width, height, n);
  std::copy(picture.begin(), picture.end(), frame->GetData());
  frame->width = width;
  frame->height = height;
  frame->isYuv = 1;
  frame->size = int64_t(picture.size());
  return frame;
}

TEST_F(DvStreamTest, WrittenFilesHoldWholeFramesThatOtherProgramsCount) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  // DV50 reaches a file as frames passed through from a DV50 source (ffmpeg's).
  ASSERT_EQ(std::system(("ffmpeg -v error -y -f lavfi -i testsrc=s=720x576:r=25 -frames:v 10 -c:v dvvideo "
                         "-pix_fmt yuv422p -f dv '" + (dir.Path() / "dv50-source.dif").string() + "'").c_str()),
            0);
  Ptr<DifVideoSource> dv50(new DifVideoSource());
  ASSERT_TRUE(dv50->SetFilename(Path("dv50-source.dif").c_str()));
  // The rest of the test relies on these being DV50 frames; any other kind would be refused by the
  // dv50.dif sink.
  ASSERT_EQ(dv50->GetCompression(), 5);
  struct Case {
    const char* name;
    int width, height;
    FrameRate rate;
    int frameSize;
    bool passThrough;
  };
  const Case cases[] = {
      {"pal.dif", 720, 576, FrameRate(25, 1), 144000, false},
      {"ntsc.dif", 720, 480, FrameRate(30000, 1001), 120000, false},
      {"dv50.dif", 720, 576, FrameRate(25, 1), 288000, true},
      {"hd1080.dif", 1920, 1080, FrameRate(25, 1), 576000, false},
      {"hd720.dif", 1280, 720, FrameRate(50, 1), 288000, false},
  };
  constexpr int kFrames = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Ptr<DVDatasink> sink(new DVDatasink());
    MediaGuid guid;
    guid.Set(4, 4, 4, 4);
    ASSERT_TRUE(sink->OpenFile(Path(c.name).c_str(), c.rate, c.width, c.height, 16, 1, 1, guid));
    for (int n = 0; n < kFrames; ++n) {
      Ptr<VVideoFrameBuffer> frame;
      // Here the frames are handed over as stored bytes and not as pictures, so the sink copies
      // them without encoding.
      if (c.passThrough) {
        frame = new CompressedVideoFrameBuffer();
        frame->Create(0, 0);
        ASSERT_TRUE(dv50->FillVideoFrameBuffer(frame, FRAME(n), false));
      } else {
        frame = PictureFrame(c.width, c.height, n);
      }
      ASSERT_TRUE(sink->StoreVideoFrameBuffer(frame, 1, 1000)) << n;
    }
    ASSERT_TRUE(sink->Close(0));
    const std::filesystem::path file = dir.Path() / c.name;
    // The size must be exact: 10 PAL frames are 1,440,000 bytes, with no header, padding or
    // leftover of a write buffer.
    EXPECT_EQ(std::filesystem::file_size(file), std::uintmax_t(kFrames) * std::uintmax_t(c.frameSize));
    // With -count_frames ffprobe decodes the stream and counts what comes out, so the number does
    // not rest on the file's length.
    const std::string counted = ShellOutput("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                            "stream=nb_read_frames -of csv=p=0 '" + file.string() + "'");
    EXPECT_EQ(std::atoi(counted.c_str()), kFrames) << counted;
    // Only errors are printed, and 2>&1 brings them into the captured text, so an empty string
    // means that the whole file decoded without complaint. With -nostdin ffmpeg does not read the
    // test's own input.
    EXPECT_EQ(ShellOutput("ffmpeg -nostdin -v error -i '" + file.string() + "' -f null - 2>&1"), "");
    // And our own reader counts the same.
    Ptr<DifVideoSource> back(new DifVideoSource());
    ASSERT_TRUE(back->SetFilename(Path(c.name).c_str()));
    EXPECT_EQ(back->GetNumFrames().GetValue(), kFrames);
  }
}

// Peak signal-to-noise ratio in decibels over `ours`; `theirs` must be at least as long. Identical
// data would divide by zero and is given as 99. If every sample is off by one, the result is 10 x
// log10(65,025), about 48.1.
double LumaPsnr(const std::vector<uint8_t>& ours, const std::vector<uint8_t>& theirs) {
  double sum = 0;
  for (std::size_t i = 0; i < ours.size(); ++i) sum += double(int(ours[i]) - int(theirs[i])) * (int(ours[i]) - int(theirs[i]));
  return sum == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 * double(ours.size()) / sum);
}

TEST_F(DvStreamTest, HighDefinitionPicturesDecodeWithEveryLine) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  struct Case {
    const char* name;
    int width, height, codedWidth;
    const char* rate;
  };
  for (Case c : {Case{"hd1080.dif", 1920, 1080, 1440, "25"}, Case{"hd720.dif", 1280, 720, 960, "50"}}) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path file = dir.Path() / c.name;
    // A DVCPRO HD file of ffmpeg's, and ffmpeg's decode of it: as coded, and stretched
    // to the picture's width by ffmpeg's own scaler.
    const std::string size = std::to_string(c.codedWidth) + "x" + std::to_string(c.height);
    // The source image is made at the coded width, so ffmpeg encodes it without scaling and the
    // coded samples can be compared one to one.
    ASSERT_EQ(std::system(("ffmpeg -v error -y -f lavfi -i testsrc=s=" + size + ":r=" + c.rate +
                           " -frames:v 2 -c:v dvvideo -pix_fmt yuv422p -f dv '" + file.string() + "'").c_str()),
              0);
    // The decode's own planes (4:2:2): the luma plane comes first, as decoded.
    ASSERT_EQ(std::system(("ffmpeg -v error -y -i '" + file.string() + "' -frames:v 1 -f rawvideo -pix_fmt yuv422p '" +
                           file.string() + ".coded'").c_str()),
              0);
    ASSERT_EQ(std::system(("ffmpeg -v error -y -i '" + file.string() + "' -frames:v 1 -vf scale=" +
                           std::to_string(c.width) + ":" + std::to_string(c.height) +
                           " -f rawvideo -pix_fmt yuv422p '" + file.string() + ".wide'").c_str()),
              0);
    std::vector<uint8_t> coded = ReadAll(file.string() + ".coded");
    std::vector<uint8_t> wide = ReadAll(file.string() + ".wide");
    // In planar 4:2:2 the two half-width chroma planes together are as large as the luma plane,
    // hence two bytes a pixel.
    ASSERT_EQ(coded.size(), std::size_t(c.codedWidth) * c.height * 2);
    ASSERT_EQ(wide.size(), std::size_t(c.width) * c.height * 2);
    // Keeps the first half of each file, which is the luma plane.
    coded.resize(coded.size() / 2);
    wide.resize(wide.size() / 2);

    Ptr<DifVideoSource> source(new DifVideoSource());
    ASSERT_TRUE(source->SetFilename(Path(c.name).c_str()));
    ASSERT_EQ(source->GetWidth(), c.width);
    ASSERT_EQ(source->GetHeight(), c.height);
    const int pitch = c.width * 2;
    Ptr<VVideoFrameBuffer> picture(new VVideoFrameBuffer(int64_t(pitch) * c.height, c.width, c.height, pitch));
    ASSERT_TRUE(source->FillVideoFrameBuffer(picture, FRAME(0), false));
    ASSERT_EQ(picture->width, c.width);
    ASSERT_EQ(picture->height, c.height);
    const uint8_t* p = picture->GetData();
    std::vector<uint8_t> luma(std::size_t(c.width) * c.height);
    // UYVY has luma in the odd bytes.
    for (std::size_t i = 0; i < luma.size(); ++i) luma[i] = p[2 * i + 1];
    // No line is left unwritten (U = Y = V = 0 shows bright green).
    for (int y = 0; y < c.height; ++y) {
      const uint8_t* line = p + std::size_t(y) * pitch;
      ASSERT_FALSE(std::all_of(line, line + pitch, [](uint8_t v) { return v == 0; })) << "line " << y;
    }
    // Each group of six coded pixels shows as eight, two of them repeated (pixels 3
    // and 7 of the eight): the others are ffmpeg's samples on the same line.
    int differing = 0;
    for (int y = 0; y < c.height; ++y)
      for (int g = 0; g < c.codedWidth / 6; ++g) {
        // Positions within the eight shown pixels at which coded pixels 0 to 5 appear for the
        // first time; 3 and 7 are the repeats and are left out.
        static constexpr int kShown[6] = {0, 1, 2, 4, 5, 6};
        for (int k = 0; k < 6; ++k)
          differing += luma[std::size_t(y) * c.width + std::size_t(g) * 8 + std::size_t(kShown[k])] !=
                       coded[std::size_t(y) * c.codedWidth + std::size_t(g) * 6 + std::size_t(k)];
      }
    EXPECT_EQ(differing, 0);
    // Repeating pixels is not what ffmpeg's scaler does, so equality cannot be asked for. 38 dB
    // allows a mean squared error of about 10.
    EXPECT_GE(LumaPsnr(luma, wide), 38.0);

    // Into a 10-bit buffer: the same stretched picture, every sample four times the 8-bit one.
    const int pitch10 = (c.width + 47) / 48 * 128;
    Ptr<VVideoFrameBuffer> deep(new VVideoFrameBuffer(int64_t(pitch10) * c.height, c.width, c.height, pitch10));
    // The buffer's own fields tell the source which layout to fill: two 10-bit samples a pixel
    // make 20 bits.
    deep->bufferBitsPerPixel = 20;
    deep->bufferWidth = c.width;
    deep->bufferLineLength = pitch10;
    ASSERT_TRUE(source->FillVideoFrameBuffer(deep, FRAME(0), false));
    EXPECT_EQ(deep->width, c.width);
    int worst = 0;
    for (int y = 0; y < c.height; ++y)
      for (int i = 0; i < c.width * 2; ++i) {
        // Sample i of the 10-bit line matches byte i of the 8-bit one, as both count the samples
        // in the same order.
        const int ten = int(videopixels::Sample10(deep->GetData() + std::size_t(y) * pitch10, i));
        worst = std::max(worst, std::abs(ten - 4 * int(p[std::size_t(y) * pitch + std::size_t(i)])));
      }
    EXPECT_LE(worst, 4);  // one 8-bit code: luma 255 is widened as 254
  }
}

// Each flavour of ffmpeg's making comes into a buffer that holds the whole picture
// straight from the decoder's planes: luma exactly ffmpeg's, line for line (top-down
// for the older decoder too), 4:2:2 chroma exactly ffmpeg's, and the high-definition
// lines stretched six pixels to eight (luma 0 1 2 2 3 4 5 5, chroma pairs 0 1 1 2).
// Both frames of the file, the second played from the read-ahead buffer where the
// decoder reads it in place. A buffer two lines short takes the picture the other way
// (copied, flipped or stretched after the decode): its lines are the same bytes.
TEST_F(DvStreamTest, PicturesComeStraightFromTheDecodersPlanes) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  struct Case {
    const char* name;
    const char* make;    // ffmpeg's arguments
    const char* planes;  // the decode's own pixel format
    int width, height, codedWidth;
    bool chroma422;
  };
  const Case cases[] = {
      {"pal.dif", "-f lavfi -i testsrc=s=720x576:r=25 -target pal-dv", "yuv420p", 720, 576, 720, false},
      {"ntsc.dif", "-f lavfi -i testsrc=s=720x480:r=30000/1001 -target ntsc-dv", "yuv411p", 720, 480, 720, false},
      {"dv50.dif", "-f lavfi -i testsrc=s=720x576:r=25 -c:v dvvideo -pix_fmt yuv422p", "yuv422p", 720, 576, 720, true},
      {"hd1080.dif", "-f lavfi -i testsrc=s=1440x1080:r=25 -c:v dvvideo -pix_fmt yuv422p", "yuv422p", 1920, 1080, 1440,
       true},
      {"hd720.dif", "-f lavfi -i testsrc=s=960x720:r=50 -c:v dvvideo -pix_fmt yuv422p", "yuv422p", 1280, 720, 960,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path file = dir.Path() / c.name;
    ASSERT_EQ(std::system(("ffmpeg -v error -y " + std::string(c.make) + " -an -frames:v 2 -f dv '" + file.string() +
                           "'").c_str()),
              0);
    // Decoding to the format's own layout avoids a chroma conversion by ffmpeg, so its bytes are
    // the decoded samples themselves.
    ASSERT_EQ(std::system(("ffmpeg -v error -y -i '" + file.string() + "' -frames:v 2 -f rawvideo -pix_fmt " +
                           c.planes + " '" + file.string() + ".yuv'").c_str()),
              0);
    const std::vector<uint8_t> yuv = ReadAll(file.string() + ".yuv");
    const std::size_t lumaBytes = std::size_t(c.codedWidth) * c.height;
    // The file holds exactly two frames. For 4:2:0 and 4:1:1 a frame is one and a half luma
    // planes, for 4:2:2 it is two.
    const std::size_t frameBytes = yuv.size() / 2;
    ASSERT_GE(frameBytes, lumaBytes);
    if (c.chroma422) {
      ASSERT_EQ(frameBytes, lumaBytes * 2);
    }

    Ptr<DifVideoSource> source(new DifVideoSource());
    ASSERT_TRUE(source->SetFilename(Path(c.name).c_str()));
    ASSERT_EQ(source->GetWidth(), c.width);
    const int pitch = c.width * 2;
    Ptr<VVideoFrameBuffer> whole(new VVideoFrameBuffer(int64_t(pitch) * c.height, c.width, c.height, pitch));
    std::vector<uint8_t> first;
    for (int f = 0; f < 2; ++f) {
      SCOPED_TRACE(f);
      const uint8_t* luma = yuv.data() + std::size_t(f) * frameBytes;
      const uint8_t* u = luma + lumaBytes;
      // This step of half a luma plane fits 4:2:2 only; the other layouts have smaller chroma
      // planes, and for them the pointer is not read.
      const uint8_t* v = u + lumaBytes / 2;
      ASSERT_TRUE(source->FillVideoFrameBuffer(whole, FRAME(f), false));
      ASSERT_EQ(whole->width, c.width);
      ASSERT_EQ(whole->height, c.height);
      const uint8_t* p = whole->GetData();
      const bool stretched = c.codedWidth != c.width;
      static constexpr int kLuma[8] = {0, 1, 2, 2, 3, 4, 5, 5};
      static constexpr int kChroma[4] = {0, 1, 1, 2};
      int lumaWrong = 0, chromaWrong = 0;
      for (int y = 0; y < c.height; ++y) {
        const uint8_t* line = p + std::size_t(y) * pitch;
        for (int x = 0; x < c.width; ++x) {
          // In a stretched line, shown pixel 13 is the sixth of its second group and comes from
          // coded pixel 6 + 3 = 9.
          const int from = stretched ? x / 8 * 6 + kLuma[x % 8] : x;
          lumaWrong += line[2 * x + 1] != luma[std::size_t(y) * c.codedWidth + std::size_t(from)];
        }
        // The other layouts have their chroma interpolated on the way to UYVY, so there is no
        // stored sample to compare it with.
        if (!c.chroma422) continue;
        for (int j = 0; j < c.width / 2; ++j) {
          const int from = stretched ? j / 4 * 3 + kChroma[j % 4] : j;
          const std::size_t at = std::size_t(y) * (c.codedWidth / 2) + std::size_t(from);
          chromaWrong += line[4 * j] != u[at];
          chromaWrong += line[4 * j + 2] != v[at];
        }
      }
      EXPECT_EQ(lumaWrong, 0);
      EXPECT_EQ(chromaWrong, 0);
      // Frame 0 is kept because `whole` is filled again by frame 1, and the shorter buffer below
      // is compared with frame 0.
      if (f == 0) first.assign(p, p + std::size_t(pitch) * c.height);
    }
    // Read before the next fill, which could change the counter: the one hit is frame 1, which was
    // read along with frame 0.
    EXPECT_EQ(source->GetBufferHits(), 1);

    Ptr<VVideoFrameBuffer> shorter(new VVideoFrameBuffer(int64_t(pitch) * c.height, c.width, c.height, pitch));
    // The memory is still full size; only the declared number of rows is smaller, and that alone
    // sends the picture the other way.
    shorter->bufferRows = c.height - 2;
    ASSERT_TRUE(source->FillVideoFrameBuffer(shorter, FRAME(0), false));
    ASSERT_EQ(shorter->height, c.height - 2);
    // Both pictures are top-down with the same pitch, so the shorter one must equal the start of
    // the whole one; the last two lines are missing.
    EXPECT_TRUE(std::equal(first.begin(), first.begin() + std::ptrdiff_t(pitch) * (c.height - 2), shorter->GetData()));
  }
}

TEST(DvCodecTest, TheOlderDecoderKeepsItsInterface) {
  DVDEC3_IMPL decoder;
  EXPECT_EQ(decoder.SetResolution(4), 4);
  // Resolution 1 is accepted with 0 and halves the picture, as the divisor of 2 shows; the value 4
  // came back with a result other than 0.
  EXPECT_EQ(decoder.SetResolution(1), 0);
  EXPECT_EQ(decoder.GetDivisor(), 2);
  const uint32_t unknown[4] = {1, 2, 3, 4};
  EXPECT_FALSE(decoder.SetOutputSubtype(unknown));
  EXPECT_TRUE(decoder.SetOutputSubtype(dvsubtype::kRGB24));
  EXPECT_EQ(decoder.GetOutputBits(), 24);
  DvBitmapHeader header;
  // There is no output format to describe yet, because no frame size has been set.
  EXPECT_FALSE(decoder.GetOutputFormat(&header));
  const uint8_t* picture = nullptr;
  int32_t size = 0;
  void* handle = nullptr;
  const std::vector<uint8_t> frame = EncodedFrames(true, 1);
  EXPECT_EQ(decoder.Decode(frame.data(), 144000, &picture, &size, &handle), DVDEC3_IMPL::kNotOpen);
  // Takes back the halving chosen above, so that the full 720 x 576 picture is described and
  // decoded.
  decoder.SetResolution(0);
  ASSERT_TRUE(decoder.SetOutputSubtype(dvsubtype::kUYVY));
  decoder.SetFrameSize(720, 576, 1, 1);
  ASSERT_EQ(decoder.Open(), 0);
  ASSERT_TRUE(decoder.GetOutputFormat(&header));
  EXPECT_EQ(header.width, 720);
  EXPECT_EQ(header.height, 576);
  // 720 x 576 pixels at two bytes each.
  EXPECT_EQ(header.sizeImage, 829440u);
  EXPECT_TRUE(decoder.IsOutputBottomUp());
  EXPECT_EQ(decoder.GetCodedWidth(), 0);
  // Its pictures are the other decoder's, last line first; two may be held at once.
  DVDEC7 top;
  top.SetOutputSubtype(dvsubtype::kUYVY);
  top.SetFrameSize(720, 576, 1, 1);
  EXPECT_EQ(top.GetCodedWidth(), 720);
  const uint8_t* topPicture = nullptr;
  int32_t topSize = 0;
  void* topHandle = nullptr;
  ASSERT_EQ(top.Decode(frame.data(), 144000, &topPicture, &topSize, &topHandle), 0);
  ASSERT_EQ(decoder.Decode(frame.data(), 144000, &picture, &size, &handle), 0);
  ASSERT_EQ(size, 829440);
  int flippedWrong = 0;
  for (int line = 0; line < 576; ++line)
    flippedWrong += !std::equal(picture + line * 1440, picture + (line + 1) * 1440, topPicture + (575 - line) * 1440);
  EXPECT_EQ(flippedWrong, 0);
  // The first handle is still held, so this decode takes the second and last output; a third has
  // to wait for a release. `picture` now points to the newer output, which is why the comparison
  // above was made first.
  void* second = nullptr;
  EXPECT_EQ(decoder.Decode(frame.data(), 144000, &picture, &size, &second), 0);
  void* third = nullptr;
  EXPECT_EQ(decoder.Decode(frame.data(), 144000, &picture, &size, &third), DVDEC3_IMPL::kNoSample);
  // Giving back one handle frees an output, and the same call that had just failed goes through.
  decoder.ReleaseOutput(&handle);
  EXPECT_EQ(decoder.Decode(frame.data(), 144000, &picture, &size, &third), 0);
  // RGB subtypes: the same picture converted, rows padded to four bytes.
  DVDEC3_IMPL rgb;
  ASSERT_TRUE(rgb.SetOutputSubtype(dvsubtype::kRGB32));
  rgb.SetFrameSize(720, 576, 0, 1);
  ASSERT_EQ(rgb.Open(), 0);
  void* rgbHandle = nullptr;
  ASSERT_EQ(rgb.Decode(frame.data(), 144000, &picture, &size, &rgbHandle), 0);
  EXPECT_EQ(size, 720 * 4 * 576);
  // Stored last line first: the first stored pixel is the picture's bottom-left one,
  // whose luma is the UYVY picture's.
  const int luma = topPicture[575 * 1440 + 1];
  const int grey = (picture[0] + picture[1] + picture[2]) / 3;
  // Widens video levels to the full range: the source image has 180 at this spot, which gives
  // about 190. The wide tolerance is needed because strong chroma moves the average of the three
  // colours away from the luma.
  EXPECT_NEAR(grey, (luma - 16) * 255 / 219, 40);
  rgb.ReleaseOutput(&rgbHandle);
  // YUY2: the same bytes with each pair's luma and chroma changing places.
  DVDEC3_IMPL yuy2;
  ASSERT_TRUE(yuy2.SetOutputSubtype(dvsubtype::kYUY2));
  yuy2.SetFrameSize(720, 576, 0, 1);
  ASSERT_EQ(yuy2.Open(), 0);
  void* yuy2Handle = nullptr;
  ASSERT_EQ(yuy2.Decode(frame.data(), 144000, &picture, &size, &yuy2Handle), 0);
  int swappedWrong = 0;
  for (int line = 0; line < 576; ++line)
    for (int x = 0; x < 1440; ++x) swappedWrong += picture[line * 1440 + x] != topPicture[(575 - line) * 1440 + (x ^ 1)];
  EXPECT_EQ(swappedWrong, 0);
  // A frame of zeros gives no picture and says so.
  const std::vector<uint8_t> zeros(144000);
  // Comes after the comparisons that read topPicture, because the failing call sets that pointer
  // to null.
  EXPECT_NE(top.Decode(zeros.data(), 144000, &topPicture, &topSize, &topHandle), 0);
  EXPECT_EQ(topPicture, nullptr);
  DVDEC7 hd;
  hd.SetFrameSize(1920, 1080, 1, 1);
  ASSERT_TRUE(hd.GetOutputFormat(&header));
  // 1920 x 1080 x 2: the size follows the shown width and not the 1440 pixels that are coded.
  EXPECT_EQ(header.sizeImage, 4147200u);
  DVENC4 encoder;
  encoder.Init(dvsubtype::kUYVY, 1280, 720);
  EXPECT_EQ(encoder.GetCapacity(), 600000);
}

}  // namespace
