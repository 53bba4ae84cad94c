#include "formats/foreign/AACFileDecoder.h"

#include <string>

#include "base/Log.h"
#include "formats/foreign/MovieSound.h"
#include "media/audio/VDatasink.h"
#include "platform/NativePath.h"
#include "runtime/VUI.h"

bool AACFileDecoder::DecodeToSink(const char16_t* path, const Ptr<VDatasink>& sink) {
  if (!sink || path == nullptr) return false;
  const std::string native = plat::ToNativePath(std::u16string_view(path));
  bool opened = false;
  int channels = 0;
  int64_t written = 0;
  const auto onFormat = [&](const MovieSoundFormat& format) {
    channels = format.channels;
    // The progress runs over the bytes the file's samples make, as far as its
    // duration tells.
    StartProgressIfAsked(int64_t(format.seconds * format.rate) * 2 * format.channels, u"Scanning AAC file");
    m_guid = AllocMediaGuid(0, 1);
    opened = sink->Open(format.channels, uint32_t(format.rate), 2, &m_guid, 1, true, 0, nullptr);
    return opened;
  };
  bool writeFailed = false;
  const auto write = [&](const int16_t* samples, int64_t frames) {
    if (!sink->WriteInterleavedSamples(samples, frames, 20000)) {
      writeFailed = true;
      return false;
    }
    written += frames * 2 * channels;
    return !ProgressCancelled(written);
  };
  std::string error;
  MovieSoundOptions options;
  options.dropRawAacPriming = true;
  const bool ok = ReadMovieSound(native, options, onFormat, write, error);
  if (!ok) {
    LogMessage("AACFileDecoder::DecodeToSink: %s: %s", native.c_str(), writeFailed ? "cannot write" : error.c_str());
    if (opened) FinishSink(sink, path, false);
    m_progress = Ptr<VProgressDisplay>();
    return false;
  }
  return FinishSink(sink, path, true);
}

const char16_t* AACFileDecoder::GetExtension() { return u".aac"; }
