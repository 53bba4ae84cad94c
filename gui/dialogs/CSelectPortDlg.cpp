/*
 * Offers the ports of a card in a list and reports the one picked. OnInitDialog connects each port
 * it offers apart from the current one, and a timer drives ProbeStep, which refreshes the texts of
 * probed rows. OK, Cancel and the destructor all go through ReleasePorts. m_rows runs parallel to
 * the visible list, so a list row is also an index into m_rows.
 */
#include "gui/dialogs/CSelectPortDlg.h"

#include <QListWidget>
#include <QTimerEvent>

#include "base/Log.h"
#include "base/PerformanceTimer.h"
#include "control/card/MultiPortCommProcessor.h"
#include "control/card/SinglePortConnection.h"
#include "control/machines/MachineDatabase.h"
#include "control/machines/NinePinMasterMachine.h"

namespace {
QString PortText(const char16_t* text) { return text != nullptr ? QString::fromUtf16(text) : QString(); }
}  // namespace

CSelectPortDlg::CSelectPortDlg(QWidget* parent) : CMachineDialog(parent) { SetSkinFile(u"portselect.gix"); }

CSelectPortDlg::~CSelectPortDlg() { ReleasePorts(); }

QListWidget* CSelectPortDlg::List() const { return GetControlAs<QListWidget>(kList); }

QStringList CSelectPortDlg::Rows() const {
  QStringList rows;
  if (QListWidget* list = List()) {
    for (int i = 0; i < list->count(); ++i) rows << list->item(i)->text();
  }
  return rows;
}

void CSelectPortDlg::AddRow(int channel, const QString& text, SinglePortConnection* connection,
                            const Ptr<VMachine>& probe) {
  m_rows.push_back(Row{channel, connection, probe});
  if (QListWidget* list = List()) list->addItem(text);
}

// Unchanged text returns early, so the callback runs for real changes only, although ProbeStep
// sets the texts again on every read step.
void CSelectPortDlg::SetRowText(int row, const QString& text) {
  QListWidget* list = List();
  if (list == nullptr || row < 0 || row >= list->count() || list->item(row)->text() == text) return;
  list->item(row)->setText(text);
  if (m_rowsChanged) m_rowsChanged(Rows());
}

bool CSelectPortDlg::OnInitDialog() {
  if (!CMachineDialog::OnInitDialog()) return false;
  if (List() == nullptr) {
    LogMessage("CSelectPortDlg - the skin has no port list");
    return false;
  }
  if (m_card == nullptr) return true;
  // The current port is listed whatever its kind and without connecting it, so its row has nothing
  // to release. The scan below skips it to avoid a second row.
  if (m_current >= 0 && m_current < 12) {
    AddRow(m_current,
           QStringLiteral("%1 : %2").arg(PortText(m_card->GetPortName(m_current)),
                                         PortText(m_card->GetPortDescription(m_current))),
           nullptr, Ptr<VMachine>());
  }
  for (const int channel : kScanOrder) {
    if (channel == m_current || (MultiPortCommProcessor::GetPortKind(channel) & m_kindMask) == 0) continue;
    SinglePortConnection* connection = m_card->ConnectPort(channel);
    // A port that gives no connection is left out of the list.
    if (connection == nullptr) continue;
    const QString name = PortText(m_card->GetPortName(channel));
    if (m_probe && MultiPortCommProcessor::GetPortKind(channel) == 1) {
      Ptr<VMachine> probe(new NinePinMasterMachine());
      probe->Reset();
      probe->SetConnection(connection);
      probe->ProcessVsync(GetMillisecondTime(), 0, SAMPLE64(int64_t(0)));
      AddRow(channel, QStringLiteral("%1 : Finding Device").arg(name), connection, probe);
    } else {
      AddRow(channel, QStringLiteral("%1 : %2").arg(name, PortText(m_card->GetPortDescription(channel))), connection,
             Ptr<VMachine>());
    }
  }
  if (m_probe) m_timer.start(kTickMs, this);
  // Row 0 is the current port when there is one, so pressing OK at once changes nothing.
  if (QListWidget* list = List(); list->count() > 0) list->setCurrentRow(0);
  if (m_rowsChanged) m_rowsChanged(Rows());
  return true;
}

void CSelectPortDlg::timerEvent(QTimerEvent* event) {
  if (event->timerId() == m_timer.timerId()) {
    ProbeStep();
    return;
  }
  CMachineDialog::timerEvent(event);
}

// Steps alternate between asking and reading, which gives the devices one 200 ms tick to reply and
// asks each of them again every 400 ms. The text is worked out afresh on each read step, so a row
// can still change later.
void CSelectPortDlg::ProbeStep() {
  const int64_t now = GetMillisecondTime();
  if (m_firstStep) {
    for (Row& row : m_rows) {
      if (!row.probe) continue;
      row.probe->RequestDeviceType();
      row.probe->ProcessVsync(now, 0, SAMPLE64(int64_t(0)));
    }
  } else {
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
      Row& row = m_rows[i];
      if (!row.probe) continue;
      row.probe->ProcessVsync(now, 0, SAMPLE64(int64_t(0)));
      QString device;
      // The timeout is tested before the lookup, so a silent port is not shown as a new device.
      if (row.probe->IsTimedOut()) {
        device = QStringLiteral("No Device");
      } else if (const Ptr<VMachine> profile = LookupMachine(row.probe)) {
        const std::u16string name = profile->GetName();
        device = QString::fromUtf16(name.data(), qsizetype(name.size()));
      } else {
        device = QStringLiteral("New Device");
      }
      SetRowText(int(i), QStringLiteral("%1 : %2").arg(PortText(m_card->GetPortName(row.channel)), device));
    }
  }
  m_firstStep = !m_firstStep;
}

// The rows are swapped out first, so a second call, such as the destructor's after OK, finds
// nothing to release. For each row the receive callback is cleared and the probe let go before the
// connection is deleted, because replies arrive on another thread and must not reach a probe that
// is gone.
void CSelectPortDlg::ReleasePorts() {
  m_timer.stop();
  std::vector<Row> rows;
  rows.swap(m_rows);
  for (Row& row : rows) {
    if (row.probe) {
      if (VConnection* c = row.probe->GetConnection()) c->SetReceiveCallback(nullptr, nullptr);
      row.probe->SetConnection(nullptr);
      row.probe = Ptr<VMachine>();
    }
    if (row.connection != nullptr) {
      if (m_card != nullptr) m_card->DisconnectPort(row.channel);
      delete row.connection;
    }
  }
}

void CSelectPortDlg::OnOK() {
  QListWidget* list = List();
  const int row = list != nullptr ? list->currentRow() : -1;
  // The choice must be taken before ReleasePorts, which empties m_rows. With current port 8 and
  // all ports offered, the rows are 8, 0, 1, 9 and so on: row 0 gives -1 and row 2 gives port 1.
  m_chosen = row >= 0 && row < int(m_rows.size()) && m_rows[size_t(row)].channel != m_current
                 ? m_rows[size_t(row)].channel
                 : -1;
  ReleasePorts();
  CMachineDialog::OnOK();
}

void CSelectPortDlg::OnCancel() {
  m_chosen = -1;
  ReleasePorts();
  CMachineDialog::OnCancel();
}
