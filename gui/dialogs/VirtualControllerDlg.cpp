/*
 * Builds a small panel of five buttons, two sliders and a time label, and turns what the user does
 * there into requests to the machine given to the constructor. Button clicks go through OnCommand
 * and slider drags through OnSlider, which gets its command number and value from SliderRequest.
 * Apart from these, a timer started once the controls exist copies the machine's reported time
 * into the label. The numeric ids of the control table tie the parts together, so an id changed
 * there must change in the connections, the switch and SliderRequest too.
 */
#include "gui/dialogs/VirtualControllerDlg.h"

#include <QAbstractButton>
#include <QLabel>
#include <QSlider>
#include <QTimerEvent>

#include <cstdlib>

#include "engines/VMachine.h"
#include "gui/draw/DialogTemplate.h"
#include "gui/draw/WidgetTree.h"

namespace {

constexpr ControlTemplate kVirtualControllerControls[] = {
    {ControlKind::Label, 1005, "00:00:00:00", 7, 7, 120, 12, kControlCentred},
    {ControlKind::PushButton, 1010, "Play", 7, 24, 40, 14},
    {ControlKind::PushButton, 1011, "Stop", 50, 24, 40, 14},
    {ControlKind::PushButton, 1012, "FF", 93, 24, 40, 14},
    {ControlKind::PushButton, 1013, "Shuttle", 136, 24, 40, 14},
    {ControlKind::PushButton, 1014, "Record", 179, 24, 40, 14},
    {ControlKind::Frame, 1016, "", 7, 44, 212, 14},
    {ControlKind::Frame, 1015, "", 7, 62, 212, 14},
};
constexpr DialogTemplate kVirtualControllerTemplate = {"IDD_VIRTUAL_CONTROLLER", "Virtual controller", 226, 84,
                                                       "MS Shell Dlg", 8, kVirtualControllerControls};

}  // namespace

VirtualControllerDlg::VirtualControllerDlg(const Ptr<VMachine>& machine, QWidget* parent)
    : QDialog(parent), m_machine(machine) {
  setWindowFlag(Qt::Window, true);
  BuildDialogControls(this, kVirtualControllerTemplate, [](const ControlTemplate& c, QWidget* dialog) -> QWidget* {
    // The two frames of the template become the sliders. They start at 1500, the middle of
    // 0..3000, which SliderRequest takes as zero.
    if (c.kind != ControlKind::Frame) return nullptr;
    auto* slider = new QSlider(Qt::Horizontal, dialog);
    slider->setRange(0, 3000);
    slider->setPageStep(100);
    slider->setValue(1500);
    return slider;
  });
  for (const int id : {1010, 1011, 1012, 1013, 1014}) {
    if (auto* button = qobject_cast<QAbstractButton*>(FindControl(this, id))) {
      connect(button, &QAbstractButton::clicked, this, [this, id] { OnCommand(id); });
    }
  }
  for (const int id : {1015, 1016}) {
    if (auto* slider = qobject_cast<QSlider*>(FindControl(this, id))) {
      // Qt emits sliderMoved only while the user drags the handle, so a setValue from code posts
      // no request.
      connect(slider, &QSlider::sliderMoved, this, [this, id](int position) { OnSlider(id, position); });
    }
  }
  m_timer.start(kTickMs, this);
}

VirtualControllerDlg::~VirtualControllerDlg() { m_timer.stop(); }

void VirtualControllerDlg::SliderRequest(int sliderId, int position, int32_t* command, int64_t* value) {
  // The sign picks the command and the distance from the middle is the value: slider 1016 at 1200
  // gives v = -300, so command 16 with 300; slider 1015 at 1800 gives command 13 with 300. The
  // middle itself counts as forward, with value 0.
  const int v = position - 1500;
  if (sliderId == 1016) *command = v < 0 ? 16 : 14;
  else *command = v < 0 ? 15 : 13;
  *value = std::abs(v);
}

void VirtualControllerDlg::OnCommand(int id) {
  switch (id) {
    case 1010: PostMachineRequest(m_machine, 7, 0); break;
    case 1011: PostMachineRequest(m_machine, 6, 0); break;
    case 1012: PostMachineRequest(m_machine, 11, 0); break;
    case 1014: PostMachineRequest(m_machine, 8, 0); break;
    case 1013:
      if (m_machine) m_machine->Shuttle(-20000);
      break;
    default: break;
  }
}

void VirtualControllerDlg::OnSlider(int id, int position) {
  int32_t command = 0;
  int64_t value = 0;
  SliderRequest(id, position, &command, &value);
  PostMachineRequest64(m_machine, command, 0, value);
}

void VirtualControllerDlg::timerEvent(QTimerEvent* event) {
  // A timer that is not the panel's own is left to QDialog.
  if (event->timerId() != m_timer.timerId()) {
    QDialog::timerEvent(event);
    return;
  }
  if (!m_machine) return;
  if (auto* label = qobject_cast<QLabel*>(FindControl(this, kTimeText))) {
    const std::u16string t = m_machine->GetReportedTime().ToString(true);
    label->setText(QString::fromUtf16(t.data(), qsizetype(t.size())));
  }
}
