/*
 * Drives macro playing and recording from a small panel whose buttons only send numbered actions.
 * What the buttons show comes from the recorder's own state, which OnTimer polls every 100 ms and
 * also right after each click, so changes made elsewhere appear too. The macro list is read from
 * the macros folder at opening and again after Stop, and its current entry is the macro that Play
 * and Edit use.
 */
#include "gui/dialogs/CMacroToolbox.h"

#include <QComboBox>
#include <QDir>
#include <QPushButton>
#include <QTimer>

#include <memory>

#include "actions/ActionPrototypes.h"
#include "actions/Actions.h"
#include "actions/GenericActionArguments.h"
#include "actions/Macros.h"
#include "gui/dialogs/CMacroEditor.h"
#include "gui/dialogs/ProjectDialogSupport.h"
#include "platform/NativePath.h"
#include "platform/WinFormat.h"
#include "runtime/AppFolders.h"

namespace {

using ToolboxIds = CMacroToolbox;

constexpr ControlTemplate kToolboxControls[] = {
    {ControlKind::Label, -1, "Current Macro", 7, 8, 50, 10},
    {ControlKind::ListBox, ToolboxIds::kMacrosId, "", 60, 6, 167, 14},
    {ControlKind::CheckBox, ToolboxIds::kPlayId, "Play", 7, 26, 40, 16},
    {ControlKind::CheckBox, ToolboxIds::kRecordId, "Record", 51, 26, 40, 16},
    {ControlKind::CheckBox, ToolboxIds::kStopId, "Stop", 95, 26, 40, 16},
    {ControlKind::CheckBox, ToolboxIds::kPauseId, "Pause", 139, 26, 40, 16},
    {ControlKind::CheckBox, ToolboxIds::kEditId, "Edit", 183, 26, 44, 16},
};

QWidget* MakeToolboxControls(const ControlTemplate& c, QWidget* parent) {
  if (c.id == ToolboxIds::kMacrosId) return new QComboBox(parent);
  if (c.kind == ControlKind::CheckBox) {
    // Push-like check boxes: they show their state as a pressed button.
    auto* button = new QPushButton(QString::fromUtf8(c.text), parent);
    // Being checkable, the button flips itself on a click before the handler runs.
    button->setCheckable(true);
    return button;
  }
  return nullptr;
}

}  // namespace

const DialogTemplate kMacroToolboxTemplate{"IDD_MACRO_TOOLBOX", "Macros", 234, 49, "Tahoma", 8, kToolboxControls};

namespace {
const DialogRegistration kMacroToolboxRegistration(kMacroToolboxTemplate, [] {
  return std::unique_ptr<QDialog>(std::make_unique<CMacroToolbox>());
});
}  // namespace

CMacroToolbox::CMacroToolbox(QWidget* parent) : CCoolDialog(kMacroToolboxTemplate, parent, MakeToolboxControls) {
  const auto on = [this](int id, void (CMacroToolbox::*handler)()) {
    connect(Button(id), &QAbstractButton::clicked, this, [this, handler] {
      (this->*handler)();
      OnTimer();  // a click must not leave the button's own toggle showing
    });
  };
  on(kPlayId, &CMacroToolbox::OnPlay);
  on(kRecordId, &CMacroToolbox::OnRecord);
  on(kStopId, &CMacroToolbox::OnStop);
  on(kPauseId, &CMacroToolbox::OnPause);
  on(kEditId, &CMacroToolbox::OnEdit);
}

CMacroToolbox::~CMacroToolbox() = default;

QComboBox* CMacroToolbox::MacroList() const { return static_cast<QComboBox*>(Control(kMacrosId)); }
QAbstractButton* CMacroToolbox::Button(int id) const { return static_cast<QAbstractButton*>(Control(id)); }

bool CMacroToolbox::OnInitDialog() {
  CCoolDialog::OnInitDialog();
  // The timer is made once and belongs to the dialog; a second initialisation only restarts it.
  if (m_timer == nullptr) {
    m_timer = new QTimer(this);
    m_timer->setObjectName(QStringLiteral("timer%1").arg(kTimerId));
    connect(m_timer, &QTimer::timeout, this, [this] { OnTimer(); });
  }
  m_timer->start(100);
  FillMacroList();
  MacroList()->setMaxVisibleItems(8);
  OnTimer();
  return true;
}

void CMacroToolbox::FillMacroList() {
  QComboBox* list = MacroList();
  list->clear();
  const QDir folder(QString::fromStdString(plat::ToNativePath(std::u16string(GetMacrosFolder()))));
  for (const QFileInfo& file : folder.entryInfoList({QStringLiteral("*.mcr"), QStringLiteral("*.MCR")}, QDir::Files,
                                                    QDir::Name | QDir::IgnoreCase)) {
    // Only the last extension is dropped, so "a.b.mcr" is listed as "a.b", and OnEdit gets the
    // file name back by adding ".mcr".
    list->addItem(file.completeBaseName());
  }
  if (list->count() > 0) list->setCurrentIndex(0);
}

void CMacroToolbox::OnTimer() {
  // A recorder set in m_recorder is watched in place of the global action history.
  const Macros& recorder = m_recorder != nullptr ? *m_recorder : GetActionHistory();
  const bool recording = recorder.IsRecording(), playing = recorder.IsPlaying(), paused = recorder.IsPaused();
  const bool idle = !recording && !playing;
  const auto show = [this](int id, bool checked, bool enabled) {
    QAbstractButton* b = Button(id);
    // setChecked does not emit clicked, so updating a button here cannot start its handler.
    if (b->isChecked() != checked) b->setChecked(checked);
    EnableIfChanged(b, enabled);
  };
  show(kRecordId, recording, idle);
  show(kPlayId, playing, idle);
  show(kStopId, false, !idle);
  // Pause stays enabled while paused, even when neither recording nor playing is reported, so the
  // pause can still be lifted. During a recording, Record shows pressed but disabled, Stop and
  // Pause are enabled, and Play and Edit are disabled.
  show(kPauseId, paused, !idle || paused);
  show(kEditId, false, idle);
}

void CMacroToolbox::OnPlay() {
  Ptr<Action> play = CreateAction(108);
  // The macro name travels as the action's first parameter; an empty list sends an empty name.
  if (GenericActionArguments* args = play->GetArguments()) args->SetParam1(WideText(MacroList()->currentText()).c_str());
  Actions::GetInstance().Dispatch(play);
}

void CMacroToolbox::OnRecord() { Actions::GetInstance().DoAction(105); }
void CMacroToolbox::OnPause() { Actions::GetInstance().DoAction(109); }

void CMacroToolbox::OnStop() {
  // The stop goes first, so that the refill below can find a file it has just written.
  Actions::GetInstance().DoAction(106);
  // A recording may have been saved as a new macro.
  const QString current = MacroList()->currentText();
  FillMacroList();
  const int at = MacroList()->findText(current);
  // FillMacroList has selected the first entry; the former choice is put back if it is still
  // listed.
  if (at >= 0) MacroList()->setCurrentIndex(at);
}

void CMacroToolbox::OnEdit() {
  const QString name = MacroList()->currentText();
  if (name.isEmpty()) return;
  CMacroEditor editor(this);
  // The path must be set before DoModal, because the editor loads the file as it opens. The list
  // needs no refill afterwards, since the editor saves under the name it was given.
  editor.SetFilePath(plat::FormatWString(u"%s\\%s.mcr", GetMacrosFolder(), WideText(name).c_str()));
  editor.DoModal();
}
