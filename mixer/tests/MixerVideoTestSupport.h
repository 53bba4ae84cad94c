// A video sink and source for the record tests, registered under the names of the
// first native recording format: the sink logs the frames it stores (the first byte and
// the MD5 of each whole picture) and its file holds their number, which the source reads
// back as the take's length.
#pragma once

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/md5.h>
#include <libavutil/mem.h>
}

#include "base/DynamicNames.h"
#include "media/store/DataSourceDevices.h"
#include "media/store/VVideoDatasink.h"
#include "media/store/VVideoFrameBuffer.h"
#include "media/store/VVideoSource.h"
#include "mixer/Mixer.h"
#include "platform/DriveTable.h"
#include "runtime/FrameRate.h"

namespace record_test {

/// What the test sink was asked, across the sinks the store makes.
struct SinkLog {
  std::mutex lock;
  std::vector<int32_t> stored;      // the first byte of each stored frame
  std::vector<std::string> hashes;  // the MD5 of each stored picture, as hex text
  int32_t refuseFrom = -1;      // stores from this one on fail (-1 never)
  int64_t space = int64_t(1) << 40;
  int32_t opens = 0;
  int32_t closes = 0;
  int32_t sector = 0;  // the sector size the last file was opened with
  FrameRate rate;
  int32_t width = 0;
  void Reset() {
    std::lock_guard<std::mutex> hold(lock);
    stored.clear();
    hashes.clear();
    refuseFrom = -1;
    space = int64_t(1) << 40;
    opens = 0;
    closes = 0;
  }
};
inline SinkLog g_sink;

/// The MD5 of a picture's lines (width × 2 bytes each, 4:2:2), as hex text.
inline std::string PictureMd5(const VVideoFrameBuffer& frame) {
  AVMD5* md5 = av_md5_alloc();
  if (md5 == nullptr) return {};
  av_md5_init(md5);
  const int32_t pitch = frame.lineLength > 0 ? frame.lineLength : frame.width * 2;
  for (int32_t line = 0; line < frame.height; ++line)
    if (int64_t(line) * pitch + frame.width * 2 <= frame.GetCapacity())
      av_md5_update(md5, frame.GetData() + std::size_t(line) * std::size_t(pitch), std::size_t(frame.width) * 2);
  uint8_t sum[16];
  av_md5_final(md5, sum);
  av_free(md5);
  char text[33];
  for (int i = 0; i < 16; ++i) std::snprintf(text + 2 * i, 3, "%02x", sum[i]);
  return text;
}

/// A video sink of the media store's first recording format: its file holds the number
/// of frames stored, as text.
class CountingVideoSink : public VVideoDatasink {
 public:
  const char* GetClassName() const override { return "ConstantStreamDatasink"; }
  int64_t SpaceAvailable() override {
    std::lock_guard<std::mutex> hold(g_sink.lock);
    return g_sink.space;
  }
  void SetFolder(const char16_t* folder) override { m_folder = folder; }
  void SetFormatValue(int32_t) override {}
  void SetSource(const Ptr<VDataSourceDevice>& device) override { m_device = device; }
  Ptr<VDataSourceDevice> GetSource() override { return m_device; }
  bool Open(const FrameRate& rate, int32_t width, int32_t, int32_t, int32_t, int32_t, int32_t, const MediaGuid& guid,
            int32_t, int32_t sector) override {
    std::lock_guard<std::mutex> hold(g_sink.lock);
    ++g_sink.opens;
    g_sink.sector = sector;
    g_sink.rate = rate;
    g_sink.width = width;
    m_guid = guid;
    m_path = m_folder + u"\\" + guid.MakeVmuFileName();
    m_frames = 0;
    return true;
  }
  bool StoreVideoFrameBuffer(const Ptr<VVideoFrameBuffer>& frame, int32_t, int32_t) override {
    std::lock_guard<std::mutex> hold(g_sink.lock);
    if (g_sink.refuseFrom >= 0 && int32_t(g_sink.stored.size()) >= g_sink.refuseFrom) return false;
    g_sink.stored.push_back(frame->GetData()[0]);
    g_sink.hashes.push_back(PictureMd5(*frame));
    ++m_frames;
    return true;
  }
  bool Close(int32_t) override {
    {
      std::lock_guard<std::mutex> hold(g_sink.lock);
      ++g_sink.closes;
    }
    std::ofstream(plat::DriveTable::Get().ToNative(m_path)) << m_frames;
    if (m_device) m_device->AddMediaGuidToFolder(m_guid, m_path.c_str());
    return true;
  }
  void Abort() override {}
  const char16_t* GetFileName() override { return m_path.c_str(); }

 private:
  std::u16string m_folder;
  std::u16string m_path;
  Ptr<VDataSourceDevice> m_device;
  MediaGuid m_guid;
  int32_t m_frames = 0;
};

/// The native video source the store opens such files with.
class CountedVideoSource : public VVideoSource {
 public:
  const char* GetClassName() const override { return "ConstantSizeVideoSource"; }
  bool SetFilename(const char16_t* path) override {
    std::ifstream in(plat::DriveTable::Get().ToNative(path));
    int32_t frames = -1;
    in >> frames;
    if (frames < 0) return false;
    SetNumFrames(frames);
    return true;
  }
};

inline const DynamicNames g_sinkClass("ConstantStreamDatasink", [] { return Ptr<VObject>(new CountingVideoSink()); });
inline const DynamicNames g_sourceClass("ConstantSizeVideoSource", [] { return Ptr<VObject>(new CountedVideoSource()); });

/// A 4 × 2 picture of 4:2:2 pixels, every byte `value`.
inline Ptr<VVideoFrameBuffer> Picture(int32_t value) {
  Ptr<VVideoFrameBuffer> frame(new VVideoFrameBuffer(16, 4, 2, 8));
  frame->width = 4;
  frame->height = 2;
  frame->lineLength = 8;
  std::fill(frame->GetData(), frame->GetData() + 16, uint8_t(value));
  return frame;
}

inline VideoRecordFormat Format() {
  VideoRecordFormat format;
  format.width = 4;
  format.height = 2;
  format.linePitch = 8;
  return format;
}

}  // namespace record_test
