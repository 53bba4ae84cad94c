// MxfSound: one sound track of an MXF file, read edit unit by edit unit through the
// file's MxfFileReader and converted to the requested channel and format.
//
// Positions count the track's own samples; the edit unit that holds a position comes
// from the samples each edit unit really holds, so a fill starts on the right sample
// at every edit-unit boundary (also for the 1602/1601 cadence of 30000/1001 material).
// A fill that runs past the end of the track gets zero samples for the rest.
#pragma once

#include <cstdint>
#include <vector>

#include "base/Ptr.h"
#include "formats/foreign/MxfFileReader.h"
#include "media/store/VSound.h"

class MxfSound : public VSound {
 public:
  MxfSound(Ptr<MxfFileReader> reader, int32_t essence, int32_t track);
  ~MxfSound() override;
  const char* GetClassName() const override { return "MxfSound"; }

  /// The reader must be open and the track a sound track; sets the online mark.
  bool Open();

  bool FillBufferWithSamples(void* destination, const SAMPLE64& start, int32_t count, int32_t channel,
                             int32_t destinationBytesPerSample) override;
  SAMPLE64 GetLengthInSampleTime() override { return SAMPLE64(GetNumSamples()); }
  int64_t GetNumSamples() override;
  int32_t BytesPerSample() override;
  void GetRate(int32_t& numerator, int32_t& denominator) override;
  int32_t GetNumChannels() override;
  bool IsOpen() override;
  /// The reader's file name, or "Mxf Media" when it is not open.
  bool GetFilename(char16_t* path) override;

 private:
  Ptr<MxfFileReader> m_reader;
  int32_t m_essence;
  int32_t m_track;
};
