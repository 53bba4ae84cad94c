// MP2FileDecoder: an MPEG audio file (Layer II, also Layer I and III) converted into a new PCM medium through
// libmpg123, at exactly the samples the file holds (VFileDecoder).
#pragma once

#include "formats/foreign/VFileDecoder.h"

class MP2FileDecoder : public VFileDecoder {
 public:
  bool DecodeToSink(const char16_t* path, const Ptr<VDatasink>& sink) override;
  /// ".mp2".
  const char16_t* GetExtension() override;
};
