// orvix-tool audio decode and audio mp3: the compressed-audio decoders and the MP3
// source from the command line.
//
//   audio decode FILE.(mp3|mp2|aac) OUT.wav
//       runs the file decoder of the extension into a data sink and puts the WAV file it
//       wrote at OUT.wav; prints "channels C rate R frames N".
//   audio decode FILE.(mp3|mp2|aac) --media DIR
//       decodes into a new medium of the media folders on DIR (mapped as drive M:), as a
//       file dropped on the timeline; prints the medium's identity and file.
//   audio mp3 FILE [--info] [--fill POS COUNT CHANNEL BYTES --out RAW]...
//       opens an MP3AudioSource on FILE: --info prints rate, channels, bytes per sample,
//       frames, bit rate, layer and first-frame offset; each --fill writes COUNT samples
//       of CHANNEL from frame POS in BYTES-byte samples (2, 3 or 4 = float), appended to
//       RAW.
//
// Exit status: 0 done; 1 when the file could not be decoded or opened; 2 usage.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "formats/foreign/MP3AudioSource.h"
#include "formats/foreign/MP3READER_IMPL.h"
#include "formats/foreign/MP3RW_IMPL.h"
#include "formats/foreign/VFileDecoder.h"
#include "media/audio/SimpleDataSink.h"
#include "media/store/DataSourceManager.h"
#include "media/store/VContext.h"
#include "media/store/VMedia.h"
#include "platform/DriveTable.h"
#include "platform/NativePath.h"
#include "platform/ReplaceFile.h"
#include "platform/WinText.h"
#include "runtime/AppFolders.h"
#include "runtime/StartUpSweep.h"
#include "runtime/HeadlessUI.h"
#include "runtime/RegistryConfig.h"
#include "runtime/VUI.h"
#include "tools/ToolCommand.h"

namespace {

std::u16string ToolProgramPath(const std::string& native) {
  return NativeToProgramPath(std::filesystem::absolute(native).lexically_normal().string());
}

int DecodeToWav(const std::string& input, const std::string& output) {
  std::unique_ptr<VFileDecoder> decoder(VFileDecoder::CreateForPath(plat::Utf8ToUtf16(input)));
  if (!decoder) return ToolUsage("audio decode");
  // The sink writes into a folder of its own beside OUT; its file is moved to OUT.
  const std::filesystem::path target = std::filesystem::absolute(output);
  const std::filesystem::path folder =
      target.parent_path() / (".orvix-decode-" + std::to_string(::getpid()));
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  Ptr<SimpleDataSink> sink(new SimpleDataSink(ToolProgramPath(folder.string()).c_str()));
  const bool ok = decoder->DecodeToSink(ToolProgramPath(input).c_str(), sink);
  int status = 1;
  if (!ok) {
    std::fprintf(stderr, "audio decode: Could not convert %s file %s\n",
                 plat::Utf16ToUtf8(decoder->GetExtension()).c_str(), input.c_str());
  } else {
    const char16_t* written = sink->GetChannelFilename(0);
    std::string why;
    if (written == nullptr || !plat::ReplaceWithFile(plat::ToNativePath(std::u16string_view(written)), target.string(), &why)) {
      std::fprintf(stderr, "audio decode: cannot write %s %s\n", output.c_str(), why.c_str());
    } else {
      std::printf("wrote %s\n", output.c_str());
      status = 0;
    }
  }
  sink = Ptr<SimpleDataSink>();
  std::filesystem::remove_all(folder, ec);
  return status;
}

int DecodeToMedia(const std::string& input, const std::string& mediaDir) {
  std::unique_ptr<VFileDecoder> decoder(VFileDecoder::CreateForPath(plat::Utf8ToUtf16(input)));
  if (!decoder) return ToolUsage("audio decode");
  const std::string drive = std::filesystem::absolute(mediaDir).string();
  HeadlessUI ui;
  SetGlobalUI(&ui);
  LoadBaseDirectory();
  CreateStartUpFolders();
  SweepEndedPartialFiles();
  if (!plat::DriveTable::Get().SetMapping('M', drive)) {
    std::fprintf(stderr, "audio decode: cannot map %s\n", drive.c_str());
    SetGlobalUI(nullptr);
    return 2;
  }
  SetCompanyName();
  SetConfigCommandLine(u"-NOMEDIATHREAD");
  Ptr<DataSourceManager> store(new DataSourceManager());
  SetDataSourceManager(store);
  store->Startup(Ptr<VProgressDisplay>());
  store->WaitForUrgentScan(Ptr<VProgressDisplay>());
  int status = 1;
  std::u16string message;
  const Ptr<VMedia> media = ConvertIntoNewMedium(ToolProgramPath(input), *store, Ptr<VContext>(), &message);
  if (!media) {
    std::fprintf(stderr, "audio decode: %s\n", plat::Utf16ToUtf8(message).c_str());
  } else {
    char16_t file[DataSourceManager::kPathLength] = {};
    media->GetFilename(file);
    int32_t rate = 0, denominator = 1;
    media->GetRate(rate, denominator);
    std::printf("media %s channels %d rate %d\nfile %s\n", plat::Utf16ToUtf8(media->GetGuid().ToString()).c_str(),
                media->GetNumChannels(), rate, plat::Utf16ToUtf8(file).c_str());
    status = 0;
  }
  for (const std::u16string& line : ui.Transcript()) std::fprintf(stderr, "%s\n", plat::Utf16ToUtf8(line).c_str());
  store->StopScanThread();
  SetDataSourceManager(Ptr<DataSourceManager>());
  SetGlobalUI(nullptr);
  return status;
}

int RunDecode(const std::vector<std::string>& argv) {
  const ToolArgs a = ToolArgs::Parse(argv);
  if (a.positional.size() == 2 && !a.Has("media")) return DecodeToWav(a.positional[0], a.positional[1]);
  if (a.positional.size() == 1 && a.Has("media")) return DecodeToMedia(a.positional[0], a.Get("media"));
  return ToolUsage("audio decode");
}

/// A whole decimal number; false for anything else.
bool ParseMp3ToolNumber(const std::string& text, long long* value) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  *value = std::strtoll(text.c_str(), &end, 10);
  return errno == 0 && end != nullptr && *end == 0;
}

int RunMp3(const std::vector<std::string>& argv) {
  if (argv.empty()) return ToolUsage("audio mp3");
  const std::string input = argv[0];
  bool info = false;
  struct Fill {
    int64_t position;
    int32_t count, channel, bytes;
  };
  std::vector<Fill> fills;
  std::string out;
  for (size_t i = 1; i < argv.size(); ++i) {
    if (argv[i] == "--info") {
      info = true;
    } else if (argv[i] == "--fill" && i + 4 < argv.size()) {
      long long v[4];
      for (int k = 0; k < 4; ++k)
        if (!ParseMp3ToolNumber(argv[i + 1 + size_t(k)], &v[k])) return ToolUsage("audio mp3");
      // A fill of a channel at a frame, at most 16 M samples of 1 to 4 bytes.
      if (v[0] < 0 || v[1] < 0 || v[1] > (1 << 24) || v[2] < 0 || v[2] > 255 || v[3] < 1 || v[3] > 4)
        return ToolUsage("audio mp3");
      fills.push_back({int64_t(v[0]), int32_t(v[1]), int32_t(v[2]), int32_t(v[3])});
      i += 4;
    } else if (argv[i] == "--out" && i + 1 < argv.size()) {
      out = argv[++i];
    } else {
      return ToolUsage("audio mp3");
    }
  }
  if (!fills.empty() && out.empty()) return ToolUsage("audio mp3");
  Ptr<MP3AudioSource> source(new MP3AudioSource());
  if (!source->SetFilename(ToolProgramPath(input).c_str())) {
    const int32_t code = MP3AudioSource::SharedComponent().GetLastOpenError();
    std::fprintf(stderr, "audio mp3: cannot open %s: %s\n", input.c_str(),
                 MP3AudioSource::SharedComponent().GetErrorText(code));
    return 1;
  }
  if (info) {
    int32_t rate = 0, denominator = 1;
    source->GetRate(rate, denominator);
    std::printf("rate %d\nchannels %d\nbytes %d\nframes %lld\n", rate, source->GetNumChannels(),
                source->BytesPerSample(), static_cast<long long>(source->GetNumSamples()));
    // The reader's own figures, through a reader of the same component.
    std::unique_ptr<MP3READER_IMPL> reader(MP3AudioSource::SharedComponent().OpenReader(ToolProgramPath(input).c_str()));
    if (reader) {
      std::printf("bitrate %d\nlayer %d\nfirst-frame %lld\n", reader->GetBitRate(), reader->GetLayer(),
                  static_cast<long long>(reader->GetFirstFrameOffset()));
    }
  }
  if (!fills.empty()) {
    // The fills are written beside OUT and put in its place once all succeeded, so a
    // failed fill leaves OUT as it was.
    const std::string part = out + ".part-" + std::to_string(::getpid());
    std::ofstream file(part, std::ios::binary | std::ios::trunc);
    bool filled = static_cast<bool>(file);
    for (const Fill& f : fills) {
      if (!filled) break;
      std::vector<char> buffer(size_t(f.count) * size_t(f.bytes));
      if (!source->FillBufferWithSamples(buffer.data(), SAMPLE64(f.position), f.count, f.channel, f.bytes)) {
        std::fprintf(stderr, "audio mp3: the fill at %lld failed\n", static_cast<long long>(f.position));
        file.close();
        std::remove(part.c_str());
        return 1;
      }
      file.write(buffer.data(), std::streamsize(buffer.size()));
      filled = static_cast<bool>(file);
    }
    file.close();
    std::string why;
    if (!filled || file.fail() || !plat::ReplaceWithFile(part, out, &why)) {
      std::remove(part.c_str());
      std::fprintf(stderr, "audio mp3: cannot write %s %s\n", out.c_str(), why.c_str());
      return 1;
    }
  }
  return 0;
}

ToolCommand decodeCommand("audio decode", "FILE.(mp3|mp2|aac) (OUT.wav | --media DIR)",
                          "converts an MP3, MP2 or AAC file into a WAV file or a new medium", RunDecode);
ToolCommand mp3Command("audio mp3", "FILE [--info] [--fill POS COUNT CHANNEL BYTES]... [--out RAW]",
                       "opens an MP3 source: its figures, and fills of one channel at any position", RunMp3);

}  // namespace
