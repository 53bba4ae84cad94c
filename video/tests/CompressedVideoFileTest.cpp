/*
 * Drives the compressed video sinks and sources against each other: synthetic pictures are stored
 * through a Huffman or JPEG sink, the file is closed, and a source opened on it must give the
 * pictures back. Huffman files have to match bit for bit, JPEG files only on average. Several
 * tests also look at the raw file bytes, or patch a header field or index entry and open the
 * damaged copy. The later sink tests hold the writer thread, so that buffers fill at a known point
 * and waiting, time-outs and write order can be checked. The sink has to be closed before a source
 * opens its file, because the index is found through the finished header.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <thread>
#include <vector>

#include "base/DebugFlags.h"
#include "base/tests/FileBytes.h"
#include "base/tests/LogCapture.h"
#include "media/store/MediaFactory.h"
#include "media/store/VVideoDatasink.h"
#include "media/store/VVideoFrameBuffer.h"
#include "platform/tests/ScopedTempFolder.h"
#include "runtime/AppFolders.h"
#include "runtime/FrameRate.h"
#include "timeline/model/ClipMedia.h"
#include "timeline/model/VideoClip.h"
#include "video/DiskCache.h"
#include "video/GenericCompressedFormatFileSink.h"
#include "video/GenericCompressedFormatVideoSource.h"
#include "video/HuffmanCompressor.h"
#include "video/VideoFrameBuffers.h"

namespace {

std::vector<uint8_t> ReadAll(const std::filesystem::path& p) {
  return testing_support::ReadFileBytes(p);
}
// The stream is a temporary, destroyed at the end of the statement, so the bytes are flushed and
// the file is closed before a source opens it. Opening truncates, which lets one name be reused
// for a series of damaged copies.
void WriteAll(const std::filesystem::path& p, const std::vector<uint8_t>& bytes) {
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}
// Reads a little-endian value byte by byte, so neither alignment nor the host's byte order
// matters. The top byte is widened to uint32_t before its shift because a value of 128 or more
// shifted by 24 does not fit in an int. There is no range check: at + 3 must lie inside the
// vector.
uint32_t Get32(const std::vector<uint8_t>& b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24;
}
uint64_t Get64(const std::vector<uint8_t>& b, std::size_t at) { return Get32(b, at) | uint64_t(Get32(b, at + 4)) << 32; }
// Overwrites four bytes in place, lowest byte first, and never grows the vector. On a 64-bit
// header field it changes the low half only.
void Put32(std::vector<uint8_t>& b, std::size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

/// Frame `n` of a moving pattern; every `noiseEvery`th frame is noise instead.
std::vector<uint8_t> Picture(int width, int height, int n, bool noise = false) {
  // Written through a plain pointer: the sanitizer build calls the vector's and its
  // iterators' functions for every byte otherwise.
  const std::size_t size = std::size_t(width) * height * 2;
  std::vector<uint8_t> p(size);
  uint8_t* out = p.data();
  if (noise) {
    // Bytes no Huffman table shrinks, from a xorshift generator (std::mt19937 cost
    // several calls a byte in the sanitizer build).
    uint32_t state = 0x9E3779B9u * (uint32_t(n) + 1);
    // A xorshift state of zero would stay zero for good. The seed's multiplier is odd, so the
    // product is zero only when n + 1 is, that is for n = -1; the frame numbers used here start at
    // 0. The same n gives the same noise again, so an expected picture can be rebuilt.
    for (std::size_t i = 0; i < size; ++i) {
      state ^= state << 13;
      state ^= state >> 17;
      state ^= state << 5;
      out[i] = uint8_t(state >> 24);
    }
    return p;
  }
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width * 2; ++x) out[std::size_t(y) * width * 2 + x] = uint8_t((x / 2 + y * 3 + n * 5) % 200 + 20);
  return p;
}

// gtest builds a new fixture object for each test, so the folder member is new each time and
// outlives the sinks and sources declared in the test body.
class CompressedVideoFileTest : public ::testing::Test {
 protected:
  std::u16string Path(const std::string& name) { return NativeToProgramPath((dir / name).string()); }

  /// Writes the pictures into a file of the sink's kind; false when any step failed.
  bool Write(GenericCompressedFormatFileSink& sink, const std::string& name, int kind,
             const std::vector<std::vector<uint8_t>>& pictures, int width, int height, int timeoutMs = -1) {
    MediaGuid guid;
    guid.Set(0x11, 0x22, 0x33333333, 0x44444444);
    // The 16 is the bits per pixel and the 1 after it says YUV; the refusal test below varies
    // these same arguments. Nothing is stored or closed when the open fails.
    if (!sink.OpenFile(Path(name).c_str(), FrameRate(25, 1), width, height, 16, 1, kind, guid, 0)) return false;
    Ptr<VVideoFrameBuffer> frame(new VVideoFrameBuffer(int64_t(width) * height * 2, width, height, width * 2));
    bool ok = true;
    for (const auto& p : pictures) {
      // The picture must be exactly width * height * 2 bytes, as nothing checks it against the
      // buffer. One buffer is refilled for each picture, so a sink still reading it after the
      // store call returned would show up as a wrong picture on reading back.
      std::memcpy(frame->GetData(), p.data(), p.size());
      frame->isYuv = 1;
      // The store stands before `ok` so that it still runs after an earlier failure; the other way
      // round, && would skip the remaining pictures.
      ok = sink.StoreVideoFrameBuffer(frame, 1, timeoutMs) && ok;
    }
    // Close comes first for the same reason: the file is finished even when a store failed, and
    // the result still reports that failure.
    return sink.Close(0) && ok;
  }

  /// Every frame read back through a source, as packed UYVY.
  std::vector<std::vector<uint8_t>> ReadBack(GenericCompressedFormatVideoSource& source, int count) {
    // The buffer takes its size from the opened source, with a pitch of exactly two bytes a pixel,
    // so its data is already packed and can be copied in one piece. Reading stops at the first
    // frame that fails, which makes the result shorter than `count`; callers check the size or
    // compare the whole list.
    const int w = source.GetWidth(), h = source.GetHeight();
    Ptr<VVideoFrameBuffer> frame(new VVideoFrameBuffer(int64_t(w) * h * 2, w, h, w * 2));
    std::vector<std::vector<uint8_t>> out;
    for (int f = 0; f < count; ++f) {
      if (!source.FillVideoFrameBuffer(frame, FRAME(f), false)) break;
      out.emplace_back(frame->GetData(), frame->GetData() + std::size_t(w) * h * 2);
    }
    return out;
  }

  ScopedTempFolder dir{"orvix-cvideo"};
};

TEST_F(CompressedVideoFileTest, HuffyuvFilesRoundTripBitExactWithRawFramesMarkedInTheIndex) {
  const int w = 720, h = 576;
  std::vector<std::vector<uint8_t>> pictures;
  // Frame 5 alone is noise, so it is the one frame kept raw and the one whose mark is expected in
  // the index and from IsRawFrame.
  for (int n = 0; n < 12; ++n) pictures.push_back(Picture(w, h, n, n == 5));
  HuffmanDataSink sink;
  ASSERT_TRUE(Write(sink, "a.vmh", 3, pictures, w, h));

  // The layout: a header block, frames on 4096-byte blocks, the index, the header.
  const std::vector<uint8_t> bytes = ReadAll(dir / "a.vmh");
  ASSERT_EQ(std::memcmp(bytes.data(), "Err0", 4), 0);
  EXPECT_EQ(Get32(bytes, 4), 136u);
  EXPECT_EQ(Get32(bytes, 12), 720u);
  EXPECT_EQ(Get32(bytes, 32), 3u);
  EXPECT_EQ(Get32(bytes, 36), 12u);
  EXPECT_EQ(Get32(bytes, 88), 0x33333333u);
  EXPECT_EQ(Get64(bytes, 104), 4096u);
  EXPECT_EQ(Get32(bytes, 132), HuffmanCompressor::kFixedEncoderTables);
  const uint64_t indexOffset = Get64(bytes, 112);
  EXPECT_EQ(indexOffset % 4096, 0u);
  // Twelve entries of four bytes are 48 bytes, padded to one whole block, and the file ends there.
  EXPECT_EQ(bytes.size(), indexOffset + 4096);
  // The frame data runs from the end of the header block at 4096 up to the index, so its length is
  // the index offset less 4096.
  EXPECT_EQ(Get64(bytes, 120), indexOffset - 4096);
  for (int f = 0; f < 12; ++f) {
    const uint32_t entry = Get32(bytes, std::size_t(indexOffset) + 4 * f);
    // The top bit of an entry marks a raw frame. The other 31 bits count units of 256 bytes, so an
    // entry of 16 means 4096, and offsets up to 512 GiB fit in four bytes.
    EXPECT_EQ((entry & 0x80000000u) != 0, f == 5) << "frame " << f;
    EXPECT_EQ((entry & 0x7FFFFFFFu) * 256 % 4096, 0u);
  }

  HuffmanVideoSource source;
  ASSERT_TRUE(source.SetFilename(Path("a.vmh").c_str()));
  EXPECT_EQ(source.GetNumFrames().GetValue(), 12);
  EXPECT_TRUE(source.IsRawFrame(5));
  EXPECT_FALSE(source.IsRawFrame(4));
  int64_t offset = 0;
  // A raw 720x576 picture is 829,440 bytes, or 202.5 blocks; the stored size is padded to 203
  // blocks, 831,488 bytes.
  EXPECT_EQ(source.GetCompressedFrameSize(5, &offset), 831488);
  const auto back = ReadBack(source, 12);
  ASSERT_EQ(back.size(), 12u);
  for (int f = 0; f < 12; ++f) EXPECT_EQ(back[std::size_t(f)], pictures[std::size_t(f)]) << "frame " << f;
  // Played in order, most frames come from the decode-ahead thread.
  EXPECT_GT(source.GetAsyncFrames(), 3);
}

TEST_F(CompressedVideoFileTest, FramesLargerThanAWriteBufferAndThanFourMiBRoundTrip) {
  // Raw 2048x2048 frames are 8,388,608 bytes: each spans both write buffers, and the
  // reader takes more than 4 MiB for one frame.
  const int w = 2048, h = 2048;
  std::vector<std::vector<uint8_t>> pictures;
  for (int n = 0; n < 3; ++n) pictures.push_back(Picture(w, h, n, true));
  HuffmanDataSink sink;
  ASSERT_TRUE(Write(sink, "big.vmh", 3, pictures, w, h));
  HuffmanVideoSource source;
  ASSERT_TRUE(source.SetFilename(Path("big.vmh").c_str()));
  // 8,388,608 bytes are exactly 2048 blocks, so here the stored size equals the picture size with
  // no padding.
  EXPECT_EQ(source.GetCompressedFrameSize(1, nullptr), 8388608);
  const auto back = ReadBack(source, 3);
  ASSERT_EQ(back.size(), 3u);
  for (int f = 0; f < 3; ++f) EXPECT_TRUE(back[std::size_t(f)] == pictures[std::size_t(f)]) << "frame " << f;
}

TEST_F(CompressedVideoFileTest, RawMarksComeFromTheCompressorNotFromTheStoredSize) {
  // A 16x8 picture is 256 bytes: every compressed frame pads to 4096 bytes, the size
  // of the raw picture padded. Only the frame the compressor kept raw is marked.
  const int w = 16, h = 8;
  std::vector<std::vector<uint8_t>> pictures;
  for (int n = 0; n < 6; ++n) pictures.push_back(Picture(w, h, n, n == 2));
  HuffmanDataSink sink;
  ASSERT_TRUE(Write(sink, "small.vmh", 3, pictures, w, h));
  HuffmanVideoSource source;
  ASSERT_TRUE(source.SetFilename(Path("small.vmh").c_str()));
  for (int f = 0; f < 6; ++f) {
    EXPECT_EQ(source.GetCompressedFrameSize(f, nullptr), 4096) << "frame " << f;
    // Since the stored sizes are all 4096, a reader that took "as large as a padded raw picture"
    // to mean raw would mark all six frames and copy compressed bytes out as pixels.
    EXPECT_EQ(source.IsRawFrame(f), f == 2) << "frame " << f;
  }
  const auto back = ReadBack(source, 6);
  ASSERT_EQ(back.size(), 6u);
  for (int f = 0; f < 6; ++f) EXPECT_EQ(back[std::size_t(f)], pictures[std::size_t(f)]) << "frame " << f;
}

TEST_F(CompressedVideoFileTest, HuffyuvFilesWithoutTheMarkAreReadWithTheClassicTables) {
  // The mark tells which tables the frames were coded with: without it the same
  // frames are read with the classic tables and do not come back.
  const int w = 64, h = 32;
  std::vector<std::vector<uint8_t>> pictures;
  for (int n = 0; n < 3; ++n) pictures.push_back(Picture(w, h, n));
  HuffmanDataSink sink;
  ASSERT_TRUE(Write(sink, "marked.vmh", 3, pictures, w, h));
  std::vector<uint8_t> bytes = ReadAll(dir / "marked.vmh");
  // Clears the field that the first test finds holding kFixedEncoderTables. The frames and the
  // index stay as they were, so a difference in the result comes from the choice of tables alone.
  Put32(bytes, 132, 0);
  WriteAll(dir / "unmarked.vmh", bytes);
  for (const auto& [name, same] : {std::pair<std::string, bool>{"marked.vmh", true}, {"unmarked.vmh", false}}) {
    SCOPED_TRACE(name);
    HuffmanVideoSource source;
    ASSERT_TRUE(source.SetFilename(Path(name).c_str()));
    // Both files must open, as a missing mark is no error. Comparing the whole lists covers both
    // ways the unmarked file may differ: wrong pictures, or fewer of them because a frame failed
    // to decode.
    EXPECT_EQ(ReadBack(source, 3) == pictures, same);
  }
}

TEST_F(CompressedVideoFileTest, FilesOnNetworkDrivesGoThroughTheDiskCache) {
  const int w = 720, h = 576;
  std::vector<std::vector<uint8_t>> pictures;
  for (int n = 0; n < 8; ++n) pictures.push_back(Picture(w, h, n, true));
  HuffmanDataSink sink;
  ASSERT_TRUE(Write(sink, "net.vmh", 3, pictures, w, h));
  Ptr<DiskCache> cache(new DiskCache());
  cache->SetBuildPauses(0, 0);
  ASSERT_TRUE(cache->Configure(DiskCache::kCompressedBlockSize, Path("c.ccc").c_str(),
                               int64_t(DiskCache::kCompressedBlockSize) * 64));
  cache->SetEnabled(true);
  // The cache file gets ready in the background, so this polls for up to 30,000 * 2 ms, one
  // minute, and the assertion after the loop turns a time-out into a failure.
  for (int i = 0; i < 30000 && !cache->IsFileReady(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_TRUE(cache->IsFileReady());
  DiskCache::SetCompressedCache(cache);
  MediaGuid guid;
  guid.Set(0x51, 0x52, 0x53, 0x54);
  // The first play hands the blocks it reads to the disk cache; a second source (the
  // block cache does not know it) finds them there.
  for (int pass = 0; pass < 2; ++pass) {
    HuffmanVideoSource source;
    ASSERT_TRUE(source.SetFilename(Path("net.vmh").c_str()));
    source.SetGuid(guid);
    source.SetNetworkDrive(true);
    source.SetDecodeAhead(false);
    EXPECT_EQ(ReadBack(source, 8), pictures);
    ASSERT_TRUE(cache->GetBlocksStored() > 0);
    // Blocks are stored in the background too. Without this wait the second pass could ask for
    // blocks that are still on their way and read the file instead.
    for (int i = 0; i < 30000 && cache->IsBusy(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // The pictures would also match if both passes had read the file directly; only the hit count
  // shows that the cache served any of them.
  EXPECT_GT(cache->GetHits(), 0);
  // The compressed cache is a static setting, so it is taken out again here; otherwise later tests
  // in the process would go on using a cache whose file lies in this test's folder.
  DiskCache::SetCompressedCache(Ptr<DiskCache>());
}

TEST_F(CompressedVideoFileTest, TheNextFrameWhilePlayingIsTheOneDecodedAhead) {
  LogCapture log;
  const int w = 64, h = 32;
  std::vector<std::vector<uint8_t>> pictures;
  for (int n = 0; n < 8; ++n) pictures.push_back(Picture(w, h, n));
  HuffmanDataSink sink;
  ASSERT_TRUE(Write(sink, "ahead.vmh", 3, pictures, w, h));
  HuffmanVideoSource source;
  ASSERT_TRUE(source.SetFilename(Path("ahead.vmh").c_str()));
  // The flag is global, so its level is kept and put back after the reads. Level 1 is there for
  // the timing lines that the log checks at the end look for.
  const int32_t level = debugflags::CompressedVideoTiming.GetLevel();
  debugflags::CompressedVideoTiming.SetLevel(1);
  Ptr<VVideoFrameBuffer> frame(new VVideoFrameBuffer(w * h * 2, w, h, w * 2));
  // Frame 3, then 4: the second comes from the decode thread; a jump back does not.
  ASSERT_TRUE(source.FillVideoFrameBuffer(frame, FRAME(3), false));
  // Nothing was decoded ahead before the first request, so frame 3 is decoded in the call itself.
  // Serving it sets the thread on to frame 4.
  EXPECT_EQ(source.GetSyncFrames(), 1);
  ASSERT_TRUE(source.FillVideoFrameBuffer(frame, FRAME(4), false));
  EXPECT_EQ(source.GetAsyncFrames(), 1);
  EXPECT_EQ(std::vector<uint8_t>(frame->GetData(), frame->GetData() + w * h * 2), pictures[4]);
  ASSERT_TRUE(source.FillVideoFrameBuffer(frame, FRAME(1), false));
  // After frame 4 the thread went on to frame 5. The request for frame 1 does not match it, so the
  // frame is decoded in the call, and the log says "Wanted 1 got 5".
  EXPECT_EQ(source.GetSyncFrames(), 2);
  EXPECT_EQ(std::vector<uint8_t>(frame->GetData(), frame->GetData() + w * h * 2), pictures[1]);
  debugflags::CompressedVideoTiming.SetLevel(level);
  EXPECT_TRUE(log.Contains("Got frame async"));
  EXPECT_TRUE(log.Contains("Wanted 1 got 5"));
}

TEST_F(CompressedVideoFileTest, PicturesGoIntoSmallerTenBitAndCompressedBuffers) {
  const int w = 64, h = 32;
  std::vector<std::vector<uint8_t>> pictures;
  for (int n = 0; n < 3; ++n) pictures.push_back(Picture(w, h, n));
  HuffmanDataSink sink;
  ASSERT_TRUE(Write(sink, "b.vmh", 3, pictures, w, h));
  HuffmanVideoSource source;
  ASSERT_TRUE(source.SetFilename(Path("b.vmh").c_str()));
  source.SetDecodeAhead(false);
  // A buffer of 40 pixels by 20 lines takes the top left of the picture.
  Ptr<VVideoFrameBuffer> small(new VVideoFrameBuffer(80 * 20, 40, 20, 80));
  ASSERT_TRUE(source.FillVideoFrameBuffer(small, FRAME(1), false));
  EXPECT_EQ(small->width, 40);
  EXPECT_EQ(small->height, 20);
  // Compared line by line because the pitches differ: 80 bytes in the small buffer against 128 in
  // the picture.
  for (int y = 0; y < 20; ++y)
    ASSERT_EQ(std::memcmp(small->GetData() + y * 80, pictures[1].data() + y * w * 2, 80), 0) << "line " << y;
  // A 10-bit buffer gets every sample times four.
  const int pitch = 64 / 6 * 16 + 16;
  Ptr<VVideoFrameBuffer> deep(new VVideoFrameBuffer(int64_t(pitch) * h, w, h, pitch));
  // The bits the buffer has room for must be set before the fill, as they select the 10-bit
  // output; bitsPerPixel then reports what was written.
  deep->bufferBitsPerPixel = 20;
  ASSERT_TRUE(source.FillVideoFrameBuffer(deep, FRAME(2), false));
  EXPECT_EQ(deep->bitsPerPixel, 20);
  // A 32-bit word holds its first sample in bits 0 to 9 and the next in bits 10 to 19. The first
  // two bytes of picture 2 are both 30 (2 * 5 + 20), so each sample is expected as 120.
  const uint32_t first = Get32(std::vector<uint8_t>(deep->GetData(), deep->GetData() + 4), 0);
  EXPECT_EQ(first & 0x3FF, uint32_t(pictures[2][0]) * 4);
  EXPECT_EQ((first >> 10) & 0x3FF, uint32_t(pictures[2][1]) * 4);
  // A compressed buffer gets the stored bytes as they stand.
  Ptr<CompressedVideoFrameBuffer> stored(new CompressedVideoFrameBuffer());
  ASSERT_TRUE(stored->Create(w, h));
  ASSERT_TRUE(source.FillVideoFrameBuffer(stored, FRAME(0), false));
  int64_t offset = 0;
  const int32_t size = source.GetCompressedFrameSize(0, &offset);
  EXPECT_EQ(stored->size, size);
  EXPECT_EQ(stored->compression, 3);
  const std::vector<uint8_t> file = ReadAll(dir / "b.vmh");
  // The offset counts from the start of the file, so it indexes the file's bytes directly. The
  // size includes the padding, which is therefore copied and compared as well.
  EXPECT_EQ(std::memcmp(stored->GetData(), file.data() + offset, std::size_t(size)), 0);
}

TEST_F(CompressedVideoFileTest, TheMediaStoreMakesTheSinksByFormatAndOpensTheFilesByExtension) {
  // Registrations of this library, reached by name: format 2 and 3 sinks, and the
  // sources the media factory picks for ".vmj" and ".vmh".
  Ptr<VVideoDatasink> jpeg = CreateVideoDatasink(2), huffman = CreateVideoDatasink(3);
  ASSERT_TRUE(jpeg && huffman);
  EXPECT_STREQ(jpeg->GetClassName(), "JpegDataSink");
  EXPECT_STREQ(huffman->GetClassName(), "HuffmanDataSink");
  const std::vector<std::vector<uint8_t>> pictures = {Picture(32, 16, 0), Picture(32, 16, 1)};
  for (const auto& [name, kind] : {std::pair<std::string, int>{"m.vmj", 2}, {"m.vmh", 3}}) {
    SCOPED_TRACE(name);
    // The store hands the sinks out by their base type, while Write needs the compressed file
    // sink. Each of the two sinks writes one file.
    auto* sink = dynamic_cast<GenericCompressedFormatFileSink*>((kind == 2 ? jpeg : huffman).get());
    ASSERT_NE(sink, nullptr);
    ASSERT_TRUE(Write(*sink, name, kind, pictures, 32, 16));
    MediaGuid guid;
    guid.Set(9, 9, 9, 9);
    Ptr<VMedia> media = CreateMedia(nullptr, Path(name).c_str(), nullptr, guid, nullptr);
    ASSERT_TRUE(media);
    EXPECT_STREQ(media->GetClassName(), kind == 2 ? "JPEGVideoSource" : "HuffmanVideoSource");
    auto* source = dynamic_cast<GenericCompressedFormatVideoSource*>(media.get());
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->GetNumFrames().GetValue(), 2);
  }
}

TEST_F(CompressedVideoFileTest, JpegFilesDecodeCloseToTheirSourceAndKeepTheirQuality) {
  const int w = 352, h = 288;
  std::vector<std::vector<uint8_t>> pictures;
  for (int n = 0; n < 5; ++n) pictures.push_back(Picture(w, h, n));
  JpegDataSink sink;
  // The quality is set before Write opens the file; the check on GetQuality below reads it back
  // from the file through a different object.
  sink.SetQuality(80);
  ASSERT_TRUE(Write(sink, "a.vmj", 2, pictures, w, h));
  JPEGVideoSource source;
  ASSERT_TRUE(source.SetFilename(Path("a.vmj").c_str()));
  EXPECT_EQ(source.GetQuality(), 80);
  EXPECT_EQ(source.GetFrameRate().GetNumerator(), 25);
  const auto back = ReadBack(source, 5);
  ASSERT_EQ(back.size(), 5u);
  for (int f = 0; f < 5; ++f) {
    double sum = 0;
    // JPEG is lossy, so the measure is the mean absolute difference per byte, which must stay
    // under two levels out of 255. Single bytes may be further off.
    for (std::size_t i = 0; i < back[f].size(); ++i) sum += std::abs(int(back[f][i]) - int(pictures[f][i]));
    EXPECT_LT(sum / double(back[f].size()), 2.0) << "frame " << f;
  }
}

TEST_F(CompressedVideoFileTest, FilesOfWholeIndexBlocksOpenAndFramesOutsideStopAtTheRangeCheck) {
  LogCapture log;
  // 1,024 and 2,048 frames fill their index blocks exactly: nothing follows the index.
  for (const int frames : {1024, 2048}) {
    SCOPED_TRACE(frames);
    const int w = 16, h = 8;
    std::vector<std::vector<uint8_t>> pictures(std::size_t(frames), Picture(w, h, 0));
    // Most entries are copies of picture 0, with every 97th replaced. Frame 97 therefore differs
    // from its neighbours, while 1023 and 2047 are no multiples of 97 and must come back as
    // picture 0.
    for (int n = 0; n < frames; n += 97) pictures[std::size_t(n)] = Picture(w, h, n);
    HuffmanDataSink sink;
    const std::string name = "f" + std::to_string(frames) + ".vmh";
    ASSERT_TRUE(Write(sink, name, 3, pictures, w, h));
    const std::vector<uint8_t> bytes = ReadAll(dir / name);
    // 1024 entries of four bytes are 4096 bytes and 2048 are 8192, so the index needs no padding.
    // A reader that expected more after it would run past the end of the file.
    EXPECT_EQ(bytes.size(), Get64(bytes, 112) + std::size_t(frames) * 4);
    HuffmanVideoSource source;
    ASSERT_TRUE(source.SetFilename(Path(name).c_str()));
    EXPECT_EQ(source.GetNumFrames().GetValue(), frames);
    Ptr<VVideoFrameBuffer> frame(new VVideoFrameBuffer(w * h * 2, w, h, w * 2));
    for (const int f : {0, 97, frames - 1}) {
      ASSERT_TRUE(source.FillVideoFrameBuffer(frame, FRAME(f), false));
      EXPECT_EQ(std::vector<uint8_t>(frame->GetData(), frame->GetData() + w * h * 2), pictures[std::size_t(f)]);
    }
    // Frame numbers run from 0 to frames - 1, so `frames` is the first one outside. A fill outside
    // returns false, and a size query gives 0.
    EXPECT_FALSE(source.FillVideoFrameBuffer(frame, FRAME(frames), false));
    EXPECT_FALSE(source.FillVideoFrameBuffer(frame, FRAME(-1), false));
    EXPECT_EQ(source.GetCompressedFrameSize(frames, nullptr), 0);
  }
  EXPECT_TRUE(log.Contains("Accessing a frame that doesnt exist 1024"));
  EXPECT_TRUE(log.Contains("ERROR - illegal jpeg frame offset 2048"));
}

TEST_F(CompressedVideoFileTest, DamagedHeadersAndIndexesAreRefusedOrReadAsErrors) {
  LogCapture log;
  const int w = 16, h = 8;
  std::vector<std::vector<uint8_t>> pictures;
  for (int n = 0; n < 4; ++n) pictures.push_back(Picture(w, h, n));
  HuffmanDataSink sink;
  ASSERT_TRUE(Write(sink, "good.vmh", 3, pictures, w, h));
  const std::vector<uint8_t> good = ReadAll(dir / "good.vmh");
  const uint64_t indexOffset = Get64(good, 112);
  struct Case {
    const char* name;
    std::size_t at;
    uint32_t value;
    bool opens;
    const char* line;
  };
  // The first two rows stand on either side of the frame limit: one more than 1,296,000 is refused
  // by the limit itself, while 1,296,000 passes it and fails because its index would need
  // 5,184,000 bytes in a tiny file. The last two rows change entry 2 of the index (byte 8). A
  // frame's size is the distance to the next entry, so it is frame 1 whose size becomes negative
  // or far too large.
  const Case cases[] = {
      {"frame count 1,296,001", 36, 1296001, false, "Error - Number of frames Too Big"},
      {"frame count 1,296,000 beyond the file", 36, 1296000, false, "didnt verify"},
      {"huge width", 12, 100000, false, "didnt verify"},
      {"odd width", 12, 15, false, "didnt verify"},
      {"24 bits per pixel", 20, 24, false, "didnt verify"},
      {"index beyond the file", 112, 0x7FFFFFF0u, false, "didnt verify"},
      {"entry running backwards", std::size_t(indexOffset) + 8, 0, true, "illegal frame 1 size"},
      {"entry beyond the index", std::size_t(indexOffset) + 8, 0x00FFFFFFu, true, "illegal frame 1 size"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // Each case starts from the good bytes again, so only one field is wrong at a time.
    std::vector<uint8_t> bytes = good;
    Put32(bytes, k.at, k.value);
    WriteAll(dir / "bad.vmh", bytes);
    HuffmanVideoSource source;
    // Header faults are found on opening. A wrong index entry is not: the file opens, and only the
    // read of the frame it belongs to fails.
    ASSERT_EQ(source.SetFilename(Path("bad.vmh").c_str()), k.opens);
    if (k.opens) {
      Ptr<VVideoFrameBuffer> frame(new VVideoFrameBuffer(w * h * 2, w, h, w * 2));
      EXPECT_FALSE(source.FillVideoFrameBuffer(frame, FRAME(1), false));
    }
    EXPECT_TRUE(log.Contains(k.line));
  }
  // A file cut inside its header.
  WriteAll(dir / "short.vmh", std::vector<uint8_t>(good.begin(), good.begin() + 100));
  HuffmanVideoSource source;
  EXPECT_FALSE(source.SetFilename(Path("short.vmh").c_str()));
  EXPECT_TRUE(log.Contains("Error couldnt read header"));
}

TEST_F(CompressedVideoFileTest, TheLastFramesSizeComesFromTheIndexOffsetAndTheJpegIndexHasNoRawBit) {
  const int w = 64, h = 32;
  std::vector<std::vector<uint8_t>> pictures;
  for (int n = 0; n < 3; ++n) pictures.push_back(Picture(w, h, n));
  JpegDataSink sink;
  ASSERT_TRUE(Write(sink, "a.vmj", 2, pictures, w, h));
  JPEGVideoSource source;
  ASSERT_TRUE(source.SetFilename(Path("a.vmj").c_str()));
  int64_t offset = 0;
  const int32_t size = source.GetCompressedFrameSize(2, &offset);
  EXPECT_GT(offset, 4096);
  // The last frame has no following entry to measure against, so its end is the start of the
  // index.
  EXPECT_EQ(size, int32_t(source.GetHeader().indexOffset - offset));
  EXPECT_FALSE(source.IsRawFrame(0));
}

TEST_F(CompressedVideoFileTest, FramesFillingBothWriteBuffersAreWrittenInTheOrderTheyFilled) {
  // Raw 720x576 frames are 831,488 bytes: nine fill a write buffer and more. The
  // writer is held once one buffer is written, so both buffers are full at once with
  // the second one filled first; they must still reach the file in order.
  const int w = 720, h = 576;
  HuffmanDataSink sink;
  MediaGuid guid;
  guid.Set(1, 2, 3, 4);
  ASSERT_TRUE(sink.OpenFile(Path("order.vmh").c_str(), FrameRate(25, 1), w, h, 16, 1, 3, guid, 0));
  Ptr<VVideoFrameBuffer> frame(new VVideoFrameBuffer(int64_t(w) * h * 2, w, h, w * 2));
  frame->isYuv = 1;
  std::vector<std::vector<uint8_t>> pictures;
  int n = 0;
  // The picture joins the expected list before it is stored, and each call is asserted, so the
  // list and the file's frames keep the same numbering.
  const auto store = [&] {
    pictures.push_back(Picture(w, h, n++, true));
    std::memcpy(frame->GetData(), pictures.back().data(), pictures.back().size());
    return sink.StoreVideoFrameBuffer(frame, 1, -1);
  };
  // Runs until the writer has finished one buffer. After more than ten frames it pauses between
  // stores, giving the writer time instead of piling up frames.
  while (sink.GetBuffersWritten() == 0) {
    ASSERT_TRUE(store());
    if (n > 10) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  sink.HoldWriter(true);
  // Enough for both buffers and more: the encode thread then waits on the held writer.
  for (int i = 0; i < 22; ++i) ASSERT_TRUE(store());
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // The pause before this gives the encode thread time to fill both buffers. The count must still
  // be 1, or the hold came too late and the two buffers were never full together.
  EXPECT_EQ(sink.GetBuffersWritten(), 1);
  sink.HoldWriter(false);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(store());
  ASSERT_TRUE(sink.Close(0));
  HuffmanVideoSource source;
  ASSERT_TRUE(source.SetFilename(Path("order.vmh").c_str()));
  const auto back = ReadBack(source, n);
  ASSERT_EQ(back.size(), pictures.size());
  for (std::size_t f = 0; f < back.size(); ++f) ASSERT_EQ(back[f], pictures[f]) << "frame " << f;
}

TEST_F(CompressedVideoFileTest, AnAppendWaitingOnAHeldWriterTimesOutAndEndsTheRecording) {
  LogCapture log;
  const int w = 720, h = 576;
  HuffmanDataSink sink;
  // With no uncompressed buffers there is no ring to queue in, so the store that meets the full
  // write buffers is the one that fails, and the count below is exact. The ring test further down
  // can only give a lower bound.
  sink.SetUncompressedBufferCount(0);
  sink.SetAppendTimeout(300);
  MediaGuid guid;
  guid.Set(1, 2, 3, 4);
  ASSERT_TRUE(sink.OpenFile(Path("stuck.vmh").c_str(), FrameRate(25, 1), w, h, 16, 1, 3, guid, 0));
  // Held before the first store, so no buffer is emptied and the 300 ms append time-out decides
  // when the waiting ends. The limit of 40 in the loop only ends the test if no store ever fails.
  sink.HoldWriter(true);
  Ptr<VVideoFrameBuffer> frame(new VVideoFrameBuffer(int64_t(w) * h * 2, w, h, w * 2));
  frame->isYuv = 1;
  int stored = 0;
  for (int n = 0; n < 40; ++n) {
    const auto p = Picture(w, h, n, true);
    std::memcpy(frame->GetData(), p.data(), p.size());
    if (!sink.StoreVideoFrameBuffer(frame, 1, -1)) break;
    ++stored;
  }
  // Two buffers hold 19 raw frames; the 20th waits, gives up and fails.
  EXPECT_EQ(stored, 19);
  EXPECT_TRUE(sink.HasFailed());
  // The failure lasts: a later store is refused as well, even though the caller is willing to
  // wait.
  EXPECT_FALSE(sink.StoreVideoFrameBuffer(frame, 1, -1));
  EXPECT_TRUE(log.Contains("Waiting on write buffer"));
  // The writer has to be released before Close, which still has the 19 stored frames to get into
  // the file.
  sink.HoldWriter(false);
  EXPECT_FALSE(sink.Close(0));  // the recording failed, but what was stored is kept
  HuffmanVideoSource source;
  ASSERT_TRUE(source.SetFilename(Path("stuck.vmh").c_str()));
  EXPECT_EQ(source.GetNumFrames().GetValue(), 19);
}

TEST_F(CompressedVideoFileTest, OpenRefusesWhatTheCompressorsCannotTakeAndLeavesNoFile) {
  LogCapture log;
  MediaGuid guid;
  guid.Set(1, 2, 3, 4);
  struct Case {
    const char* name;
    int width, bits, yuv, kind;
  };
  // Each row differs in one value from a set the sink accepts (width 64, 16 bits, YUV, kind 3).
  // The last width, 62, is an even number and refused all the same. Kind 2 is the JPEG format,
  // given here to the Huffman sink.
  const Case cases[] = {{"RGB", 64, 16, 0, 3}, {"24 bits", 64, 24, 1, 3}, {"JPEG kind", 64, 16, 1, 2},
                        {"odd width", 62, 16, 1, 3}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    HuffmanDataSink sink;
    EXPECT_FALSE(sink.OpenFile(Path("x.vmh").c_str(), FrameRate(25, 1), k.width, 16, k.bits, k.yuv, k.kind, guid, 0));
    EXPECT_FALSE(std::filesystem::exists(dir / "x.vmh"));
  }
  EXPECT_TRUE(log.Contains("Compressor illegal format"));
}

TEST_F(CompressedVideoFileTest, TheQueuedRingWaitsForASlotNoLongerThanItsTimeOut) {
  // With the writer held and a short append time-out, the encode thread stalls, the
  // ring fills to slots - 2 and the next store gives up after its time-out.
  LogCapture log;
  const int w = 720, h = 576;
  HuffmanDataSink sink;
  // One minute is far longer than the loop waits for a slot, so the encode thread goes on waiting
  // for the writer and the recording does not fail. The limit that ends the loop is the 1000 ms
  // passed to each store.
  sink.SetAppendTimeout(60000);
  MediaGuid guid;
  guid.Set(1, 2, 3, 4);
  ASSERT_TRUE(sink.OpenFile(Path("ring.vmh").c_str(), FrameRate(25, 1), w, h, 16, 1, 3, guid, 0));
  sink.HoldWriter(true);
  Ptr<VVideoFrameBuffer> frame(new VVideoFrameBuffer(int64_t(w) * h * 2, w, h, w * 2));
  frame->isYuv = 1;
  const auto noise = Picture(w, h, 1, true);
  std::memcpy(frame->GetData(), noise.data(), noise.size());
  int stored = 0;
  // A time-out long enough for the encoder to keep up until the writer stops it.
  for (int n = 0; n < 60 && sink.StoreVideoFrameBuffer(frame, 1, 1000); ++n) ++stored;
  // 19 frames fill both buffers, one waits in the encoder and 18 in the ring.
  EXPECT_GE(stored, 19 + 18);
  // Fewer than 60 means that the loop ended on a refused store and not on its own limit.
  EXPECT_LT(stored, 60);
  EXPECT_TRUE(log.Contains("overflow occurred using encodeThread"));
  sink.HoldWriter(false);
  // Unlike an append that timed out, a store refused for want of a slot does not spoil the
  // recording: Close succeeds, and the file holds exactly the frames that were accepted.
  EXPECT_TRUE(sink.Close(0));
  HuffmanVideoSource source;
  ASSERT_TRUE(source.SetFilename(Path("ring.vmh").c_str()));
  EXPECT_EQ(source.GetNumFrames().GetValue(), stored);
}

}  // namespace

// A clip of a file shows the file's coding in its description (the JPEG files by their
// quality, the Huffyuv ones as lossless), ending with the drive of the file.
TEST_F(CompressedVideoFileTest, ClipsOfTheFilesDescribeTheirCoding) {
  const int w = 64, h = 48;
  std::vector<std::vector<uint8_t>> pictures;
  for (int n = 0; n < 3; ++n) pictures.push_back(Picture(w, h, n));
  JpegDataSink jpeg;
  jpeg.SetQuality(80);
  ASSERT_TRUE(Write(jpeg, "c.vmj", 2, pictures, w, h));
  HuffmanDataSink huffman;
  ASSERT_TRUE(Write(huffman, "c.vmh", 3, pictures, w, h));
  Ptr<JPEGVideoSource> jpegSource(new JPEGVideoSource());
  Ptr<HuffmanVideoSource> huffmanSource(new HuffmanVideoSource());
  ASSERT_TRUE(jpegSource->SetFilename(Path("c.vmj").c_str()));
  ASSERT_TRUE(huffmanSource->SetFilename(Path("c.vmh").c_str()));
  const struct {
    Ptr<VVideoSource> source;
    int32_t kind;
    std::u16string coding;
  } cases[] = {{Ptr<VVideoSource>(jpegSource), 2, u"MJPEG 80"}, {Ptr<VVideoSource>(huffmanSource), 3, u"2:1 lossless"}};
  // The first two characters of a program path are the drive letter and its colon. Both files lie
  // in the same folder, so one drive serves both cases.
  const std::u16string drive = Path("c.vmj").substr(0, 2);
  for (const auto& c : cases) {
    Ptr<VideoClip> clip(new VideoClip());
    clip->SetName(u"take");
    clip->SetVideoSource(c.source);
    // The "8 bit" is per sample, from files of 16 bits per pixel. The JPEG text carries the
    // quality set on the sink, which has gone through the file header and the source to get here.
    EXPECT_EQ(std::u16string(clip->GetDescription()), u"take (25.00fps 64x48 8 bit " + c.coding + u"  " + drive + u")");
    Ptr<ClipFrameBuffer> frame(new ClipFrameBuffer());
    EXPECT_TRUE(clip->GetVideoFrame(SAMPLE64(), frame, 0, 0));
    EXPECT_EQ(frame->codingKind, c.kind);
  }
}
