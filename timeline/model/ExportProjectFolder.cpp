/*
 * Copies a path into a fixed, zero-terminated buffer, archives that buffer, and ties the class
 * name to a factory.
 */
#include "timeline/model/ExportProjectFolder.h"

#include <algorithm>

#include "base/DynamicNames.h"
#include "base/VArchive.h"

namespace {
const DynamicNames g_exportFolderName("ExportProjectFolder", [] { return Ptr<VObject>(new ExportProjectFolder()); });
}

ExportProjectFolder::ExportProjectFolder() = default;
ExportProjectFolder::~ExportProjectFolder() = default;

void ExportProjectFolder::SetPath(const char16_t* path) {
  int i = 0;
  if (path != nullptr) {
    for (; i < kPathLength - 1 && path[i] != 0; ++i) m_path[i] = path[i];
  }
  // Clears the whole tail, so a shorter path leaves nothing of a longer earlier one.
  std::fill(m_path + i, m_path + kPathLength, char16_t(0));
}

void ExportProjectFolder::Serialize(VArchive& archive) {
  archive.ArchiveString(m_path, kPathLength);
  m_path[kPathLength - 1] = 0;
}
