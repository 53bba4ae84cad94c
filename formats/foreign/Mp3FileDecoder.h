// Mp3FileDecoder: an MP3 file converted into a new PCM medium through
// libmpg123, at exactly the samples the file holds (VFileDecoder).
#pragma once

#include "formats/foreign/VFileDecoder.h"

class Mp3FileDecoder : public VFileDecoder {
 public:
  bool DecodeToSink(const char16_t* path, const Ptr<VDatasink>& sink) override;
  /// ".mp3".
  const char16_t* GetExtension() override;
};
