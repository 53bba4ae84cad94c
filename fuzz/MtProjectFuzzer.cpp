// Fuzz target of the MT project store: each input is written to a file of its own and
// loaded whole (every area), its waves described, and the first waves of the file
// opened as the media store opens them (header and one WAVE entry only). A corpus to
// start from: files made by orvix-tool formats mt new, attach and embed.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/DFile.h"
#include "formats/project/MTProject.h"
#include "fuzz/FuzzInputFile.h"
#include "media/audio/SoundFileInfo.h"
#include "platform/WinText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = fuzz_input::WriteInput("orvix-mt-fuzz", data, size);
  static const std::u16string widePath = plat::Utf8ToUtf16(path);
  {
    DFile mt;
    if (mt.Open(widePath.c_str(), 1)) {
      MTProject project(&mt);
      if (project.LoadProject(MTProject::kAll)) {
        for (int32_t w = 0; w < project.GetWaveCount() && w < 64; ++w) {
          SoundFileInfo map;
          (void)project.WaveToFileMap(map, w);
        }
        for (int32_t j = 0; j < project.GetObjectCount() && j < 4; ++j) (void)project.FindObject("object");
      }
    }
  }
  for (int32_t w = 0; w < 3; ++w) {
    SoundFileInfo map;
    (void)GetMTWaveFileMap(widePath.c_str(), w, map);
  }
  return 0;
}
