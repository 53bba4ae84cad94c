/*
 * Shows the rack's master machine in a separate tool window and polls it on a timer. Create must
 * run after construction: it makes the widget a top-level window, builds the menu and starts the
 * ticks. OK, Cancel and maximising all end in Closed, which hands control back to the rack.
 */
#include "gui/dialogs/CMiniRack.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QTimerEvent>

#include "base/Log.h"
#include "control/machines/MachineControlGroup.h"
#include "engines/VMachine.h"

CMiniRack::CMiniRack(const Ptr<MachineControlGroup>& rack, FacePlateHost* owner, QObject* ownerObject)
    : CMachineDialog(nullptr), m_rack(rack) {
  SetHost(owner, ownerObject);
  SetSkinFile(u"MiniRack.gix");
  SetParentRelative(false);
  if (m_rack) SetMachine(m_rack->GetMaster());
}

CMiniRack::~CMiniRack() { m_timer.stop(); }

bool CMiniRack::Create(const QPoint& position) {
  setParent(nullptr, Qt::Window | Qt::Tool | Qt::WindowStaysOnTopHint);
  if (!OnInitDialog()) return false;
  if (m_rack) {
    const std::u16string name = m_rack->GetName();
    setWindowTitle(QString::fromUtf16(name.data(), qsizetype(name.size())));
  }
  move(position);
  m_menu = new QMenu(this);
  QAction* top = m_menu->addAction(QStringLiteral("Always on top"));
  top->setData(kAlwaysOnTop);
  top->setCheckable(true);
  top->setChecked(true);
  connect(top, &QAction::triggered, this, [this](bool on) { SetTopMost(on); });
  m_timer.start(kTickMs, this);
  show();
  return true;
}

// Changing a window flag makes Qt hide the window, so its visibility is noted first and it is
// shown again afterwards.
void CMiniRack::SetTopMost(bool on) {
  m_topMost = on;
  const bool shown = isVisible();
  setWindowFlag(Qt::WindowStaysOnTopHint, on);
  // The first action is "Always on top". setChecked does not emit triggered, so this does not call
  // SetTopMost again.
  if (m_menu != nullptr && !m_menu->actions().isEmpty()) m_menu->actions().front()->setChecked(on);
  if (shown) show();
}

void CMiniRack::timerEvent(QTimerEvent* event) {
  if (event->timerId() == m_timer.timerId()) {
    // The master may have changed since the last tick.
    if (m_rack && m_rack->GetMaster().get() != m_machine.get()) {
      SetMachine(m_rack->GetMaster());
      RefreshTexts();
    }
    // Runs after the master check, so the lamps are drawn for the current machine.
    RefreshStatus(m_rack && m_rack->IsDropInArmed());
    return;
  }
  CMachineDialog::timerEvent(event);
}

void CMiniRack::contextMenuEvent(QContextMenuEvent* event) {
  if (m_menu != nullptr) m_menu->popup(event->globalPos());
}

void CMiniRack::changeEvent(QEvent* event) {
  CMachineDialog::changeEvent(event);
  if (event->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMaximized)) {
    OnOK();  // asking to maximise gives the rack window back
  } else if (event->type() == QEvent::WindowStateChange) {
    LogMessage("Style changed");
  }
}

// Stops the ticks and hides the window before the rack is told, so no refresh follows from this
// timer.
void CMiniRack::Closed() {
  m_timer.stop();
  hide();
  SendToRack(kMiniRackClosed);
}

void CMiniRack::OnOK() { Closed(); }

void CMiniRack::OnCancel() { Closed(); }
