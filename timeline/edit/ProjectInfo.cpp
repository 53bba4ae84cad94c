#include "timeline/edit/ProjectInfo.h"

#include <algorithm>
#include <cstring>

#include "base/VArchive.h"
#include "base/VException.h"
#include "media/store/DeviceFolder.h"
#include "platform/WinText.h"
#include "runtime/TempoMap.h"
#include "timeline/model/ADRNode.h"
#include "timeline/model/ExportProjectFolder.h"
#include "timeline/model/Locator.h"
#include "timeline/model/MasterGroup.h"
#include "timeline/model/ProjectRecords.h"
#include "timeline/model/VTrack.h"

namespace {

void PutInt(std::vector<uint8_t>& bytes, std::size_t at, int32_t value) {
  const uint32_t v = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

int32_t GetInt(const uint8_t* bytes, std::size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= uint32_t(bytes[at + i]) << (8 * i);
  return static_cast<int32_t>(v);
}

/// At most units-1 UTF-16 units, never half a surrogate pair.
void PutWide(std::vector<uint8_t>& bytes, std::size_t at, const std::u16string& text, int units) {
  std::size_t n = std::min<std::size_t>(text.size(), std::size_t(units - 1));
  if (n > 0 && n < text.size() && text[n - 1] >= 0xD800 && text[n - 1] < 0xDC00) --n;
  for (std::size_t i = 0; i < n; ++i) {
    bytes[at + 2 * i] = static_cast<uint8_t>(text[i] & 0xFF);
    bytes[at + 2 * i + 1] = static_cast<uint8_t>(text[i] >> 8);
  }
}

std::u16string GetWide(const uint8_t* bytes, std::size_t at, int units) {
  std::u16string text;
  for (int i = 0; i < units; ++i) {
    const char16_t c = static_cast<char16_t>(bytes[at + 2 * i] | (bytes[at + 2 * i + 1] << 8));
    if (c == 0) break;
    text += c;
  }
  return text;
}

/// UTF-8, cut on a character boundary to leave room for the terminator.
void PutNarrow(std::vector<uint8_t>& bytes, std::size_t at, const std::u16string& text, int length) {
  const std::string narrow = plat::Utf16ToUtf8(std::u16string_view(text));
  const std::size_t n = plat::Utf8BoundaryAtOrBefore(narrow, std::size_t(length - 1));
  std::memcpy(bytes.data() + at, narrow.data(), n);
}

std::u16string GetNarrow(const uint8_t* bytes, std::size_t at, int length) {
  std::string narrow;
  for (int i = 0; i < length && bytes[at + i] != 0; ++i) narrow += static_cast<char>(bytes[at + i]);
  return plat::NarrowToUtf16(narrow);
}

std::u16string Cut(std::u16string_view text, std::size_t units) {
  std::size_t n = std::min(text.size(), units);
  if (n > 0 && n < text.size() && text[n - 1] >= 0xD800 && text[n - 1] < 0xDC00) --n;
  return std::u16string(text.substr(0, n));
}

}  // namespace

void VProjectInfo::Serialize(VArchive& archive) {
  archive.Archive(sampleRateNumerator);
  archive.Archive(sampleRateDenominator);
  archive.Archive(frameRateNumerator);
  archive.Archive(frameRateDenominator);
  archive.Archive(projectNumberA);
  archive.Archive(projectNumberB);
  char16_t text[kNotesLength] = {};
  if (archive.IsStoring()) {
    const std::u16string cut = Cut(notes, kNotesLength - 1);
    std::copy(cut.begin(), cut.end(), text);
    archive.ArchiveString(text, kNotesLength);
  } else {
    archive.ArchiveString(text, kNotesLength);
    text[kNotesLength - 1] = 0;
    notes = text;
  }
  if (archive.GetVersion() > 18) {
    char16_t title[kNameLength] = {};
    if (archive.IsStoring()) {
      const std::u16string cut = Cut(name, kNameLength - 1);
      std::copy(cut.begin(), cut.end(), title);
      archive.ArchiveString(title, kNameLength);
    } else {
      archive.ArchiveString(title, kNameLength);
      title[kNameLength - 1] = 0;
      name = title;
    }
  } else if (!archive.IsStoring()) {
    name.clear();
  }
}

void VProjectInfo::SetName(std::u16string_view text) { name = Cut(text, kNameLength - 1); }

void VProjectInfo::SetNotes(std::u16string_view text) { notes = Cut(text, kNotesLength - 1); }

std::vector<uint8_t> VProjectInfo::MakeProjectInfoChunk(int32_t version) const {
  if (version < kFirstChunkVersion) return {};
  const bool wide = version > kLastNarrowVersion;
  std::vector<uint8_t> bytes(wide ? kWideChunkBytes : kNarrowChunkBytes, 0);
  PutInt(bytes, 0, projectNumberA);
  PutInt(bytes, 4, projectNumberB);
  PutInt(bytes, 8, frameRateNumerator);
  PutInt(bytes, 12, frameRateDenominator);
  PutInt(bytes, 16, dropFrame ? 1 : 0);
  PutInt(bytes, 20, sampleRateNumerator);
  PutInt(bytes, 24, sampleRateDenominator);
  if (wide) {
    PutWide(bytes, 28, notes, kNotesLength);
    PutWide(bytes, 156, name, kNameLength);
  } else {
    PutNarrow(bytes, 28, notes, kNotesLength);
    PutNarrow(bytes, 92, name, kNameLength);
  }
  return bytes;
}

bool VProjectInfo::WriteProjectInfoChunk(VArchive& archive) const {
  const int32_t version = archive.GetVersion();
  if (version < kFirstChunkVersion) return false;
  const std::vector<uint8_t> bytes = MakeProjectInfoChunk(version);
  archive.SetDataChunk(bytes.data(), static_cast<int32_t>(bytes.size()));
  return true;
}

bool VProjectInfo::ReadProjectInfoChunk(VArchive& archive) {
  const int32_t version = archive.GetVersion();
  if (version < kFirstChunkVersion) return false;
  const int32_t length = archive.GetDataChunkLength();
  const int32_t expected = version > kLastNarrowVersion ? kWideChunkBytes : kNarrowChunkBytes;
  std::vector<uint8_t> bytes(std::size_t(length == expected ? expected : 0));
  if (length == expected && !archive.GetDataChunk(bytes.data(), length)) bytes.clear();
  return ReadProjectInfoChunk(bytes.data(), static_cast<int32_t>(bytes.size()), version);
}

bool VProjectInfo::ReadProjectInfoChunk(const uint8_t* bytes, int32_t length, int32_t version) {
  if (version < kFirstChunkVersion) return false;
  const bool wide = version > kLastNarrowVersion;
  if (bytes == nullptr || length != (wide ? kWideChunkBytes : kNarrowChunkBytes)) {
    throw NonFatalException(__LINE__, "ProjectInfo", u"ERROR",
                            u"The file being loaded does not have a correctly sized ProjectInfoChunk");
  }
  projectNumberA = GetInt(bytes, 0);
  projectNumberB = GetInt(bytes, 4);
  frameRateNumerator = GetInt(bytes, 8);
  frameRateDenominator = GetInt(bytes, 12);
  dropFrame = GetInt(bytes, 16) != 0;
  sampleRateNumerator = GetInt(bytes, 20);
  sampleRateDenominator = GetInt(bytes, 24);
  if (wide) {
    notes = GetWide(bytes, 28, kNotesLength);
    name = GetWide(bytes, 156, kNameLength);
  } else {
    notes = GetNarrow(bytes, 28, kNotesLength);
    name = GetNarrow(bytes, 92, kNameLength);
  }
  return true;
}

Ptr<MediaGuidTree> VProjectInfo::GetMediaGuids(Ptr<MediaGuidTree> tree) {
  return tree ? tree : Ptr<MediaGuidTree>(new MediaGuidTree());
}

Ptr<VList<Ptr<VTrack>>> VProjectInfo::GetDisplayedTracks() const { return Ptr<VList<Ptr<VTrack>>>(); }
Ptr<SortedTree<Ptr<Locator>>> VProjectInfo::GetLocators() const { return Ptr<SortedTree<Ptr<Locator>>>(); }
Ptr<VList<Ptr<MasterGroup>>> VProjectInfo::GetMasterGroups() const { return Ptr<VList<Ptr<MasterGroup>>>(); }
Ptr<SortedTree<Ptr<ADRNode>>> VProjectInfo::GetAdrNodes() const { return Ptr<SortedTree<Ptr<ADRNode>>>(); }
Ptr<VList<Ptr<CRecordSeedName>>> VProjectInfo::GetRecordSeedNames() const {
  return Ptr<VList<Ptr<CRecordSeedName>>>();
}
Ptr<ExportProjectFolder> VProjectInfo::GetExportProjectFolder() const { return Ptr<ExportProjectFolder>(); }
Ptr<V70MiscInfo> VProjectInfo::GetV70MiscInfo() const { return Ptr<V70MiscInfo>(); }
Ptr<V71MiscInfo> VProjectInfo::GetV71MiscInfo() const { return Ptr<V71MiscInfo>(); }
Ptr<ForeignFileDatabase> VProjectInfo::GetForeignFileDatabase() const { return Ptr<ForeignFileDatabase>(); }
Ptr<ProjectMiscInfo> VProjectInfo::GetProjectMiscInfo() const { return Ptr<ProjectMiscInfo>(); }
Ptr<TempoMap> VProjectInfo::GetTempoMap() const { return Ptr<TempoMap>(); }
Ptr<SortedMasterMobs> VProjectInfo::GetSortedMasterMobs() const { return Ptr<SortedMasterMobs>(); }
