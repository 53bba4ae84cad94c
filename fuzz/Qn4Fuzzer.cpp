// Fuzz target of the QN4 edit-list reader: each input is written to a file and
// read as a list into a seam that records what it is given, so every path of the
// scanner, the grammar and the reader's checks of indexes, segments and strings is
// reached. Errors are the expected answer to most inputs; a crash, a leak or a huge
// allocation is the fault. A corpus to start from: fuzz/corpus/Qn4/.
#include <cstdint>
#include <string>

#include "formats/qn4/QN4BisonReader.h"
#include "fuzz/FuzzInputFile.h"
#include "media/store/VMedia.h"
#include "runtime/AppFolders.h"
#include "timeline/model/SimpleClip.h"

namespace {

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
    return MediaGuid(1, std::u16string(path).size() + 1);
  }
  MediaGuid GetGuidForCookie(const char16_t*, uint32_t cookie) override { return MediaGuid(2, uint64_t(cookie) + 1); }
  bool AddAudioMedia(const MediaGuid& guid, const SoundFileInfo*) override { return !guid.IsNull(); }
  Ptr<VMedia> GetMediaFromGuid(const MediaGuid&, const SoundFileInfo*) override { return Ptr<VMedia>(); }
  Ptr<VClip> AddClip(const PushClip& clip) override {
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = fuzz_input::WriteInput("orvix-qn4-fuzz", data, size);
  RecordingSeam seam;
  QN4BisonReader reader;
  try {
    reader.Open(&seam, NativeToProgramPath(path).c_str());
  } catch (const std::exception&) {
    // A list that does not read: the expected answer.
  }
  return 0;
}
