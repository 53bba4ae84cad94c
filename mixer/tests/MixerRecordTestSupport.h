// The fixture of the record tests: a media store with one formatted drive M:, a mixer
// of four inputs and two outputs, and helpers that feed and read back 24-bit takes.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "media/audio/AudioCache.h"
#include "media/store/VMedia.h"
#include "media/store/tests/DataSourceManagerFixture.h"
#include "mixer/Mixer.h"
#include "platform/DriveTable.h"
#include "platform/tests/ShellOutput.h"
#include "timeline/model/AudioTrack.h"
#include "timeline/model/VClip.h"
#include "platform/tests/StreamBytes.h"

namespace record_test {

using Bytes = std::vector<uint8_t>;

/// What a command prints, without its last line break.
inline std::string Shell(const std::string& command) {
  std::string out = ShellOutput(command);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

inline Bytes ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return StreamBytes<Bytes>(in);
}

/// 24-bit little-endian samples whose value is their index (a ramp that names each
/// sample), from `first` on.
inline Bytes Ramp24(int64_t first, int64_t count) {
  Bytes out;
  for (int64_t i = first; i < first + count; ++i) {
    const int32_t v = int32_t(i % 0x7FFFFF);
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v >> 16));
  }
  return out;
}

inline Ptr<VTrack> NewRecordTrack(int32_t number) {
  Ptr<AudioTrack> track(new AudioTrack(Ptr<AudioCache>(new AudioCache(4800 * CacheBytesPerSample()))));
  track->SetTrackNumber(number, number);
  return Ptr<VTrack>(track.get());
}

class MixerRecordTest : public DataSourceManagerTest {
 protected:
  void SetUp() override {
    DataSourceManagerTest::SetUp();
    FormatDevice(u"M:\\", u"Alpha");
    Start();
    mixer = Ptr<Mixer>(new Mixer());
    mixer->PhysicalOutputsChanged(4, 2);
  }
  void TearDown() override {
    mixer->RemoveAllTracks();
    mixer.Release();
    DataSourceManagerTest::TearDown();
  }
  /// The native path of the file a clip plays.
  static std::string FileOf(const Ptr<VClip>& clip) {
    char16_t path[DataSourceManager::kPathLength] = {};
    if (!clip || !clip->GetMedia() || !clip->GetMedia()->GetFilename(path)) return std::string();
    return plat::DriveTable::Get().ToNative(std::u16string_view(path));
  }
  /// The file's samples as raw bytes, read by sox.
  std::string Raw(const std::string& file, const char* name) {
    const std::string raw = (second.Path() / name).string();
    Shell("sox '" + file + "' -t raw '" + raw + "'");
    return raw;
  }
  bool Feed(int32_t input, const Bytes& bytes, int64_t at, int32_t block) {
    const int32_t samples = int32_t(bytes.size() / 3);
    Bytes copy = bytes;
    for (int32_t i = 0; i < samples; i += block) {
      const int32_t n = std::min(block, samples - i);
      if (!Mixer::RecordData(*mixer, input, copy.data() + size_t(i) * 3, n, 3, SAMPLE64(at + i))) return false;
    }
    return true;
  }
  Ptr<Mixer> mixer;
};

}  // namespace record_test
