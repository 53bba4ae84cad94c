// A push seam that records every call of a QN edit-list reader, for the QN3 and QN4
// reader tests.
#pragma once

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "formats/project/VDataPushPull.h"
#include "media/audio/ClipEq.h"
#include "media/audio/SoundFileInfo.h"
#include "media/store/VMedia.h"
#include "platform/WinText.h"
#include "runtime/TimeDomain.h"

namespace qn_test {

inline int64_t Samples(const SAMPLE64& t) { return std::llround(t.GetSamples()); }
inline int64_t Samples(int64_t ptu) { return std::llround(double(ptu) * 48000.0 / double(kPtuPerSecond)); }

struct RecordedClip {
  PushClip clip;
  int32_t gain = 0;
  bool hasFadeIn = false, hasFadeOut = false;
  FadeRecord fadeIn, fadeOut;
  bool hasEq = false;
  EqSettings eq;
  std::u16string file;  // the file behind the guid ("" offline)
};

class RecordingSeam : public VDataPush {
 public:
  void NewProject(const char16_t* name, int32_t, int32_t, const char16_t*) override { title = name; }
  bool SetProjectName(const char16_t*) override { return true; }
  bool SetSampleRate(SeamRate r) override {
    rate = r;
    ++rateCalls;
    return true;
  }
  bool SetFrameRate(const FrameRate& r) override {
    fps = r;
    return true;
  }
  bool SetProjectNotes(const char16_t*) override { return true; }
  bool AddTrack(int32_t type, const char16_t* name, int32_t number, bool, int32_t) override {
    tracks.push_back(std::to_string(type) + ":" + std::to_string(number) + ":" + plat::Utf16ToUtf8(name));
    return true;
  }
  MediaGuid AddMediaPtr(const Ptr<VMedia>&, const MediaGuid& guid) override { return guid; }
  MediaGuid GetMediaGuidForFile(const char16_t* path, const char16_t*) override {
    const MediaGuid guid(uint64_t(files.size() + 1) << 48, 7);
    files[guid.ToString()] = path;
    return guid;
  }
  MediaGuid GetGuidForCookie(const char16_t*, uint32_t) override { return MediaGuid(); }
  bool AddAudioMedia(const MediaGuid& guid, const SoundFileInfo* d) override {
    if (d != nullptr) media[guid.ToString()] = *d;
    return true;
  }
  Ptr<VMedia> GetMediaFromGuid(const MediaGuid&, const SoundFileInfo*) override { return Ptr<VMedia>(); }
  Ptr<VClip> AddClip(const PushClip& c) override {
    RecordedClip r;
    r.clip = c;
    r.gain = c.gain != nullptr ? *c.gain : 0;
    r.hasFadeIn = c.fadeIn != nullptr;
    r.hasFadeOut = c.fadeOut != nullptr;
    if (c.fadeIn != nullptr) r.fadeIn = *c.fadeIn;
    if (c.fadeOut != nullptr) r.fadeOut = *c.fadeOut;
    r.hasEq = c.eq != nullptr;
    if (c.eq != nullptr) r.eq = *c.eq;
    auto found = files.find(c.guid.ToString());
    if (found != files.end()) r.file = found->second;
    clips.push_back(r);
    return Ptr<VClip>();
  }
  void AddLocator(const SAMPLE64& time, int32_t, int32_t number, const char16_t* name) override {
    locators.push_back(std::to_string(Samples(time)) + ":" + std::to_string(number) + ":" + plat::Utf16ToUtf8(name));
  }
  void SetSourceFormat(const char* format) override { source = format; }
  void BeginProgress(int32_t, const char16_t*, bool) override {}
  void SetProgress(int32_t) override {}
  void SetProgressText(const char16_t*) override {}
  void EndOfImport() override { ended = true; }
  void PushReservedB(int32_t) override {}
  void PushReservedC(int32_t) override {}
  void SetProjectRange(const SAMPLE64&, const SAMPLE64&) override {}

  std::u16string title;
  std::string source;
  SeamRate rate{0, 0};
  int rateCalls = 0;
  FrameRate fps;
  std::vector<std::string> tracks;
  std::map<std::u16string, std::u16string> files;
  std::map<std::u16string, SoundFileInfo> media;
  std::vector<RecordedClip> clips;
  std::vector<std::string> locators;
  bool ended = false;
};

}  // namespace qn_test
