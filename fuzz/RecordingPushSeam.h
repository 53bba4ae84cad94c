// A push seam for the edit-list fuzz targets: it answers every call as a project would
// and keeps nothing but a count, so the readers' own paths are what run.
#pragma once

#include <string>

#include "formats/project/VDataPushPull.h"
#include "media/store/VMedia.h"
#include "timeline/model/SimpleClip.h"

namespace fuzz_seam {

// Keeps no state apart from `calls`: each identity and refusal is worked out from the arguments
// alone, so a given input takes the same path through a reader on each run.
class RecordingSeam : public VDataPush {
 public:
  void NewProject(const char16_t*, int32_t, int32_t, const char16_t*) override { ++calls; }
  bool SetProjectName(const char16_t*) override { return true; }
  bool SetSampleRate(SeamRate rate) override { return rate.denominator != 0; }
  bool SetFrameRate(const FrameRate& rate) override { return rate.GetDenominator() != 0; }
  bool SetProjectNotes(const char16_t*) override { return true; }
  bool AddTrack(int32_t type, const char16_t*, int32_t, bool, int32_t) override { return type == 0 || type == 1; }
  MediaGuid AddMediaPtr(const Ptr<VMedia>&, const MediaGuid& guid) override { return guid; }
  MediaGuid GetMediaGuidForFile(const char16_t* path, const char16_t*) override {
    // The identity comes from the path's length: "a.wav" gives (1, 6), and two paths of equal
    // length share one. The added one keeps the second number above zero for an empty path. `path`
    // must not be null, since a string is built from it.
    return MediaGuid(1, std::u16string(path).size() + 1);
  }
  // Widening before the addition takes the largest cookie, 0xFFFFFFFF, to 0x100000000 instead of
  // wrapping it to 0. The leading 2 keeps these identities apart from those made from file paths.
  MediaGuid GetGuidForCookie(const char16_t*, uint32_t cookie) override { return MediaGuid(2, uint64_t(cookie) + 1); }
  bool AddAudioMedia(const MediaGuid& guid, const SoundFileInfo*) override { return !guid.IsNull(); }
  Ptr<VMedia> GetMediaFromGuid(const MediaGuid&, const SoundFileInfo*) override { return Ptr<VMedia>(); }
  Ptr<VClip> AddClip(const PushClip& clip) override {
    // A refused clip comes back as a null pointer, which the reader has to cope with.
    if (clip.lengthPtu <= 0 || clip.guid.IsNull()) return Ptr<VClip>();
    Ptr<VClip> made(new SimpleClip());
    made->SetName(clip.name.c_str());
    if (clip.fadeIn != nullptr) made->SetFadeIn(*clip.fadeIn);
    return made;
  }
  void AddLocator(const SAMPLE64&, int32_t, int32_t, const char16_t*) override { ++calls; }
  void BeginProgress(int32_t, const char16_t*, bool) override {}
  void SetProgress(int32_t) override {}
  void SetProgressText(const char16_t*) override {}
  void EndOfImport() override { ++calls; }
  void PushReservedB(int32_t) override {}
  void PushReservedC(int32_t) override {}
  void SetProjectRange(const SAMPLE64&, const SAMPLE64&) override { ++calls; }
  int calls = 0;
};

}  // namespace fuzz_seam
