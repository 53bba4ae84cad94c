// "Scroller Setup": which tracks get a waveform strip, the samples per pixel of the
// strips ("Sample Accuracy:", a slider from 20 to 10000 on a 1.5 power curve), the level
// mapping and whether the strips are drawn as outlines ("scrollersAsOutline", written by
// the dialog itself). The caller fills the track list, the selection (one byte a track,
// 1 = a strip), the samples per pixel and the mapping, runs the dialog and reads them
// back when it was accepted.
#pragma once

#include <cstdint>
#include <vector>

#include "base/Ptr.h"
#include "gui/draw/CCoolDialog.h"

class QCheckBox;
#include "timeline/model/VTrack.h"

class CScrollerSetupDlg : public CCoolDialog {
  Q_OBJECT

 public:
  static constexpr int kMappingLabelId = 1114, kMappingId = 1116, kAccuracyLabelId = 1053, kSliderId = 1052,
                       kValueId = 1054, kOutlineId = 1044, kFirstTrackBoxId = 1800;
  static constexpr int kMaxTracks = 128;
  static constexpr int kSliderMin = 8, kSliderMax = 464;

  explicit CScrollerSetupDlg(QWidget* parent = nullptr);
  ~CScrollerSetupDlg() override;

  // What the caller gives and reads back.
  Ptr<TrackList> tracks;
  std::vector<uint8_t> selection;
  int checkedTracks = 0;
  int samplesPerPixel = 100;
  int mappingType = 0;
  bool accepted = false;

  bool OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  const char* GetName() const override { return "CScrollerSetupDlg"; }

  /// The samples per pixel of slider position `position` (20 .. 10000).
  static int SliderValue(int position);
  /// The slider position that shows `samplesPerPixel`.
  static int SliderPosition(int samplesPerPixel);
  /// The slider moved to `position`: the value label follows.
  void OnSliderMoved(int position);
  QCheckBox* TrackBox(int index) const;
  int TrackBoxCount() const { return static_cast<int>(m_boxes.size()); }

 private:
  std::vector<QCheckBox*> m_boxes;
};
