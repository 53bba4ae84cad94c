// libFuzzer target: the object archive's loader on any bytes.
//
// Built only with clang and ORVIX_FUZZ=ON, for example:
//   cmake -B build/fuzz -G Ninja -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
//         -DORVIX_FUZZ=ON -DORVIX_BUILD_BENCH=OFF
//   cmake --build build/fuzz -j3 --target archive_load_fuzz
//   build/fuzz/runtime/archive_load_fuzz -max_total_time=60 -rss_limit_mb=512 CORPUS_DIR
// A file written by the archive makes a good seed (see runtime/tests/FileArchiveTest.cpp).
// Every input must load or raise a NonFatalException; anything else is a finding.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "base/VException.h"
#include "platform/WinText.h"
#include "runtime/FileArchive.h"
#include "runtime/tests/ArchiveTestObjects.h"

namespace {

// The input goes into an in-memory file that the archive opens by its /proc path.
const std::u16string& InputPath() {
  static const std::u16string path = [] {
    const int fd = memfd_create("archive-input", 0);
    if (fd < 0) {
      std::perror("memfd_create");
      std::abort();
    }
    return plat::Utf8ToUtf16("/proc/self/fd/" + std::to_string(fd));
  }();
  return path;
}

int InputFd() {
  static const int fd = std::stoi(plat::Utf16ToUtf8(InputPath()).substr(std::string("/proc/self/fd/").size()));
  return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int fd = InputFd();
  if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) return 0;
  FileArchive archive;
  try {
    archive.Create(false, InputPath().c_str());
    for (Ptr<VObject> o = archive.GetNextObject(); o; o = archive.GetNextObject()) {
    }
  } catch (const NonFatalException&) {
  }
  // Loaded data may form reference cycles; break them so each run frees what it made.
  BreakLoadedCycles(archive, archive.GetClassTableEntries());
  return 0;
}
