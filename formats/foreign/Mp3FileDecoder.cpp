/*
 * Hands MP3 conversion to the base class's DecodeMpegAudio with its own progress text.
 */
#include "formats/foreign/Mp3FileDecoder.h"

bool Mp3FileDecoder::DecodeToSink(const char16_t* path, const Ptr<VDatasink>& sink) {
  return DecodeMpegAudio(path, sink, false, u"Scanning MP3 file");
}

const char16_t* Mp3FileDecoder::GetExtension() { return u".mp3"; }
