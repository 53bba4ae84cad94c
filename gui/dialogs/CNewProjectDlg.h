// The new-project dialog: the new project's folder, name and comment, its sample and
// frame rates, sample type, number of audio tracks and whether it has a video track.
// It only checks and returns the values; the new-project command makes the project.
//
// The proposed name is "New Project", or "New Project%d" with the first number whose
// project file is not in the folder yet. The rate lists are the project rate handlers'
// entries; each entry carries its code, and the chosen codes are returned.
#pragma once

#include <cstdint>

#include "gui/dialogs/ProjectFolderDialog.h"

class CProjectFrameRates;
class CProjectSampleRates;
class EditEngine;
class QButtonGroup;
class QComboBox;

class CNewProjectDlg : public ProjectFolderDialog {
  Q_OBJECT

 public:
  static constexpr int kSampleRateListId = 1012;
  static constexpr int kFrameRateListId = 1056;
  static constexpr int kSampleTypeListId = 1110;
  static constexpr int kVideoTrackId = 1044;
  static constexpr int kStereoId = 1031;
  static constexpr int kFourTrackId = 1032;
  static constexpr int kEightTrackId = 1033;
  static constexpr int kThirtyTwoTrackId = 1034;
  static constexpr int kFortyEightTrackId = 1035;
  static constexpr int kOtherId = 1185;
  static constexpr int kOtherCountId = 1036;
  static constexpr int kMaxTracks = 999999;
  /// How much narrower the window is in the simple user mode.
  static constexpr int kSimpleModeNarrowing = 192;

  explicit CNewProjectDlg(QWidget* parent = nullptr);
  ~CNewProjectDlg() override;

  bool OnInitDialog() override;
  void OnOK() override;
  const char* GetName() const override { return "CNewProjectDlg"; }

  /// The name proposed for a new project in `folder`.
  static QString ProposedName(const QString& folder);

  /// Given by the caller; the dialog makes lists of its own without them.
  CProjectFrameRates* frameRates = nullptr;
  CProjectSampleRates* sampleRates = nullptr;
  EditEngine* editEngine = nullptr;
  /// Set before the run (from the engine), read after OK.
  int32_t sampleType = 2;
  int32_t trackCount = 64;
  bool addVideoTrack = false;
  /// Outputs.
  int32_t sampleRateCode = 1;
  int32_t frameRateCode = 2;

  QComboBox* List(int id) const;

 private:
  void FillRateLists();

  QButtonGroup* m_tracks = nullptr;
};
