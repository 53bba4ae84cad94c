// orvix-tool archive dump: the header, the class table and every object of an
// object archive (project, undo file, media database).
#include <cstdio>
#include <string>

#include "base/SortedTree.h"
#include "base/SortedTreeSTL.h"
#include "base/VException.h"
#include "base/VList.h"
#include "platform/WinText.h"
#include "runtime/FileArchive.h"
#include "timeline/model/GroupTrack.h"
#include "tools/ToolCommand.h"

namespace {

std::string Printable(const char* bytes, std::size_t n) {
  std::string text;
  for (std::size_t i = 0; i < n && bytes[i] != 0; ++i) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
      text += static_cast<char>(c);
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
      text += escaped;
    }
  }
  return text;
}

// A file may hold containers that refer to each other (or to themselves), and group
// tracks and their members hold each other; emptying the containers and taking every
// track out of its group, as a project does when it closes, lets the loaded objects
// go when the archive does.
void ReleaseContainers(FileArchive& archive, int32_t entries) {
  for (int32_t id = 0; id < entries; ++id) {
    Ptr<VObject> o = archive.GetObjectById(id);
    if (!o) continue;
    if (VTrack* track = dynamic_cast<VTrack*>(o.get())) track->SetGroupTrack(Ptr<GroupTrack>());
    if (o->HasClassName("VList")) {
      PtrCast<VList<Ptr<VObject>>>(o)->RemoveAll();
    } else if (o->HasClassName("Sorted Tree")) {
      PtrCast<SortedTree<Ptr<VObject>>>(o)->RemoveAll();
    } else if (o->HasClassName("Sorted TreeSTL")) {
      PtrCast<SortedTreeSTL<Ptr<VObject>>>(o)->RemoveAll();
    }
  }
}

int RunDump(const std::string& path) {
  const std::u16string wide = plat::Utf8ToUtf16(path);
  FileArchive archive;
  std::string error;
  try {
    archive.Create(false, wide.c_str());
  } catch (const VException& e) {
    error = plat::Utf16ToUtf8(e.GetMessage());
  }

  std::printf("file: %s\n", path.c_str());
  std::printf("caption: \"%s\"\n", Printable(archive.GetVersionCaption(), 20).c_str());
  std::printf("version: %d\n", archive.GetVersion());
  if (archive.GetLowestReaderVersion() >= 0) {
    std::printf("lowest reader version: %d\n", archive.GetLowestReaderVersion());
  } else {
    std::printf("lowest reader version: none\n");
  }
  std::printf("data chunk: %d bytes\n", archive.GetDataChunkLength());

  const int32_t entries = archive.GetClassTableEntries();
  std::printf("class table: %d entries\n", entries);
  for (int32_t id = 0; id < entries; ++id) {
    std::printf("  %d %s%s\n", id, Printable(archive.GetStoredClassName(id), 15).c_str(),
                archive.GetObjectById(id) ? "" : " (unknown class)");
  }
  std::printf("objects:\n");
  for (int32_t id = 0; id < entries; ++id) {
    int64_t start = 0, length = 0;
    const std::string name = Printable(archive.GetStoredClassName(id), 15);
    if (archive.GetBodyExtent(id, &start, &length)) {
      std::printf("  id %d class %s body %lld bytes at %lld\n", id, name.c_str(), static_cast<long long>(length),
                  static_cast<long long>(start));
    } else {
      std::printf("  id %d class %s body not read\n", id, name.c_str());
    }
  }
  ReleaseContainers(archive, entries);
  if (!error.empty()) {
    std::printf("error: %s\n", error.c_str());
    std::fprintf(stderr, "archive: %s\n", error.c_str());
    return 1;
  }
  return 0;
}

int RunArchive(const std::vector<std::string>& argv) {
  if (argv.size() != 2 || argv[0] != "dump") return ToolUsage("archive");
  return RunDump(argv[1]);
}

ToolCommand archiveCommand("archive", "dump FILE",
                           "prints an object archive's header, its class table and each object's id, class and "
                           "body length; exit status 1 when the file cannot be read whole",
                           RunArchive);

}  // namespace
