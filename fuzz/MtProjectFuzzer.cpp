// Fuzz target of the MT project store: each input is written to a file of its own and
// loaded whole (every area), its waves described, and the first waves of the file
// opened as the media store opens them (header and one WAVE entry only). A corpus to
// start from: files made by orvix-tool formats mt new, attach and embed.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/DFile.h"
#include "formats/project/MTProject.h"
#include "media/audio/SoundFileInfo.h"
#include "platform/WinText.h"

namespace {

// The name outlives every static object, so the exit handler can remove the file.
char g_inputPath[512];

/// A file of this process in the temporary folder, removed at exit.
const std::string& InputPath() {
  static const std::string path = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::snprintf(g_inputPath, sizeof(g_inputPath), "%s/orvix-mt-fuzz-XXXXXX",
                  tmp != nullptr && *tmp != 0 ? tmp : "/tmp");
    const int fd = mkstemp(g_inputPath);
    if (fd < 0) std::abort();
    close(fd);
    std::atexit([] { std::remove(g_inputPath); });
    return std::string(g_inputPath);
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = InputPath();
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) std::abort();
  if (size != 0 && std::fwrite(data, 1, size, file) != size) std::abort();
  std::fclose(file);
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
