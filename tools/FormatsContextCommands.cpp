// orvix-tool formats context and formats projinfo: what a project context answers, and
// the header of a native project file.
//
//   formats context KIND [--project-path P]   every operation's answer, in table order
//                                             (KIND: orvix, mv2, mt, mt-kwl3; aes31 and
//                                             plugin are refused until they are built)
//   formats projinfo FILE [--media]          what the header reader reads, and the media
//                                             the file's clips use
//   formats projinfo write OUT --version N [--name T] [--notes T] [--sample-rate R]
//       [--frame-rate NUM/DEN] [--drop] [--number-a N] [--number-b N]
//                                             a project archive holding the header only
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/VException.h"
#include "formats/project/MTContext.h"
#include "formats/project/QuillonContext.h"
#include "media/store/DeviceFolder.h"
#include "platform/WinText.h"
#include "runtime/FileArchive.h"
#include "timeline/edit/QuillonProjectInfo.h"
#include "tools/ToolCommand.h"

namespace {

// plat::Utf16ToUtf8 takes a view here, so the text is converted from the string's own storage.
// Every UTF-16 answer goes through this before printf sees it.
std::string Narrow(const std::u16string& text) { return plat::Utf16ToUtf8(std::u16string_view(text)); }
const char* Bool(bool value) { return value ? "true" : "false"; }

// Prints one numbered line per operation. The number is never written out by hand: it comes from
// the position of the call, so the calls below must stay in table order, and adding or dropping
// one renumbers all the lines after it.
int PrintContext(const VContext& c) {
  // NewMediaFileName is called through a non-const reference, the only such call here. The cast is
  // well defined because RunContext creates its contexts as non-const objects.
  VContext& m = const_cast<VContext&>(c);
  int slot = 2;
  // The counter is captured by reference and moves on by one with each printed line. The two
  // lambdas below print through this one, so they share the same numbering.
  auto line = [&slot](const char* name, const std::string& answer) {
    std::printf("%d %s: %s\n", slot++, name, answer.c_str());
  };
  auto b = [&line](const char* name, bool value) { line(name, Bool(value)); };
  auto n = [&line](const char* name, int64_t value) { line(name, std::to_string(value)); };
  line("GetClassName", c.GetClassName());
  // GetClassName has printed as 2 and the counter stands at 3. Setting it to 5 leaves numbers 3
  // and 4 out of the listing, so GetName is 5, GetExtension 6 and SetDataPushPull 7.
  slot = 5;
  line("GetName", Narrow(c.GetName()));
  line("GetExtension", Narrow(c.GetExtension()));
  // A dash marks an operation that is listed but not called. It still has to go through line(), as
  // otherwise SupportsVideo would print as 7 and not 8.
  line("SetDataPushPull", "-");
  b("SupportsVideo", c.SupportsVideo());
  b("SupportsAudio", c.SupportsAudio());
  b("IsProjectFormat", c.IsProjectFormat());
  b("UsesLoadHeaderOption", c.UsesLoadHeaderOption());
  b("IsNativeFormat", c.IsNativeFormat());
  b("HoldsNativeProjectRecords", c.HoldsNativeProjectRecords());
  b("HoldsAudioEdits", c.HoldsAudioEdits());
  b("HoldsProjectMarks", c.HoldsProjectMarks());
  b("HoldsAudioClips", c.HoldsAudioClips());
  b("HoldsTrackLayout", c.HoldsTrackLayout());
  b("HoldsVideoEdits", c.HoldsVideoEdits());
  b("HoldsAudioTrackState", c.HoldsAudioTrackState());
  b("AllowsMixedSampleRates", c.AllowsMixedSampleRates());
  std::string rates;
  // Four questions share one line and so one number, giving text such as "44100=true 48000=true".
  // The separator is left out by comparing with the last value, so a rate added after 192000 needs
  // that test changed too; the frame rate and bit depth lists work the same way.
  for (int32_t hertz : {44100, 48000, 96000, 192000}) {
    rates += std::to_string(hertz) + "=" + Bool(c.IsSampleRateSupported(hertz)) + (hertz == 192000 ? "" : " ");
  }
  line("IsSampleRateSupported", rates);
  std::string codes;
  for (int32_t code = 0; code < 8; ++code) {
    codes += std::to_string(code) + "=" + Bool(c.IsFrameRateSupported(code)) + (code == 7 ? "" : " ");
  }
  line("IsFrameRateSupported", codes);
  b("SupportsLiveSrc", c.SupportsLiveSrc());
  b("HoldsForeignEdits", c.HoldsForeignEdits());
  std::string depths;
  for (int32_t bits : {16, 20, 24, 32}) depths += std::to_string(bits) + "=" + Bool(c.IsBitDepthSupported(bits)) + (bits == 32 ? "" : " ");
  line("IsBitDepthSupported", depths);
  b("CanUnlinkClips", c.CanUnlinkClips());
  b("StoresAudioInZabFiles", c.StoresAudioInZabFiles());
  b("HasFileLimit", c.HasFileLimit());
  b("SupportsTapeMode", c.SupportsTapeMode());
  b("LimitsLinkedChannels", c.LimitsLinkedChannels());
  b("AllowsStudioParameter535", c.AllowsStudioParameter535());
  n("GetVideoTrackLimit", c.GetVideoTrackLimit());
  n("GetAudioTrackLimit", c.GetAudioTrackLimit());
  n("GetMaxVideoTracks", c.GetMaxVideoTracks());
  n("GetMaxAudioTracks", c.GetMaxAudioTracks());
  n("GetMaxVideoClipCount", c.GetMaxVideoClipCount());
  n("GetMaxAudioClipCount", c.GetMaxAudioClipCount());
  n("GetMaxMediaCount", c.GetMaxMediaCount());
  n("GetMaxFileCount", c.GetMaxFileCount());
  n("GetMaxMarkCount", c.GetMaxMarkCount());
  n("GetMaxLinkGroupSize", c.GetMaxLinkGroupSize());
  n("GetMaxLinkedChannels", c.GetMaxLinkedChannels());
  n("GetMaxClipNameLength", c.GetMaxClipNameLength());
  n("GetMaxTrackNameLength", c.GetMaxTrackNameLength());
  n("GetMaxMediaFileNameLength", c.GetMaxMediaFileNameLength());
  // The answer holds for this sample name only, just as the drive question below is asked for E:
  // alone.
  b("IsMediaFileUsable", c.IsMediaFileUsable(u"Take.wav"));
  n("GetReservedValue64", c.GetReservedValue64());
  line("GetMediaFolder", Narrow(c.GetMediaFolder()));
  line("GetMediaFolderOnDrive", Narrow(c.GetMediaFolderOnDrive(u"E:")));
  line("NewMediaFileName", Narrow(m.NewMediaFileName()));
  b("IsVariant", c.IsVariant());
  line("SelectVariant", "-");
  line("ReleaseFile", "-");
  // Each name takes a number of its own, so these six lines run from 54 to 59 and GetProjectPath
  // follows as 60.
  for (const char* name : {"OpenExisting", "CreateNew", "Load", "Save", "SaveAs", "Close"}) line(name, "-");
  line("GetProjectPath", Narrow(c.GetProjectPath()));
  line("GetLocaliseCommandName", Narrow(c.GetLocaliseCommandName()));
  b("IsCommentPromptSuppressed", c.IsCommentPromptSuppressed());
  line("SuppressCommentPrompt", "-");
  return 0;
}

int RunContext(const std::vector<std::string>& raw) {
  const ToolArgs args = ToolArgs::Parse(raw);
  if (args.positional.size() != 1) return ToolUsage("formats");
  const std::string kind = args.positional[0];
  // Stays empty for the MT kinds, which print and return inside their own branch. The refused and
  // unknown kinds return as well, so the code after the chain is reached only with a context set.
  Ptr<Mervale2Context> context;
  if (kind == "orvix") {
    // The null stands where the import command passes its engine, so the answers are given with no
    // project open.
    context = Ptr<Mervale2Context>(new QuillonContext(nullptr));
  } else if (kind == "mv2") {
    context = Ptr<Mervale2Context>(new Mervale2Context(nullptr));
  } else if (kind == "mt" || kind == "mt-kwl3") {
    Ptr<MTContext> mt(new MTContext());
    // Called for plain "mt" too, with false, so the variant is settled explicitly before any
    // answer is printed.
    mt->SelectVariant(kind == "mt-kwl3");
    return PrintContext(*mt);
  } else if (kind == "aes31" || kind == "plugin") {
    std::fprintf(stderr, "formats: the %s context is not part of this program yet\n", kind.c_str());
    return 1;
  } else {
    return ToolUsage("formats");
  }
  if (args.Has("project-path")) context->SetProjectPath(plat::Utf8ToUtf16(args.Get("project-path")));
  return PrintContext(*context);
}

// The positional arguments still include the word "write", so two are expected and the output path
// is the second.
int WriteHeaderOnly(const ToolArgs& args) {
  if (args.positional.size() != 2 || !args.Has("version")) return ToolUsage("formats");
  const std::string out = args.positional[1];
  struct stat st;
  // lstat does not follow links, so a symbolic link at the output path is refused even when it
  // points to a regular file, as is a folder or device. When lstat fails, as for a path that does
  // not exist yet, the code goes on and Create deals with it.
  if (::lstat(out.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    std::fprintf(stderr, "formats: %s is not a regular file\n", out.c_str());
    return 1;
  }
  // atoi gives 0 for text that does not begin with a number, so "--version abc" is caught by the
  // lower bound of the next test.
  const int32_t version = std::atoi(args.Get("version").c_str());
  if (version < 1 || version > FileArchive::kCurrentVersion) {
    std::fprintf(stderr, "formats: version %d cannot be written\n", version);
    return 2;
  }
  QuillonProjectInfo info;
  info.SetName(plat::Utf8ToUtf16(args.Get("name")));
  info.SetNotes(plat::Utf8ToUtf16(args.Get("notes")));
  info.sampleRateNumerator = std::atoi(args.Get("sample-rate", "48000").c_str());
  info.sampleRateDenominator = 1;
  const std::string fps = args.Get("frame-rate", "25/1");
  // "30000/1001" has its slash at 5 and splits into 30000 and 1001. Without a slash, substr takes
  // the whole text and the denominator becomes 1, so "24" means 24/1.
  const std::size_t slash = fps.find('/');
  info.frameRateNumerator = std::atoi(fps.substr(0, slash).c_str());
  info.frameRateDenominator = slash == std::string::npos ? 1 : std::atoi(fps.substr(slash + 1).c_str());
  info.dropFrame = args.Has("drop");
  info.projectNumberA = std::atoi(args.Get("number-a", "0").c_str());
  info.projectNumberB = std::atoi(args.Get("number-b", "-1").c_str());
  try {
    FileArchive archive;
    // The version is set before Create, and the same number is used again below to measure the
    // chunk.
    archive.SetVersionToWrite(version);
    archive.Create(true, plat::Utf8ToUtf16(out).c_str());
    // False is not treated as a failure: the archive is still stored, "none" is printed and the
    // exit status is 0.
    const bool chunk = info.WriteProjectInfoChunk(archive);
    archive.StoreAll();
    // The size comes from building the chunk a second time for the same version, which happens
    // only if one was written.
    std::printf("chunk: %s\n", chunk ? std::to_string(info.MakeProjectInfoChunk(version).size()).c_str() : "none");
  } catch (const VException& e) {
    std::fprintf(stderr, "formats: %s\n", Narrow(e.GetMessage()).c_str());
    return 1;
  }
  return 0;
}

// The first positional word picks the mode, so a file really called "write" has to be given as
// "./write" to be read.
int RunProjinfo(const std::vector<std::string>& raw) {
  // Naming these two as flags keeps them from taking the next argument as their value, as in
  // "--media FILE".
  const ToolArgs args = ToolArgs::Parse(raw, {"media", "drop"});
  if (!args.positional.empty() && args.positional[0] == "write") return WriteHeaderOnly(args);
  if (args.positional.size() != 1) return ToolUsage("formats");
  const std::u16string path = plat::Utf8ToUtf16(args.positional[0]);
  std::u16string thumbnail = path;
  const std::size_t dot = thumbnail.find_last_of(u'.');
  // The extension is cut only if no separator follows the last dot. "a/Song.x" gives
  // "a/Song.thumb", while in "a.b/Song" the dot belongs to the folder, so the result is
  // "a.b/Song.thumb".
  if (dot != std::u16string::npos && thumbnail.find_first_of(u"\\/", dot) == std::u16string::npos) thumbnail.resize(dot);
  QuillonProjectInfo info(path, thumbnail + u".thumb");
  const bool read = info.ReadHeader();
  // ReadHeader answers only yes or no, so a failed file is read again to catch the exception that
  // carries the reason. If this second pass does not throw, no reason is printed.
  if (!read) {
    // The reason, as the header reader met it.
    try {
      FileArchive archive;
      archive.Create(false, path.c_str(), true);
      // A separate object takes the second read, leaving info as ReadHeader left it for the lines
      // printed below.
      QuillonProjectInfo probe;
      probe.ReadProjectInfoChunk(archive);
    } catch (const VException& e) {
      std::fprintf(stderr, "formats: %s\n", Narrow(e.GetMessage()).c_str());
    }
  }
  // The listing is printed after a failed read as well; only this line and the exit status tell
  // the two cases apart.
  std::printf("read: %s\n", Bool(read));
  std::printf("loaded: %s\n", Bool(info.IsLoaded()));
  std::printf("version: %d\n", info.archiveVersion);
  std::printf("creator: %s\n", info.GetCreatorText().c_str());
  std::printf("name: %s\n", Narrow(info.name).c_str());
  // The line above prints the stored field and this one the method's answer, so any difference
  // between them shows.
  std::printf("listed as: %s\n", Narrow(info.GetName()).c_str());
  std::printf("notes: %s\n", Narrow(info.GetNotes()).c_str());
  std::printf("number a: %d\n", info.GetProjectNumberA());
  std::printf("number b: %d\n", info.projectNumberB);
  std::printf("frame rate: %d/%d%s\n", info.frameRateNumerator, info.frameRateDenominator,
              info.dropFrame ? " drop" : "");
  std::printf("sample rate: %d/%d\n", info.sampleRateNumerator, info.sampleRateDenominator);
  std::printf("extension number: %d\n", info.GetExtensionNumber());
  std::printf("backup or foreign: %s\n", Bool(info.IsBackupOrForeign()));
  std::printf("file time: %lld\n", static_cast<long long>(info.GetFileTime()));
  if (args.Has("media")) {
    const Ptr<MediaGuidTree> tree = info.GetMediaGuids(Ptr<MediaGuidTree>());
    MediaGuidTree::Position position;
    // The loop ends on position, not on entry, so the body relies on entry being set whenever
    // position tests true.
    for (Ptr<MediaGuidContainer> entry = tree->GetFirst(position); position; entry = tree->GetNext(position)) {
      std::printf("media: %s\n", Narrow(entry->GetGuid().ToString()).c_str());
    }
  }
  return read ? 0 : 1;
}

}  // namespace

// The arguments come without the subcommand word, since RunContext expects KIND as the sole
// positional one.
int RunFormatsContext(const std::vector<std::string>& args) { return RunContext(args); }
int RunFormatsProjinfo(const std::vector<std::string>& args) { return RunProjinfo(args); }
