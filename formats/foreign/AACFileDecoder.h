// AACFileDecoder: an AAC file (ADTS, or AAC in an MP4 file) converted into a new 16-bit
// PCM medium (VFileDecoder). libavformat demuxes it, libavcodec's AAC decoder decodes it
// and libswresample turns the decoded floats into 16-bit interleaved samples. The
// encoder's priming (the first frame of a raw ADTS stream, the edit list's lead of an
// MP4 file) is left out, so the medium's first sample is the encoded sound's first.
#pragma once

#include "formats/foreign/VFileDecoder.h"

class AACFileDecoder : public VFileDecoder {
 public:
  bool DecodeToSink(const char16_t* path, const Ptr<VDatasink>& sink) override;
  /// ".aac".
  const char16_t* GetExtension() override;
};
