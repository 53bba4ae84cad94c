// MykerinosSetupValues: what the DSP-card engine's set-up dialog edits, without the
// dialog: the numbers of inputs and outputs used, the maximum virtual tracks (the
// play streams), the peak load, and the sync source chosen by radio button. On OK the
// four values go to the "Mykerinos" settings; they take effect when the engine next
// starts. "Get Peak Load" restarts the engine with the requested counts first.
#pragma once

#include <array>
#include <cstdint>

class MykerinosEngine;

namespace plat {
class DspCard;
}

class MykerinosSetupValues {
 public:
  struct SyncSource {
    int32_t button;
    const char16_t* text;
    int32_t value;
  };
  static const std::array<SyncSource, 8>& SyncSources();
  /// The radio button of a stored value. Throws NonFatalException "Invalid SyncSource
  /// type selected" for a value no button has.
  static int32_t ButtonOfSyncSource(int32_t value);
  /// The value of the checked button (0: none). Throws as above for none or another.
  static int32_t SyncSourceOfButton(int32_t button);

  /// The values of the "Mykerinos" settings.
  void Load();
  /// Whether every field lies in its range: inputs 0..the card's live inputs, outputs
  /// 0..its live outputs, maximum virtual tracks 0..its play streams.
  bool InRange(const plat::DspCard& card) const;
  /// "Get Peak Load": the engine restarts with the counts, then the load is read.
  void ReadPeakLoad(MykerinosEngine& engine);
  /// OK: the checked button gives the sync source (throws as above), and the four
  /// values are written to the "Mykerinos" settings.
  void Apply(int32_t checkedButton);

  int32_t inputs = 2;
  int32_t outputs = 2;
  int32_t peakLoad = 0;
  int32_t maxVirtualTracks = 16;
  int32_t syncSource = 0;
};
