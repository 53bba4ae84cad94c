// "Clip Details": the clips of the open project, one row each, with their track, layer,
// times, media identity, format and file. The user searches them by name (case
// ignored), lists only the clips under the play head or only offline clips, jumps to a
// clip, pops it to the top layer and reveals its file in the desktop's file manager.
//
// The list is built a few tracks at a time from the window's timer (at least 50 rows
// a step, always whole tracks), and follows the project while it is edited and played.
// While open the window is the studio model's edit field 3; the clip left selected on
// Close is handed back as its start time. Action PopClip (100) reaches it from any thread.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <vector>

#include "actions/Actions.h"
#include "base/Ptr.h"
#include "gui/dialogs/MenuGotoClipBridge.h"
#include "gui/draw/CCoolDialog.h"
#include "runtime/Sample64.h"

class EditEngine;
class EditFieldClaim;
class QCheckBox;
class QLineEdit;
class QTreeWidget;
class VClip;
class VTrack;

class ClipDetailsDlg : public CCoolDialog, public ActionHandler, public TUI_BridgeSubscriber {
  Q_OBJECT

 public:
  static constexpr int kListId = 1113, kSearchId = 1681, kRefreshId = 1537, kRevealId = 1539, kPopId = 1541,
                       kUnderPlayheadId = 1045, kOnlyOfflineId = 1046, kMatchStereoId = 1044, kExportId = 1540;
  static constexpr int kPopClipAction = 100;
  static constexpr int kEditFieldIdentifier = 3;
  static constexpr int kTimerMs = 100;
  static constexpr int kRowsPerStep = 50;
  static constexpr int kFileColumn = 10;

  explicit ClipDetailsDlg(EditEngine* edit, QWidget* parent = nullptr);
  ~ClipDetailsDlg() override;

  bool OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  const char* GetName() const override { return "ClipDetailsDlg"; }
  bool HandleAction(Ptr<Action> action) override;
  // The clip-search bridge: set state posts the change to the window's thread.
  void SetBridgeState(int32_t kind, int32_t value) override;
  int32_t GetBridgeState(int32_t kind) override;
  /// A bridge state on the GUI thread.
  void OnBridgeState(int32_t kind, int32_t value);

  QTreeWidget* List() const;
  QLineEdit* Search() const;
  /// Rows added so far, and whether the fill has reached the last track.
  int RowCount() const;
  bool FillComplete() const { return m_fillTrack < 0; }

  /// Builds the list from the fill position with the search text: a step of whole
  /// tracks until 50 rows were added (incremental), or every track.
  void BuildList(bool incremental);
  /// Starts the fill again from track 0.
  void Rebuild(bool incremental);
  /// The timer's work (every 100 ms).
  void OnTimer();
  /// "Refresh": the options read again and the list rebuilt at once.
  void OnRefresh();
  void OnJumpTo(int row);
  void OnPop();
  /// "Reveal File": the selected row's file shown in its folder.
  void OnReveal();

  /// The program that opens a folder (the desktop's opener); tests put their own.
  static QString s_revealProgram;
  /// The arguments given to it for a row's file name; empty for an offline clip.
  static QStringList RevealArguments(const QString& fileName);

 protected:
  void timerEvent(QTimerEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct RowClip {
    SAMPLE64 start;
    int32_t track = 0;
    int32_t layer = 0;
  };
  void AddRow(const Ptr<VClip>& clip, const Ptr<VTrack>& track, int32_t trackIndex);
  std::vector<Ptr<VClip>> TrackClips(const Ptr<VTrack>& track) const;
  int64_t VersionSum() const;
  void UpdateButtons();
  void ApplyUnderPlayheadRule();
  void Finish(bool handBack);
  std::vector<int> SelectedRows() const;
  QCheckBox* Check(int id) const;

  EditEngine* m_edit;
  std::unique_ptr<EditFieldClaim> m_field;
  std::vector<RowClip> m_rows;
  int32_t m_fillTrack = -1;  // the next track to add; -1: complete
  int64_t m_versionSum = 0;
  std::u16string m_projectName;
  QString m_searchLower;
  bool m_developerColumns = false;
  bool m_updateButtons = false;
  bool m_registered = false;
  bool m_bridged = false;
  int m_timer = 0;
  int64_t m_stopwatchMs = 0;
  bool m_stopwatchStarted = false;
  SAMPLE64 m_playheadSeen;
};
