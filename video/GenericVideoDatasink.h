// GenericVideoDatasink: the common base of the video file sinks: the folder new files
// go into, the free space there, and the media device that records each file.
#pragma once

#include <cstdint>
#include <string>

#include "media/store/VVideoDatasink.h"

class GenericVideoDatasink : public VVideoDatasink {
 public:
  GenericVideoDatasink();
  explicit GenericVideoDatasink(const char16_t* folder);
  ~GenericVideoDatasink() override;

  /// Free bytes for the caller on the folder's volume; -1 (logged) when they cannot be
  /// read.
  int64_t SpaceAvailable() override;
  void SetFolder(const char16_t* folder) override;
  void SetFormatValue(int32_t) override {}
  void SetSource(const Ptr<VDataSourceDevice>& device) override;
  Ptr<VDataSourceDevice> GetSource() override;
  /// The folder given at construction or by SetFolder (no trailing separator).
  const char16_t* GetFolder() const { return m_folder.c_str(); }
  /// Every sink of this pipeline writes one stream.
  int32_t GetStreamCount() const { return 1; }

 protected:
  std::u16string m_folder;
  Ptr<VDataSourceDevice> m_device;
};
