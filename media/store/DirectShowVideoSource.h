// DirectShowVideoSource: the archived name of a video file opened through an
// importer in older projects. It keeps the file name only; every other operation
// answers as VVideoSource does.
#pragma once

#include "media/store/VVideoSource.h"

class DirectShowVideoSource : public VVideoSource {
 public:
  DirectShowVideoSource();
  ~DirectShowVideoSource() override;

  /// "DSVideoSource", also its archive name.
  const char* GetClassName() const override;
  /// The file name as 260 narrow characters.
  void Serialize(VArchive& archive) override;

  const char* GetStoredName() const { return m_name; }

 private:
  char m_name[260] = {};
};
