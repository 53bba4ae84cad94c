// Shared pieces of the data sink tests: a listener that remembers what it was told and
// a punch-in crossfader that marks the samples it renders.
#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "media/audio/SimpleDataSink.h"
#include "platform/NativePath.h"
#include "platform/WinText.h"

/// A native folder in the program's Windows form ("Z:\\tmp\\..."), as devices give it.
inline std::u16string ProgramFolder(const std::string& native) {
  std::u16string out = u"Z:" + plat::Utf8ToUtf16(native);
  for (char16_t& c : out)
    if (c == u'/') c = u'\\';
  return out;
}
/// The native path of a program path.
inline std::string NativeOf(const std::u16string& path) { return plat::ToNativePath(path); }

class RecordingListener : public DatasinkListener {
 public:
  const char* GetClassName() const override { return "RecordingListener"; }
  void MediaFileWritten(const MediaGuid& guid, const char16_t* path) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    written.emplace_back(guid, std::u16string(path));
  }
  std::vector<std::pair<MediaGuid, std::u16string>> written;

 private:
  std::mutex m_mutex;
};

/// Writes `marker` over every 16-bit sample it is asked to render and remembers the
/// fades it saw (position, count, fade-in flag).
class MarkingCrossfader : public PunchInCrossfader {
 public:
  struct Call {
    int64_t position;
    int64_t count;
    int64_t fadeLength;
    bool fadeIn;
  };
  MarkingCrossfader(int64_t clipStart, int64_t clipEnd) : m_start(clipStart), m_end(clipEnd) {
    SetPunchInCrossfader(this);
  }
  ~MarkingCrossfader() override { SetPunchInCrossfader(nullptr); }
  bool RenderCrossfade(VObject*, VSound*, void* samples, int64_t count, int32_t bytesPerSample, const SAMPLE64& time,
                       const SAMPLE64&, int64_t fadeLength, bool fadeIn) override {
    if (bytesPerSample != 2) return false;
    int16_t* s = static_cast<int16_t*>(samples);
    for (int64_t i = 0; i < count; ++i) s[i] = marker;
    calls.push_back(Call{int64_t(time.GetSamples()), count, fadeLength, fadeIn});
    return true;
  }
  bool GetClipExtent(VObject*, SAMPLE64& start, SAMPLE64& end) override {
    start = SAMPLE64(m_start);
    end = SAMPLE64(m_end);
    return true;
  }
  int16_t marker = 0x7777;
  std::vector<Call> calls;

 private:
  int64_t m_start;
  int64_t m_end;
};
