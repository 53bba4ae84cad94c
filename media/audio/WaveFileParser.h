// The RIFF chunk walk behind the import of external WAV and RF64 files and the
// program's own video files: format, sample data, broadcast-wave and iXML metadata.
//
// GenericiXMLFileParser steps from chunk to chunk (with pad bytes); WaveFileParser
// keeps what a WAV/RF64 file says about itself; TarvexVFilesParser reads the iXML
// chunk that the program's video files carry at byte 512. ReadIXmlClipMetadata turns a
// parsed WAV file into the record the import places clips from.
//
// Chunks of 65,536 bytes or more (other than "fmt " and "data") are skipped. A
// malformed chunk ends the walk; what was found before it is kept.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/DFile.h"
#include "base/TBitSet.h"
#include "media/audio/BextChunk.h"
#include "media/audio/iXMLChunk.h"
#include "runtime/Sample64.h"

class GenericiXMLFileParser {
 public:
  GenericiXMLFileParser();
  virtual ~GenericiXMLFileParser();
  GenericiXMLFileParser(const GenericiXMLFileParser&) = delete;
  GenericiXMLFileParser& operator=(const GenericiXMLFileParser&) = delete;

  /// Opens and reads a file; each reader does its own.
  virtual bool Open(const char16_t* path) = 0;

  /// Reads the chunk header at `position` of `file` (of `fileSize` bytes) into `id`
  /// (4 bytes) and `size`; returns where the next chunk begins (after the body and its
  /// pad byte), or 0 at the end of the file or when no whole header is left.
  static int64_t ReadNextChunk(DFile* file, int64_t fileSize, int64_t position, char* id, uint32_t* size);

  iXMLChunk& GetIXml() { return m_iXml; }
  const iXMLChunk& GetIXml() const { return m_iXml; }
  bool HasIXml() const { return m_iXmlFound; }

 protected:
  /// Reads `size` bytes at `position` into the iXML chunk and marks it found when it
  /// is XML.
  void ReadIXmlBody(DFile& file, int64_t position, uint32_t size);

  iXMLChunk m_iXml;
  bool m_iXmlFound = false;
};

class WaveFileParser : public GenericiXMLFileParser {
 public:
  static constexpr uint32_t kMaxMetadataChunk = 65536;

  WaveFileParser();
  ~WaveFileParser() override;

  /// Reads the WAV or RF64 file at `path`; false when it is empty, cannot be opened or
  /// is not RIFF/RF64.
  bool Open(const char16_t* path) override;
  /// Reads the file behind another open handle, from `startPosition`.
  bool Attach(FileHandle handle, int64_t startPosition);
  /// Walks the chunks of the RIFF/RF64 file at `startPosition` of the open file.
  bool ReadAndExtract(int64_t startPosition, int64_t fileSize);

  int32_t GetNumChannels() const { return m_channels; }
  int32_t GetBytesPerSample() const { return m_bytesPerSample; }
  int32_t GetSampleRate() const { return m_sampleRate; }
  bool HasFormat() const { return m_fmtFound; }
  /// The 16-byte format body (little-endian fields).
  const uint8_t* GetFormat() const { return m_format; }
  /// Data length in frames: data length / bytes per sample / channels (0 when either is 0).
  uint64_t GetDataLengthInFrames() const;
  /// Bytes of sample data (the RF64 size from ds64), bounded by the file.
  uint64_t GetDataLength() const { return m_dataLength; }
  uint64_t GetDataStart() const { return m_dataStart; }
  uint64_t GetFileSize() const { return m_fileSize; }
  bool HasBext() const { return m_bextFound; }
  const uint8_t* GetBext() const { return m_bext; }
  bool IsRf64() const { return m_rf64; }

 private:
  DFile m_file;
  uint64_t m_fileSize = 0;
  uint8_t m_bext[kBextBodySize] = {};
  uint8_t m_ds64[28] = {};
  uint8_t m_format[16] = {};
  int32_t m_channels = 0;
  int32_t m_bytesPerSample = 0;
  int32_t m_sampleRate = 0;
  uint32_t m_dataSize = 0;
  uint64_t m_dataLength = 0;
  uint64_t m_dataStart = 0;
  bool m_bextFound = false;
  bool m_fmtFound = false;
  bool m_rf64 = false;
};

class TarvexVFilesParser : public GenericiXMLFileParser {
 public:
  static constexpr int64_t kIXmlPosition = 512;
  /// Reads the iXML chunk at byte 512 of the video file at `path`; true when the file
  /// could be read, whether or not it had one.
  bool Open(const char16_t* path) override;
};

/// What an imported audio file says about its take.
struct ImportedAudioMetadata {
  std::u16string project;
  std::u16string tape;
  std::u16string scene;
  std::u16string take;
  std::u16string note;
  SAMPLE64 startTime;
  SAMPLE64 duration;
  TBitSet<192> channels;
};

/// Fills `metadata` from a parsed WAV file: the iXML texts, the bext time reference as
/// start time, the data length as duration and the channels of its CHANNEL_INDEX
/// elements (all channels of the file when they do not match its channel count).
bool ReadIXmlClipMetadata(ImportedAudioMetadata* metadata, const WaveFileParser& parser);
