// The port picker ("portselect.gix"): one row per free port of the comm card of the
// kinds asked for (1 9-pin, 2 MIDI), in the card's scan order, the current port first.
// With probing, each 9-pin port gets a probe machine that asks the device on it for its
// type; its row reads "Finding Device" until the device answers with a type the machine
// database knows (the profile's name) or does not ("New Device"), or nothing answers
// ("No Device"). The picker holds the ports of its rows while it is open and gives them
// all back when it closes; the caller then takes the chosen port.
//
// GUI thread. The probes' replies arrive on the card's receive thread and are read by
// the picker's 200 ms timer.
#pragma once

#include <QBasicTimer>
#include <QStringList>
#include <functional>
#include <vector>

#include "base/Ptr.h"
#include "gui/dialogs/CMachineDialog.h"

class MultiPortCommProcessor;
class SinglePortConnection;
class QListWidget;

class CSelectPortDlg : public CMachineDialog {
  Q_OBJECT

 public:
  static constexpr int kList = 1070;
  static constexpr int kTimerId = 1000;
  static constexpr int kTickMs = 200;
  /// The order the picker offers the card's ports in.
  static constexpr int kScanOrder[12] = {0, 1, 8, 9, 2, 3, 4, 5, 10, 11, 6, 7};

  explicit CSelectPortDlg(QWidget* parent = nullptr);
  ~CSelectPortDlg() override;

  void SetCard(MultiPortCommProcessor* card) { m_card = card; }
  void SetPortKindMask(int mask) { m_kindMask = mask; }
  void SetProbe(bool probe) { m_probe = probe; }
  /// The port the machine has now (-1: none): the first row, and choosing it changes
  /// nothing.
  void SetCurrentPort(int channel) { m_current = channel; }
  /// After OK: the chosen port, or -1 for the current one or none.
  int GetChosenPort() const { return m_chosen; }

  bool OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  /// One step of the probe timer (the first asks every device, the second reads).
  void ProbeStep();
  QStringList Rows() const;
  /// Called with every row whenever a row changes (the developer tool prints them).
  void SetRowsChanged(std::function<void(const QStringList&)> changed) { m_rowsChanged = std::move(changed); }

 protected:
  void timerEvent(QTimerEvent* event) override;

 private:
  struct Row {
    int channel = -1;
    SinglePortConnection* connection = nullptr;  // held by the picker (none for the current port)
    Ptr<VMachine> probe;
  };
  void AddRow(int channel, const QString& text, SinglePortConnection* connection, const Ptr<VMachine>& probe);
  void SetRowText(int row, const QString& text);
  /// Ends probing and gives every port of the picker back to the card.
  void ReleasePorts();
  QListWidget* List() const;

  MultiPortCommProcessor* m_card = nullptr;
  int m_kindMask = 0xFFFF;
  bool m_probe = false;
  int m_current = -1;
  int m_chosen = -1;
  std::vector<Row> m_rows;
  QBasicTimer m_timer;
  bool m_firstStep = true;
  std::function<void(const QStringList&)> m_rowsChanged;
};
