#include "media/store/SegmentedFileSound.h"

#include <cmath>

#include "base/VArchive.h"
#include "media/audio/SoundFileInfo.h"
#include "platform/WinText.h"

SegmentedFileSound::SegmentedFileSound() = default;

SegmentedFileSound::~SegmentedFileSound() { CloseFile(); }

const char* SegmentedFileSound::GetClassName() const { return "SegmentedFileSound"; }

void SegmentedFileSound::CloseFile() {
  m_file.Close();
  m_isOpen = 0;
}

bool SegmentedFileSound::OpenSegments(const char16_t* path, const SoundFileInfo* info) {
  if (info == nullptr || path == nullptr) return false;
  if (m_isOpen) CloseFile();
  const int32_t rate = info->rateDenominator == 0
                           ? 0
                           : int32_t(std::lround(double(info->rateNumerator) / double(info->rateDenominator)));
  if (!m_file.Open(path, rate, info->bitsPerSample, info->bigEndian, info->channels, uint16_t(info->reserved)))
    return false;
  m_isOpen = 1;
  m_openOption = info->reserved;
  m_wideContainer = info->isFloat;
  m_startTime = info->startTime;
  for (int32_t i = 0; i < info->segmentCount && size_t(i) < info->segments.size(); ++i) {
    m_file.AddSegment(info->segments[size_t(i)].fileOffset, info->segments[size_t(i)].byteLength);
  }
  return true;
}

bool SegmentedFileSound::GetSoundFileInfo(SoundFileInfo& info) {
  if (!m_file.GetSoundFileInfo(&info)) return false;
  info.reserved = m_openOption;
  info.isFloat = m_wideContainer;
  info.startTime = m_startTime;
  return true;
}

bool SegmentedFileSound::IsOpen() { return m_isOpen != 0 && m_file.IsOpen(); }

AudioFile* SegmentedFileSound::GetAudioFile() { return &m_file; }

void SegmentedFileSound::Serialize(VArchive& archive) {
  // The sound's own description, so that a loaded sound reads what was stored.
  SoundFileInfo info;
  char16_t path[260] = {};
  const bool storing = archive.IsStoring();
  if (storing) {
    GetFilename(path);
    if (!GetSoundFileInfo(info)) info = SoundFileInfo();
  }
  uint8_t bigEndian = info.bigEndian ? 1 : 0;
  int32_t wide = info.isFloat ? 1 : 0;
  int32_t count = storing ? int32_t(info.segments.size()) : 0;
  if (!archive.ArchiveString(path, 260)) return;
  archive.Archive(bigEndian);
  archive.Archive(info.startTime);
  archive.Archive(info.bitsPerSample);
  archive.Archive(info.reserved);
  archive.Archive(info.channels);
  archive.Archive(wide);
  archive.Archive(info.length);
  archive.Archive(info.rateNumerator, info.rateDenominator);
  if (!archive.Archive(count)) return;
  if (!storing) {
    // Each segment is 16 bytes in the archive; a count the record cannot hold is refused.
    if (count < 0 || count > (1 << 20)) return;
    info.segments.resize(size_t(count));
  }
  for (SoundFileSegment& segment : info.segments) {
    if (!archive.Archive(segment.fileOffset) || !archive.Archive(segment.byteLength)) return;
  }
  if (storing) return;
  path[259] = 0;
  info.bigEndian = bigEndian != 0;
  info.isFloat = wide != 0;
  info.segmentCount = count;
  OpenSegments(path, &info);
}
