// The texts the main window shows about the open project and the machines: the window
// title, the status bar's project pane, the record time left on the record drive with
// its low-disk warning, the edit mode, the sync mode and the lock state.
//
// No Qt here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

/// What the title is made of (no project information: "No Project Information").
struct TitleFacts {
  std::u16string version;  // the program's version caption
  std::u16string name;
  std::u16string comment;
  int trackCount = 0;
};
std::u16string FrameTitleText(const std::optional<TitleFacts>& facts);
/// The status bar's project pane: "NAME: COMMENT", or the name alone.
std::u16string ProjectPaneText(const TitleFacts& facts);

/// Bytes a second a recording takes: the frame rate times 829440 for uncompressed
/// video (record format 0), else times 144000; 0 without a valid frame rate.
double RecordBytesPerSecond(int32_t frameRateNumerator, int32_t frameRateDenominator, int videoRecordFormat);

struct RecordTimeLeft {
  /// "HHH:MM:SS"; empty when the time cannot be told (no valid rate, unknown space).
  std::u16string text;
  /// Less than ten minutes left.
  bool low = false;
  int hours = 0, minutes = 0, seconds = 0;
};
RecordTimeLeft ReadRecordTimeLeft(int64_t freeBytes, double bytesPerSecond);
/// The low-disk warning's text for a reading.
std::u16string LowDiskWarningText(const RecordTimeLeft& left);

/// Says when the low-disk warning is due: once a recording, at its first low reading
/// (readings while nothing records never warn, and end the recording's latch).
class LowDiskWarningLatch {
 public:
  bool ShouldWarn(bool recording, bool low);

 private:
  bool m_warned = false;
};

/// Edit mode 0 "Norm", 1 "Ins", 2 "Drag"; null for another mode.
const char16_t* EditModeText(int32_t mode);
/// Sync mode 0 "Master", 1 "Slave", 2 "Ltc chase", 3 "M/S", 4 "MIDI", 5 ""; null for another.
const char16_t* SyncModeText(int32_t mode);
/// "Internal" without chase; else "V " or "- " for the video lock, then "  Lock" or "Unlock".
std::u16string LockStatusText(bool chaseEnabled, bool videoLocked, bool rackLocked);
