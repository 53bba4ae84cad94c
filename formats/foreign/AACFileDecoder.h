// AACFileDecoder: an AAC file (ADTS, or AAC in an MP4 file) converted into a new 16-bit
// PCM medium (VFileDecoder). libavformat demuxes it, libavcodec's AAC decoder decodes it
// and libswresample turns the decoded floats into 16-bit interleaved samples.
#pragma once

#include "formats/foreign/VFileDecoder.h"

class AACFileDecoder : public VFileDecoder {
 public:
  bool DecodeToSink(const char16_t* path, const Ptr<VDatasink>& sink) override;
  /// ".aac".
  const char16_t* GetExtension() override;
};
