// The insert-clip dialog: a file, a clip name and the track the file goes onto as a new
// clip at the current time. The track list reads "Video" first when the project's first
// track is a video track, then "1" to the number of the other tracks; without a track
// given, the first audio track is chosen. The clip is named after the file, chosen with
// "..." or typed, until the user types a name of their own.
#pragma once

#include <QString>

#include "gui/draw/CCoolDialog.h"

class EditEngine;
class QComboBox;
class QLineEdit;

class CInsertClipDlg : public CCoolDialog {
  Q_OBJECT

 public:
  static constexpr int kTrackListId = 1000;
  static constexpr int kFileId = 1001;
  static constexpr int kBrowseId = 1002;
  static constexpr int kClipNameId = 1003;
  static constexpr int kRippleId = 1044;
  static constexpr int kClipNameLength = 60;

  explicit CInsertClipDlg(QWidget* parent = nullptr);
  ~CInsertClipDlg() override;

  bool OnInitDialog() override;
  void OnOK() override;
  const char* GetName() const override { return "CInsertClipDlg"; }
  void OnBrowse();

  /// The project whose tracks are listed (none: the counts below).
  EditEngine* editEngine = nullptr;
  /// Without an engine: whether the first track is a video track, and how many others.
  bool firstTrackIsVideo = false;
  int otherTracks = 0;
  /// The list index to choose (-1: the first audio track); after OK the chosen one.
  int trackIndex = -1;
  bool showRipple = false;
  bool ripple = false;
  QString path;
  QString clipName = QStringLiteral("New Clip");

  /// Whether the chosen entry is the video track.
  bool VideoChosen() const;
  /// The audio track of the chosen entry (0 for "1"), -1 for the video track.
  int AudioTrackChosen() const;

  QComboBox* Tracks() const;
  QLineEdit* Edit(int id) const;

 private:
  /// The clip name becomes the title of the file at `path`, unless the user typed a name.
  void NameAfterFile(const QString& path);
  bool m_nameTyped = false;  // the user typed in the name field since the last file was chosen
};
