// Fuzz target of the OpenTL reader: each input is written as a project file and, beside
// it, as the track file "T" that a project of the corpus names, then read into a seam
// that records what it is given; so the scanner, the grammar in both its project and
// track-file forms and the reader's checks of times and paths are all reached. Errors
// are the expected answer to most inputs; a crash, a leak or a huge allocation is the
// fault. A corpus to start from: fuzz/corpus/OpenTl/.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "formats/opentl/OpenTLBisonReader.h"
#include "media/store/VMedia.h"
#include "runtime/AppFolders.h"

namespace {

class CountingSeam : public VDataPush {
 public:
  void NewProject(const char16_t*, int32_t, int32_t, const char16_t*) override { ++calls; }
  bool SetProjectName(const char16_t*) override { return true; }
  bool SetSampleRate(SeamRate rate) override { return rate.denominator > 0 && rate.numerator > 0; }
  bool SetFrameRate(const FrameRate& rate) override { return rate.GetDenominator() != 0; }
  bool SetProjectNotes(const char16_t*) override { return true; }
  bool AddTrack(int32_t, const char16_t*, int32_t, bool, int32_t) override { return ++calls > 0; }
  MediaGuid AddMediaPtr(const Ptr<VMedia>&, const MediaGuid& guid) override { return guid; }
  MediaGuid GetMediaGuidForFile(const char16_t*, const char16_t*) override { return MediaGuid(1, 1); }
  MediaGuid GetGuidForCookie(const char16_t*, uint32_t) override { return MediaGuid(2, 1); }
  bool AddAudioMedia(const MediaGuid& guid, const SoundFileInfo*) override { return !guid.IsNull(); }
  Ptr<VMedia> GetMediaFromGuid(const MediaGuid&, const SoundFileInfo*) override { return Ptr<VMedia>(); }
  Ptr<VClip> AddClip(const PushClip& clip) override {
    if (clip.lengthPtu <= 0 || clip.guid.IsNull() || clip.position.IsUndefined()) std::abort();
    ++calls;
    return Ptr<VClip>();
  }
  void AddLocator(const SAMPLE64&, int32_t, int32_t, const char16_t*) override { ++calls; }
  void BeginProgress(int32_t, const char16_t*, bool) override {}
  void SetProgress(int32_t) override {}
  void SetProgressText(const char16_t*) override {}
  void EndOfImport() override { ++calls; }
  void PushReservedB(int32_t) override {}
  void PushReservedC(int32_t) override {}
  void SetProjectRange(const SAMPLE64&, const SAMPLE64&) override {}
  int calls = 0;
};

/// A folder of this process, removed at exit.
const std::string& Folder() {
  static const std::string folder = [] {
    static char path[512];
    const char* tmp = std::getenv("TMPDIR");
    std::snprintf(path, sizeof path, "%s/orvix-opentl-fuzz-XXXXXX", tmp != nullptr && *tmp != 0 ? tmp : "/tmp");
    if (mkdtemp(path) == nullptr) std::abort();
    std::atexit([] {
      for (const char* name : {"/P.tl", "/T"}) std::remove((std::string(path) + name).c_str());
      rmdir(path);
    });
    return std::string(path);
  }();
  return folder;
}

void Put(const std::string& path, const uint8_t* data, size_t size) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) std::abort();
  if (size != 0 && std::fwrite(data, 1, size, file) != size) std::abort();
  std::fclose(file);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Put(Folder() + "/P.tl", data, size);
  Put(Folder() + "/T", data, size);
  CountingSeam seam;
  OpenTLBisonReader reader;
  try {
    reader.Open(NativeToProgramPath(Folder() + "/P.tl").c_str(), &seam);
  } catch (const std::exception&) {
    // A file that does not read: the expected answer.
  }
  return 0;
}
