// VVideoDatasink: the writer interface of recorded and converted video, as the media
// store uses it.
//
// The video pipeline provides the sinks and registers them in the class registry under
// the names that GetVideoDatasinkClassName gives for the four native recording formats.
// A media device makes them by format (CreateVideoDatasink), sets the folder their
// files go into, passes the recording quality and tells them the device, whose
// AddMediaGuidToFolder records each new file. While no sink of a format is registered,
// asking for it answers an empty handle.
#pragma once

#include <cstdint>

#include "base/Ptr.h"
#include "base/VObject.h"
#include "media/store/MediaGuid.h"

class FrameRate;
struct SinkMetadata;
class VDataSourceDevice;
class VVideoFrameBuffer;

class VVideoDatasink : public VObject {
 public:
  static constexpr int kFolderLength = 260;

  /// Free bytes of the drive of the sink's folder; -1 when they cannot be read.
  virtual int64_t SpaceAvailable() = 0;
  /// The folder new files go into (at most 260 characters, no trailing separator).
  virtual void SetFolder(const char16_t* folder) = 0;
  /// The recording quality (the JPEG quality of format 2); never given -1.
  virtual void SetFormatValue(int32_t value) = 0;
  /// The device that made the sink.
  virtual void SetSource(const Ptr<VDataSourceDevice>& device) = 0;
  virtual Ptr<VDataSourceDevice> GetSource() = 0;

  /// Creates the file of `guid`; true when it was created.
  virtual bool Open(const FrameRate& rate, int32_t width, int32_t height, int32_t bitsPerPixel, int32_t linePitch,
                    int32_t fieldOrder, int32_t format, const MediaGuid& guid, int32_t flags,
                    int32_t indexInterval) = 0;
  /// Stores one frame; false when it cannot be stored within `timeoutMs`.
  virtual bool StoreVideoFrameBuffer(const Ptr<VVideoFrameBuffer>& frame, int32_t count, int32_t timeoutMs) = 0;
  /// Writes what is pending and closes the file.
  virtual bool Close(int32_t flags) = 0;
  /// The same, with the take's metadata kept in the file where its format has room.
  virtual bool CloseWithMetadata(const SinkMetadata* metadata) {
    (void)metadata;
    return Close(0);
  }
  /// Closes and discards the file being written.
  virtual void Abort() = 0;
  /// The full path of the sink's file (empty before Open).
  virtual const char16_t* GetFileName() = 0;
};

/// The class name of the sink of a native recording format: 0 "ConstantStreamDatasink",
/// 1 "DVDatasink", 2 "JpegDataSink", 3 "HuffmanDataSink"; null for any other format.
const char* GetVideoDatasinkClassName(int32_t format);

/// A new sink of `format` made through the class registry; empty when the format has
/// no sink or no sink of its class is registered.
Ptr<VVideoDatasink> CreateVideoDatasink(int32_t format);

/// The sector size the sink's files are written with: that of the volume holding the
/// media folder of the sink's device (4,096 when it cannot be read).
int32_t VideoSinkSectorSize(VVideoDatasink& sink);
