/*
 * Hands path and sink to DecodeMpegAudio and returns its answer unchanged.
 */
#include "formats/foreign/MP2FileDecoder.h"

bool MP2FileDecoder::DecodeToSink(const char16_t* path, const Ptr<VDatasink>& sink) {
  return DecodeMpegAudio(path, sink, true, u"Scanning MPEG audio file");
}

const char16_t* MP2FileDecoder::GetExtension() { return u".mp2"; }
