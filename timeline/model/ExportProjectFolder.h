// ExportProjectFolder: a folder that a project was exported or backed up to, kept in
// the project. Archive: the path as a string of 260, its last character always 0.
#pragma once

#include "base/VObject.h"

class ExportProjectFolder : public VObject {
 public:
  static constexpr int kPathLength = 260;

  ExportProjectFolder();
  ~ExportProjectFolder() override;

  const char* GetClassName() const override { return "ExportProjectFolder"; }
  void Serialize(VArchive& archive) override;

  const char16_t* GetPath() const { return m_path; }
  /// Keeps at most 259 characters.
  void SetPath(const char16_t* path);

 private:
  char16_t m_path[kPathLength] = {};
};
