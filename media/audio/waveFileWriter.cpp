/*
 * Lays down a WAV or broadcast header, leaves the writing of samples to the base class, and
 * returns to the header when lengths change. Create and OpenExisting run SetUp and ResetCounters
 * before they open the file for writing, because each header is rebuilt whole from the members
 * these set. WriteHeader fixes m_dataStart for a new file and OpenExisting for a reopened one, and
 * DataEnd counts byte positions from it. Changes to the bext and sav1 bodies stay in memory until
 * BuildHeader next copies them out.
 */
#include "media/audio/waveFileWriter.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "base/Log.h"
#include "media/audio/WaveChunkReader.h"
#include "platform/WinFormat.h"
#include "platform/WinText.h"

namespace {

/// Chunks after the data of a reopened file are kept up to this size; larger ones
/// are dropped (logged) if recording runs over them.
constexpr int64_t kMaxTrailingBytes = 1 << 20;

/// Writes header fields one after another into a block of known size.
class HeaderCursor {
 public:
  // The cursor knows no end, so the block has to be sized beforehand for all the fields put into
  // it.
  explicit HeaderCursor(uint8_t* p) : m_p(p) {}
  void Le16(uint32_t v) {
    *m_p++ = uint8_t(v);
    *m_p++ = uint8_t(v >> 8);
  }
  void Le32(uint32_t v) {
    // Low half first, whatever the processor's own byte order: 0x00012345 is stored as 45 23 01
    // 00.
    Le16(v & 0xFFFFu);
    Le16(v >> 16);
  }
  void Id(const char* id) { Bytes(reinterpret_cast<const uint8_t*>(id), 4); }
  void Bytes(const uint8_t* bytes, size_t count) {
    std::memcpy(m_p, bytes, count);
    m_p += count;
  }

 private:
  uint8_t* m_p;
};

// Larger sizes stay at the 32-bit maximum; a plain cast would wrap and record 4 GiB + 100 bytes as
// 100.
uint32_t Clamp32(uint64_t v) { return v > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(v); }

}  // namespace

waveFileWriter::waveFileWriter() { SetUp(kPlain, 0, 2, 1); }

waveFileWriter::~waveFileWriter() { Close(); }

// The result has to match what BuildHeader writes byte for byte, since it sizes its block from
// here. Plain is 12 bytes of RIFF and WAVE, 24 of fmt and 8 of data heading, 44 in all. Broadcast
// adds 620 for bext with its 8-byte heading, and sav1 another 8 + 44 = 52, which gives 716. An
// unknown type gives 0.
int32_t waveFileWriter::HeaderLength(int32_t type, int32_t bytesPerSample, bool isFloat) {
  const int32_t floatExtra = bytesPerSample == 4 && isFloat ? 2 + 12 : 0;  // cbSize, "fact" chunk
  switch (type) {
    case kPlain: return 44 + floatExtra;
    case kBroadcast:
    case kBroadcastIXml: return 664 + floatExtra;
    case kBroadcastSav1: return 716 + floatExtra;
    default: return 0;
  }
}

// Everything is stored first and judged last, so after a false return the members hold the
// rejected values. m_integer32 is left alone, because it is chosen before Create is called.
bool waveFileWriter::SetUp(int32_t type, uint32_t sampleRate, int32_t bytesPerSample, int32_t channels) {
  m_type = type;
  m_broadcast = type != kPlain;
  m_sav1Layout = type == kBroadcastSav1;
  m_iXmlFlag = type == kBroadcastIXml;
  m_dateTimeSet = false;
  m_reopened = false;
  m_trailingChunks.clear();
  m_sampleRate = sampleRate;
  m_bytesPerSample = bytesPerSample;
  m_channels = channels;
  InitBextChunk(m_bext);
  std::memset(m_sav1, 0, sizeof m_sav1);
  m_iXml.SetLength(0);
  m_dataStart = 0;
  return type >= kPlain && type <= kBroadcastIXml && bytesPerSample >= 1 && bytesPerSample <= 4 && channels >= 1 &&
         channels <= 0xFFFF && sampleRate > 0;
}

std::vector<uint8_t> waveFileWriter::BuildHeader(uint64_t frames, uint64_t riffSize) const {
  const bool isFloat = IsFloatFormat();
  const uint32_t blockAlign = uint32_t(m_channels) * uint32_t(m_bytesPerSample);
  const uint64_t dataLength = frames * blockAlign;
  std::vector<uint8_t> header(size_t(HeaderLength(m_type, m_bytesPerSample, isFloat)));
  HeaderCursor h(header.data());
  h.Id("RIFF");
  h.Le32(Clamp32(riffSize));
  h.Id("WAVE");
  // fmt and bext are separate pieces because they change places: the sav1 layout has fmt first,
  // the other broadcast layouts have bext first.
  auto putFmt = [&] {
    h.Id("fmt ");
    h.Le32(isFloat ? 18 : 16);
    h.Le16(isFloat ? WaveChunkReader::kFormatFloat : WaveChunkReader::kFormatPcm);
    h.Le16(uint32_t(m_channels));
    h.Le32(m_sampleRate);
    h.Le32(Clamp32(uint64_t(m_sampleRate) * blockAlign));
    h.Le16(blockAlign);
    h.Le16(uint32_t(m_bytesPerSample) * 8);
    if (isFloat) h.Le16(0);  // no extra format bytes
  };
  auto putBext = [&] {
    h.Id("bext");
    h.Le32(kBextBodySize);
    h.Bytes(m_bext, kBextBodySize);
  };
  if (m_sav1Layout) {
    putFmt();
    h.Id("sav1");
    h.Le32(kSav1BodySize);
    h.Bytes(m_sav1, kSav1BodySize);
    putBext();
  } else {
    if (m_broadcast) putBext();
    putFmt();
  }
  if (isFloat) {
    h.Id("fact");
    h.Le32(4);
    h.Le32(Clamp32(frames));
  }
  h.Id("data");
  h.Le32(Clamp32(dataLength));
  return header;
}

bool waveFileWriter::WriteHeader() {
  if (!m_file.IsOpen()) return false;
  const uint64_t frames = DataFrames();
  // The RIFF size leaves out its own first 8 bytes: 1000 frames of 16-bit stereo in a plain file
  // give 44 - 8 + 4000 = 4036.
  const uint64_t riffSize =
      uint64_t(HeaderLength(m_type, m_bytesPerSample, IsFloatFormat())) - 8 + frames * uint64_t(FrameBytes());
  const std::vector<uint8_t> header = BuildHeader(frames, riffSize);
  const bool ok = m_file.Write(header.data(), uint32_t(header.size()));
  m_dataStart = m_file.GetPosition();
  return ok;
}

bool waveFileWriter::WriteHeaderAt0(uint64_t frames, uint64_t riffSize, int64_t position) {
  const std::vector<uint8_t> header = BuildHeader(frames, riffSize);
  bool ok = m_file.Seek(0) && m_file.Write(header.data(), uint32_t(header.size()));
  // Runs even when the header write failed, so that later samples go on at their own place and not
  // inside the header.
  if (!m_file.Seek(position)) ok = false;
  return ok;
}

bool waveFileWriter::Create(int32_t type, const char16_t* path, uint32_t sampleRate, int32_t bytesPerSample,
                            int32_t channels) {
  Close();
  if (!SetUp(type, sampleRate, bytesPerSample, channels)) {
    LogMessage("waveFileWriter::Create: illegal type %d, rate %u, bytes per sample %d or channels %d", type, sampleRate,
               bytesPerSample, channels);
    return false;
  }
  // Has to come before WriteHeader, which takes its frame count from the counters; one left from
  // the previous file would land in the new header.
  ResetCounters(0, sampleRate);
  if (path == nullptr || !m_file.Open(path, 2)) {
    LogMessageW(u"WaveWriter:Cannot write to FILE %s", path != nullptr ? path : u"");
    return false;
  }
  if (!WriteHeader()) {
    m_file.Close();
    return false;
  }
  return true;
}

bool waveFileWriter::ReadExisting(const char16_t* path, uint64_t existingFrames) {
  DFile file;
  if (!file.Open(path, 1)) {
    LogMessageW(u"WaveWriter:Cannot write to FILE %s", path);
    return false;
  }
  WaveChunkReader reader;
  if (!reader.OpenOnFile(file, 0)) {
    LogMessageW(u"waveFileWriter::OpenExisting: %s is not a wave file", path);
    return false;
  }
  // Recording over samples stored in another form, or behind another header than
  // the one this writer puts back, would turn the file into noise.
  const bool isFloat = m_bytesPerSample == 4;
  if (reader.GetNumChannels() != m_channels || reader.GetBytesPerSample() != m_bytesPerSample ||
      reader.IsFloat() != isFloat || reader.IsAvidByteSwapped()) {
    LogMessageW(u"waveFileWriter::OpenExisting: the samples of %s are not stored as %d %s bytes in %d channels", path,
                m_bytesPerSample, isFloat ? u"float" : u"integer", m_channels);
    return false;
  }
  if (reader.GetDataOffset() != uint64_t(HeaderLength(m_type, m_bytesPerSample))) {
    LogMessageW(u"waveFileWriter::OpenExisting: the samples of %s start at byte %I64u, not after a header of %d bytes",
                path, reader.GetDataOffset(), HeaderLength(m_type, m_bytesPerSample));
    return false;
  }
  if (reader.HasBext()) {
    // The take keeps its own time reference, description and origination.
    std::memcpy(m_bext, reader.GetBextData(), kBextBodySize);
    // Keeps Close from stamping today's date over the one the take already has.
    m_dateTimeSet = true;
  }
  if (reader.HasSav1()) std::memcpy(m_sav1, reader.GetSav1Record(), kSav1BodySize);

  const int64_t dataLength = int64_t(existingFrames) * FrameBytes();
  // The caller's frame count decides where the samples end. For 101 frames of mono 24-bit in a
  // plain file that is 303 bytes and a pad byte, so the chunks start at 44 + 304 = 348.
  const int64_t trailingStart = int64_t(reader.GetDataOffset()) + dataLength + (dataLength & 1);
  const int64_t fileLength = file.GetLength();
  if (fileLength > trailingStart) {
    if (fileLength - trailingStart <= kMaxTrailingBytes) {
      m_trailingChunks.resize(size_t(fileLength - trailingStart));
      if (!file.Seek(trailingStart) ||
          file.Read(m_trailingChunks.data(), uint32_t(m_trailingChunks.size())) != m_trailingChunks.size()) {
        // A short read drops the whole block, so Close cannot put half a chunk behind the data.
        // The file is still reopened.
        m_trailingChunks.clear();
      }
    } else {
      LogMessageW(u"waveFileWriter::OpenExisting: %s has %I64d bytes of chunks after its samples; they are lost if the "
                  u"recording runs past its end",
                  path, fileLength - trailingStart);
    }
  }
  return true;
}

// ReadExisting looks at the file through its own file object before m_file is opened, so a file
// that does not fit is refused before a byte of it changes.
bool waveFileWriter::OpenExisting(int32_t type, const char16_t* path, uint32_t sampleRate, int32_t bytesPerSample,
                                  int32_t channels, uint64_t existingFrames) {
  Close();
  m_integer32 = false;  // only the program's own formats are recorded over
  if (!SetUp(type, sampleRate, bytesPerSample, channels) || path == nullptr) {
    LogMessage("waveFileWriter::OpenExisting: illegal type %d, rate %u, bytes per sample %d or channels %d", type,
               sampleRate, bytesPerSample, channels);
    return false;
  }
  if (!ReadExisting(path, existingFrames)) {
    SetUp(type, sampleRate, bytesPerSample, channels);
    return false;
  }
  ResetCounters(existingFrames, sampleRate);
  if (!m_file.Open(path, 5 | 0x20)) {
    LogMessageW(u"WaveWriter:Cannot write to FILE %s", path);
    return false;
  }
  m_reopened = true;
  // SetUp left this at 0, and DataEnd adds it in the size calculation below.
  m_dataStart = HeaderLength(m_type, m_bytesPerSample);
  const int64_t fileLength = m_file.GetLength();
  const uint64_t riffSize = uint64_t(std::max<int64_t>(DataEnd(existingFrames), fileLength) - 8);
  if (!WriteHeaderAt0(existingFrames, riffSize, m_dataStart)) {
    m_file.Close();
    return false;
  }
  return true;
}

bool waveFileWriter::SeekExistingInSamples(uint64_t frame) {
  if (!m_reopened || !m_file.IsOpen()) {
    LogMessage("waveFileWriter::SeekExistingInSamples: not an existing file. Cant seek");
    return false;
  }
  // The end of `frame` frames is also the start of that frame: frame 100 of 16-bit stereo behind a
  // 44-byte header lies at 444.
  const int64_t position = DataEnd(frame);
  const std::u16string text = plat::Utf8ToUtf16(std::to_string(frame));
  LogMessageW(u"waveFileWriter::SeekExistingInSamplesOffset in samples = %s, %I64d bytes = %I64d", text.c_str(),
              int64_t(frame), position);
  // Close compares this count with m_existingSamples to tell whether the recording went past the
  // old samples.
  m_samplesWritten = frame;
  return m_file.Seek(position);
}

bool waveFileWriter::RefreshHeader() {
  if (!m_file.IsOpen()) return false;
  const int64_t position = m_file.GetPosition();
  const int64_t fileLength = m_file.GetLength();
  // The RIFF size comes from the whole file, so chunks after the samples are counted too. The
  // lower bound of 8 keeps a very short file from giving a negative value, which would turn into a
  // huge unsigned one.
  return WriteHeaderAt0(DataFrames(), uint64_t(std::max<int64_t>(fileLength, 8) - 8), position);
}

// The steps run from the tail to the front: data end and chunks, then the measured length, then
// the header that records it. On a file that is not open it only clears m_reopened and returns
// false, so Create, OpenExisting and the destructor call it without asking first.
bool waveFileWriter::Close() {
  if (!m_file.IsOpen()) {
    m_reopened = false;
    return false;
  }
  bool ok = true;
  const uint64_t frames = DataFrames();
  const int64_t dataEnd = DataEnd(frames);
  const bool odd = ((dataEnd - m_dataStart) & 1) != 0;
  static const uint8_t kPad = 0;
  if (m_reopened && m_samplesWritten <= m_existingSamples) {
    // Recorded inside the old samples: everything after them stays as it was.
    m_file.Seek(0, kFileEnd);
    // A longer file already has a byte after its odd data, so the pad is added only where the file
    // stops exactly at the data end.
    if (odd && m_file.GetPosition() == dataEnd) ok = m_file.Write(&kPad, 1) && ok;
  } else {
    // A new file, or a reopened one that grew over what followed its samples: the
    // file ends with the data (and its pad byte), then the kept chunks.
    ok = m_file.Seek(dataEnd) && m_file.SetEndOfFile() && ok;
    if (odd) ok = m_file.Write(&kPad, 1) && ok;
    if (!m_trailingChunks.empty()) {
      ok = m_file.Write(m_trailingChunks.data(), uint32_t(m_trailingChunks.size())) && ok;
    }
  }
  // Written before the length is taken below, so that the RIFF size covers this chunk.
  if (m_iXmlFlag) ok = m_iXml.WriteToDFile(&m_file) && ok;
  m_samplesWritten = frames;
  const int64_t fileLength = m_file.GetLength();
  if (m_broadcast && !m_dateTimeSet) {
    LogMessage("waveFileWriter::Close: time and date wasnt set");
    // The date lives in m_bext, so it has to be set before the header goes out.
    SetDateTimeNow();
  }
  ok = WriteHeaderAt0(frames, uint64_t(std::max<int64_t>(fileLength, 8) - 8), 0) && ok;
  m_file.Close();
  m_reopened = false;
  m_trailingChunks.clear();
  return ok;
}

bool waveFileWriter::RewriteHeaderAndReopen(const char16_t* path) {
  if (!m_file.IsOpen()) return false;
  const int64_t fileLength = m_file.GetLength();
  bool ok = WriteHeaderAt0(DataFrames(), uint64_t(std::max<int64_t>(fileLength, 8) - 8), 0);
  m_file.Close();
  if (path == nullptr || !m_file.Open(path, 5 | 0x20)) {
    LogMessageW(u"WaveWriter:Cannot write to FILE %s", path != nullptr ? path : u"");
    m_reopened = false;
    return false;
  }
  m_file.Seek(0, kFileEnd);
  // False here can come with an open file: the header write failed but the reopening worked.
  return ok;
}

// Create and OpenExisting reset or reload the bext body, so a value set before them is lost.
void waveFileWriter::SetTimeReference(uint64_t samples) { SetBextTimeReference(m_bext, samples); }

void waveFileWriter::SetDateTimeNow() {
  SetBextDateTimeAndReference(m_bext);
  m_dateTimeSet = true;
}
