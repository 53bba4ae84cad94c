// The track properties dialog, through which a track is added: a name and a track type
// (mono, stereo, 5.1 surround or video). OK builds the new track, with the channel
// tracks of a stereo or 5.1 track inside a group track; the caller adds it.
#pragma once

#include <QString>

#include "base/Ptr.h"
#include "gui/draw/CCoolDialog.h"

class QButtonGroup;
class VTrack;

class CTrackPropDlg : public CCoolDialog {
  Q_OBJECT

 public:
  static constexpr int kNameId = 1007;
  static constexpr int kMonoId = 1008;
  static constexpr int kStereoId = 1009;
  static constexpr int kSurroundId = 1010;
  static constexpr int kVideoId = 1264;
  static constexpr int kNameLength = 64;

  explicit CTrackPropDlg(QWidget* parent = nullptr);
  ~CTrackPropDlg() override;

  bool OnInitDialog() override;
  void OnOK() override;
  const char* GetName() const override { return "CTrackPropDlg"; }

  /// The track of a type (one of the radio ids), named `name`; empty for another id.
  static Ptr<VTrack> BuildTrack(int type, const QString& name);
  /// Lets go of a track that no project took: a group track's members hold it, so it
  /// releases them first.
  static void DiscardTrack(Ptr<VTrack>& track);
  /// "Track #%d" for a project with `tracks` tracks.
  static QString DefaultName(int tracks);

  /// Set before the run.
  QString name;
  /// After OK: the new track (empty when none was made).
  Ptr<VTrack> track;

 private:
  QButtonGroup* m_types = nullptr;
};
