// Two importer video sources read on two threads at once: each keeps its own decoder
// and buffers, so every frame either thread gets is the one ffmpeg decodes.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "formats/foreign/ImporterVideoSource.h"
#include "formats/foreign/tests/MovieFixtures.h"
#include "media/store/VVideoFrameBuffer.h"
#include "platform/AvLibraries.h"
#include "runtime/AppFolders.h"

using namespace movie_fixtures;

namespace {

/// ffmpeg's framemd5 of the pictures of `path` decoded to UYVY, by frame number.
std::map<int, std::string> FfmpegMd5(const std::string& path) {
  // Only the video is mapped, so each line that is not a header stands for one picture and its
  // place gives the frame number.
  const std::vector<uint8_t> text = Capture("ffmpeg -nostdin -v error -i '" + path +
                                            "' -map 0:v -filter_threads 1 -pix_fmt uyvy422 -f framemd5 -");
  std::map<int, std::string> sums;
  std::istringstream in(std::string(text.begin(), text.end()));
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    // The sum is the last comma-separated field, after the stream, times and size, and has padding
    // spaces in front of it.
    const size_t comma = line.find_last_of(',');
    std::string sum = line.substr(comma + 1);
    sum.erase(0, sum.find_first_not_of(' '));
    // The size is read before the new entry goes in, so the keys run 0, 1, 2 and so on.
    sums[int(sums.size())] = sum;
  }
  return sums;
}

std::string Md5(const uint8_t* data, size_t size) {
  uint8_t sum[16];
  plat::Av().av_md5_sum(sum, data, size);
  char text[33];
  // Each call writes two digits and a terminator that the next call overwrites; the last
  // terminator lands in text[32]. The digits are lower case, as in ffmpeg's list.
  for (int i = 0; i < 16; ++i) std::snprintf(text + 2 * i, 3, "%02x", sum[i]);
  return text;
}

}  // namespace

TEST(ImporterSourcesStress, TwoSourcesOnTwoThreadsGiveFfmpegsFrames) {
  // The MPEG-2 file has groups of 12 with B-frames, so a jump may need earlier pictures decoded
  // first. In the DV file each picture stands alone.
  const std::string files[2] = {
      Make("stress-lgop.mpg", std::string(kTestSource) + "-c:v mpeg2video -g 12 -bf 2 -q:v 2 -an -t 4"),
      Make("stress-dv50.mov", std::string(kTestSource) + "-c:v dvvideo -pix_fmt yuv422p -s 720x576 -an -t 2"),
  };
  std::map<int, std::string> expected[2];
  Ptr<ImporterVideoSource> sources[2];
  // Everything that can fail an ASSERT is done before the threads start: ASSERT returns from the
  // test, and destroying a joinable std::thread ends the program.
  for (int i = 0; i < 2; ++i) {
    ASSERT_FALSE(files[i].empty());
    expected[i] = FfmpegMd5(files[i]);
    sources[i] = Ptr<ImporterVideoSource>(new ImporterVideoSource());
    ASSERT_TRUE(sources[i]->SetFilename(NativeToProgramPath(files[i]).c_str()));
  }
  std::vector<std::string> mismatches[2];
  // Each thread touches only the array elements of its own index, so the results need no lock.
  const auto read = [&](int which) {
    Ptr<ImporterVideoSource> source = sources[which];
    Ptr<VVideoFrameBuffer> buffer(new VVideoFrameBuffer(720 * 576 * 2, 720, 576, 720 * 2));
    buffer->bufferBitsPerPixel = 16;
    const int frames = source->GetNumFrames().GetValue();
    // Forwards in steps, then jumps back: sequential reads and seeks interleaved.
    for (int round = 0; round < 3; ++round) {
      // With 50 frames, round 0 ends at 49 and round 1 jumps back to 1, ends at 43, and round 2
      // starts from 2.
      for (int n = round; n < frames; n += 7) {
        if (!source->FillVideoFrameBuffer(buffer, FRAME(n), false)) {
          mismatches[which].push_back("frame " + std::to_string(n) + " not read");
          continue;
        }
        // A frame number missing from ffmpeg's list gets a new entry here that no sum equals, so
        // it counts as a mismatch.
        if (Md5(buffer->GetData(), size_t(buffer->size)) != expected[which][n])
          mismatches[which].push_back("frame " + std::to_string(n));
      }
    }
  };
  std::thread first(read, 0);
  std::thread second(read, 1);
  first.join();
  second.join();
  for (int i = 0; i < 2; ++i) {
    EXPECT_TRUE(mismatches[i].empty()) << files[i] << ": " << mismatches[i].size() << " wrong, first "
                                       << (mismatches[i].empty() ? "" : mismatches[i][0]);
  }
}
