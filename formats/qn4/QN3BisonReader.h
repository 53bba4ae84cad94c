// QN3BisonReader: reads an older QN3 edit list into a project through the push seam.
// It is the QN4 reader (the same media search, tables and clip placement) with QN3's
// own scanner and grammar (Qn3Grammar.y), its wave layout texts, its source positions
// (the edit's sync, wrapped into the day) and the EQ each edit may carry.
#pragma once

#include <cstdint>

#include "formats/qn4/QN4BisonReader.h"
#include "formats/qn4/Qn3Parse.h"

struct EqSettings;

class QN3BisonReader : public QN4BisonReader {
 public:
  QN3BisonReader();

  // Open (from QN4BisonReader) throws QN3_ErrorStruct when the list does not read.

  // Called by the grammar.
  void SetRevision(double revision);
  void SetProjectName(const char* name);
  /// FRAMERATE given as a number: 24 is 24 fps, any other number 25 fps.
  void SetFrameRateNumber(double number);
  void AddWave(const Qn3WaveRecord& wave);
  void AddTrack(const Qn3TrackRecord& track);
  void AddEdit(const Qn3EditRecord& edit);
  using QN4BisonReader::AddFile;
  using QN4BisonReader::AddMark;

  /// The layout a wave's format text gives (endianness at 0, channels at 2, bits at 3
  /// and 4, the data offset in bytes at 9 and 10); false when the text does not hold
  /// a layout this program plays.
  static bool ParseFormat(const std::string& text, WaveLayout& layout, int32_t& dataOffset);
  /// The clip EQ of an edit's EQ record (only for an enabled record).
  static EqSettings MakeEq(const Qn3Eq& eq);

 protected:
  void Parse(std::FILE* file) override;
};
