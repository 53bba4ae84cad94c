/*
 * Answers a file manager's column requests from the iXML text inside media files. GetItemData
 * screens a request, then Record looks the path up in m_cache and calls ReadFile only on a miss;
 * ReadFile picks a reader by the name's extension and passes the chunk it finds to FillRecord. The
 * table kViewerColumns ties these together, since a row's position is at once the column's pid,
 * the index into ColumnRecord::texts and the choice of element. Nothing here locks m_cache, so
 * callers that share an object must take turns.
 */
#include "shellext/CTarvexFileViewer.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "media/audio/WaveFileParser.h"
#include "media/audio/iXMLChunk.h"
#include "platform/WinText.h"
#include "shellext/WaveFileParser.h"
#include "video/DvAudio.h"

namespace {

// A host sends the pid back with each request, so moving a row changes what a known pid means. A
// row left out would hold null pointers, which Cut and GetElement would then be given.
const CTarvexFileViewer::Column kViewerColumns[CTarvexFileViewer::kColumnCount] = {
    {u"Project", u"name of the project", u"PROJECT", "tarvex::project"},
    {u"Tape", u"original reel", u"TAPE", "tarvex::tape"},
    {u"Scene", u"the scene", u"SCENE", "tarvex::scene"},
    {u"Take", u"the take", u"TAKE", "tarvex::take"},
    {u"Note", u"user comments", u"NOTE", "tarvex::note"},
    {u"User Bits", u"user bits", u"UBITS", "tarvex::user_bits"},
    {u"Circled", u"take has  been circled", u"CIRCLED", "tarvex::circled"},
    {u"File Uid", u"File Universal Identifier", u"FILE_UID", "tarvex::file_uid"},
    {u"Family Name", u"Family Name", u"FAMILY_NAME", "tarvex::family_name"},
};

/// The data block the DV data reader reads at most.
constexpr int64_t kViewerDvBlock = 4096;

enum class ViewerKind { kNone, kWave, kNativeVideo, kDv };

ViewerKind KindOfName(const std::string& path) {
  // A dot counts only after the last slash: "/reel.wav/clip" has no extension, while
  // "/reel/T01.WAV" yields "WAV", lowered to "wav" below.
  const std::size_t slash = path.find_last_of('/');
  const std::size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return ViewerKind::kNone;
  std::string ext = path.substr(dot + 1);
  if (ext.size() != 3) return ViewerKind::kNone;
  for (char& c : ext) c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (ext == "wav") return ViewerKind::kWave;
  if (ext == "vmj" || ext == "vmh" || ext == "vmu") return ViewerKind::kNativeVideo;
  if (ext == "dif") return ViewerKind::kDv;
  return ViewerKind::kNone;
}

void FillRecord(const iXMLChunk& chunk, ColumnRecord* record) {
  char16_t text[iXMLChunk::kMaxElementText + 1];
  for (int pid = 0; pid < CTarvexFileViewer::kColumnCount; ++pid) {
    if (chunk.GetElement(kViewerColumns[pid].element, text)) {
      record->texts[pid] = text;
      record->hasData = true;
    }
  }
}

std::u16string Cut(const char16_t* text, std::size_t most) {
  std::u16string s(text);
  if (s.size() > most) s.resize(most);
  return s;
}

}  // namespace

const CTarvexFileViewer::Column& CTarvexFileViewer::ColumnAt(int pid) {
  // A pid out of range gets the nearest row instead of an error: -1 gives row 0, 12 gives row 8.
  return kViewerColumns[std::clamp(pid, 0, kColumnCount - 1)];
}

bool CTarvexFileViewer::GetColumnInfo(uint32_t index, ShellColumnInfo* info) const {
  if (info == nullptr || index >= uint32_t(kColumnCount)) return false;
  *info = ShellColumnInfo{};
  info->fmtid = CLSID_TarvexFileViewer;
  info->pid = index;
  info->title = Cut(kViewerColumns[index].title, 79);
  info->description = Cut(kViewerColumns[index].description, 127);
  return true;
}

bool CTarvexFileViewer::IsHandledName(const std::string& path) { return KindOfName(path) != ViewerKind::kNone; }

bool CTarvexFileViewer::GetItemData(const ShellColumnId& column, const ShellFileData& file, std::u16string* value) {
  if (value == nullptr) return false;
  // Cleared before the checks, so a refused request never leaves an earlier file's text behind.
  value->clear();
  if (!(column.fmtid == CLSID_TarvexFileViewer) || column.pid >= uint32_t(kColumnCount)) return false;
  if ((file.attributes & (ShellFileData::kAttributeDirectory | ShellFileData::kAttributeOffline)) != 0) return false;
  // The tests up to here need only the request itself, so a refused file costs neither a read nor
  // a cache entry.
  if (!IsHandledName(file.path)) return false;
  const ColumnRecord& record = Record(file.path);
  // One element is enough for hasData: in a file with only SCENE, a request for the project
  // returns true with an empty text.
  if (!record.hasData) return false;
  *value = record.texts[column.pid];
  return true;
}

// The reference points into the map: adding other files leaves it valid, but Forget for this path
// or ForgetAll ends it.
const ColumnRecord& CTarvexFileViewer::Record(const std::string& path) {
  auto found = m_cache.find(path);
  if (found == m_cache.end()) found = m_cache.emplace(path, ReadFile(path)).first;
  return found->second;
}

ColumnRecord CTarvexFileViewer::ReadFile(const std::string& path) {
  ColumnRecord record;
  const ViewerKind kind = KindOfName(path);
  if (kind == ViewerKind::kNone) return record;
  // Only regular files are opened: a pipe or a device named like a media file would
  // hold the host's reader forever.
  struct stat st;
  // stat follows symbolic links, so a link to a regular file is read like the file itself.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) return record;
  const std::u16string wide = plat::Utf8ToUtf16(path);
  switch (kind) {
    case ViewerKind::kWave: {
      shellext::WaveFileParser parser;
      if (parser.Open(wide.c_str()) && parser.HasIXml()) FillRecord(parser.GetIXml(), &record);
      break;
    }
    case ViewerKind::kNativeVideo: {
      TarvexVFilesParser parser;
      if (parser.Open(wide.c_str()) && parser.HasIXml()) FillRecord(parser.GetIXml(), &record);
      break;
    }
    case ViewerKind::kDv: {
      std::vector<uint8_t> block(kViewerDvBlock);
      int64_t length = 0;
      if (!ReadDataInfoFromDvStreamAsAudio(wide.c_str(), block.data(), kViewerDvBlock, &length)) break;
      // Keeps the copy below inside the block: a length of 5000 becomes 4096, a negative one 0.
      length = std::clamp<int64_t>(length, 0, kViewerDvBlock);
      iXMLChunk chunk;
      chunk.SetLength(uint32_t(length));
      std::memcpy(chunk.GetBody(), block.data(), std::size_t(length));
      // Runs once the body is filled, and decides whether the text is used, as HasIXml does for
      // the other kinds.
      if (chunk.DetectEncoding()) FillRecord(chunk, &record);
      break;
    }
    case ViewerKind::kNone:
      break;
  }
  return record;
}
