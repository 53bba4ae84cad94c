// The mini rack ("MiniRack.gix"): a small always-on-top window that stands in for the
// rack window, showing the rack's timecode master. Its 50 ms timer refreshes it; its
// context menu turns "Always on top" off and on; closing it (or asking to maximise it)
// gives the rack window back.
#pragma once

#include <QBasicTimer>
#include <QPoint>

#include "base/Ptr.h"
#include "gui/dialogs/CMachineDialog.h"

class QMenu;

class CMiniRack : public CMachineDialog {
  Q_OBJECT

 public:
  static constexpr int kTimerId = 8879;
  static constexpr int kTickMs = 50;
  static constexpr int kAlwaysOnTop = 3452;

  /// `owner`: the rack window, told (kMiniRackClosed) when the mini rack closes.
  CMiniRack(const Ptr<MachineControlGroup>& rack, FacePlateHost* owner, QObject* ownerObject);
  ~CMiniRack() override;
  /// Makes the window top-most at `position` (its size kept) and shows it.
  bool Create(const QPoint& position);
  bool IsTopMost() const { return m_topMost; }
  void SetTopMost(bool on);
  void OnOK() override;
  void OnCancel() override;

 protected:
  void timerEvent(QTimerEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void Closed();

  Ptr<MachineControlGroup> m_rack;
  bool m_topMost = true;
  QBasicTimer m_timer;
  QMenu* m_menu = nullptr;
};
