// orvix-tool foreign: foreign movies through the import data sources.
//
//   foreign info FILE      the importer chosen, size, rate, frame count, variable-rate
//                          flag, start timecode, codec family, direct read, sound streams
//                          and what DSGetMovieInfo answers
//   foreign frames FILE --format uyvy|10bit|rgb24|bgra (--first N --count K | --at N,M,...)
//                          [--size WxH] --out RAW
//                          the frames, one after another, through the importer video
//                          source (4:2:2) or the data source (RGB)
//   foreign audio FILE OUT.wav
//                          the sound as the import writes it (FinishAudio)
//   foreign extract-audio FILE --media DIR
//                          the sound copied into a new medium of the media folders on DIR
//                          (mapped as drive M:), as a movie dropped on the timeline
//   foreign sequence FILE  the numbered sequence FILE belongs to: prefix, digits, first
//                          and last numbers, count, native format and the frame names
//   foreign cineon FILE [--method 0..5] [--out RAW]
//                          the Cineon header's fields, then the picture loaded by the
//                          method (2 when not given) and written to RAW
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "formats/foreign/AVIFILTIN.h"
#include "formats/foreign/DSHelperFunctions.h"
#include "formats/foreign/ImporterVideoSource.h"
#include "formats/foreign/MovieReader.h"
#include "formats/foreign/QTImportDataSource.h"
#include "formats/foreign/SequentialBitmapImporter.h"
#include "media/store/DataSourceManager.h"
#include "media/store/VContext.h"
#include "media/store/VVideoFrameBuffer.h"
#include "platform/DriveTable.h"
#include "platform/ReplaceFile.h"
#include "platform/WinText.h"
#include "runtime/AppFolders.h"
#include "runtime/StartUpSweep.h"
#include "runtime/HeadlessUI.h"
#include "runtime/RegistryConfig.h"
#include "runtime/VUI.h"
#include "tools/ForeignExportCommands.h"
#include "tools/ToolCommand.h"
#include "video/PixelConversion.h"

namespace {

std::u16string ProgramPathOf(const std::string& native) {
  // The path is made absolute first, so the result no longer depends on the working directory.
  // Normalising is purely textual: from /home/x, "../a/./b.mov" becomes /home/a/b.mov, and
  // symbolic links are not resolved.
  return NativeToProgramPath(std::filesystem::absolute(native).lexically_normal().string());
}

std::unique_ptr<VAVImportDataSource> MakeDataSource(const std::u16string& path) {
  // The source comes back unopened and may be null. Callers test for null before Open and again
  // when they build the error text, where null reads "no importer".
  return ImporterVideoSource::MakeDataSource(path.c_str());
}

std::string Timecode(int64_t frame, int fps) {
  // Keeps the divisions below defined when the rate is unknown or rounds to zero. Frames are
  // counted without dropped numbers and hours do not wrap at 24: frame 90137 at 25 fps is 3605
  // seconds and 12 frames, so 01:00:05:12.
  if (fps <= 0) fps = 25;
  char text[96];  // room for four 64-bit fields
  std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld:%02lld", (long long)(frame / fps / 3600),
                (long long)(frame / fps / 60 % 60), (long long)(frame / fps % 60), (long long)(frame % fps));
  return text;
}

int RunInfo(const ToolArgs& a) {
  if (a.positional.size() != 2) return ToolUsage("foreign");
  // Two spellings of one file are needed: the reader opens the native path, while the importer
  // choice and DSGetMovieInfo take the program path.
  const std::string native = std::filesystem::absolute(a.positional[1]).string();
  const std::u16string path = ProgramPathOf(a.positional[1]);
  MovieReader reader;
  if (!reader.Open(native)) {
    std::fprintf(stderr, "foreign: %s\n", reader.LastError().c_str());
    return 1;
  }
  std::printf("importer %s\n", ImporterVideoSource::ChooseImporter(path.c_str()));
  std::printf("container %s\n", reader.FormatName().c_str());
  if (reader.HasVideo()) {
    std::printf("size %dx%d\n", reader.Width(), reader.Height());
    std::printf("rate %d/%d %s\n", reader.RateNumerator(), reader.RateDenominator(),
                reader.IsRateKnown() ? "known" : "unknown");
    std::printf("frames %lld\n", (long long)reader.FrameCount());
    std::printf("variable-rate %s\n", reader.HasVariableRate() ? "yes" : "no");
    std::printf("codec %s tag %s\n", reader.CodecName().c_str(),
                reader.CodecTag().empty() ? "-" : reader.CodecTag().c_str());
    std::printf("family %s\n", MovieCodecFamilyName(reader.Family()));
    std::printf("bits %d\n", reader.BitsPerComponent());
    std::printf("direct-read %s\n", reader.CanReadStored() ? "yes" : "no");
  } else {
    std::printf("pictures none\n");
  }
  // The rate is rounded to a whole number for the timecode, so 29.97 counts as 30 frames a second.
  // The raw frame number is printed beside it for exact comparison.
  if (reader.HasStartTimecode())
    std::printf("start-timecode %s frame %lld\n",
                Timecode(reader.StartTimecodeFrame(), int(reader.Rate() + 0.5)).c_str(),
                (long long)reader.StartTimecodeFrame());
  else
    std::printf("start-timecode none\n");
  std::printf("sound-streams %zu\n", reader.SoundStreams().size());
  for (const MovieSoundStream& s : reader.SoundStreams())
    std::printf("sound %d %s %d ch %d Hz %d bits\n", s.index, s.codec.c_str(), s.channels, s.rate, s.bits);
  SAMPLE64 length;
  double rate = 0;
  FRAME frames;
  int32_t streams = 0;
  HeadlessUI ui;
  // The global pointer refers to a local object, so it is cleared right after the call, before ui
  // goes out of scope. DSGetMovieInfo is asked separately from the reader, and its failure is only
  // printed: the command still returns 0.
  SetGlobalUI(&ui);
  const bool ok = DSGetMovieInfo(path.c_str(), length, rate, frames, streams);
  SetGlobalUI(nullptr);
  std::printf("movie-info %s samples %lld rate %g frames %d audio %d\n", ok ? "ok" : "failed",
              (long long)length.GetSamples(), rate, frames.GetValue(), streams);
  return 0;
}

bool ParseList(const std::string& text, std::vector<int>& out) {
  std::stringstream in(text);
  std::string item;
  // Each item must be a whole decimal number from 0 to 2^30, which fits an int. Order and
  // duplicates are kept, so "5,2,5" gives three entries. An empty item between commas is refused,
  // and so is a list without items.
  while (std::getline(in, item, ',')) {
    char* end = nullptr;
    const long v = std::strtol(item.c_str(), &end, 10);
    if (item.empty() || *end != 0 || v < 0 || v > (1L << 30)) return false;
    out.push_back(int(v));
  }
  return !out.empty();
}

int RunFrames(const ToolArgs& a) {
  if (a.positional.size() != 2 || !a.Has("format") || !a.Has("out")) return ToolUsage("foreign");
  const std::string format = a.Get("format");
  // Bits per pixel, and also the switch between the two reading routes: 16 and 20 go through the
  // importer video source, 24 and 32 through the data source.
  int depth = 0;
  if (format == "uyvy") depth = 16;
  else if (format == "10bit") depth = 20;
  else if (format == "rgb24") depth = 24;
  else if (format == "bgra") depth = 32;
  else return ToolUsage("foreign");
  std::vector<int> frames;
  if (a.Has("at")) {
    if (!ParseList(a.Get("at"), frames)) return ToolUsage("foreign");
  } else {
    // atoi gives 0 for text that is not a number, so such a --count is refused by the test below.
    // The upper limit of 2^24 bounds the frame list before it is built.
    const int first = std::atoi(a.Get("first", "0").c_str());
    const int count = std::atoi(a.Get("count", "1").c_str());
    if (first < 0 || count <= 0 || count > (1 << 24)) return ToolUsage("foreign");
    for (int i = 0; i < count; ++i) frames.push_back(first + i);
  }
  const std::u16string path = ProgramPathOf(a.positional[1]);
  HeadlessUI ui;
  SetGlobalUI(&ui);
  // Clears the global UI on every return path. Locals are destroyed in reverse order, so this runs
  // before ui itself goes, and after source and data, which are declared later and may still need
  // the UI while closing.
  struct UiReset {
    ~UiReset() { SetGlobalUI(nullptr); }
  } reset;

  // 4:2:2 through the importer video source, RGB through the data source itself (the
  // importer source opens its data source for 4:2:2).
  Ptr<ImporterVideoSource> source;
  // Exactly one of source and data is set from here on, and the later steps choose their route by
  // testing source.
  std::unique_ptr<VAVImportDataSource> data;
  int width = 0, height = 0;
  if (depth <= 20) {
    source = Ptr<ImporterVideoSource>(new ImporterVideoSource());
    if (!source->SetFilename(path.c_str())) {
      std::fprintf(stderr, "foreign: %s cannot be opened\n", a.positional[1].c_str());
      return 1;
    }
    width = source->GetWidth(), height = source->GetHeight();
  } else {
    data = MakeDataSource(path);
    // Format 5 belongs to 24-bit and 6 to 32-bit pixels. The frame loop must ask for the same
    // number that the source was opened with.
    if (!data || !data->Open(path.c_str(), depth == 24 ? 5 : 6, nullptr, true)) {
      std::fprintf(stderr, "foreign: %s cannot be opened: %s\n", a.positional[1].c_str(),
                   data ? data->GetLastError().c_str() : "no importer");
      return 1;
    }
    // The range is set to the whole movie before a frame is requested, so any frame number within
    // it can be asked for in any order.
    data->SetRange(0, data->GetNumFrames());
    width = data->GetWidth(), height = data->GetHeight();
  }
  // Without --size these stay the movie's own dimensions. With it, sscanf must read both numbers,
  // and each must lie between 1 and 8192.
  int outWidth = width, outHeight = height;
  if (a.Has("size") && (std::sscanf(a.Get("size").c_str(), "%dx%d", &outWidth, &outHeight) != 2 || outWidth <= 0 ||
                        outHeight <= 0 || outWidth > 8192 || outHeight > 8192))
    return ToolUsage("foreign");
  // Bytes written per row. A smaller --size narrows the output, a larger one does not widen it: a
  // 1920x1080 movie with --size 1280x2000 gives 1280 pixels and 1080 rows, so 2560 bytes a row for
  // uyvy and 3840 for rgb24. The 10-bit layout is not a whole number of bytes per pixel, so its
  // pitch has its own function.
  const int stride = depth == 20 ? CalculateYUV422Pitch(std::min(outWidth, width), 10)
                                 : std::min(outWidth, width) * (depth == 16 ? 2 : depth / 8);
  const int rows = std::min(outHeight, height);

  const std::string out = a.Get("out");
  // Frames go to a neighbouring ".part" file, which replaces the target only once it is complete.
  // An existing output therefore survives a failed run.
  const std::string temp = out + ".part";
  std::ofstream file(temp, std::ios::binary | std::ios::trunc);
  if (!file) {
    std::fprintf(stderr, "foreign: cannot write %s\n", temp.c_str());
    return 1;
  }
  // One buffer serves every frame, since each is written out before the next is read. The size is
  // computed in 64 bits so that stride times rows cannot overflow an int.
  Ptr<VVideoFrameBuffer> buffer(new VVideoFrameBuffer(int64_t(stride) * rows, outWidth, outHeight, stride));
  buffer->bufferBitsPerPixel = depth;
  for (int f : frames) {
    const uint8_t* pixels = nullptr;
    if (source) {
      if (source->FillVideoFrameBuffer(buffer, FRAME(f), false)) pixels = buffer->GetData();
    } else {
      pixels = data->GetVideoFrameWanted(f, depth == 24 ? 5 : 6);
    }
    // Either route reports failure as a null pointer. One unreadable frame ends the whole command,
    // and the partial file is closed and removed so that no short output remains.
    if (pixels == nullptr) {
      file.close();
      std::filesystem::remove(temp);
      const std::string why = source ? source->GetDataSource()->GetLastError() : data->GetLastError();
      std::fprintf(stderr, "foreign: frame %d cannot be read: %s\n", f, why.c_str());
      return 1;
    }
    if (source) {
      // The buffer was created with this very stride, so its rows lie without gaps and go out in
      // one write.
      file.write(reinterpret_cast<const char*>(pixels), std::streamsize(int64_t(stride) * rows));
    } else {
      // The data source has its own row length, which can exceed the bytes wanted. Rows are
      // therefore picked out one at a time, stepping by its pitch but writing only stride bytes.
      const int pitch = data->GetBytesPerLine();
      for (int y = 0; y < rows; ++y) file.write(reinterpret_cast<const char*>(pixels) + int64_t(y) * pitch, stride);
    }
  }
  // Closing flushes the last data and records a failure in the stream state, so the test of file
  // below covers the writes and the close together. It has to come before the replacement.
  file.close();
  const int64_t repeated =
      source ? source->GetDataSource()->GetRepeatedFrames() : data ? data->GetRepeatedFrames() : 0;
  // Repeated frames are a warning on the error stream only; the output is kept and the status
  // stays 0.
  if (repeated > 0) std::fprintf(stderr, "foreign: %lld frames had no picture and repeat the frame before\n",
                                 (long long)repeated);
  std::string why;
  if (!file || !plat::ReplaceWithFile(temp, out, &why)) {
    std::filesystem::remove(temp);
    std::fprintf(stderr, "foreign: cannot write %s %s\n", out.c_str(), why.c_str());
    return 1;
  }
  std::printf("frames %zu size %dx%d stride %d\n", frames.size(), std::min(outWidth, width), rows, stride);
  return 0;
}

int RunAudio(const ToolArgs& a) {
  if (a.positional.size() != 3) return ToolUsage("foreign");
  const std::u16string path = ProgramPathOf(a.positional[1]);
  const std::u16string target = ProgramPathOf(a.positional[2]);
  std::unique_ptr<VAVImportDataSource> data = MakeDataSource(path);
  // Format 6 is tried only when opening with 0 is refused, so a file that accepts either one gets
  // through. The null test comes first and short-circuits both calls.
  if (!data || (!data->Open(path.c_str(), 0, nullptr, false) && !data->Open(path.c_str(), 6, nullptr, false))) {
    std::fprintf(stderr, "foreign: %s cannot be opened: %s\n", a.positional[1].c_str(),
                 data ? data->GetLastError().c_str() : "no importer");
    return 1;
  }
  if (!data->HasAudio()) {
    std::fprintf(stderr, "foreign: %s has no sound\n", a.positional[1].c_str());
    return 1;
  }
  // The output name is set before FinishAudio, which is given the same name again. A file without
  // sound has already been turned away, before any output was named.
  data->SetAudioOutputFile(target.c_str());
  if (!data->FinishAudio(target.c_str(), nullptr)) {
    std::fprintf(stderr, "foreign: the sound of %s cannot be written: %s\n", a.positional[1].c_str(),
                 data->GetLastError().c_str());
    return 1;
  }
  std::printf("wrote %s\n", a.positional[2].c_str());
  return 0;
}

int RunExtract(const ToolArgs& a) {
  if (a.positional.size() != 2 || !a.Has("media")) return ToolUsage("foreign");
  const std::string drive = std::filesystem::absolute(a.Get("media")).string();
  HeadlessUI ui;
  SetGlobalUI(&ui);
  // Order matters through this setup: the UI is in place before the folders are loaded, and drive
  // M is mapped and the configuration set before the store is created and started.
  LoadBaseDirectory();
  CreateStartUpFolders();
  SweepEndedPartialFiles();
  if (!plat::DriveTable::Get().SetMapping('M', drive)) {
    std::fprintf(stderr, "foreign: cannot map %s\n", drive.c_str());
    SetGlobalUI(nullptr);
    return 2;
  }
  SetCompanyName();
  SetConfigCommandLine(u"-NOMEDIATHREAD");
  Ptr<DataSourceManager> store(new DataSourceManager());
  SetDataSourceManager(store);
  store->Startup(Ptr<VProgressDisplay>());
  // The urgent scan is waited for before the sound is requested, so that the store is ready to
  // take a new medium.
  store->WaitForUrgentScan(Ptr<VProgressDisplay>());
  // A movie on the media drive is named by its drive letter, as the program names it.
  std::u16string path = ProgramPathOf(a.positional[1]);
  // Compares the paths as text. With --media /media/d, the file /media/d/Clips/a.mov gives
  // Clips/a.mov and is named M:\Clips\a.mov, while /media/other/a.mov gives ../other/a.mov and
  // keeps its ordinary program path.
  const std::filesystem::path relative =
      std::filesystem::absolute(a.positional[1]).lexically_normal().lexically_relative(drive);
  // The first path component is compared, not the first two characters, so a file named
  // "..take.mov" on the drive still counts as being on it. An empty result means that no relative
  // path exists.
  if (!relative.empty() && relative.begin()->string() != "..") {
    std::string text = "M:\\" + relative.string();
    std::replace(text.begin(), text.end(), '/', '\\');
    path = plat::Utf8ToUtf16(text);
  }
  bool cancelled = false;
  const MediaGuid guid = DSGetAudioFromVideo(path.c_str(), *store, &cancelled);
  int status = 0;
  // A null identifier is the failure signal. The status is kept in a variable instead of returning
  // here, because the store must still be shut down below.
  if (guid.IsNull()) {
    std::fprintf(stderr, "foreign: Could not read audio from %s\n", a.positional[1].c_str());
    status = 1;
  } else {
    std::printf("sound %s\n", plat::Utf16ToUtf8(guid.ToString()).c_str());
    // The file line is extra: it appears only when the store finds the medium and can name its
    // file, and its absence does not change the status.
    const Ptr<VMedia> media = store->GetMediaFromGuid(guid, nullptr, true);
    char16_t file[DataSourceManager::kPathLength] = {};
    if (media && media->GetFilename(file)) std::printf("file %s\n", plat::Utf16ToUtf8(file).c_str());
  }
  for (const std::u16string& line : ui.Transcript()) std::fprintf(stderr, "%s\n", plat::Utf16ToUtf8(line).c_str());
  // The scan thread is stopped before the global store is released, and the UI pointer is cleared
  // last, while ui is still alive.
  store->StopScanThread();
  SetDataSourceManager(Ptr<DataSourceManager>());
  SetGlobalUI(nullptr);
  return status;
}

int RunSequence(const ToolArgs& a) {
  if (a.positional.size() != 2) return ToolUsage("foreign");
  const std::u16string path = ProgramPathOf(a.positional[1]);
  SequentialBitmapImporter sequence;
  // Tries the two picture formats that RunFrames uses, 5 for 24-bit and then 6 for 32-bit; the
  // sequence is refused only when both fail.
  if (!sequence.Open(path.c_str(), 5, nullptr, false) && !sequence.Open(path.c_str(), 6, nullptr, false)) {
    std::fprintf(stderr, "foreign: %s cannot be opened: %s\n", a.positional[1].c_str(),
                 sequence.GetLastError().c_str());
    return 1;
  }
  std::printf("prefix %s\n", sequence.GetPrefix().c_str());
  std::printf("extension %s\n", sequence.GetExtension().c_str());
  std::printf("digits %d\n", sequence.GetDigits());
  std::printf("first %d\nlast %d\ncount %d\n", sequence.GetFirstNumber(), sequence.GetLastNumber(),
              sequence.GetNumFrames());
  std::printf("size %dx%d\n", sequence.GetWidth(), sequence.GetHeight());
  std::printf("native %d\n", sequence.GetNativeFormat());
  // FrameFileName takes the number in the file name, not an index from zero, and the last number
  // is included: first 8 and last 10 print three names.
  for (int32_t n = sequence.GetFirstNumber(); n <= sequence.GetLastNumber(); ++n)
    std::printf("frame %s\n", sequence.FrameFileName(n).c_str());
  return 0;
}

int RunCineon(const ToolArgs& a) {
  if (a.positional.size() != 2) return ToolUsage("foreign");
  const std::string native = std::filesystem::absolute(a.positional[1]).string();
  const int method = std::atoi(a.Get("method", "2").c_str());
  // Checked before the method reaches BytesPerPixel, whose answer sizes the output buffer.
  if (method < 0 || method > 5) return ToolUsage("foreign");
  CineonHeader record;
  {
    std::FILE* f = std::fopen(native.c_str(), "rb");
    if (f == nullptr) {
      std::fprintf(stderr, "foreign: cannot open %s\n", native.c_str());
      return 1;
    }
    const bool ok = Cineon::ReadHeader(record, f);
    // Closed before the result is examined, so the file is released whether or not the header is
    // accepted. Cineon::Load later opens the picture by name.
    std::fclose(f);
    if (!ok) {
      std::fprintf(stderr, "foreign: %s: the Cineon header is refused\n", native.c_str());
      return 1;
    }
  }
  // Printed before the picture is loaded, so the header's fields are shown even when the load
  // fails.
  std::printf("size %dx%d\nbits %d\nchannels %d\ninterleave %d\npacking %d\ndata-offset %u\n", record.width,
              record.height, record.bits, record.Channels(), record.Interleave(), record.Packing(),
              record.DataOffset());
  const int32_t bytesPerPixel = Cineon::BytesPerPixel(method);
  // Each factor is widened before multiplying, so the product is not limited to 32 bits: 2048x1556
  // at 4 bytes a pixel needs 12746752 bytes.
  std::vector<uint8_t> output(size_t(record.width) * size_t(record.height) * size_t(bytesPerPixel));
  // The record only borrows this memory. The vector must stay alive and must not be resized while
  // Load fills it.
  record.output = output.data();
  record.outputSize = int32_t(output.size());
  if (!Cineon::Load(native, record, record.width, record.height, method)) {
    std::fprintf(stderr, "foreign: %s cannot be loaded by method %d\n", native.c_str(), method);
    return 1;
  }
  std::printf("loaded method %d bytes %zu\n", method, output.size());
  if (a.Has("out")) {
    const std::string out = a.Get("out");
    const std::string temp = out + ".part";
    std::string why;
    std::ofstream file(temp, std::ios::binary | std::ios::trunc);
    // A failed open needs no test of its own: writing to and closing such a stream leaves it in
    // the failed state, which the check below catches before the target is touched.
    file.write(reinterpret_cast<const char*>(output.data()), std::streamsize(output.size()));
    file.close();
    if (!file || !plat::ReplaceWithFile(temp, out, &why)) {
      std::filesystem::remove(temp);
      std::fprintf(stderr, "foreign: cannot write %s %s\n", out.c_str(), why.c_str());
      return 1;
    }
  }
  return 0;
}

int RunForeign(const std::vector<std::string>& argv) {
  const ToolArgs a = ToolArgs::Parse(argv, {"compress-audio", "streaming"});
  if (a.positional.empty()) return ToolUsage("foreign");
  // The verb stays in the list as the first positional argument, so the handlers count it too: a
  // size of 2 means the verb and one file, and positional[1] is the file.
  const std::string& verb = a.positional[0];
  if (verb == "info") return RunInfo(a);
  if (verb == "frames") return RunFrames(a);
  if (verb == "audio") return RunAudio(a);
  if (verb == "extract-audio") return RunExtract(a);
  if (verb == "sequence") return RunSequence(a);
  if (verb == "cineon") return RunCineon(a);
  if (verb == "export") return RunForeignExport(a);
  if (verb == "compressors") return RunForeignCompressors(a);
  return ToolUsage("foreign");
}

}  // namespace

// Built during static initialisation; the constructor hands over the name, the usage text, the
// summary and RunForeign, which dispatches on the verb.
static ToolCommand foreignCommand(
    "foreign",
    "info FILE | frames FILE --format uyvy|10bit|rgb24|bgra (--first N --count K | --at N,M,...) [--size WxH] "
    "--out RAW | audio FILE OUT.wav | extract-audio FILE --media DIR | sequence FILE | "
    "cineon FILE [--method 0..5] [--out RAW] | "
    "export SCRIPT OUT --sink avi|mov|mxf-d10|mxf-longgop|mpeg|bmp|vmu|dv|audio [--codec NAME] [--quality Q] "
    "[--keyframes N] [--rate N/D] [--size WxH] [--audio CHANNELS] [--compress-audio] [--streaming] "
    "[--digits N --first F] [--source-mxf F --track E:T] [--rendered RAW] | compressors avi|mov",
    "foreign movies through the import data sources: description, frames, sound", RunForeign);
