/*
 * Copies the MPEG picture data of one track out of an MXF file into the temporary video file,
 * ahead of the export itself. SetSourceEssence names the clip, then DoPreExport checks it and
 * copies it. Two objects work on the same file: the reader tells where each edit unit lies, and a
 * plain DFile fetches those bytes, so they are written unchanged and in index order.
 */
#include "formats/foreign/LongGopMpegExportDataSource.h"

#include <vector>

#include "base/DFile.h"
#include "base/FunctionTimer.h"
#include "base/Log.h"
#include "formats/foreign/MxfFileReader.h"
#include "runtime/VUI.h"

void LongGopMpegExportDataSource::SetSourceEssence(const std::u16string& path, int32_t essence, int32_t track) {
  m_sourcePath = path;
  m_essenceIndex = essence;
  m_trackIndex = track;
}

// Built on the first call and shared from then on, so a clip set through SetSourceEssence stays
// set until another call replaces it.
LongGopMpegExportDataSource& LongGopMpegExportDataSource::Instance() {
  static LongGopMpegExportDataSource sink;
  return sink;
}

bool LongGopMpegExportDataSource::DoPreExport(VProgressDisplay* progress) {
  if (m_sourcePath.empty()) return false;
  if (progress != nullptr) progress->SetProgressText(u"Extracting Mpeg essence");
  const int32_t essence = m_essenceIndex, track = m_trackIndex;
  Ptr<MxfFileReader> reader = MxfFileReader::Create();
  if (!reader || !reader->Open(m_sourcePath.c_str())) {
    LogMessageW(u"Could not open as mxf file: %s %d %d", m_sourcePath.c_str(), essence, track);
    return false;
  }
  if (reader->GetTrackCount(1) <= 0) {
    LogMessage("MXF File contains no media");
    return false;
  }
  if (reader->GetTrackKind(essence, track) != 1 ||
      !MxfFileReaderBase::IsLongGopPattern(reader->GetMpegPattern(track, essence))) {
    LogMessage("Video Essence of clip is not Long Gop Mpeg");
    return false;
  }
  const int64_t units = reader->GetEditUnitCount(track, essence);
  if (units <= 0) {
    LogMessageW(u"No frames available for export: %s", m_sourcePath.c_str());
    return false;
  }
  DFile source;
  if (!source.Open(m_sourcePath.c_str(), 1)) {
    LogMessageW(u"Could not open %s for read", m_sourcePath.c_str());
    return false;
  }
  // Temporary files are made only once the clip has passed the checks above, so a refused clip
  // creates none.
  if (!MakeTempFiles()) return false;
  const std::u16string temp = GetTempVideoPath();
  DFile target;
  if (!target.Open(temp.c_str(), 2)) {
    LogMessageW(u"Could not open %s for write", temp.c_str());
    return false;
  }
  if (progress != nullptr) {
    // A cancel answers false just as an error does, so the result alone does not tell the two
    // apart.
    if (progress->IsCancelRequested()) return false;
    progress->BeginStep(u"", units);
    progress->SetProgressRange(units);
    progress->SetProgressText(u"Extracting Mpeg essence from MXF file");
  }
  const int64_t fileLength = source.GetLength();
  std::vector<uint8_t> buffer;
  for (int64_t i = 0; i < units; ++i) {
    if (progress != nullptr) {
      progress->SetProgressPosition(i);
      if (progress->IsCancelRequested()) return false;
    }
    int64_t offset = 0, size = 0;
    {
      FunctionTimer timer("GetOffsetOfEditUnit", -1);
      if (!reader->GetOffsetOfEditUnit(track, essence, i, &offset, &size)) return false;
    }
    // The index comes from the file: the unit must lie inside it.
    if (offset < 0 || size <= 0 || size > MxfFileReader::kMaxEditUnitSize || offset > fileLength - size) {
      LogMessage("LongGopMpegExportDataSource::DoPreExport: Could not read %lld bytes @ %lld", (long long)size,
                 (long long)offset);
      return false;
    }
    if (!source.Seek(offset)) {
      LogMessage("LongGopMpegExportDataSource::DoPreExport: Could not seek to %lld ", (long long)offset);
      return false;
    }
    // The check above limits the size before this allocation. It subtracts the size from the file
    // length because offset + size could overflow: in a file of 1000 bytes a unit of 200 may start
    // at 800 but not at 801.
    buffer.resize(size_t(size));
    if (source.Read(buffer.data(), uint32_t(size)) != uint32_t(size)) {
      LogMessage("LongGopMpegExportDataSource::DoPreExport: Could not read %lld bytes @ %lld", (long long)size,
                 (long long)offset);
      return false;
    }
    if (!target.Write(buffer.data(), uint32_t(size))) {
      LogMessage("LongGopMpegExportDataSource::DoPreExport: Could not write %lld bytes @ %lld", (long long)size,
                 (long long)offset);
      return false;
    }
  }
  return true;
}
