/*
 * Reads an AES31 edit list and replays it as calls on a VDataPush importer. Open counts the lines
 * of the source index for the progress display, then runs a parser that is given this object and
 * reports what it finds through the Set, Add, Begin and End methods. Sources go into a table by
 * their index, and the events of the list refer to them by that index, so a source has to be
 * stored before an entry uses it. Between BeginEntry and EndEntry the parts of one event collect
 * in m_entry; EndEntry turns them into clips, silence and dissolves. Times stay in samples of the
 * list's rate until At converts them for the importer.
 */
#include "formats/adl/AES31BisonReader.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

#include "base/Log.h"
#include "formats/adl/AdlTimecode.h"
#include "media/audio/AudioFile.h"
#include "media/audio/SampleProcessing.h"
#include "media/store/DataSourceManager.h"
#include "media/store/PluginHolder.h"
#include "media/store/VMedia.h"
#include "platform/DriveTable.h"
#include "platform/WinText.h"
#include "runtime/AppFolders.h"
#include "runtime/RegistryConfig.h"
#include "runtime/FrameRate.h"
#include "runtime/TimeDomain.h"
#include "runtime/VUI.h"

namespace {

constexpr int32_t kMaxSourceIndex = 1000000;  // far above any real list; bounds the table

std::string Native(const std::u16string& path) { return plat::DriveTable::Get().ToNative(path); }

// A path that maps to nothing native counts as no file, and the error code overload keeps a file
// system error from throwing.
bool IsFile(const std::u16string& path) {
  const std::string native = Native(path);
  std::error_code ec;
  return !native.empty() && std::filesystem::is_regular_file(native, ec);
}

/// The name and extension of a backslashed path.
std::u16string NameOf(const std::u16string& path) {
  // "C:\Audio\a.wav" gives "a.wav"; a path that ends in a backslash gives an empty name, which
  // Resolve turns down.
  const size_t slash = path.find_last_of(u'\\');
  return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

// Changes only A to Z and leaves accented letters alone, which is enough for the URL prefixes and
// extensions compared here.
std::u16string Lower(std::u16string text) {
  for (char16_t& c : text) {
    if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
  }
  return text;
}

bool StartsWith(const std::u16string& text, const std::u16string& prefix, bool anyCase) {
  if (text.size() < prefix.size()) return false;
  const std::u16string head = text.substr(0, prefix.size());
  return anyCase ? Lower(head) == Lower(prefix) : head == prefix;
}

// -6.04 dB becomes -60. The clamp comes before the cast because converting a double that does not
// fit an int32_t is undefined; NaN and infinity give 0.
int32_t TenthsOfDb(float dB) {
  const double tenths = double(dB) * 10.0;
  if (!std::isfinite(tenths)) return 0;
  return int32_t(std::clamp(std::round(tenths), -100000.0, 100000.0));
}

// Rounds down, not towards zero: -2.5 becomes -3.
int32_t ToInt(double value) {
  if (!std::isfinite(value)) return 0;
  return int32_t(std::clamp(std::floor(value), -100000.0, 100000.0));
}

}  // namespace

AES31BisonReader::AES31BisonReader() = default;
AES31BisonReader::~AES31BisonReader() = default;

// Has to be called before Open if the list has embedded sources; without a plug-in each of them is
// logged and stays offline.
void AES31BisonReader::SetEmbeddedMediaPlugin(const Ptr<PluginHolder>& plugin, int32_t pluginId) {
  m_plugin = plugin;
  m_pluginId = pluginId;
}

// Plain ASCII is widened byte by byte. Other text is taken as UTF-8 when it is valid as such and
// as code page 1252 otherwise, so a lone byte E9 still comes out as an accented e.
std::u16string AES31BisonReader::Wide(const std::string& text) {
  bool ascii = true;
  for (const char c : text) ascii = ascii && (static_cast<unsigned char>(c) < 0x80);
  if (ascii) return std::u16string(text.begin(), text.end());
  return plat::IsValidUtf8(text) ? plat::Utf8ToUtf16(text) : plat::Cp1252ToUtf16(text);
}

// Returns false for bad arguments, a path that is too long or a file that cannot be opened; an
// exception from parsing goes on to the caller. EndOfImport is reached only when the parse has
// finished.
bool AES31BisonReader::Open(VDataPush* importer, const char16_t* path, void* ownerWindow) {
  if (importer == nullptr || path == nullptr) {
    LogMessage("AES31BisonReader::Open - givenImporter was an invalid pointer");
    return false;
  }
  m_importer = importer;
  m_owner = ownerWindow;
  m_path = path;
  // kPathLength counts the terminating zero, so the longest accepted path has one character less.
  if (m_path.size() >= kPathLength) {
    LogMessage("AES31BisonReader::Open - the path is longer than %d characters", int(kPathLength - 1));
    return false;
  }
  const std::string native = Native(m_path);
  // How many lines the source index takes, for the progress display.
  m_sourceLines = 0;
  if (std::FILE* scan = native.empty() ? nullptr : std::fopen(native.c_str(), "rb")) {
    int32_t number = 0, begin = 0, end = 0;
    // Pieces as a 1024-byte line reader gives them: up to 1023 bytes, ending after a
    // line break; a marker counts up to the first zero byte of its piece.
    const auto piece = [&](const char* text, size_t length) {
      ++number;
      const std::string_view line(text, strnlen(text, length));
      if (line.find("</SOURCE_INDEX>") != std::string_view::npos) {
        end = number;
      } else if (line.find("<SOURCE_INDEX>") != std::string_view::npos) {
        begin = number;
      }
    };
    constexpr size_t kPiece = 1023;
    std::vector<char> block(size_t(1) << 16);
    std::string pending;
    size_t got = 0;
    while ((got = std::fread(block.data(), 1, block.size(), scan)) > 0) {
      for (size_t at = 0; at < got;) {
        // Never zero: pending is emptied as soon as it reaches 1023 bytes, so each turn of the
        // loop takes at least one byte.
        const size_t room = kPiece - pending.size();
        const size_t available = std::min(room, got - at);
        const char* from = block.data() + at;
        const char* lineEnd = static_cast<const char*>(std::memchr(from, '\n', available));
        const size_t take = lineEnd != nullptr ? size_t(lineEnd - from) + 1 : available;
        // Neither a line break nor a full piece yet: the block ended in mid-line, so the rest
        // waits for the next block. A line of 2500 bytes is counted as three pieces, 1023 + 1023 +
        // 454.
        if (lineEnd == nullptr && take < room) {
          pending.append(from, take);
        } else if (pending.empty()) {
          piece(from, take);
        } else {
          pending.append(from, take);
          piece(pending.data(), pending.size());
          pending.clear();
        }
        at += take;
      }
    }
    // The last line may lack a line break and still counts.
    if (!pending.empty()) piece(pending.data(), pending.size());
    std::fclose(scan);
    if (begin > 0 && end > begin) m_sourceLines = end - begin;
  }
  // The fallback of 20 goes with the "% 20" in AddSource and BeginEntry, which let the bar run
  // round when the length is unknown.
  importer->BeginProgress(m_sourceLines != 0 ? m_sourceLines : 20, u"Importing AES31 File", false);

  const size_t slash = m_path.find_last_of(u'\\');
  // The folder keeps its closing backslash and the drive is just letter and colon, since Resolve
  // appends names directly to both.
  m_folder = slash == std::u16string::npos ? std::u16string() : m_path.substr(0, slash + 1);
  m_drive = m_path.size() >= 2 && m_path[1] == u':' ? m_path.substr(0, 2) : std::u16string();
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(native.empty() ? nullptr : std::fopen(native.c_str(), "rb"),
                                                       &std::fclose);
  std::error_code ec;
  // Opening a directory for reading can succeed on Unix-like systems, hence the second test.
  if (!file || !std::filesystem::is_regular_file(native, ec)) {
    LogMessage("AES31BisonReader::Open - Failed to open %s", native.c_str());
    return false;
  }
  // Must come before the first read; setvbuf may not be used on a stream that has already been
  // read.
  std::setvbuf(file.get(), nullptr, _IOFBF, size_t(1) << 16);
  // The source table, the cue numbers and the user's answers about lost files belong to one list
  // and start afresh.
  m_sources.clear();
  m_cues = 0;
  m_askedOffline = false;
  m_allOffline = false;
  m_pickedFolder.clear();
  {
    AdlParse parse(file.get(), m_pool, this);
    // Points at a local object, so it is cleared on both ways out of this block. Fail can be
    // called through it only while the parse runs.
    m_parse = &parse;
    try {
      parse.Parse();
    } catch (...) {
      m_parse = nullptr;
      m_pool.Free();
      throw;
    }
    m_parse = nullptr;
  }
  importer->SetSourceFormat("AES31");
  file.reset();
  std::u16string name;
  for (bool more = importer->GetFirstEmbeddedObjectName(name); more; more = importer->GetNextEmbeddedObjectName(name)) {
    importer->PutEmbeddedObject("AES31", name.c_str(), m_path.c_str(), &m_importOptions);
  }
  importer->EndOfImport();
  return true;
}

// Null text becomes an empty string. The limit counts bytes of the list's text, as the cut is made
// before the text is widened.
std::string AES31BisonReader::Keep(const char* text, size_t length, const char* what) {
  std::string value = text != nullptr ? text : "";
  if (value.size() > length) {
    LogMessage("AES31BisonReader - line %d: the %s is longer than %d characters and was cut", int(GetLine()), what,
               int(length));
    value.resize(length);
  }
  return value;
}

void AES31BisonReader::SetHeaderText(HeaderText which, const char* text) {
  // Indexed by HeaderText, so the names must stay in the order of that enumeration; they appear
  // only in the message about a cut text.
  static const char* const kNames[kHeaderTextCount] = {
      "universal identifier", "unique identifier", "format version", "creator", "creator version",
      "project title", "originator", "creation date", "notes", "client data", "codec", "sequence title",
      "description", "sample-rate name", "crossfade length", "source offset"};
  m_texts[which] = Keep(text, kFieldLength, kNames[which]);
}

// Converts a timecode text to samples at the list's rate; while no rate is known, 0 is passed and
// the text's own rate counts. A text that cannot be read ends the import: the parser, if there is
// one, is told first so that it can report the place.
int64_t AES31BisonReader::Time(const std::string& text) {
  AdlTimecode time;
  std::string error;
  if (!ParseAdlTimecode(text, m_rateNumerator, m_rateDenominator, time, error)) {
    if (m_parse != nullptr) m_parse->Fail(error);
    throw AES31_ErrorStruct(error, 0);
  }
  if (m_rateNumerator == 0) {
    // No destination start yet: the text's own rate is the sequence's.
    m_rateNumerator = time.rateNumerator;
    m_rateDenominator = time.rateDenominator;
  }
  return time.samples;
}

// The time is samples * denominator / numerator seconds: 96000 samples at 48000/1 are twice
// kPtuPerSecond. With no rate set yet, 48000/1 is assumed.
SAMPLE64 AES31BisonReader::At(int64_t samples) const {
  // Samples of the list's rate, whatever rate the project ends up with.
  const int64_t numerator = m_rateNumerator > 0 ? m_rateNumerator : 48000;
  const int64_t denominator = m_rateDenominator > 0 ? m_rateDenominator : 1;
  // Whole PTU per sample at every rate of the lists: one multiplication.
  const int64_t perSecond = kPtuPerSecond * denominator;
  int64_t ptu = 0;
  // The short way is taken only when the division leaves no remainder and the product fits 64
  // bits.
  if (perSecond % numerator == 0 && !__builtin_mul_overflow(samples, perSecond / numerator, &ptu)) {
    return SAMPLE64(PTU(ptu));
  }
  // The product is formed in 128 bits before dividing, so it cannot overflow halfway and the
  // fraction is dropped once, at the end.
  const __int128 wide = __int128(samples) * kPtuPerSecond * denominator / numerator;
  return SAMPLE64(PTU(int64_t(wide)));
}

void AES31BisonReader::SetProjectTitle(const char* text) {
  SetHeaderText(kProjectTitle, text);
  m_importer->NewProject(Wide(m_texts[kProjectTitle]).c_str(), -1, -1, nullptr);
}

void AES31BisonReader::SetProjectNotes(const char* text) {
  SetHeaderText(kNotes, text);
  m_importer->SetProjectNotes(Wide(m_texts[kNotes]).c_str());
}

// The offset is later added to the destination times of events, fades and cues. An empty text
// means none; otherwise it is read at its own rate, not the list's.
void AES31BisonReader::SetSourceOffset(const char* text) {
  SetHeaderText(kSourceOffsetText, text);
  if (text == nullptr || *text == 0) {
    m_sourceOffset = 0;
    return;
  }
  AdlTimecode time;
  std::string error;
  if (!ParseAdlTimecode(text, 0, 0, time, error)) m_parse->Fail(error);
  m_sourceOffset = time.samples;
}

// Fixes the rate that Time and At use from here on, so it has to come before the texts that are to
// be converted at that rate. The importer gets both the frame rate with its drop-frame flag and
// the exact sample rate as a fraction.
void AES31BisonReader::SetDestinationStart(const char* text) {
  AdlTimecode time;
  std::string error;
  if (!ParseAdlTimecode(text, 0, 0, time, error)) m_parse->Fail(error);
  m_rateNumerator = time.rateNumerator;
  m_rateDenominator = time.rateDenominator;
  FrameRate rate;
  rate.FromDouble(time.frameRate);
  rate.SetDropFrame(time.dropFrame);
  m_importer->SetFrameRate(rate);
  m_importer->SetSampleRate(SeamRate{m_rateNumerator, m_rateDenominator});
}

// Tracks are numbered from 1 in the list and from 0 in the importer.
void AES31BisonReader::AddTrack(bool video, int32_t number, const char* name) {
  m_importer->AddTrack(video ? 1 : 0, Wide(Keep(name, kFieldLength, "track name")).c_str(), number - 1, false, 0);
}

void AES31BisonReader::SetProgressText(const char16_t* text) { m_importer->SetProgressText(text); }

// Gives null for an index out of range and for a slot that was only created by growing the table.
// The pointer leads into m_sources and is lost when StoreSource resizes it, so it must not be kept
// past the entry being built.
AES31BisonReader::SourceEntry* AES31BisonReader::FindSource(int32_t index) {
  if (index < 1 || size_t(index) > m_sources.size()) return nullptr;
  SourceEntry& entry = m_sources[size_t(index) - 1];
  return entry.known ? &entry : nullptr;
}

AES31BisonReader::SourceEntry& AES31BisonReader::StoreSource(int32_t index) {
  // Checked before the table grows, so a senseless index in the list cannot claim a huge amount of
  // memory.
  if (index < 1 || index > kMaxSourceIndex) {
    m_parse->Fail("source index " + std::to_string(index) + " is outside 1 to " + std::to_string(kMaxSourceIndex));
  }
  if (size_t(index) > m_sources.size()) {
    // Grown in steps of 1000 entries.
    m_sources.resize((size_t(index) + 999) / 1000 * 1000);
  }
  SourceEntry& entry = m_sources[size_t(index) - 1];
  // An index that is listed twice keeps only its last record.
  entry = SourceEntry();
  entry.known = true;
  return entry;
}

// Whatever goes wrong with the media, the entry stays known, with a null guid; clips that use it
// are still placed, under a newly allocated guid.
void AES31BisonReader::AddSource(const AdlSourceRecord& record) {
  SourceEntry& entry = StoreSource(record.index);
  if (record.embedded) {
    if (!m_plugin) {
      LogMessage("AES31BisonReader::AddSource - Needs a plugin to use embedded media");
    } else {
      // The guid is asked for once and shared: each embedded source is a channel of it, numbered
      // by its index in the list.
      if (m_pluginGuid.IsNull()) m_pluginGuid = m_importer->NewPluginMediaGuid(&m_pluginId);
      if (m_pluginGuid.IsNull()) {
        LogMessage("Error - plugin guid is null");
      } else {
        const MediaGuid guid = m_pluginGuid.WithChannel(uint32_t(record.index));
        if (!m_importer->AddPluginGeneratedMedia(guid, m_plugin)) {
          LogMessage("AES31BisonReader::AddSource - Failed in OpenSoundFromPlugin");
        } else {
          // Set only after the importer has accepted the media, so a refused source keeps its null
          // guid.
          entry.guid = guid;
          if (record.hasFormat) {
            entry.start = Time(record.in);
            entry.channels = record.channels;
          } else if (Ptr<VMedia> sound = m_importer->GetMediaFromGuid(guid, nullptr)) {
            // What the plug-in reports of the source (zero when it reports nothing).
            entry.channels = sound->GetNumChannels();
            entry.start = sound->HasStartTime() ? std::llround(sound->GetStartTime().GetSamples()) : 0;
          }
        }
      }
    }
  } else if (record.file) {
    // The result is not needed: a file that was not found simply leaves the entry offline.
    TryAndImportSound(record.url, record, entry);
  }
  // A tape source keeps only its texts; its entry stays offline.
  m_importer->SetProgress(m_sourceLines != 0 ? record.index : record.index % 20);
}

// Tries the places from the most exact to the loosest: the path on this machine, the path as
// written, the media search, the same path on the list's drive, and at last the bare name near the
// list. found is set only when the result is true.
bool AES31BisonReader::Resolve(const std::u16string& given, std::u16string& found) {
  std::u16string text = given;
  std::replace(text.begin(), text.end(), u'/', u'\\');
  std::u16string path = text;
  // A path without a drive letter is one of a Unix-like system ("file://localhost/Volumes/..."
  // or "file:///home/..."): a path of this machine's file system, named through the drive
  // table (a mapped drive when one holds it).
  const auto onThisMachine = [&found](const std::u16string& slashed) {
    // Accepts only paths with one leading backslash: "\\server\..." is a network path, and
    // "\C:\..." has a drive letter after all.
    if (slashed.size() < 2 || slashed[0] != u'\\' || slashed[1] == u'\\' || (slashed.size() > 2 && slashed[2] == u':')) {
      return false;
    }
    std::u16string native = slashed;
    std::replace(native.begin(), native.end(), u'\\', u'/');
    const std::u16string program = MappedProgramPath(plat::Utf16ToUtf8(native));
    if (!IsFile(program)) return false;
    found = program;
    return true;
  };
  if (StartsWith(text, u"URL:file:", true)) {
    const std::u16string rest = text.substr(9);
    if (StartsWith(rest, u"\\\\\\", true) && onThisMachine(rest.substr(2))) return true;
    if (StartsWith(rest, u"\\\\localhost", true) && onThisMachine(rest.substr(11))) return true;
    if (StartsWith(rest, u"\\\\localhost", true)) {
      // Eleven characters are "\\localhost", so "\C:\Audio\a.wav" remains and loses its first
      // backslash.
      std::u16string local = rest.substr(11);
      if (!local.empty() && local[0] == u'\\') local.erase(0, 1);
      if (IsFile(local)) {
        found = local;
        return true;
      }
      // Without its drive, "C:\Audio\a.wav" becomes "\Audio\a.wav", which can be looked for on
      // other drives.
      const std::u16string relative = local.size() >= 2 && local[1] == u':' ? local.substr(2) : local;
      if (m_searchMedia) {
        if (Ptr<DataSourceManager> store = GetDataSourceManager()) {
          std::u16string full;
          if (store->FindFileByRelativePath(relative.c_str(), &full) && IsFile(full)) {
            found = full;
            return true;
          }
        }
      }
      // For media that moved along with the list: with the list on D:, "D:\Audio\a.wav" is tried.
      const std::u16string onDrive =
          m_drive + (relative.empty() || relative[0] != u'\\' ? u"\\" : u"") + relative;
      if (!m_drive.empty() && IsFile(onDrive)) {
        found = onDrive;
        return true;
      }
      path = local;
    } else {
      if (IsFile(rest)) {
        found = rest;
        return true;
      }
      // Other forms, a network path for example, are tried as written and then go on to the search
      // by name.
      path = rest;
    }
  }
  // By name: beside the list, alone, then the file's folder and name beside the list.
  const std::u16string name = NameOf(path);
  if (name.empty()) return false;
  // For "C:\Audio\Take1\a.wav" and a list in "D:\Job\" the candidates are "D:\Job\a.wav", "a.wav"
  // and "D:\Job\Take1\a.wav".
  std::u16string candidates[3] = {m_folder + name, name, std::u16string()};
  const size_t last = path.find_last_of(u'\\');
  // The test for more than 0 keeps last - 1 from wrapping round when the only backslash is the
  // first character.
  if (last != std::u16string::npos && last > 0) {
    const size_t before = path.find_last_of(u'\\', last - 1);
    candidates[2] = m_folder + path.substr(before == std::u16string::npos ? 0 : before + 1);
  }
  for (const std::u16string& candidate : candidates) {
    // A candidate with ".." anywhere in it is passed over, so a name in the list cannot lead up
    // and out of the folder.
    if (!candidate.empty() && candidate.find(u"..") == std::u16string::npos && IsFile(candidate)) {
      found = candidate;
      return true;
    }
  }
  return false;
}

// Looks first in the folder of the user's last choice, so one answer serves for all files lying
// together, and opens the dialog only when that fails.
bool AES31BisonReader::AskUser(const std::u16string& name, std::u16string& found) {
  if (!m_pickedFolder.empty() && IsFile(m_pickedFolder + name)) {
    found = m_pickedFolder + name;
    LogMessageW(u"AES31BisonReader::MySet_OpenTLEvent -Found file in %s", m_pickedFolder.c_str());
    return true;
  }
  char16_t picked[kPathLength] = {};
  // Cut to leave room for the zero that the cleared array already holds at its end.
  std::u16string preset = name.substr(0, kPathLength - 1);
  std::copy(preset.begin(), preset.end(), picked);
  VUI* ui = GetGlobalUI();
  const bool chosen = ui != nullptr && ui->FileDialog(u"Select location of this file", picked, int(kPathLength),
                                                      nullptr, nullptr, true);
  picked[kPathLength - 1] = 0;
  if (chosen) {
    const std::u16string path = picked;
    if (IsFile(path)) {
      const size_t slash = path.find_last_of(u'\\');
      if (slash != std::u16string::npos) m_pickedFolder = path.substr(0, slash + 1);
      LogMessageW(u"AES31BisonReader::TryAndImportSound -Found file %s", path.c_str());
      found = path;
      return true;
    }
    LogMessageW(u"AES31BisonReader::TryAndImportSound - Failed to open chosen file %s", path.c_str());
    return false;
  }
  LogMessage("AES31BisonReader::MySet_OpenTLEvent - Open control returned with error %d", 0);
  // Asked once per import, after the first cancelled dialog. After a "no" the dialog still comes
  // up for each further file that is not found.
  if (!m_askedOffline) {
    m_askedOffline = true;
    if (UserYesNo(u"Would you like to load project with all unfound clips offline?")) m_allOffline = true;
  }
  return false;
}

bool AES31BisonReader::TryAndImportSound(const std::string& url, const AdlSourceRecord& record, SourceEntry& entry) {
  std::u16string text = Wide(Keep(url.c_str(), kPathLength - 1, "file URL"));
  std::u16string found;
  bool ok = Resolve(text, found);
  // Once the user has chosen to go offline only the dialog is left out; files that can be found by
  // themselves are still used.
  if (!ok && !m_allOffline) {
    std::u16string name = text;
    std::replace(name.begin(), name.end(), u'/', u'\\');
    ok = AskUser(NameOf(name), found);
  }
  if (!ok) return false;
  Found(found, record, entry);
  return true;
}

// Start and channel count come from the list when it states them, else from the audio file. If the
// file cannot be probed they keep their defaults, but the media is added all the same.
void AES31BisonReader::Found(const std::u16string& path, const AdlSourceRecord& record, SourceEntry& entry) {
  if (record.hasFormat) {
    entry.start = Time(record.in);
    entry.channels = record.channels;
  } else {
    AudioFile probe;
    if (probe.OpenFile(path.c_str())) {
      const int64_t reference = probe.GetTimeReference();
      // A negative time reference is treated as a start at zero.
      entry.start = reference < 0 ? 0 : reference;
      entry.channels = probe.GetNumChannels();
    }
  }
  const std::u16string name = NameOf(path);
  const size_t dot = name.find_last_of(u'.');
  const std::u16string extension = dot == std::u16string::npos ? std::u16string() : Lower(name.substr(dot));
  if (extension != u".omf") {
    const MediaGuid guid = m_importer->GetMediaGuidForFile(path.c_str()).FileIdentity();
    m_importer->AddAudioMedia(guid, nullptr);
    entry.guid = guid;
  } else {
    // OMF files give their master mobs once the OMF import is in; until then none.
    LogMessageW(u"AES31BisonReader::TryAndImportSound: omf file: %s didnt import correctly", path.c_str());
    // An OMF source gets a guid of its own, but no media is added to the importer for it.
    entry.guid = AllocMediaGuid(MediaGuid::kKindForeign);
  }
}

// One Entry object serves the whole list and is cleared in place. A new member has to be reset
// here too, or its value carries over into the next event.
void AES31BisonReader::Entry::Reset(int32_t entryNumber) {
  number = entryNumber;
  kind = 0;
  cut.Clear();
  event.track = 0;
  event.in.clear();
  event.out.clear();
  event.status.clear();
  crossfade.previous = 0;
  crossfade.start.clear();
  crossfade.end.clear();
  crossfade.sourceType.clear();
  crossfade.sourceOffset.clear();
  crossfade.sourceIndex = 0;
  hasCrossfade = false;
  gainDb = 0;
  name.clear();
  source.clear();
  description.clear();
  user.clear();
  fadeIn = fadeOut = 0;
  fadeInShape = FadeShape();
  fadeOutShape = FadeShape();
  hasCut = false;
  dissolves.clear();
  hasIn = hasOut = false;
  in = out = 0;
}

// Converted on first use and remembered, because fades and EndEntry both need it. The value is
// without m_sourceOffset, which each user adds.
int64_t AES31BisonReader::CutIn() {
  if (!m_entry.hasIn) {
    m_entry.in = Time(m_entry.cut.destinationIn);
    m_entry.hasIn = true;
  }
  return m_entry.in;
}

int64_t AES31BisonReader::CutOut() {
  if (!m_entry.hasOut) {
    m_entry.out = Time(m_entry.cut.destinationOut);
    m_entry.hasOut = true;
  }
  return m_entry.out;
}

void AES31BisonReader::BeginEntry(int32_t number) {
  m_entry.Reset(number);
  // Keeps the result between 0 and 19 for negative numbers too: -3 % 20 is -3 in C++, and this
  // turns it into 17.
  m_importer->SetProgress(((number % 20) + 20) % 20);
}

void AES31BisonReader::SetCut(const AdlCutRecord& cut) {
  m_entry.cut = cut;
  m_entry.hasCut = true;
  // The remembered in and out times belong to the previous cut and must be worked out again.
  m_entry.hasIn = m_entry.hasOut = false;
  // Kind 0 is an audio cut but also the value after Reset, so hasCut is what tells an audio cut
  // from an entry without an event. Silence is 1, an auxiliary event 2 and a video cut 3.
  m_entry.kind = cut.video ? 3 : 0;
}

void AES31BisonReader::SetSilence(const AdlEventRecord& event) {
  m_entry.event = event;
  m_entry.kind = 1;
}

void AES31BisonReader::SetAuxiliary(const AdlEventRecord& event) {
  m_entry.event = event;
  m_entry.kind = 2;
}

void AES31BisonReader::SetRemark(const char* keyword, const char* text) {
  // Keywords must match exactly, capitals included; a remark of another kind is dropped without a
  // message.
  const std::string key = keyword != nullptr ? keyword : "";
  std::string* field = key == "NAME" ? &m_entry.name
                       : key == "SOURCE" ? &m_entry.source
                       : key == "DESC" ? &m_entry.description
                       : key == "USER" ? &m_entry.user
                                        : nullptr;
  if (field != nullptr) *field = Keep(text, kFieldLength, "remark");
}

// Needs the cut to be set already, as the fade is measured against the cut's in and out times.
void AES31BisonReader::AddFade(const AdlFadeRecord& fade) {
  if (!m_entry.hasCut) {
    LogMessage("AES31BisonReader::AddFade - line %d: a fade on an event that is no cut is ignored", int(GetLine()));
    return;
  }
  const int64_t duration = Time(fade.duration);
  const int64_t in = CutIn();
  const int64_t out = CutOut();
  const SourceEntry* source = fade.hasSource ? FindSource(fade.sourceIndex) : nullptr;
  int64_t sourceOffset = 0;
  // Both times are positions in the source's own timecode, so their difference is the distance
  // into the media.
  if (source != nullptr) sourceOffset = Time(fade.sourceOffset) - source->start;
  // A fade as long as the clip is still accepted. A fade of 50000 samples on a clip of 48000 is
  // dropped, and the clip is kept without it.
  if (duration > out - in || duration < 0) {
    LogMessage("Error: dissolve is greater than clip length, It wont be added");
    return;
  }
  if (!m_fadesOnClips) {
    Entry::Dissolve d;
    // A fade-in starts with the clip and a fade-out ends with it: 4800 samples on a clip from
    // 96000 to 144000 start at 139200, before the offset is added.
    d.start = (fade.in ? in : out - duration) + m_sourceOffset;
    d.length = duration;
    d.source = source;
    d.sourceOffset = sourceOffset;
    // The fade of this entry's clip alone: a neighbour butting onto it keeps its end.
    d.kind = fade.in ? VDataPush::kFadeInOnly : VDataPush::kFadeOutOnly;
    m_entry.dissolves.push_back(d);
  }
  FadeShape shape;
  shape.linear = fade.shape.compare(0, 3, "LIN") == 0;
  if (!shape.linear) {
    for (int i = 0; i < 3; ++i) shape.parameter[i] = ToInt(fade.parameter[i]);
  }
  if (fade.in) {
    // Length and shape are stored in both modes: EndEntry shortens the clip by the length, or the
    // clip carries the fade itself.
    m_entry.fadeIn = duration;
    m_entry.fadeInShape = shape;
  } else {
    m_entry.fadeOut = duration;
    m_entry.fadeOutShape = shape;
  }
}

// Kept as text for now; its times are converted in EndEntry, after the clips have been added.
void AES31BisonReader::SetCrossfade(const AdlCrossfadeRecord& crossfade) {
  m_entry.crossfade = crossfade;
  m_entry.hasCrossfade = true;
}

void AES31BisonReader::EndEntry() {
  if (m_entry.kind == 1) {
    const int64_t in = Time(m_entry.event.in);
    const int64_t out = Time(m_entry.event.out);
    // The offset moves the position only; a length is the difference of two times, from which it
    // would cancel out.
    m_importer->AddSilence(0, m_entry.event.track - 1, At(in + m_sourceOffset), At(out - in).GetPtu());
    return;
  }
  if (m_entry.kind == 2) {
    const int64_t in = Time(m_entry.event.in);
    const int64_t out = Time(m_entry.event.out);
    PushClip clip;
    clip.track = m_entry.event.track - 1;
    clip.position = At(in + m_sourceOffset);
    clip.lengthPtu = At(out - in).GetPtu();
    clip.name = Wide(m_entry.name);
    m_importer->AddClip(clip);
    return;
  }
  if (!m_entry.hasCut) {
    LogMessage("AES31BisonReader::EndEntry - entry %d has no event of a known kind", int(m_entry.number));
    return;
  }
  SourceEntry* source = FindSource(m_entry.cut.sourceIndex);
  int64_t destinationIn = CutIn() + m_sourceOffset;
  int64_t destinationOut = CutOut() + m_sourceOffset;
  int64_t sourceIn = Time(m_entry.cut.sourceIn);
  int64_t offset = 0;
  // A source without media has no start to measure from, so its clip begins at offset 0, and so
  // does each clip when the switch is given. Otherwise a source time of 01:00:10:00 in a file
  // starting at 01:00:00:00 lies 480000 samples in at 48 kHz.
  if (source != nullptr && !source->guid.IsNull() && !ConfigCommandLineHasSwitch(u"-FIXMERGING")) {
    offset = sourceIn - source->start;
  }
  // The fades become separate dissolves, so the clip shrinks to the part between them, and its
  // source offset moves along to keep the sound in place. From 96000 to 192000 with fades of 4800
  // and 9600, the clip runs from 100800 to 182400 and starts 4800 later in the source.
  if (!m_fadesOnClips) {
    destinationIn += m_entry.fadeIn;
    offset += m_entry.fadeIn;
    destinationOut -= m_entry.fadeOut;
  }
  if (offset < 0) {
    LogMessage("AES31BisonReader::EndEntry: - srcIn was less than 0, for clip %s, setting to 0",
               m_entry.name.c_str());
    offset = 0;
  }
  // The number of tracks the cut really fills, which decides how often each dissolve below is
  // repeated.
  int32_t tracks = 1;
  if (m_entry.kind == 3) {
    LogMessage("Video entry");
    PushClip clip;
    clip.mediaType = 1;
    clip.track = 0;
    clip.position = At(destinationIn);
    clip.lengthPtu = At(destinationOut - destinationIn).GetPtu();
    // An unknown or offline source gets a new guid, so the clip still takes its place on the
    // timeline.
    clip.guid = source != nullptr && !source->guid.IsNull() ? source->guid : AllocMediaGuid(15);
    clip.sourceIn = At(offset);
    clip.name = Wide(m_entry.name);
    m_importer->AddClip(clip);
  } else {
    tracks = AddAudioClips(source, destinationIn, destinationOut, offset);
  }
  if (m_entry.hasCrossfade) {
    const AdlCrossfadeRecord& x = m_entry.crossfade;
    Entry::Dissolve d;
    const int64_t start = Time(x.start);
    d.start = start + m_sourceOffset;
    d.length = Time(x.end) - start;
    d.source = FindSource(x.sourceIndex);
    d.sourceOffset = d.source != nullptr ? Time(x.sourceOffset) - d.source->start : 0;
    d.kind = 1000;
    m_entry.dissolves.push_back(d);
  }
  // Every track of the cut gets the fades and the crossfade: a stereo or multichannel
  // cut fades on all its channels, not only on its first track.
  for (const Entry::Dissolve& d : m_entry.dissolves) {
    // The guid is passed as a pointer into the source table, or as null when the dissolve names no
    // known source.
    for (int32_t i = 0; i < tracks; ++i) {
      m_importer->AddDissolve(0, m_entry.cut.trackFirst - 1 + i, At(d.start), At(d.length).GetPtu(),
                              d.source != nullptr ? &d.source->guid : nullptr, At(d.sourceOffset).GetPtu(), d.kind);
    }
  }
}

// Returns how many tracks were filled. Several channels are used only when the cut names as many
// source channels as tracks; any other combination gives one clip on the first track.
int32_t AES31BisonReader::AddAudioClips(const SourceEntry* source, int64_t destinationIn, int64_t destinationOut,
                                     int64_t offset) {
  const AdlCutRecord& cut = m_entry.cut;
  const int32_t sourceFirst = std::max(cut.sourceFirst, 1);
  const int32_t sourceCount = cut.sourceLast - sourceFirst + 1;
  const int32_t trackCount = cut.trackLast - cut.trackFirst + 1;
  const int32_t available = source != nullptr ? source->channels : 0;
  int32_t n = 1;
  if (sourceCount > 1 && sourceCount == trackCount && available <= 0) {
    // An offline source has no channel count: the cut keeps every channel it names, so
    // that relinking the media later finds all of them in place.
    n = sourceCount;
    LogMessage("Source %d has no channel count: keeping the %d channels of the cut", int(cut.sourceIndex), sourceCount);
  } else if (sourceCount > 1 && sourceCount == trackCount) {
    // A cut of channels 1 to 4 from a source with two channels fills two tracks only.
    n = std::min(sourceCount, available);
    if (available < sourceCount) {
      LogMessage("Request %d channels, but source has only %d channels", sourceCount, available);
    } else {
      LogMessage("More than 1 channel: Source channels = %d add %d", available, sourceCount);
    }
    if (n < 1) n = 1;
  }
  MediaGuid guid = source != nullptr ? source->guid : MediaGuid();
  if (guid.IsNull()) guid = AllocMediaGuid(15);

  // The clip refers to these two records and to the gain by address, so they must live until the
  // last AddClip call below.
  FadeRecord fadeIn, fadeOut;
  if (m_fadesOnClips) {
    fadeIn.length = At(m_entry.fadeIn);
    fadeOut.length = At(m_entry.fadeOut);
  } else {
    // Zero length: the clip carries only the shape the dissolve will take.
    fadeIn.length = SAMPLE64(int64_t(0));
    fadeOut.length = SAMPLE64(int64_t(0));
  }
  // A shape that is not linear takes its level from the second of its three parameters.
  fadeIn.level = m_entry.fadeInShape.linear ? -60 : m_entry.fadeInShape.parameter[1];
  fadeOut.level = m_entry.fadeOutShape.linear ? -60 : m_entry.fadeOutShape.parameter[1];
  const int32_t gain = TenthsOfDb(m_entry.gainDb);

  PushClip clip;
  clip.track = cut.trackFirst - 1;
  clip.position = At(destinationIn);
  clip.lengthPtu = At(destinationOut - destinationIn).GetPtu();
  clip.guid = guid;
  clip.channel = int16_t(sourceFirst - 1);
  clip.sourceIn = At(offset);
  clip.name = Wide(m_entry.name);
  clip.gain = &gain;
  clip.fadeIn = &fadeIn;
  clip.fadeOut = &fadeOut;
  // Two channels go over in one call instead of two clips. clip.channel counts from 0, so for
  // source channels 3 and 4 it is 2, and the second channel is passed as sourceFirst, 3.
  if (n == 2) {
    m_importer->AddStereoClip(clip, guid, int16_t(sourceFirst));
    return 2;
  }
  for (int32_t i = 0; i < n; ++i) {
    // Track and source channel advance together, which keeps the channels in the order of the cut.
    clip.track = cut.trackFirst - 1 + i;
    clip.channel = int16_t(sourceFirst - 1 + i);
    m_importer->AddClip(clip);
  }
  return n;
}

void AES31BisonReader::AddCue(const char* time, const char* name) {
  const int64_t at = Time(time) + m_sourceOffset;
  // Locators are numbered from 0 in the order of the list, whatever their times.
  m_importer->AddLocator(At(at), 0, m_cues++, Wide(Keep(name, kFieldLength, "cue name")).c_str());
}
