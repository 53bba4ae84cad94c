// orvix-tool media: media files as the media store opens them.
//
//   media info FILE                          the class the media factory makes for the
//                                            file, its online mark and its format
//   media read FILE --channel C --format F   the samples of channel C (0-based) in
//             [--out RAW] [--start S]        format F (1, 2, 3 = signed integers of
//             [--count N]                    that many bytes, 4 = float; or s8, s16,
//                                            s24, f32), little-endian; written raw to
//                                            RAW, else printed one value a line;
//             [--guid G]                     with G (a media identity text) the
//                                            file is opened as the media of G (for
//                                            a native container: its entry G names)
//             [--wave W]                     the index field W (of G, or of a zero
//                                            identity): the wave W of an MT project
//   media record CONTAINER --from FILE       records channel C of FILE as a new take
//             [--channel C]                  of the native audio container CONTAINER
//                                            (made when missing) through the
//                                            container sink; prints "take G"
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "media/audio/ZAB_AudioWriter.h"
#include "media/audio/ZabFile.h"
#include "media/store/MediaFactory.h"
#include "media/store/VSound.h"
#include "media/store/VVideoSource.h"
#include "base/DFile.h"
#include "platform/WinText.h"
#include "tools/ToolCommand.h"
#include "tools/ToolOutput.h"

namespace {

// Upper limit, in samples of one channel, for a single read. RunRead and RunRecord size their
// buffers from it, so memory use does not grow with the length of the sound.
constexpr int32_t kBlockFrames = 65536;

// RunInfo and RunRecord leave guid at its default, while RunRead passes the identity built from
// its options. The result can be null, so callers test it before use.
Ptr<VMedia> Open(const std::string& path, const MediaGuid& guid = MediaGuid()) {
  const std::u16string wide = plat::Utf8ToUtf16(path);
  return CreateMedia(nullptr, wide.c_str(), nullptr, guid, nullptr);
}

// Returns 1 only when no media object was made. Media that is offline is still described and gives
// status 0, with the online line telling the difference.
int RunInfo(const std::string& path) {
  Ptr<VMedia> media = Open(path);
  if (!media) {
    std::printf("class: none\nonline: 0\n");
    return 1;
  }
  std::printf("class: %s\n", media->GetClassName());
  std::printf("online: %d\n", media->IsOnline() ? 1 : 0);
  std::printf("media type: %d\n", media->GetMediaType());
  if (media->IsAudio()) {
    Ptr<VSound> sound = PtrCast<VSound>(media);
    int32_t numerator = 0;
    int32_t denominator = 0;
    sound->GetRate(numerator, denominator);
    std::printf("rate: %d/%d\n", numerator, denominator);
    std::printf("channels: %d\n", sound->GetNumChannels());
    std::printf("bytes per sample: %d\n", sound->BytesPerSample());
    std::printf("samples: %lld\n", static_cast<long long>(sound->GetNumSamples()));
  } else if (media->GetMediaType() == 1) {
    Ptr<VVideoSource> video = PtrCast<VVideoSource>(media);
    std::printf("width: %d\nheight: %d\n", video->GetWidth(), video->GetHeight());
    std::printf("bits per pixel: %d\nbytes per line: %d\n", video->GetBitsPerPixel(), video->GetBytesPerLine());
  }
  return 0;
}

// The returned number is both the format code and the bytes per sample: s24 gives 3 and f32 gives
// 4. Callers multiply by it for buffer sizes and offsets. 0 means the text was not recognised.
int ParseFormat(const std::string& text) {
  if (text == "1" || text == "s8") return 1;
  if (text == "2" || text == "s16") return 2;
  if (text == "3" || text == "s24") return 3;
  if (text == "4" || text == "f32") return 4;
  return 0;
}

void PrintValues(const uint8_t* data, int32_t count, int format) {
  for (int32_t i = 0; i < count; ++i) {
    // The index is widened to 64 bits before the multiplication, so the byte offset cannot
    // overflow a 32-bit int.
    const uint8_t* p = data + int64_t(i) * format;
    if (format == 4) {
      float f;
      std::memcpy(&f, p, 4);
      // Nine significant digits are enough to read a 32-bit float back to the same value.
      std::printf("%.9g\n", double(f));
    } else {
      // Starts from zero because the copy below fills only the low format bytes on a little-endian
      // host, and the upper bytes must be defined before the shift.
      int32_t v = 0;
      std::memcpy(&v, p, size_t(format));
      const int shift = 32 - 8 * format;
      // Moves the sample's sign bit to bit 31 and back. For one byte 0xFF the shift is 24: 255
      // becomes 0xFF000000, then -1. The left shift is done unsigned so that it cannot overflow a
      // signed value.
      v = int32_t(uint32_t(v) << shift) >> shift;  // sign-extend
      std::printf("%d\n", v);
    }
  }
}

int RunRead(const std::string& path, const ToolArgs& args) {
  const int format = ParseFormat(args.Get("format", "2"));
  if (format == 0 || !args.Has("channel")) return ToolUsage("media");
  const int channel = std::atoi(args.Get("channel").c_str());
  MediaGuid guid = MediaGuid::FromString(plat::Utf8ToUtf16(args.Get("guid")).c_str());
  // A null identity is normal when --guid is absent, so it is refused only when the option was
  // given.
  if (args.Has("guid") && guid.IsNull()) return ToolUsage("media");
  if (args.Has("wave")) {
    const int wave = std::atoi(args.Get("wave").c_str());
    if (wave < 0 || wave > 0xFFFF) return ToolUsage("media");
    // Puts the wave number into the identity before Open, as the identity is what carries it to
    // the factory. It works on a null identity too, so --wave can be used without --guid.
    guid.SetChannel(uint32_t(wave));
  }
  Ptr<VMedia> media = Open(path, guid);
  if (!media || !media->IsAudio()) {
    std::fprintf(stderr, "media: %s is not a sound the media store can open\n", path.c_str());
    return 1;
  }
  Ptr<VSound> sound = PtrCast<VSound>(media);
  if (!sound->IsOnline()) {
    std::fprintf(stderr, "media: cannot open %s\n", path.c_str());
    return 1;
  }
  if (channel < 0 || channel >= sound->GetNumChannels()) {
    std::fprintf(stderr, "media: %s has no channel %d (channels are counted from 0)\n", path.c_str(), channel);
    return 1;
  }
  const int64_t start = std::atoll(args.Get("start", "0").c_str());
  const int64_t total = sound->GetNumSamples();
  // Without --count the rest of the sound is read. A start beyond the end makes this negative and
  // ends in the usage text; a start exactly at the end gives 0, so the loop does not run.
  int64_t count = args.Has("count") ? std::atoll(args.Get("count").c_str()) : total - start;
  if (start < 0 || count < 0) return ToolUsage("media");
  std::unique_ptr<ToolOutputFile> out;
  if (args.Has("out")) {
    out = std::make_unique<ToolOutputFile>(args.Get("out"));
    if (!out->IsOpen()) {
      std::fprintf(stderr, "media: %s\n", out->Error().c_str());
      return 1;
    }
  }
  std::vector<uint8_t> buffer(size_t(kBlockFrames) * size_t(format));
  int status = 0;
  // Reads block by block, with at as the absolute position and count as what is left. For 100000
  // samples the blocks are 65536 and 34464. A failure sets status and leaves the loop.
  for (int64_t at = start; count > 0;) {
    const int32_t n = int32_t(std::min<int64_t>(kBlockFrames, count));
    if (!sound->FillBufferWithSamples(buffer.data(), SAMPLE64(at), n, channel, format)) {
      std::fprintf(stderr, "media: read failed at sample %lld\n", static_cast<long long>(at));
      status = 1;
      break;
    }
    if (out != nullptr) {
      if (!out->Write(buffer.data(), size_t(format) * size_t(n))) {
        status = 1;
        break;
      }
    } else {
      PrintValues(buffer.data(), n, format);
    }
    at += n;
    count -= n;
  }
  // Commit is reached only when every block was read and written. After an error the output is
  // left uncommitted.
  if (out != nullptr && status == 0 && !out->Commit()) {
    std::fprintf(stderr, "media: %s\n", out->Error().c_str());
    status = 1;
  }
  return status;
}

int RunRecord(const std::string& container, const ToolArgs& args) {
  if (!args.Has("from")) return ToolUsage("media");
  const int channel = std::atoi(args.Get("channel", "0").c_str());
  Ptr<VMedia> media = Open(args.Get("from"));
  if (!media || !media->IsAudio() || !media->IsOnline()) {
    std::fprintf(stderr, "media: cannot open %s as a sound\n", args.Get("from").c_str());
    return 1;
  }
  Ptr<VSound> sound = PtrCast<VSound>(media);
  if (channel < 0 || channel >= sound->GetNumChannels()) {
    std::fprintf(stderr, "media: %s has no channel %d (channels are counted from 0)\n", args.Get("from").c_str(),
                 channel);
    return 1;
  }
  // Samples are recorded at the source's own width: this size is used for the format check, the
  // sink, the buffer and each read and write, so they must stay in step.
  const int32_t size = sound->BytesPerSample();
  int32_t numerator = 0;
  int32_t denominator = 1;
  sound->GetRate(numerator, denominator);
  const std::u16string path = plat::Utf8ToUtf16(container);
  // Identities (the container's, the take's) as this workstation makes them: its
  // machine number, the counter shared through the settings store.
  SetWorkstationMachineNumber(ChooseWorkstationMachineNumber());
  Ptr<ZAB_AudioWriter> sink(new ZAB_AudioWriter());
  ZabFile& zab = sink->GetZabFile();
  // An existing file of zero length is treated like a missing one and goes to CreateNew, since it
  // holds no container to open.
  const bool existing = DFile::Exists(path.c_str()) && DFile::GetFileLength(path.c_str()) > 0;
  if (!(existing ? zab.OpenExisting(path.c_str()) : zab.CreateNew(path.c_str(), false))) {
    std::fprintf(stderr, "media: cannot open or make the container %s\n", container.c_str());
    return 1;
  }
  const MediaGuid asked = AllocMediaGuid(MediaGuid::kKindMedia);
  // Only whole-number rates are accepted, so 48000/1001 is refused whatever its numerator. The
  // numerator is tested as positive before the cast, because a negative one would turn into a
  // large unsigned rate.
  const bool format = denominator == 1 && numerator > 0 && ZabFile::RateToCode(uint32_t(numerator)) !=
                                                               ZabFile::kUnknownRateCode && size >= 1 && size <= 4;
  if (!format) {
    std::fprintf(stderr, "media: the container cannot take a take of this format\n");
    return 1;
  }
  // The sink gets a single channel, which is why index 0 is used for it below whatever channel is
  // read. The source channel is passed counted from 1, so channel 0 goes in as 1.
  if (!sink->Open(1, uint32_t(numerator), size, &asked, 0, false, channel + 1, nullptr)) {
    // The format fits: what failed is the disk.
    if (zab.AvailableRecordingBytesOnDisk() == 0) {
      std::fprintf(stderr, "media: no space left on the disk of %s for a take\n", container.c_str());
    } else {
      std::fprintf(stderr, "media: a take could not be started in %s\n", container.c_str());
    }
    return 1;
  }
  std::vector<uint8_t> buffer(size_t(kBlockFrames) * size_t(size));
  const int64_t total = sound->GetNumSamples();
  // A sound of 150000 samples goes through as 65536, 65536 and 18928. An empty sound skips the
  // loop, and the take is opened and closed without samples.
  for (int64_t at = 0; at < total; at += kBlockFrames) {
    const int32_t n = int32_t(std::min<int64_t>(kBlockFrames, total - at));
    // The write is tried only if the read succeeded. Either failure drops the whole take, so no
    // partly recorded one is reported.
    if (!sound->FillBufferWithSamples(buffer.data(), SAMPLE64(at), n, channel, size) ||
        !sink->WriteSamples(0, buffer.data(), n, size)) {
      // The free space is asked before Abort, so that the message describes the disk as it was
      // when the failure happened.
      const bool full = zab.AvailableRecordingBytesOnDisk() == 0;
      std::fprintf(stderr, "media: recording failed at sample %lld%s; the take is dropped\n",
                   static_cast<long long>(at), full ? ": no space left on the disk" : "");
      sink->Abort();
      return 1;
    }
  }
  // The identity is taken from the sink while it is still open, and printed only after Close has
  // succeeded, so a printed identity means a finished take.
  const MediaGuid take = sink->GetChannelGuid(0);
  if (!sink->Close(nullptr, nullptr)) {
    std::fprintf(stderr, "media: the take could not be finished\n");
    return 1;
  }
  std::printf("take %s\n", plat::Utf16ToUtf8(take.ToString()).c_str());
  return 0;
}

int RunMedia(const std::vector<std::string>& argv) {
  // At least a verb and one operand are needed. The verb is taken off before parsing, so the only
  // positional argument left must be the file or container.
  if (argv.size() < 2) return ToolUsage("media");
  const std::string verb = argv[0];
  const ToolArgs args = ToolArgs::Parse(std::vector<std::string>(argv.begin() + 1, argv.end()));
  if (args.positional.size() != 1) return ToolUsage("media");
  if (verb == "info") return RunInfo(args.positional[0]);
  if (verb == "read") return RunRead(args.positional[0], args);
  if (verb == "record") return RunRecord(args.positional[0], args);
  return ToolUsage("media");
}

ToolCommand mediaCommand("media",
                         "(info FILE | read FILE --channel C --format 1|2|3|4 [--out RAW] [--start S] [--count N] "
                         "[--guid G] [--wave W] | record CONTAINER --from FILE [--channel C])",
                         "opens a file through the media factory: prints the class, online mark and format, or the "
                         "samples of one channel (0-based) as the media store reads them; or records one channel "
                         "of a file as a new take of a native audio container",
                         RunMedia);

}  // namespace
