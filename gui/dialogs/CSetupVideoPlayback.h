// "Playback": how video is shown and played out (aspect, the card output's stretch,
// fields and play advance), burnt-in timecode, the special frames, and the soft-edit
// fade length in microseconds, kept as a whole multiple of 100 microseconds. The three
// "Display Both Fields" boxes and the NTSC compensation take effect at once.
#pragma once

#include <cstdint>

#include "gui/dialogs/CSetupPage.h"

class CSetupVideoPlayback : public CSetupPage {
  Q_OBJECT

 public:
  static constexpr int kDisplayMode = 1330, kStretch = 1331, kStretchLabel = 1504, kInterlaced = 1871,
                       kChannels = 1334, kChannelsLabel = 1511, kDualMonitor = 1362, kBurntIn = 1044,
                       kBurntInSize = 1536, kTransparent = 1510, kAvidFields = 1376, kSmallBoth = 1844,
                       kLargeBoth = 1848, kCardBoth = 1852, kNtsc = 1491, kUnderrun = 1539, kNoMedia = 1332,
                       kMediaOffline = 1333, kSoftEdits = 1476, kTapeMode = 1477, kTapeModeLabel = 1478,
                       kVgaAdvance = 1509, kCardAdvance = 1506, kCardAdvanceLabel = 1505;

  /// `hasCardRenderer`: the card's video renderer is installed (else its controls are
  /// disabled, their values kept).
  explicit CSetupVideoPlayback(bool hasCardRenderer);

  void OnInitDialog() override;
  bool OnKillActive() override;
  void OnOK() override;

  /// A typed duration in microseconds as stored: at least 0, at most a day, rounded up
  /// to a whole multiple of 100.
  static int64_t StoredMicroseconds(int64_t typed);
  /// The audio-channel entry of a stored count (2, 4, 8; any other count is 2).
  static int ChannelsEntry(int channels);

 private:
  void EnableFieldRadios();
  void EnableBurntIn();

  bool m_hasCardRenderer;
  int64_t m_softEditUs = 0, m_tapeModeUs = 0;
};
