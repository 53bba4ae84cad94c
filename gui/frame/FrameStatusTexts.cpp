/*
 * Builds display texts from plain values, without touching any window. For the disk warning,
 * RecordBytesPerSecond gives the rate, ReadRecordTimeLeft turns it and the free space into a
 * reading, and LowDiskWarningLatch decides from its low flag whether LowDiskWarningText is due.
 * The latch is the only state kept between calls.
 */
#include "gui/frame/FrameStatusTexts.h"

#include <cmath>
#include <cstdio>

#include "platform/WinText.h"

std::u16string FrameTitleText(const std::optional<TitleFacts>& facts) {
  if (!facts) return u"No Project Information";
  std::u16string title = facts->version + u" - " + facts->name + u"  <" +
                         plat::Utf8ToUtf16(std::to_string(facts->trackCount)) + u" tracks>";
  if (!facts->comment.empty()) title += u" : " + facts->comment;
  return title;
}

std::u16string ProjectPaneText(const TitleFacts& facts) {
  return facts.comment.empty() ? facts.name : facts.name + u": " + facts.comment;
}

double RecordBytesPerSecond(int32_t frameRateNumerator, int32_t frameRateDenominator, int videoRecordFormat) {
  if (frameRateDenominator == 0 || frameRateNumerator <= 0 || frameRateDenominator < 0) return 0.0;
  const double rate = double(frameRateNumerator) / double(frameRateDenominator);
  // At 25/1 frames a second this gives 20,736,000 for format 0 and 3,600,000 for another.
  return rate * (videoRecordFormat == 0 ? 829440.0 : 144000.0);
}

RecordTimeLeft ReadRecordTimeLeft(int64_t freeBytes, double bytesPerSecond) {
  RecordTimeLeft left;
  // No valid rate (or no known space): no time, and nothing to warn about.
  if (!(bytesPerSecond > 0.0) || !std::isfinite(bytesPerSecond) || freeBytes < 0) return left;
  // 36,000,000,000 bytes at 3,600,000 a second are 10,000 seconds, shown as "002:46:40".
  const double total = std::floor(double(freeBytes) / bytesPerSecond);
  // Held within what the text can show (999 hours).
  const int64_t seconds = total > 999.0 * 3600.0 + 3599.0 ? int64_t(999) * 3600 + 3599 : int64_t(total);
  left.hours = int(seconds / 3600);
  left.minutes = int((seconds % 3600) / 60);
  left.seconds = int(seconds - int64_t(left.hours) * 3600 - int64_t(left.minutes) * 60);
  char text[32];
  std::snprintf(text, sizeof text, "%03d:%02d:%02d", left.hours, left.minutes, left.seconds);
  left.text = plat::Utf8ToUtf16(text);
  // 599 seconds left is low, 600 is not.
  left.low = left.hours == 0 && left.minutes < 10;
  return left;
}

std::u16string LowDiskWarningText(const RecordTimeLeft& left) {
  char text[96];
  // Hours are left out: a low reading has none.
  std::snprintf(text, sizeof text, "Low On Disk Space you have %d minutes %d sec left", left.minutes, left.seconds);
  return plat::Utf8ToUtf16(text);
}

bool LowDiskWarningLatch::ShouldWarn(bool recording, bool low) {
  if (!recording) {
    m_warned = false;
    return false;
  }
  if (!low || m_warned) return false;
  m_warned = true;
  return true;
}

const char16_t* EditModeText(int32_t mode) {
  switch (mode) {
    case 0: return u"Norm";
    case 1: return u"Ins";
    case 2: return u"Drag";
    default: return nullptr;
  }
}

const char16_t* SyncModeText(int32_t mode) {
  switch (mode) {
    case 0: return u"Master";
    case 1: return u"Slave";
    case 2: return u"Ltc chase";
    case 3: return u"M/S";
    case 4: return u"MIDI";
    // An empty text is a known mode with nothing to show, unlike the null of an unknown mode.
    case 5: return u"";
    default: return nullptr;
  }
}

std::u16string LockStatusText(bool chaseEnabled, bool videoLocked, bool rackLocked) {
  if (!chaseEnabled) return u"Internal";
  // Both lock words are six characters long, so the text keeps its width of eight, as "Internal"
  // does.
  return std::u16string(videoLocked ? u"V " : u"- ") + (rackLocked ? u"  Lock" : u"Unlock");
}
