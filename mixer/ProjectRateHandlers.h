// The handlers of the project's two rate values on the system component (17, channel
// 0): FRAME_RATE (444), whose value is a frame-rate code, and SAMPLE_RATE (443), whose
// value is a sample-rate code (0 = 44100, 1 = 48000, 2 = 96000, 3 = 192000 Hz).
//
// Each handler owns the list of rates the program offers (a text and a code per
// entry), names a value by the entry of its code, and applies an accepted value to the
// open project through the edit engine (to the current time domain while there is no
// engine), then stops the audio engine and hands it the new rate.
//
// The list's codes are not its positions: the high-definition frame rates have the
// codes 7, 9 and 11 at the positions 7, 8 and 9. The value's range is therefore set to
// run from the lowest to the highest code of the list, and whoever fills a list control
// from a handler takes the entries' codes (FindEntry), never a position as a value.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mixer/IntParameterHandler.h"
#include "runtime/FrameRate.h"

class EditEngine;

/// One rate the program offers: its display text and its code.
struct RateListEntry {
  std::u16string text;
  int32_t code = 0;
};

/// What the rate handlers tell the audio/video engine after the project's rate changed.
class ProjectRateEngine {
 public:
  virtual ~ProjectRateEngine() = default;
  /// Stops play and record.
  virtual void StopAll() = 0;
  virtual void FrameRateChanged(const FrameRate& rate) = 0;
  virtual void SampleRateChanged(int32_t numerator, int32_t denominator) = 0;
};

/// The list both handlers keep: it starts with room for 20 entries and grows by 1000.
class ProjectRateList {
 public:
  static constexpr int32_t kInitialRoom = 20;
  static constexpr int32_t kGrowth = 1000;

  const std::vector<RateListEntry>& Entries() const { return m_entries; }
  /// The position of the first entry with `code`, or -1.
  int32_t FindEntry(int32_t code) const;
  /// The entry's text, or null when no entry has the code.
  const char16_t* TextOf(int32_t code) const;
  /// How many entries the list has room for.
  int32_t Room() const { return m_room; }
  int32_t LowestCode() const;
  int32_t HighestCode() const;

 protected:
  void Clear() { m_entries.clear(); }
  void Append(const char16_t* text, int32_t code);

 private:
  std::vector<RateListEntry> m_entries;
  int32_t m_room = kInitialRoom;
};

class CProjectFrameRates : public IntParameterHandler, public ProjectRateList {
 public:
  /// BuildRateList's flag bits: the seven standard rates, and the high-definition ones.
  static constexpr uint32_t kStandardRates = 1u << 0;
  static constexpr uint32_t kHighDefinitionRates = 1u << 2;
  static constexpr uint32_t kAllRates = 7;

  ~CProjectFrameRates() override;

  char16_t* ParameterToText(int32_t parameter, int32_t value, char16_t* text) override;
  /// Every value is accepted; one the time domain cannot take fails when applied.
  bool ValidateChange(int32_t module, int32_t channel, int32_t parameter, int32_t value) override;
  bool ActuateChange(int32_t module, int32_t channel, int32_t parameter, int32_t value, int32_t property) override;

  /// Fills the list with the entries of the flag bits, sets the value's range over
  /// their codes and writes 25 fps (code 2) into the value without applying it.
  bool BuildRateList(uint32_t flags);
  /// The flags the program runs with: every rate in high-definition mode (unless it was
  /// started with "-SD"), else the standard ones.
  static uint32_t ProgramRateFlags();

  /// The open project's engine (the current time domain is changed while it is null).
  EditEngine* editEngine = nullptr;
  /// Told after every applied change (none: nothing is told).
  ProjectRateEngine* engine = nullptr;
};

class CProjectSampleRates : public IntParameterHandler, public ProjectRateList {
 public:
  ~CProjectSampleRates() override;

  char16_t* ParameterToText(int32_t parameter, int32_t value, char16_t* text) override;
  /// A code of a supported rate (0 to 3).
  bool ValidateChange(int32_t module, int32_t channel, int32_t parameter, int32_t value) override;
  bool ActuateChange(int32_t module, int32_t channel, int32_t parameter, int32_t value, int32_t property) override;

  /// Fills the list ("44K1", "48K", "96K", "192K"), sets the value's range over their
  /// codes and writes 48 kHz (code 1) into the value without applying it.
  bool BuildRateList();

  EditEngine* editEngine = nullptr;
  ProjectRateEngine* engine = nullptr;
};
