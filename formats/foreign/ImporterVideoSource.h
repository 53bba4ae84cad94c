// ImporterVideoSource: the video source over picture files the program does not read
// itself. It owns one import data source chosen by the file's extension (".mov" and
// ".mp4": QuickTime; ".omf": OMF; ".bmp" and ".cin": numbered picture sequences;
// anything else: the general movie importer), opens it
// in 8-bit 4:2:2 or else 32-bit BGRA, snaps near-NTSC rates to their exact 1001 values,
// and copies or converts each requested frame into the caller's buffer in the layout
// asked for (8-bit or 10-bit 4:2:2, 24-bit or 32-bit RGB).
//
// Made by class name ("ImporterVideoSource") by the media factory. Each source has its
// own data source, decoder and buffers and its own lock: fills of one source are
// sequential, two sources fill on two threads at once.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "formats/foreign/VAVImportDataSource.h"
#include "media/store/VVideoSource.h"

class OmfFile;

class ImporterVideoSource : public VVideoSource {
 public:
  ImporterVideoSource();
  ~ImporterVideoSource() override;

  const char* GetClassName() const override { return "ImporterVideoSource"; }
  static Ptr<VObject> Create();

  const char* GetImporterName() override { return m_importerName.c_str(); }
  bool GetFilename(char16_t* path) override;
  bool FillVideoFrameBuffer(Ptr<VVideoFrameBuffer> buffer, FRAME frame, bool headerOnly) override;
  bool SetFilename(const char16_t* path) override;
  bool IsOpen() override { return m_source != nullptr; }
  bool HasFirstFrame() override { return m_firstFrame != FRAME::kUndefined; }
  FRAME GetFirstFrame() override { return FRAME(HasFirstFrame() ? m_firstFrame : 0); }
  void SetFirstFrame(FRAME frame) override { m_firstFrame = frame.GetValue(); }
  /// A format known beforehand, passed to the data source before it is opened.
  void SetKnownFormat(double duration, double rate, int32_t frames, bool noAudio, bool mpeg);

  /// Takes `source` (already open) as the data source, as SetFilename would after its open.
  bool AttachDataSource(std::unique_ptr<VAVImportDataSource> source, const char* importerName);
  /// Opens the picture track `trackID` of one mob of an open OMF file (a master mob's
  /// through its file mob) through the OMF video import source; `path` is the OMF
  /// file's program path. The rate is the source's to two decimals.
  bool OpenFromOmfMedia(OmfFile* file, uint32_t mob, bool masterMob, int32_t trackID, const std::u16string& path);
  VAVImportDataSource* GetDataSource() { return m_source.get(); }

  /// The importer a file name goes to: "Quicktime", "OMF", "Sequence" (".bmp", ".cin")
  /// or "DirectShow".
  static const char* ChooseImporter(const char16_t* path);
  /// A new, closed data source of the importer `path` goes to.
  static std::unique_ptr<VAVImportDataSource> MakeDataSource(const char16_t* path);
  /// 29.96 < r < 29.98 is 30000/1001, 23.97 < r < 23.99 is 24000/1001, 59.93 < r < 59.95
  /// is 60000/1001 (bounds excluded); other rates are kept.
  static FrameRate SnapFrameRate(const FrameRate& rate);

 private:
  bool TakeDescription();

  std::mutex m_lock;
  std::unique_ptr<VAVImportDataSource> m_source;
  std::string m_importerName;
  int32_t m_firstFrame = FRAME::kUndefined;
  int32_t m_isYuv = 0;
  bool m_presetGiven = false;
  double m_presetDuration = 0;
  double m_presetRate = 0;
  int32_t m_presetFrames = 0;
  bool m_presetNoAudio = false;
  bool m_presetMpeg = false;
  std::vector<uint8_t> m_scratch;
};
