// Fuzz target of the Thomson XML project reader: each input is written as a project file
// and read into a seam that records what it is given, so pugixml's parse, the walker's
// window and the reader's checks of lengths, in points and locations are all reached.
// No folder question is answered (there is no user), so a location not beside the file
// ends the import. A crash, a leak or a huge allocation is the fault. A corpus to start
// from: fuzz/corpus/ThomsonXml/.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "formats/project/ThomsonXmlReader.h"
#include "fuzz/FuzzInputFile.h"
#include "media/store/VMedia.h"
#include "runtime/AppFolders.h"

namespace {

class ClipCheckingSeam : public VDataPush {
 public:
  void NewProject(const char16_t*, int32_t, int32_t, const char16_t*) override {}
  bool SetProjectName(const char16_t*) override { return true; }
  bool SetSampleRate(SeamRate rate) override { return rate.denominator > 0; }
  bool SetFrameRate(const FrameRate& rate) override { return rate.GetDenominator() != 0; }
  bool SetProjectNotes(const char16_t*) override { return true; }
  bool AddTrack(int32_t, const char16_t*, int32_t, bool, int32_t) override { return true; }
  MediaGuid AddMediaPtr(const Ptr<VMedia>&, const MediaGuid& guid) override { return guid; }
  MediaGuid GetMediaGuidForFile(const char16_t*, const char16_t*) override { return MediaGuid(3, 1); }
  MediaGuid GetGuidForCookie(const char16_t*, uint32_t) override { return MediaGuid(4, 1); }
  bool AddAudioMedia(const MediaGuid& guid, const SoundFileInfo*) override { return !guid.IsNull(); }
  Ptr<VMedia> GetMediaFromGuid(const MediaGuid&, const SoundFileInfo*) override { return Ptr<VMedia>(); }
  Ptr<VClip> AddClip(const PushClip& clip) override {
    // Every clip the reader gives has a length, a position and media.
    if (clip.lengthPtu <= 0 || clip.guid.IsNull() || clip.position.IsUndefined()) std::abort();
    return Ptr<VClip>();
  }
  void AddLocator(const SAMPLE64&, int32_t, int32_t, const char16_t*) override {}
  void BeginProgress(int32_t, const char16_t*, bool) override {}
  void SetProgress(int32_t) override {}
  void SetProgressText(const char16_t*) override {}
  void EndOfImport() override {}
  void PushReservedB(int32_t) override {}
  void PushReservedC(int32_t) override {}
  void SetProjectRange(const SAMPLE64&, const SAMPLE64&) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = fuzz_input::WriteInput("orvix-thomson-fuzz", data, size);
  ClipCheckingSeam seam;
  ThomsonXmlReader reader;
  reader.Open(NativeToProgramPath(path).c_str(), &seam);
  return 0;
}
