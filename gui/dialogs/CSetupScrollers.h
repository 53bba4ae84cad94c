// "Scrollers": which tracks of the project show a waveform strip, how the strips map
// levels, whether they draw as outlines, and their accuracy in samples (a slider on a
// power scale, 22 to 9994 from end to end, shown in the text beside it). On OK the flags,
// their count, the accuracy and the mapping go to the opener's scroller set-up.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "base/Ptr.h"
#include "gui/dialogs/CSetupPage.h"
#include "timeline/model/VTrack.h"

class CSetupScrollers : public CSetupPage {
  Q_OBJECT

 public:
  static constexpr int kTracks = 1861, kMapping = 1116, kOutline = 1044, kFullScreen = 1362, kFollows = 1864,
                       kAccuracy = 1052, kAccuracyText = 1054, kLowLabel = 1863, kHighLabel = 1862;

  struct Result {
    std::vector<uint8_t> flags;
    int count = 0;
    int accuracy = 200;
    int mapping = 0;
  };
  using Apply = std::function<void(const Result&)>;

  /// `tracks` may be null (no project); `accuracy` is that of the first audio track's
  /// strip (0 or none: 200); `apply` is the opener's scroller set-up.
  CSetupScrollers(Ptr<TrackList> tracks = {}, int accuracy = 0, int mapping = 0, Apply apply = {});

  void OnInitDialog() override;
  void OnOK() override;

  /// The accuracy a slider position shows: the position raised to 1.5, cut to its whole
  /// part, within 20 to 10000.
  static int AccuracyAt(int position);
  /// The slider position of an accuracy: the accuracy raised to 2/3, rounded.
  static int PositionOf(int accuracy);

 private:
  Ptr<TrackList> m_tracks;
  int m_accuracy, m_mapping;
  Apply m_apply;
};
