// orvix-tool foreign export, foreign compressors and mxf wrap: the video export sinks
// driven over a timeline script until the export jobs' loop drives them.
//
//   foreign export SCRIPT OUT --sink avi|mov|mxf-d10|mxf-longgop|mpeg|bmp|vmu|dv|audio
//          [--codec NAME] [--quality Q] [--keyframes N] [--rate N/D] [--size WxH]
//          [--audio CHANNELS] [--compress-audio] [--streaming] [--digits N --first F]
//          [--source-mxf F --track E:T] [--rendered RAW]
//     renders the script's picture track (its video statements) frame by frame through
//     the playlist's picture fill, in the sink's pixel format at the export size
//     (--size, default 720x576; the D-10, DV and MPEG sinks 720x576 or 720x480), and the
//     sound of its first CHANNELS audio tracks (one channel each, 16-bit), and hands
//     both to the sink in the export loop's order: Initialise, SetFrameSize, Start,
//     SetAudioFormat (1000 / rate ms, then 2000 / rate ms), DoPreExport when the sink
//     needs it, then per frame NextFrame and NextAudio, Stop, IsBusy until it is done,
//     close. --rate is the frame rate (default 25/1). The D-10 and MPEG sinks take IMX
//     frames coded by the video pipeline's compressor (50 Mb/s). --codec: the AVI
//     compressor (rawvideo, mjpeg, huffyuv, dvvideo), the QuickTime codec type (2vuy,
//     mjpa, jpeg, "dvc ", dv5p, apch); --quality: 0..1 for AVI, 0..1023 for QuickTime;
//     --compress-audio: QuickTime sound as u-law; --streaming: the movie's header
//     first; --digits and --first: the bitmap numbers (F is the export's first frame);
//     --source-mxf and --track: the long-GOP clip whose essence the MXF takes;
//     --rendered RAW: the frames as handed to the sink (before IMX coding).
//     Prints "frames N", "samples N" and "sink NAME"; exit status 1 when the export
//     fails (what the sink said on standard error), 2 for a usage error.
//   foreign compressors avi|mov
//     the compressors the sink offers, one a line ("**No Compression**" first for AVI;
//     "CODE NAME lossless|lossy" for QuickTime).
//   mxf wrap M2V [WAV] OUT.mxf [--d10]
//     wraps an MPEG-2 elementary stream and a WAV into one OP1a (or D-10) MXF file
//     through MxfWrapper; prints "frames N".
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/VException.h"
#include "formats/foreign/AVIEXPFILT.h"
#include "formats/foreign/AudioOnlyExporter.h"
#include "formats/foreign/LongGopMpegExportDataSource.h"
#include "formats/foreign/MpegExportDataSource.h"
#include "formats/foreign/MxfFileReader.h"
#include "formats/foreign/MxfWrappedMpegExportSink.h"
#include "formats/foreign/MxfWrapper.h"
#include "formats/foreign/QTExportDataSource.h"
#include "formats/foreign/SequentialBitmapExporter.h"
#include "formats/foreign/VideoExportSinks.h"
#include "formats/foreign/VmuExporter.h"
#include "media/store/MediaGuid.h"
#include "media/store/VVideoFrameBuffer.h"
#include "platform/WinText.h"
#include "runtime/AppFolders.h"
#include "runtime/HeadlessUI.h"
#include "runtime/TimeDomain.h"
#include "runtime/VUI.h"
#include "timeline/model/ClipMedia.h"
#include "timeline/model/EditList.h"
#include "timeline/model/SimplePlaylist.h"
#include "tools/ForeignExportCommands.h"
#include "tools/TimelineScript.h"
#include "tools/ToolOutput.h"
#include "video/IMXMpegCompressor.h"
#include "video/PixelConversion.h"

namespace {

std::u16string ExportProgramPath(const std::string& native) {
  return NativeToProgramPath(std::filesystem::absolute(native).lexically_normal().string());
}

bool ParseRate(const std::string& text, FrameRate& rate) {
  int n = 0, d = 1;
  char extra = 0;
  const int got = std::sscanf(text.c_str(), "%d/%d%c", &n, &d, &extra);
  if (got == 1) d = 1;
  if ((got != 1 && got != 2) || n <= 0 || d <= 0 || n > 240000 || d > 100000 || double(n) / d > 120.0) return false;
  rate = FrameRate(n, d);
  return true;
}

bool ParseInt(const std::string& text, int64_t low, int64_t high, int64_t& value) {
  char* end = nullptr;
  const long long v = std::strtoll(text.c_str(), &end, 10);
  if (text.empty() || *end != 0 || v < low || v > high) return false;
  value = v;
  return true;
}

/// The four-character code of a QuickTime codec name ("dvc" is "dvc ").
uint32_t CodecTypeOf(std::string name) {
  if (name.size() == 3) name += ' ';
  if (name.size() != 4) return 0;
  return uint32_t(uint8_t(name[0])) << 24 | uint32_t(uint8_t(name[1])) << 16 | uint32_t(uint8_t(name[2])) << 8 |
         uint32_t(uint8_t(name[3]));
}

/// Frames rendered through the playlist's picture fill, as the picture track plays
/// them (8-bit 4:2:2), and handed out in the sink's layout in memory of exactly one
/// frame (RGB converted by the video pipeline's routines).
class PictureRenderer {
 public:
  PictureRenderer(const Ptr<EditList>& track, int32_t width, int32_t height, int32_t format, int32_t conversion)
      : m_width(width), m_height(height), m_format(format), m_conversion(conversion) {
    const int32_t even = (width + 1) / 2 * 2;
    m_uyvy = Ptr<VVideoFrameBuffer>(new VVideoFrameBuffer(int64_t(even) * 2 * height, even, height, even * 2));
    m_uyvy->bufferBitsPerPixel = 16;
    const int32_t bytes = format == kExportBgr24 ? 3 : format == kExportBgra ? 4 : 2;
    if (bytes != 2) m_rgb.resize(size_t(width) * size_t(height) * size_t(bytes));
    if (track) {
      Ptr<SimplePlaylist> playlist(new SimplePlaylist());
      track->CalculatePlaylist(playlist);
      m_playlist = playlist;
    }
  }
  int32_t Bytes() const { return int32_t(m_rgb.empty() ? m_uyvy->GetCapacity() : int64_t(m_rgb.size())); }
  int64_t Missing() const { return m_missing; }
  /// Frame `f` of the timeline; black where no clip gives a picture.
  const uint8_t* Render(int64_t f) {
    uint8_t* pixels = m_uyvy->GetData();
    const int64_t bytes = m_uyvy->GetCapacity();
    for (int64_t i = 0; i + 1 < bytes; i += 2) pixels[i] = 0x80, pixels[i + 1] = 0x10;
    if (m_playlist) {
      Ptr<ClipFrameBuffer> record(new ClipFrameBuffer());
      record->picture = m_uyvy;
      if (!m_playlist->GetVideoFrame(SAMPLE64(FRAME(int32_t(f))), record, 0, 0) && record->status == 2) ++m_missing;
    }
    if (m_rgb.empty()) return pixels;
    // An odd last pixel has no pair of its own in 4:2:2: it takes the one before it.
    const int32_t pitch = m_uyvy->bufferLineLength;
    const int32_t rgbBytes = m_format == kExportBgr24 ? 3 : 4;
    const uint8_t* from = pixels;
    uint8_t* to = m_rgb.data();
    const int32_t h = m_height, w = m_width;
    // The colour-conversion choice: 1 Rec. 601, 2 Rec. 709, otherwise by picture size.
    bool ok = true;
    if (m_format == kExportBgr24)
      ok = m_conversion == 1   ? Convert_YUV422_To_BGR24(h, w, from, pitch, to, w * 3)
           : m_conversion == 2 ? Convert_YUV422_To_BGR24_HD709(h, w, from, pitch, to, w * 3)
                               : Convert_YUV422_To_BGR24_Auto(h, w, from, pitch, to, w * 3);
    else
      ok = m_conversion == 1   ? Convert_YUV422_To_BGR32(h, w, from, pitch, to, w * 4)
           : m_conversion == 2 ? Convert_YUV422_To_BGR32_HD709(h, w, from, pitch, to, w * 4)
                               : Convert_YUV422_To_BGR32_Auto(h, w, from, pitch, to, w * 4);
    if (ok && m_width % 2 != 0 && m_width > 1)
      for (int32_t y = 0; y < m_height; ++y) {
        uint8_t* row = m_rgb.data() + size_t(y) * size_t(m_width) * size_t(rgbBytes);
        std::copy(row + (m_width - 2) * rgbBytes, row + (m_width - 1) * rgbBytes, row + (m_width - 1) * rgbBytes);
      }
    return m_rgb.data();
  }

 private:
  int32_t m_width, m_height, m_format, m_conversion;
  Ptr<VVideoFrameBuffer> m_uyvy;
  std::vector<uint8_t> m_rgb;
  Ptr<VPlaylist> m_playlist;
  int64_t m_missing = 0;
};

struct SinkChoice {
  VAVExportDataSink* sink = nullptr;
  std::unique_ptr<VAVExportDataSink> owned;
  bool imx = false;  // frames are coded by the IMX compressor first
  bool uyvyForDv = false;
};

int Fail(const char* text) {
  std::fprintf(stderr, "foreign: %s\n", text);
  return 1;
}

}  // namespace

int RunForeignExport(const ToolArgs& a) {
  if (a.positional.size() != 3 || !a.Has("sink")) return ToolUsage("foreign");
  const std::string script = a.positional[1];
  const std::string out = a.positional[2];
  const std::string sinkName = a.Get("sink");
  FrameRate rate(25, 1);
  if (a.Has("rate") && !ParseRate(a.Get("rate"), rate)) return ToolUsage("foreign");
  int32_t width = 720, height = 576;
  if (a.Has("size") && (std::sscanf(a.Get("size").c_str(), "%dx%d", &width, &height) != 2 || width <= 0 ||
                        height <= 0 || width > 8192 || height > 8192))
    return ToolUsage("foreign");
  int64_t channels = 0, keyFrames = -1, digits = 4, first = 0;
  if (a.Has("audio") && !ParseInt(a.Get("audio"), 0, 8, channels)) return ToolUsage("foreign");
  if (a.Has("keyframes") && !ParseInt(a.Get("keyframes"), 0, 100000, keyFrames)) return ToolUsage("foreign");
  if (a.Has("digits") && !ParseInt(a.Get("digits"), 1, SequentialBitmapExporter::kMaxDigits, digits))
    return ToolUsage("foreign");
  if (a.Has("first") && !ParseInt(a.Get("first"), 0, 16000000, first)) return ToolUsage("foreign");
  double quality = -1.0;
  if (a.Has("quality")) {
    char* end = nullptr;
    const std::string text = a.Get("quality");
    quality = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != 0 || !(quality >= 0.0 && quality <= 1023.0)) return ToolUsage("foreign");
  }

  HeadlessUI ui;
  SetGlobalUI(&ui);
  struct Finally {
    HeadlessUI& ui;
    ~Finally() {
      for (const std::u16string& line : ui.Transcript())
        std::fprintf(stderr, "%s\n", plat::Utf16ToUtf8(line).c_str());
      SetGlobalUI(nullptr);
    }
  } finally{ui};
  if (!SetSystemFrameRate(rate)) return Fail(("the frame rate " + a.Get("rate") + " is not supported").c_str());
  try {
    SetWorkstationMachineNumber(ChooseWorkstationMachineNumber());
    LoadMediaGuidCounter();
  } catch (const NonFatalException& e) {
    return Fail(plat::Utf16ToUtf8(e.GetMessage()).c_str());
  }
  LoadedTimeline timeline;
  std::string error;
  if (!LoadTimelineScript(script, timeline, error)) return Fail(error.c_str());

  StartVideoExportSinks();
  const std::u16string outPath = ExportProgramPath(out);
  const std::string codec = a.Get("codec");
  SinkChoice choice;
  int32_t initFormat = kExportBgra;
  if (sinkName == "avi") {
    AVIEXPFILT& avi = AVIEXPFILT::Instance();
    choice.sink = &avi;
    initFormat = kExportBgr24;
    if (!avi.Initialise(outPath.c_str(), initFormat)) return Fail(("cannot write " + out + ": " + avi.GetLastError()).c_str());
    if (!AVIEXPFILT::FindCompressor(codec.empty() ? nullptr : codec.c_str()))
      return Fail(("no AVI compressor " + codec).c_str());
    if (quality >= 0.0 && AVIEXPFILT::SetCompressorQuality(quality) != 0) return Fail("the compressor takes no quality");
    if (keyFrames >= 0 && AVIEXPFILT::SetCompressorKeyFrameRate(int32_t(keyFrames)) != 0)
      return Fail("the compressor takes no key-frame rate");
  } else if (sinkName == "mov") {
    QTExportDataSource* mov = QTExportDataSource::GetInstance(true);
    choice.sink = mov;
    const uint32_t type = CodecTypeOf(codec.empty() ? "2vuy" : codec);
    if (type == 0) return ToolUsage("foreign");
    mov->SetVideoCompression(type, quality >= 0.0 ? int32_t(quality) : 768, keyFrames > 0 ? int32_t(keyFrames) : 1);
    mov->SetCompressAudio(a.Has("compress-audio"));
    mov->SetStreamingCompatible(a.Has("streaming"));
    if (!mov->Initialise(outPath.c_str(), kExportBgra)) return Fail(("cannot write " + out + ": " + mov->GetLastError()).c_str());
  } else if (sinkName == "mxf-d10" || sinkName == "mpeg") {
    if (!a.Has("size")) width = 720, height = 576;
    if (width != 720 || (height != 576 && height != 480)) return Fail("D-10 frames are 720x576 or 720x480");
    initFormat = height == 576 ? kExportD10_625 : kExportD10_525;
    if (sinkName == "mpeg") {
      choice.owned = std::make_unique<MpegExportDataSource>();
      choice.sink = choice.owned.get();
    } else {
      choice.sink = &D10ExportDataSource::Instance();
    }
    choice.imx = true;
    choice.sink->SetFrameSize(width, height);
    if (!choice.sink->Initialise(outPath.c_str(), initFormat) && sinkName == "mpeg")
      return Fail("the MPEG sink refuses the frames");
  } else if (sinkName == "mxf-longgop") {
    if (!a.Has("source-mxf") || !a.Has("track")) return ToolUsage("foreign");
    int essence = -1, track = -1;
    if (std::sscanf(a.Get("track").c_str(), "%d:%d", &essence, &track) != 2 || essence < 0 || track < 0)
      return ToolUsage("foreign");
    LongGopMpegExportDataSource& lgop = LongGopMpegExportDataSource::Instance();
    MxfFileReader::InstallFactory();
    lgop.SetSourceEssence(ExportProgramPath(a.Get("source-mxf")), essence, track);
    choice.sink = &lgop;
    if (!lgop.Initialise(outPath.c_str(), kExportD10_625)) return Fail("no temporary files for the wrap");
  } else if (sinkName == "bmp") {
    SequentialBitmapExporter& bmp = SequentialBitmapExporter::Instance();
    bmp.SetNumberOfDigits(int32_t(digits));
    choice.sink = &bmp;
    if (!bmp.Initialise(outPath.c_str(), kExportBgra)) return Fail("the bitmap sink refuses the frames");
  } else if (sinkName == "vmu" || sinkName == "dv") {
    VmuExporter& vmu = VmuExporter::Instance();
    choice.sink = &vmu;
    if (sinkName == "dv") {
      if (!a.Has("size")) width = 720, height = 576;
      if (width != 720 || (height != 576 && height != 480)) return Fail("DV frames are 720x576 or 720x480");
      initFormat = height == 576 ? kExportDv625 : kExportDv525;
      choice.uyvyForDv = true;
    } else {
      initFormat = kExportUyvy;
    }
    if (!vmu.Initialise(outPath.c_str(), initFormat)) return Fail(vmu.GetLastError().c_str());
  } else if (sinkName == "audio") {
    choice.owned = std::make_unique<AudioOnlyExporter>();
    choice.sink = choice.owned.get();
    choice.sink->Initialise(outPath.c_str(), kExportBgr24);
  } else {
    return ToolUsage("foreign");
  }
  VAVExportDataSink& sink = *choice.sink;
  if (!choice.imx) sink.SetFrameSize(width, height);

  // The export loop's order.
  int32_t w = 0, h = 0;
  sink.GetFrameSize(&w, &h);
  if (sink.ExportsVideo() && (w <= 0 || h <= 0)) w = width, h = height;
  const int32_t format = sink.GetFormat();
  if (format != 0 && format != 5 && format != 6 && (format < 9 || format > 12)) {
    sink.Abort();
    sink.close();
    return Fail(("ExportToVideo - format " + std::to_string(format) + " is not supported").c_str());
  }
  // The frames the loop renders: UYVY for the coded and the native formats.
  const int32_t renderFormat = format == 5 || format == 6 ? format : kExportUyvy;
  const int32_t frameFormat = choice.uyvyForDv ? kExportUyvy : format;
  const double fps = rate.AsDouble();
  // The export dialog's "Export First Two Selected Audio Tracks", as it sets it.
  const int32_t tracks = std::min<int32_t>(int32_t(channels), int32_t(timeline.tracks.size()));
  if (channels > 0 && tracks < channels) {
    sink.Abort();
    sink.close();
    return Fail(("the script has " + std::to_string(timeline.tracks.size()) + " audio tracks").c_str());
  }
  sink.SetExportAudio(tracks > 0 && sink.SupportsAudio());
  if (!sink.Start(fps, rate.GetRoundedRate(), FRAME(int32_t(first)), rate.IsDropFrame())) {
    sink.Abort();
    sink.close();
    return Fail(("ExportToVideo - Failed in in exporter->Start: Could not start export. Check that the file is "
                 "write-able. " + sink.GetLastError()).c_str());
  }
  const auto abandon = [&](const std::string& why) {
    sink.Abort();
    sink.close();
    return Fail((why + (sink.GetLastError().empty() ? std::string() : ": " + sink.GetLastError())).c_str());
  };
  const int32_t sampleRate = timeline.rate;
  if (sink.GetExportAudio()) {
    if (sink.SetAudioFormat(tracks, sampleRate, 1000.0 / fps) != 0) return abandon("the sink refuses the sound");
    int32_t bytes = 0;
    sink.GetAudioFormat(nullptr, nullptr, nullptr, &bytes);
    if (sink.SetAudioFormat(tracks, sampleRate, 2000.0 / fps) != 0 && sinkName != "avi")
      return abandon("the sink refuses the sound");
  }
  if (sink.NeedsPreExport() && !sink.DoPreExport(nullptr)) return abandon("the sink could not prepare the export");

  // The export's length: the end of the last clip, picture or sound, in whole frames.
  double endSeconds = 0.0;
  if (timeline.picture && !timeline.picture->IsEmpty())
    endSeconds = timeline.picture->GetEndTime().GetSamples() / sampleRate;
  for (int32_t t = 0; t < tracks; ++t)
    if (!timeline.tracks[size_t(t)]->IsEmpty())
      endSeconds = std::max(endSeconds, timeline.tracks[size_t(t)]->GetEndTime().GetSamples() / sampleRate);
  const int64_t frames = int64_t(std::llround(endSeconds * fps));
  if (frames <= 0) return abandon("the script has nothing to export");

  std::unique_ptr<PictureRenderer> renderer;
  if (sink.ExportsVideoFrames() && sink.ExportsVideo())
    renderer = std::make_unique<PictureRenderer>(timeline.picture, w, h, renderFormat, sink.GetColourConversion());
  IMXMpegCompressor imx;
  if (choice.imx) {
    imx.SetOutputPath(u"");
    imx.SetPal(h == 576);
    imx.SetBitRate(50000000);
    imx.SetCloseAfterFrame(false);
    imx.Init(kSubtypeUYVY, w, h);
  }
  std::vector<Ptr<SimplePlaylist>> playlists;
  for (int32_t t = 0; t < tracks; ++t) {
    Ptr<SimplePlaylist> playlist(new SimplePlaylist());
    timeline.tracks[size_t(t)]->CalculatePlaylist(playlist);
    playlists.push_back(playlist);
  }
  // --rendered: the frames as handed to the sink, one after another.
  std::unique_ptr<ToolOutputFile> rendered;
  if (a.Has("rendered")) {
    rendered = std::make_unique<ToolOutputFile>(a.Get("rendered"));
    if (!rendered->IsOpen()) return abandon(rendered->Error());
  }
  std::vector<int16_t> track, mixed;
  int64_t samplesSent = 0;
  for (int64_t f = 0; f < frames; ++f) {
    if (renderer) {
      const uint8_t* pixels = renderer->Render(f);
      int32_t size = renderer->Bytes();
      if (rendered != nullptr && !rendered->Write(pixels, size_t(size))) return abandon(rendered->Error());
      if (choice.imx) {
        const uint8_t* coded = nullptr;
        if (imx.Compress(pixels, size, &coded, &size, nullptr) != 0 || coded == nullptr)
          return abandon("the IMX compressor refused frame " + std::to_string(f));
        pixels = coded;
      }
      const int32_t result = sink.NextFrame(pixels, size, frameFormat, w, h, 0);
      if (result != 0)
        return abandon("ExportOneFrame - Failed in exporter->NextFrame (" + std::to_string(result) + ") at frame " +
                       std::to_string(f));
    }
    if (sink.GetExportAudio()) {
      // The sound of this frame: the samples from its start to the next frame's.
      const auto sampleOf = [&](int64_t n) {
        return n * sampleRate * rate.GetDenominator() / rate.GetNumerator();
      };
      const int64_t from = sampleOf(f), count = sampleOf(f + 1) - from;
      track.assign(size_t(count), 0);
      mixed.assign(size_t(count * tracks), 0);
      for (int32_t t = 0; t < tracks; ++t) {
        std::fill(track.begin(), track.end(), int16_t(0));
        playlists[size_t(t)]->FillBufferWithSamples(track.data(), SAMPLE64(from), int32_t(count), 2, false, true,
                                                    true);
        for (int64_t i = 0; i < count; ++i) mixed[size_t(i * tracks + t)] = track[size_t(i)];
      }
      if (sink.NextAudio(mixed.data(), int32_t(count * tracks)) != 0)
        return abandon("ExportToVideo - 'exporter->NextAudio' failed");
      samplesSent += count;
    }
  }
  sink.Stop();
  const int32_t timeout = sink.GetBusyTimeoutMs();
  const auto started = std::chrono::steady_clock::now();
  while (sink.IsBusy()) {
    if (timeout >= 0 && std::chrono::steady_clock::now() - started > std::chrono::milliseconds(timeout)) {
      std::fprintf(stderr, "ExportToVideo:  Exporter reporting its is busy for too long after Stop issued, giving up.\n");
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  const bool failed = sink.HasFailed() || sink.IsBusy();
  const std::string why = sink.GetLastError();
  sink.close();
  if (sinkName == "mov") QTExportDataSource::DeleteInstance();
  if (failed) return Fail(("the export failed: " + why).c_str());
  if (rendered != nullptr && !rendered->Commit()) return Fail(rendered->Error().c_str());
  std::printf("sink %s\nframes %lld\nsamples %lld\n", sinkName.c_str(), (long long)frames, (long long)samplesSent);
  if (renderer && renderer->Missing() > 0)
    std::printf("missing-pictures %lld\n", (long long)renderer->Missing());
  return 0;
}

int RunForeignCompressors(const ToolArgs& a) {
  if (a.positional.size() != 2) return ToolUsage("foreign");
  if (a.positional[1] == "avi") {
    std::printf("%s\n", AVIEXPFILT::kNoCompression);
    AviCompressorEnumerator e;
    AVIEXPFILT::OpenCompressorEnumerator(&e);
    char name[1024];
    while (AVIEXPFILT::NextCompressorName(&e, name)) std::printf("%s\n", name);
    return 0;
  }
  if (a.positional[1] == "mov") {
    QuickTimeCompressorEntry table[QuickTimeFileWriter::kMaxCompressors];
    const int32_t last = QTExportDataSource::GetCompressorList(table);
    for (int32_t i = 0; i <= last; ++i) {
      const uint32_t c = table[i].codecType;
      std::printf("%c%c%c%c %s %s\n", char(c >> 24), char(c >> 16), char(c >> 8), char(c), table[i].name,
                  table[i].lossless ? "lossless" : "lossy");
    }
    return 0;
  }
  return ToolUsage("foreign");
}

int RunMxfWrap(const ToolArgs& a) {
  if (a.positional.size() != 3 && a.positional.size() != 4) return ToolUsage("mxf");
  const bool sound = a.positional.size() == 4;
  const std::u16string mpeg = ExportProgramPath(a.positional[1]);
  const std::u16string wav = sound ? ExportProgramPath(a.positional[2]) : std::u16string();
  const std::u16string out = ExportProgramPath(a.positional.back());
  MxfWrapper wrapper;
  if (!wrapper.WrapMpegAndWaveToMxf(out.c_str(), mpeg.c_str(), sound ? wav.c_str() : nullptr, a.Has("d10"))) {
    std::fprintf(stderr, "mxf: the wrap cannot start: %s\n", wrapper.GetError().c_str());
    return 1;
  }
  while (!wrapper.IsFinished()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  if (!wrapper.WaitTermination() || wrapper.HasFailed()) {
    std::fprintf(stderr, "mxf: Error: Mxf wrap failed: %s\n", wrapper.GetError().c_str());
    return 1;
  }
  std::printf("frames %lld\n", (long long)wrapper.GetFramesWritten());
  return 0;
}
