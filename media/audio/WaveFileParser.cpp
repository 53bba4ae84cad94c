#include "media/audio/WaveFileParser.h"

#include <algorithm>
#include <cstring>

#include "base/Log.h"
#include "media/audio/RiffChunkWalker.h"
#include "platform/WinText.h"

namespace {

/// Reads exactly `count` bytes at `position`.
bool ReadExact(DFile& file, int64_t position, void* buffer, uint32_t count) {
  return file.Seek(position, kFileBegin) && file.Read(buffer, count) == count;
}

/// Reads what there is of `count` bytes at `position`, the rest zeros; the bytes read.
uint32_t ReadPadded(DFile& file, int64_t fileSize, int64_t position, void* buffer, uint32_t count) {
  std::memset(buffer, 0, count);
  if (position < 0 || position >= fileSize) return 0;
  const uint32_t wanted = uint32_t(std::min<int64_t>(count, fileSize - position));
  if (!file.Seek(position, kFileBegin)) return 0;
  return file.Read(buffer, wanted);
}

}  // namespace

// GenericiXMLFileParser ------------------------------------------------------------------

GenericiXMLFileParser::GenericiXMLFileParser() = default;

GenericiXMLFileParser::~GenericiXMLFileParser() = default;

int64_t GenericiXMLFileParser::ReadNextChunk(DFile* file, int64_t fileSize, int64_t position, char* id,
                                             uint32_t* size) {
  if (file == nullptr || !file->IsOpen() || position < 0) return 0;
  if (position > fileSize - 8) {
    if (position != fileSize) LogMessage("GenericiXMLFileParser::ReadNextChunk: seek would extend past end of file");
    return 0;
  }
  uint8_t header[8];
  if (!ReadExact(*file, position, header, sizeof header)) return 0;
  std::memcpy(id, header, 4);
  *size = RiffChunkWalker::ReadLE32(header + 4);
  // Bodies of odd size are followed by a pad byte.
  return position + 8 + int64_t(*size) + int64_t(*size & 1u);
}

void GenericiXMLFileParser::ReadIXmlBody(DFile& file, int64_t position, uint32_t size) {
  m_iXml.SetLength(size);
  const int64_t fileSize = file.GetLength();
  ReadPadded(file, fileSize, position, m_iXml.GetBody(), size);
  m_iXmlFound = m_iXml.DetectEncoding();
}

// WaveFileParser -------------------------------------------------------------------------

WaveFileParser::WaveFileParser() = default;

WaveFileParser::~WaveFileParser() = default;

bool WaveFileParser::Open(const char16_t* path) {
  m_file.Close();
  if (path == nullptr || !m_file.Open(path, 1, true)) return false;
  const int64_t size = m_file.GetLength();
  m_fileSize = uint64_t(std::max<int64_t>(size, 0));
  if (size <= 0) {
    m_file.Close();
    return false;
  }
  return ReadAndExtract(0, size);
}

bool WaveFileParser::Attach(FileHandle handle, int64_t startPosition) {
  m_file.Close();
  const bool previous = DFile::GetAttachByDuplicate();
  DFile::SetAttachByDuplicate(true);
  const bool attached = m_file.AttachRead(handle);
  DFile::SetAttachByDuplicate(previous);
  if (!attached) {
    LogMessage("WaveFileParser::Attatch: Could not attach to handle");
    return false;
  }
  const int64_t size = m_file.GetLength();
  m_fileSize = uint64_t(std::max<int64_t>(size, 0));
  return ReadAndExtract(startPosition, size);
}

bool WaveFileParser::ReadAndExtract(int64_t startPosition, int64_t fileSize) {
  uint8_t head[12];
  if (startPosition < 0 || startPosition > fileSize - 12 || !ReadExact(m_file, startPosition, head, sizeof head)) {
    return false;
  }
  const bool riff = std::memcmp(head, "RIFF", 4) == 0;
  m_rf64 = std::memcmp(head, "RF64", 4) == 0;
  if (!riff && !m_rf64) return false;
  m_bextFound = m_fmtFound = m_iXmlFound = false;
  m_channels = m_bytesPerSample = m_sampleRate = 0;
  m_dataSize = 0;
  m_dataLength = m_dataStart = 0;
  std::memset(m_bext, 0, sizeof m_bext);
  std::memset(m_ds64, 0, sizeof m_ds64);
  std::memset(m_format, 0, sizeof m_format);
  bool ds64Found = false;

  char id[4];
  uint32_t size = 0;
  int64_t position = startPosition + 12;
  for (int64_t next; (next = ReadNextChunk(&m_file, fileSize, position, id, &size)) != 0; position = next) {
    const int64_t body = position + 8;
    if (std::memcmp(id, "fmt ", 4) == 0) {
      if (size == 0x10000000u) {
        // A format of 16 bytes with every field stored big-endian; "data" follows it.
        LogMessage("WaveFileParser::ReadAndExtract: Found an avid erroneous file");
        ReadPadded(m_file, fileSize, body, m_format, 16);
        SwapWaveFormatFields(m_format);
        next = body + 16;
      } else {
        ReadPadded(m_file, fileSize, body, m_format, std::min<uint32_t>(size, 16));
      }
      m_channels = RiffChunkWalker::ReadLE16(m_format + 2);
      m_sampleRate = int32_t(RiffChunkWalker::ReadLE32(m_format + 4));
      m_bytesPerSample = RiffChunkWalker::ReadLE16(m_format + 14) / 8;
      m_fmtFound = true;
    } else if (std::memcmp(id, "data", 4) == 0) {
      m_dataSize = size;
      m_dataStart = uint64_t(body);
      if (riff) m_dataLength = size;
    } else if (size >= kMaxMetadataChunk) {
      LogMessage("WaveFileParser::ReadAndExtract: Error iXML chunk too big.");
    } else if (std::memcmp(id, "ds64", 4) == 0) {
      ReadPadded(m_file, fileSize, body, m_ds64, std::min<uint32_t>(size, sizeof m_ds64));
      ds64Found = true;
    } else if (std::memcmp(id, "bext", 4) == 0) {
      ReadPadded(m_file, fileSize, body, m_bext, std::min<uint32_t>(size, kBextBodySize));
      m_bextFound = true;
    } else if (std::memcmp(id, "iXML", 4) == 0) {
      ReadIXmlBody(m_file, body, size);
    }
  }
  // The 64-bit data size of an RF64 file.
  if (m_rf64 && ds64Found) m_dataLength = RiffChunkWalker::ReadLE64(m_ds64 + 8);
  // Never more sample data than the file holds.
  if (m_dataStart != 0) {
    const uint64_t present = uint64_t(fileSize) > m_dataStart ? uint64_t(fileSize) - m_dataStart : 0;
    m_dataLength = std::min(m_dataLength, present);
  }
  return true;
}

uint64_t WaveFileParser::GetDataLengthInFrames() const {
  if (m_bytesPerSample == 0 || m_channels == 0) return 0;
  return m_dataLength / uint64_t(m_bytesPerSample) / uint64_t(m_channels);
}

// TarvexVFilesParser ---------------------------------------------------------------------

bool TarvexVFilesParser::Open(const char16_t* path) {
  DFile file;
  if (path == nullptr || !file.Open(path, 1, true)) return false;
  const int64_t fileSize = file.GetLength();
  if (fileSize <= 0) return false;
  m_iXmlFound = false;
  char id[4];
  uint32_t size = 0;
  if (ReadNextChunk(&file, fileSize, kIXmlPosition, id, &size) != 0 && std::memcmp(id, "iXML", 4) == 0) {
    if (size < WaveFileParser::kMaxMetadataChunk) {
      ReadIXmlBody(file, kIXmlPosition + 8, size);
    } else {
      LogMessage("TarvexVFilesParser::Open: Error iXML chunk too big.");
    }
  }
  file.Close();
  return true;
}

// ReadIXmlClipMetadata -------------------------------------------------------------------

namespace {

/// The texts of every element `name`: parsed when the document is well-formed, else
/// found by the plain search.
std::vector<std::u16string> ElementTexts(const iXMLChunk& chunk, const char* name, bool all) {
  std::vector<std::u16string> texts;
  if (chunk.GetElementTexts(name, &texts)) {
    texts.erase(std::remove_if(texts.begin(), texts.end(), [](const std::u16string& t) { return t.empty(); }),
                texts.end());
    if (!all && texts.size() > 1) texts.resize(1);
    return texts;
  }
  texts.clear();
  const std::u16string wideName = plat::Utf8ToUtf16(name);
  int32_t position = 0;
  char16_t text[iXMLChunk::kMaxElementText + 1];
  while (chunk.GetElement(&position, wideName.c_str(), text)) {
    texts.emplace_back(text);
    if (!all) break;
  }
  return texts;
}

int32_t ParseIndex(const std::u16string& text) {
  const std::string narrow = plat::Utf16ToUtf8(text);
  char* end = nullptr;
  const long value = std::strtol(narrow.c_str(), &end, 10);
  if (end == narrow.c_str()) return 0;
  return int32_t(std::clamp<long>(value, -1000000, 1000000));
}

}  // namespace

bool ReadIXmlClipMetadata(ImportedAudioMetadata* metadata, const WaveFileParser& parser) {
  if (metadata == nullptr) return false;
  if (parser.HasIXml()) {
    const iXMLChunk& chunk = parser.GetIXml();
    struct Field {
      const char* name;
      std::u16string* value;
    } fields[] = {{"PROJECT", &metadata->project},
                  {"TAPE", &metadata->tape},
                  {"SCENE", &metadata->scene},
                  {"TAKE", &metadata->take},
                  {"NOTE", &metadata->note}};
    for (const Field& field : fields) {
      const std::vector<std::u16string> texts = ElementTexts(chunk, field.name, false);
      if (!texts.empty()) *field.value = texts.front();
    }
  }
  metadata->startTime = SAMPLE64(int64_t(0));
  if (parser.HasBext()) metadata->startTime = SAMPLE64(int64_t(GetBextTimeReference(parser.GetBext())));
  metadata->duration = SAMPLE64(int64_t(parser.GetDataLengthInFrames()));

  TBitSet<192> channels;
  if (parser.HasIXml()) {
    for (const std::u16string& text : ElementTexts(parser.GetIXml(), "CHANNEL_INDEX", true)) {
      const int32_t index = ParseIndex(text);
      channels.Set(index > 0 ? index - 1 : index, true);
    }
  }
  const int32_t count = parser.GetNumChannels();
  if (channels.CountSet() != count) {
    channels = TBitSet<192>();
    for (int32_t i = 0; i < count && i < 192; ++i) channels.Set(i, true);
  }
  metadata->channels = channels;
  return true;
}
