/*
 * Turns an MP3, MP2 or AAC file into a stored medium in one pass. ConvertIntoNewMedium picks a
 * decoder, gets a sink from the store and calls DecodeToSink; for MPEG audio, DecodeMpegAudio then
 * pulls PCM blocks from a reader and pushes them into that sink. The identity allocated just
 * before the sink is opened links the two halves: the finished medium is looked up by it. Once
 * DecodeMpegAudio has opened the sink, each way out passes through FinishSink.
 */
#include "formats/foreign/VFileDecoder.h"

#include <memory>

#include "base/DynamicBuffer.h"
#include "base/Log.h"
#include "formats/foreign/AACFileDecoder.h"
#include "formats/foreign/MP2FileDecoder.h"
#include "formats/foreign/MP3READER_IMPL.h"
#include "formats/foreign/MP3RW_IMPL.h"
#include "formats/foreign/Mp3FileDecoder.h"
#include "media/audio/VDatasink.h"
#include "media/store/DataSourceManager.h"
#include "media/store/VContext.h"
#include "media/store/VMedia.h"
#include "platform/WinText.h"
#include "runtime/VUI.h"

VFileDecoder::VFileDecoder() = default;
VFileDecoder::~VFileDecoder() = default;

void VFileDecoder::SetShowProgress(int32_t show) { m_showProgress = show; }

MP3RW_IMPL* VFileDecoder::CreateReaderWriter() { return CreateMp3ReaderWriter(); }

// The caller owns the returned decoder.
VFileDecoder* VFileDecoder::CreateForPath(const std::u16string& path) {
  const size_t slash = path.find_last_of(u"\\/");
  const size_t dot = path.rfind(u'.');
  // A dot before the last separator belongs to a folder: in "a.b/song" the dot is at 1 and the
  // slash at 3, so there is no extension.
  if (dot == std::u16string::npos || (slash != std::u16string::npos && dot < slash)) return nullptr;
  std::u16string extension = path.substr(dot);
  for (char16_t& c : extension)
    if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
  if (extension == u".mp3") return new Mp3FileDecoder();
  if (extension == u".mp2") return new MP2FileDecoder();
  if (extension == u".aac") return new AACFileDecoder();
  return nullptr;
}

// The request serves once: the flag is cleared even when no display could be made.
void VFileDecoder::StartProgressIfAsked(int64_t range, const char16_t* title) {
  if (m_showProgress == 0 || m_progress) return;
  CreateProgressDisplay(m_progress, false);
  if (m_progress) m_progress->Start(range, title);
  m_showProgress = 0;
}

// `position` must be in the unit of the range given to Start, here PCM bytes. Without a display
// nothing can be cancelled.
bool VFileDecoder::ProgressCancelled(int64_t position) {
  if (!m_progress) return false;
  m_progress->SetProgressPosition(position);
  return m_progress->IsCancelRequested();
}

// The path is read only when the medium is kept; the display goes in both cases.
bool VFileDecoder::FinishSink(const Ptr<VDatasink>& sink, const char16_t* path, bool keep) {
  bool closed = false;
  if (keep) {
    const std::u16string base = DecoderBaseName(path);
    closed = sink->Close(nullptr, base.c_str());
  } else {
    sink->Abort();
  }
  m_progress = Ptr<VProgressDisplay>();
  return closed;
}

bool VFileDecoder::DecodeMpegAudio(const char16_t* path, const Ptr<VDatasink>& sink, bool anyLayer,
                                   const char16_t* title) {
  // Ten seconds at 44,100 Hz. A 16-bit stereo block takes 2 x 2 x 441,000 = 1,764,000 bytes.
  constexpr int64_t kBlockFrames = 441000;
  if (!sink || path == nullptr) return false;
  std::unique_ptr<MP3RW_IMPL> component(CreateReaderWriter());
  if (!component) return false;
  component->SetPreferences(3, 5);
  // Declared after the component, so the reader is destroyed first on each early return.
  std::unique_ptr<MP3READER_IMPL> reader(anyLayer ? component->OpenAnyLayerReader(path)
                                                  : component->OpenReader(path));
  if (!reader) {
    LogMessageW(u"Could not open %s: %s", path,
                plat::Utf8ToUtf16(component->GetErrorText(component->GetLastOpenError())).c_str());
    return false;
  }
  const int32_t channels = reader->GetChannels();
  if (channels <= 0) return false;
  const int32_t bytes = reader->GetBytesPerSample();
  // The length counts the samples of all channels together: 882,000 stereo samples are 441,000
  // frames.
  const int64_t frames = reader->GetLengthInSamples() / channels;
  StartProgressIfAsked(int64_t(bytes) * frames * channels, title);
  m_guid = AllocMediaGuid(0, 1);
  if (!sink->Open(channels, uint32_t(reader->GetSampleRate()), bytes, &m_guid, 1, true, 0, nullptr)) {
    // The sink never opened, so only the display is released here, without FinishSink.
    m_progress = Ptr<VProgressDisplay>();
    return false;
  }
  DynamicBuffer scratch;
  const int32_t blockBytes = int32_t(int64_t(bytes) * channels * kBlockFrames);
  uint8_t* block = scratch.GetBuffer(blockBytes);
  if (block == nullptr) {
    FinishSink(sink, path, false);
    return false;
  }
  int64_t position = 0;
  for (;;) {
    // Read counts single samples, not frames, so a stereo block asks for 882,000; the sink wants
    // frames, hence the division by the channel count below.
    const int32_t got = reader->Read(int32_t(channels * kBlockFrames), block, blockBytes);
    if (got <= 0) break;
    if (!sink->WriteInterleavedSamples(block, got / channels, 20000)) {
      LogMessageW(u"Could not write the sound of %s", path);
      FinishSink(sink, path, false);
      return false;
    }
    position += int64_t(got) * bytes;
    // A cancel drops the partial medium: the conversion did not finish.
    if (ProgressCancelled(position)) {
      LogMessageW(u"Conversion of %s cancelled", path);
      FinishSink(sink, path, false);
      return false;
    }
  }
  // Both the end of the file and a read error leave the loop with `got` at 0 or less; only the
  // error code tells them apart. It is logged and the sound decoded so far is still kept.
  if (reader->GetLastError() != 0) {
    LogMessageW(u"%s ends early: %s", path,
                plat::Utf8ToUtf16(component->GetErrorText(reader->GetLastError())).c_str());
  }
  reader->Close();
  reader.reset();
  return FinishSink(sink, path, true);
}

// An unknown extension yields no decoder and so answers false, just as ".mp3" does.
bool NeedsConversionIntoMedium(const std::u16string& path) {
  std::unique_ptr<VFileDecoder> decoder(VFileDecoder::CreateForPath(path));
  return decoder && std::u16string(decoder->GetExtension()) != u".mp3";
}

Ptr<VMedia> ConvertIntoNewMedium(const std::u16string& path, DataSourceManager& store, const Ptr<VContext>& context,
                                 std::u16string* message) {
  std::u16string ignored;
  // Binds to a local string when the caller wants no message, so the steps below can assign
  // without testing for null.
  std::u16string& text = message != nullptr ? *message : ignored;
  std::unique_ptr<VFileDecoder> decoder(VFileDecoder::CreateForPath(path));
  if (!decoder) {
    text = u"Error: " + path + u" is no MP3, MP2 or AAC file";
    return Ptr<VMedia>();
  }
  const std::u16string extension = decoder->GetExtension();
  const Ptr<VDatasink> sink = store.GetAudioDataSink(1, context, 0);
  if (!sink) {
    text = u"Error: Could not generate data sink";
    return Ptr<VMedia>();
  }
  decoder->SetShowProgress(1);
  if (!decoder->DecodeToSink(path.c_str(), sink)) {
    text = u"Error: Could not convert " + extension + u" file";
    return Ptr<VMedia>();
  }
  const Ptr<VMedia> media = store.GetMediaFromGuid(decoder->GetMediaGuid(), nullptr, true);
  if (!media) text = u"Error: Media was not created from " + extension + u" file";
  return media;
}

// The folder is cut first, so that its dots cannot count as the extension's. Only the last dot
// ends the name: "a.b/take.1.mp3" gives "take.1", and ".mp3" or a null path gives an empty name.
std::u16string DecoderBaseName(const char16_t* path) {
  std::u16string name = path != nullptr ? path : u"";
  const size_t slash = name.find_last_of(u"\\/");
  if (slash != std::u16string::npos) name.erase(0, slash + 1);
  const size_t dot = name.rfind(u'.');
  if (dot != std::u16string::npos) name.erase(dot);
  return name;
}
