// MxfSound2: a Broadcast Wave sound track of an MXF file played straight from the
// file as one run of samples, without the reader. Only a file with this one sound
// track and no picture, whose edit units all lie back to back, is set up this way;
// any other layout fails the set-up and the track is played by an MxfSound.
#pragma once

#include <cstdint>

#include "base/Ptr.h"
#include "formats/foreign/MxfFileReader.h"
#include "media/store/SegmentedFileSound.h"

class MxfSound2 : public SegmentedFileSound {
 public:
  MxfSound2(Ptr<MxfFileReader> reader, int32_t essence, int32_t track);
  ~MxfSound2() override;
  const char* GetClassName() const override { return "MxfSound2"; }

  /// Describes the track's samples as one segment of the file and opens it; the
  /// reader is given up either way.
  bool SetUpSegment();
  /// The segment's file offset once set up.
  int64_t GetSegmentOffset() const { return m_segmentOffset; }

 private:
  Ptr<MxfFileReader> m_reader;
  int32_t m_essence;
  int32_t m_track;
  int64_t m_segmentOffset = -1;
};
