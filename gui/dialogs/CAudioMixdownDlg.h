// "Audio File Mixdown": the export of the project's audio into files, of the whole
// project, the span between the in and out points, or every selected clip into its own
// file, as WAV, broadcast wave (optionally with iXML) or AIFF. The choices come from and
// go back to the "Export" settings in memory (the opener saves the section); the
// export itself is the mixdown model's. The dialog shows a summary of what will be
// written and a preview of the first file name, measures a normalising gain, and can
// place the rendered files back on the timeline as new clips.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/Ptr.h"
#include "gui/draw/CCoolDialog.h"
#include "jobs/AudioMixdown.h"
#include "runtime/Sample64.h"
#include "timeline/edit/MultiChannelClipGroup.h"

class EditEngine;
class VTrack;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLineEdit;

class CAudioMixdownDlg : public CCoolDialog {
  Q_OBJECT

 public:
  static constexpr int kWavId = 1385, kBWaveId = 1386, kAifId = 1387, kIxmlId = 1362, kClipEqId = 1044,
                       kClipLevelId = 1283, kClipFadesId = 1735, kGainId = 1690, kNormalizeId = 1691,
                       kBitDepthId = 1278, kSampleRateId = 1279, kEntireProjectId = 1280, kInOutId = 1281,
                       kSelectedClipsId = 1282, kSelectedTracksId = 1285, kAlignId = 1284, kEmptyTracksId = 1286,
                       kPlaceId = 1287, kChannelsId = 1536, kChannelsGroupId = 1711, kFolderId = 1348,
                       kBrowseId = 1699, kPrefixId = 1350, kNamingId = 1537, kDestId = 1349,
                       kBackgroundId = 1712, kOverwriteId = 1713, kSummaryId = 1544;

  explicit CAudioMixdownDlg(QWidget* parent = nullptr);
  ~CAudioMixdownDlg() override;

  // What the opener gives.
  std::u16string projectFolder;  // the fallback folder (with its trailing backslash)
  int32_t nativeBytes = 2;       // the bytes of "native depth"
  EditEngine* editEngine = nullptr;

  // What the opener reads back.
  bool accepted = false;
  std::vector<std::u16string> written;  // the files the export wrote (or queued)

  bool OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  const char* GetName() const override { return "CAudioMixdownDlg"; }

  /// The dialog's values as they stand (the gain as last shown).
  AudioMixdown::Settings Values() const;
  /// After every option change: enabling, range, summary, gain text and preview.
  void Refresh();
  /// "Normalize": the gain pass; the measured gain replaces the gain.
  void OnNormalize();
  /// "...": the folder picker.
  void OnBrowse();
  /// The range the export would render.
  SAMPLE64 RangeIn() const { return m_in; }
  SAMPLE64 RangeOut() const { return m_out; }

 private:
  QCheckBox* Check(int id) const;
  QComboBox* List(int id) const;
  QLineEdit* Edit(int id) const;
  void ReadGain();
  void UpdateRange();
  void UpdateSummary();
  void RebuildNaming();
  void UpdatePreview();
  std::vector<Ptr<VTrack>> Tracks() const;
  MultiChannelClipGroups SelectedGroups() const;

  QButtonGroup* m_types = nullptr;
  QButtonGroup* m_ranges = nullptr;
  int32_t m_gain = 0;  // tenths of a dB
  SAMPLE64 m_in, m_out;
  MultiChannelClipGroups m_selected;
  bool m_refreshing = false;
};
