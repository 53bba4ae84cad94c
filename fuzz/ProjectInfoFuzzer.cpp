// Fuzz target of the native project header: each input is written to a file of its own,
// its header read as the project lists read it, its media listed and, for the chunk
// sizes of both layouts, its first bytes read as a header chunk. A corpus to start
// from: header-only archives made by orvix-tool formats projinfo write, and projects
// saved by orvix-tool edit.
#include <cstdint>
#include <string>

#include "base/VException.h"
#include "fuzz/FuzzInputFile.h"
#include "media/store/DeviceFolder.h"
#include "platform/WinText.h"
#include "timeline/edit/QuillonProjectInfo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = fuzz_input::WriteInput("orvix-projinfo-fuzz", data, size);
  static const std::u16string widePath = plat::Utf8ToUtf16(path);
  {
    QuillonProjectInfo info(widePath, u"");
    (void)info.ReadHeader();
    (void)info.GetName();
    (void)info.GetMediaGuids(Ptr<MediaGuidTree>());
  }
  for (const auto& [length, version] : {std::pair{VProjectInfo::kNarrowChunkBytes, 50},
                                        std::pair{VProjectInfo::kWideChunkBytes, 86}}) {
    QuillonProjectInfo chunk;
    try {
      (void)chunk.ReadProjectInfoChunk(data, size >= size_t(length) ? length : int32_t(size), version);
    } catch (const VException&) {
    }
  }
  return 0;
}
