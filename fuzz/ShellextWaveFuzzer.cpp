// Fuzz target of the metadata extension's WAV walk and iXML lookup: each input is a
// ".wav" file read by the column provider as the file manager's module reads it.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "shellext/CTarvexFileViewer.h"

namespace {

char g_shellextFuzzPath[512];

const std::string& ShellextFuzzInput(const uint8_t* data, size_t size) {
  static const std::string path = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::snprintf(g_shellextFuzzPath, sizeof(g_shellextFuzzPath), "%s/orvix-shellext-fuzz-XXXXXX.wav",
                  tmp != nullptr && *tmp != 0 ? tmp : "/tmp");
    const int fd = mkstemps(g_shellextFuzzPath, 4);
    if (fd < 0) std::abort();
    close(fd);
    std::atexit([] { std::remove(g_shellextFuzzPath); });
    return std::string(g_shellextFuzzPath);
  }();
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) std::abort();
  if (size != 0 && std::fwrite(data, 1, size, file) != size) std::abort();
  std::fclose(file);
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const ColumnRecord record = CTarvexFileViewer::ReadFile(ShellextFuzzInput(data, size));
  for (const std::u16string& text : record.texts) {
    if (text.size() > 255) std::abort();
  }
  return 0;
}
