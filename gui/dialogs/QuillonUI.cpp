/*
 * Serves the program's user-interaction calls with Qt dialogs. A question turns its char16_t texts
 * into QString, runs its dialog inside a lambda given to CallOnGuiThread, and writes the answer to
 * the caller's buffer or variable after that call returns, and then only if the user confirmed.
 * Messages and warnings try the status-bar function first and fall back to a message box. The main
 * window supplies its parts as std::function members, each tested before use, so the service also
 * works while none is set. Install has to run before questions from other threads can be served,
 * and Uninstall reverses it.
 */
#include "gui/dialogs/QuillonUI.h"

#include <QFileDialog>
#include <QCoreApplication>
#include <QMessageBox>

#include <algorithm>

#include "base/Log.h"
#include "gui/dialogs/CMessageBox.h"
#include "gui/dialogs/CNiceFileList.h"
#include "gui/dialogs/CProgressDlg.h"
#include "gui/dialogs/CProgressDlgBase.h"
#include "gui/dialogs/GuiThreadCall.h"
#include "gui/dialogs/HalvanLocator.h"
#include "gui/dialogs/ProjectDialogSupport.h"
#include "gui/dialogs/ScriptedAnswers.h"
#include "gui/dialogs/UserStringDlg.h"
#include "platform/WinText.h"
#include "runtime/TimeDomain.h"

namespace {

// A null text becomes an empty QString, so optional prompts, titles and filters may be null.
QString FromWide(const char16_t* text) { return text != nullptr ? QString::fromUtf16(text) : QString(); }

/// Copies at most length - 1 characters and the terminator.
void CopyOut(const QString& text, char16_t* buffer, int length) {
  // A buffer without room for even the terminator is left alone.
  if (buffer == nullptr || length <= 0) return;
  // QString holds UTF-16, so its units can be read as char16_t without conversion.
  const std::u16string wide(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size()));
  plat::WideCopy(buffer, static_cast<std::size_t>(length), wide.c_str());
}

/// A file-dialog filter of the Windows form ("Wave files (*.wav)|*.wav|All files|*.*||")
/// in Qt's form ("Wave files (*.wav);;All files (*.*)").
QString QtFilter(const QString& filter) {
  // The example above splits into "Wave files (*.wav)", "*.wav", "All files", "*.*" and two empty
  // parts. The loop takes them as name and pattern pairs and stops at the first empty name, which
  // is what the closing "||" leaves.
  const QStringList parts = filter.split(QLatin1Char('|'));
  QStringList entries;
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    if (parts[i].isEmpty()) break;
    QString name = parts[i];
    // Windows separates patterns with semicolons and Qt with spaces: "*.wav;*.aif" becomes "*.wav
    // *.aif".
    const QString patterns = QString(parts[i + 1]).replace(QLatin1Char(';'), QLatin1Char(' '));
    // Qt reads the patterns from the brackets in the entry, so a name without brackets gets them
    // appended: "All files" becomes "All files (*.*)".
    if (!name.contains(QLatin1Char('('))) name += QStringLiteral(" (%1)").arg(patterns);
    entries << name;
  }
  return entries.join(QStringLiteral(";;"));
}

// `kind` is both the key looked up in the scripted answers and the object name of the box. A
// scripted answer returns before any widget is made.
bool ShowMessage(const QString& text, const char* kind) {
  // An unwatched run may answer the box ("userMessage=ok" in the scripted answers).
  if (TakeScriptedDialogAnswer(kind)) return true;
  return CallOnGuiThread([&text, kind] {
    QMessageBox box(QMessageBox::NoIcon, QString(), text, QMessageBox::Ok, GuiDialogParent());
    box.setObjectName(QString::fromLatin1(kind));
    box.exec();
  });
}

}  // namespace

QuillonUI::QuillonUI() = default;

QuillonUI::~QuillonUI() {
  // Uninstall returns at once if the service is not installed, so an earlier explicit call does no
  // harm here.
  Uninstall();
  // A widget must not be deleted after the application object is gone. If the parent window has
  // already destroyed the box, the QPointer is null and the delete does nothing.
  if (QCoreApplication::instance() != nullptr) delete m_warningBox.data();
}

void QuillonUI::Install() {
  // Calls are accepted and the wait is set before the service is made global, so code that finds
  // it through the global pointer meets a working queue.
  AcceptGuiCalls();
  SetUserWaitService(&WaitServingGuiCalls);
  SetGlobalUI(this);
  m_installed = true;
}

void QuillonUI::Uninstall() {
  if (!m_installed) return;
  // Another service may have been made global since Install; that one stays in place.
  if (GetGlobalUI() == this) SetGlobalUI(nullptr);
  SetUserWaitService(nullptr);
  RefuseGuiCalls();  // questions still waiting are answered as cancelled
  m_installed = false;
}

void QuillonUI::SetMainWindow(QWidget* window) { SetGuiDialogParent(window); }

void QuillonUI::Reset() {
  // Deletes a widget, so this belongs on the GUI thread. The QPointer becomes null by itself, and
  // the next warning can build a new box.
  delete m_warningBox.data();
  m_displayUpdate = nullptr;
  m_mainFrameUpdate = nullptr;
  m_statusLines = nullptr;
  m_statusBarProgress = nullptr;
}

// `text` is both input and output: its content seeds the entry field and is overwritten only on
// confirmation, so a cancel leaves it as it was.
bool QuillonUI::GetUserString(const char16_t* prompt, char16_t* text, int length, bool fileNameOnly, int) {
  if (text == nullptr || length <= 0) return false;
  bool confirmed = false;
  QString entered;
  const QString start = FromWide(text);
  CallOnGuiThread([&] {
    UserStringDlg dialog(GuiDialogParent());
    dialog.SetupText(FromWide(prompt), start, length, fileNameOnly);
    confirmed = dialog.DoModal() == QDialog::Accepted;
    entered = dialog.Text();
  });
  if (confirmed) CopyOut(entered, text, length);
  return confirmed;
}

void QuillonUI::UserMessage(const char16_t* text) {
  const QString message = FromWide(text);
  bool shown = false;
  // The status line takes just the text up to the first line break; the message box used as
  // fallback shows all of it. `shown` stays false if no status function is set or the function
  // refuses.
  CallOnGuiThread([&] { shown = m_statusLines && m_statusLines(kMessageLine, message.section(QLatin1Char('\n'), 0, 0)); });
  if (!shown) ShowMessage(message, "userMessage");
}

void QuillonUI::UserMessage(int, const char16_t* text) { UserMessage(text); }

void QuillonUI::UserWarning(const char16_t* text) {
  const QString warning = FromWide(text);
  if (!ShowWarningLine(warning, true)) ShowMessage(warning, "userWarning");
}

void QuillonUI::UserNotice(const char16_t* text) { ShowWarningLine(FromWide(text), false); }

bool QuillonUI::ShowWarningLine(const QString& warning, bool box) {
  bool shown = false;
  CallOnGuiThread([&] {
    if (!m_statusLines) return;
    // A new warning moves the one shown before to the previous-warning line.
    const QString line = warning.section(QLatin1Char('\n'), 0, 0);
    // Showing "A" and then "B" leaves "B" on the warning line and "A" on the previous one.
    // Repeating "B" moves nothing, so a repeated warning does not push "A" out.
    if (line != m_warning && !m_warning.isEmpty()) m_statusLines(kPreviousWarningLine, m_warning);
    shown = m_statusLines(kWarningLine, line);
    if (!shown) return;
    // Remembered only after the status bar took the line, so m_warning matches what is on display.
    m_warning = line;
    if (box) ShowWarningBox(warning);
  });
  return shown;
}

void QuillonUI::ShowWarningBox(const QString& warning) {
  // An unwatched run may answer the box as it does the modal one.
  if (TakeScriptedDialogAnswer("userWarning")) return;
  // Before the main window (the splash screen's time) the line alone tells it.
  QWidget* parent = GuiDialogParent();
  if (parent == nullptr) return;
  // A box made over an earlier main window is dropped. The delete nulls the QPointer, so the test
  // below builds a new one over the present window.
  if (m_warningBox && m_warningBox->parentWidget() != parent) delete m_warningBox.data();
  if (!m_warningBox) {
    m_warningBox = new QMessageBox(QMessageBox::Warning, QStringLiteral("Warning"), QString(), QMessageBox::Ok, parent);
    m_warningBox->setWindowFlag(Qt::Dialog);
    m_warningBox->setObjectName(QStringLiteral("userWarning"));
    m_warningBox->setWindowModality(Qt::NonModal);
    // Closing the box destroys it and the QPointer turns null, so the next warning starts with a
    // fresh one.
    m_warningBox->setAttribute(Qt::WA_DeleteOnClose);
    m_warningBox->setAttribute(Qt::WA_ShowWithoutActivating);
  }
  // A box still open is reused: its text is replaced and it is raised, so warnings do not pile up
  // windows.
  m_warningBox->setText(warning);
  m_warningBox->show();
  m_warningBox->raise();
}

QMessageBox* QuillonUI::WarningBox() const {
  // A closed box may exist for a moment until its deferred deletion runs, hence the visibility
  // test besides the null test.
  return m_warningBox && m_warningBox->isVisible() ? m_warningBox.data() : nullptr;
}

bool QuillonUI::PickFileFromList(const char16_t* title, char16_t* result, int length, const char16_t* extension,
                                 const char16_t* folder) {
  if (result == nullptr || length <= 0) return false;
  bool confirmed = false;
  QString path;
  CallOnGuiThread([&] {
    CNiceFileList dialog(FromWide(folder), FromWide(extension), FromWide(title), GuiDialogParent());
    confirmed = dialog.DoModal() == QDialog::Accepted;
    path = dialog.GetFilePath();
  });
  if (confirmed) CopyOut(path, result, length);
  return confirmed;
}

bool QuillonUI::FolderDialog(const char16_t* title, char16_t* path, int length, const char16_t* startFolder) {
  if (path == nullptr || length <= 0) return false;
  QString chosen;
  CallOnGuiThread([&] { chosen = PickProgramFolder(GuiDialogParent(), FromWide(title), FromWide(startFolder)); });
  // An empty path is how a cancelled choice arrives here; `path` then keeps its content.
  if (chosen.isEmpty()) return false;
  CopyOut(chosen, path, length);
  return true;
}

bool QuillonUI::FileDialog(const char16_t* title, char16_t* path, int length, const char16_t* defaultExtension,
                           const char16_t* filter, bool open) {
  if (path == nullptr || length <= 0) return false;
  QString chosen;
  // The caller's path is where the dialog starts, and the same buffer later receives the choice.
  const QString start = FromWide(path);
  CallOnGuiThread([&] {
    QFileDialog dialog(GuiDialogParent(), FromWide(title), start, QtFilter(FromWide(filter)));
    dialog.setAcceptMode(open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    // Opening demands a file that exists; saving must also accept a name not yet on disk.
    dialog.setFileMode(open ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    QString extension = FromWide(defaultExtension);
    // Both ".wav" and "wav" give the suffix "wav".
    if (extension.startsWith(QLatin1Char('.'))) extension.remove(0, 1);
    if (!extension.isEmpty()) dialog.setDefaultSuffix(extension);
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) chosen = dialog.selectedFiles().front();
  });
  if (chosen.isEmpty()) return false;
  CopyOut(chosen, path, length);
  return true;
}

bool QuillonUI::GetUserInteger(const char16_t* prompt, int& value, int minimum, int maximum) {
  bool confirmed = false;
  // The dialog's number goes into a local first, so `value` changes only on confirmation.
  int entered = value;
  CallOnGuiThread([&] {
    UserStringDlg dialog(GuiDialogParent());
    dialog.SetupInteger(FromWide(prompt), value, minimum, maximum);
    confirmed = dialog.DoModal() == QDialog::Accepted;
    entered = dialog.IntegerValue();
  });
  if (confirmed) value = entered;
  return confirmed;
}

bool QuillonUI::GetUserDouble(const char16_t* prompt, double& value, double minimum, double maximum, int) {
  bool confirmed = false;
  double entered = value;
  CallOnGuiThread([&] {
    UserStringDlg dialog(GuiDialogParent());
    dialog.SetupReal(FromWide(prompt), value, minimum, maximum);
    confirmed = dialog.DoModal() == QDialog::Accepted;
    entered = dialog.RealValue();
  });
  if (confirmed) value = entered;
  return confirmed;
}

bool QuillonUI::GetUserTime(const char16_t* prompt, SAMPLE64* time, bool* flag, int, int, int, bool* asked) {
  // Set before the null check, so it reads true even when the call then returns false.
  if (asked != nullptr) *asked = true;
  if (time == nullptr) return false;
  bool confirmed = false;
  SAMPLE64 entered = *time;
  bool relative = false;
  CallOnGuiThread([&] {
    // The locate keypad of machine control, seeded with the time; a flag asked for
    // makes it offer signed (relative) times.
    HalvanLocator locator(GuiDialogParent());
    locator.SetCaption(prompt != nullptr ? prompt : u"");
    locator.SetMode(flag != nullptr ? 2 : 0);
    const TimeDomain& domain = CurrentTimeDomain();
    locator.SetFrameRate(domain.GetFrameRate().GetRoundedRate(), domain.IsDropFrame());
    if (time->IsDefined()) locator.SetInitialTime(*time);
    // OK with no defined time counts as a cancel, so *time never receives an undefined value.
    confirmed = locator.RunDynamicDialog(GuiDialogParent()) == CMFCGuixDialog::kIdOk &&
                locator.GetSelectedTime().IsDefined();
    entered = locator.GetSelectedTime();
    relative = locator.IsSelectedRelative();
  });
  if (!confirmed) return false;
  *time = entered;
  if (flag != nullptr) *flag = relative;
  return true;
}

void QuillonUI::CreateProgressDisplay(Ptr<VProgressDisplay>& result, bool statusBar) {
  // Cleared first, so a factory that yields nothing is told apart from an old display and the
  // dialog below is used.
  result = nullptr;
  if (statusBar && m_statusBarProgress) {
    CallOnGuiThread([&] { result = m_statusBarProgress(); });
    if (result) return;
  }
  CallOnGuiThread([&result] {
    // Widgets must be created on the GUI thread, so construction itself happens inside the call,
    // not just the showing.
    auto* progress = new CProgressDlg(GuiDialogParent());
    progress->Show(true);
    result = progress;
  });
}

void QuillonUI::CreateMultiChoiceBox(Ptr<VMultichoiceMessageBox>& result) { result = new MultiChoiceBox; }

void QuillonUI::RequestDisplayUpdate(uint32_t flags, bool synchronous) {
  // Runs directly on the caller's thread, unlike UpdateMainFrame, so the function set here must
  // cope with calls from worker threads.
  if (m_displayUpdate) m_displayUpdate(flags, synchronous);
}

void QuillonUI::UpdateAllDisplays() {}

void QuillonUI::UpdateMainFrame() {
  if (m_mainFrameUpdate) CallOnGuiThread(m_mainFrameUpdate);
}

bool QuillonUI::UserYesNo(const char16_t* text, bool defaultYes) {
  // Stays false unless Yes is pressed, so a question that is never shown counts as no, whatever
  // `defaultYes` says; that argument just picks the preselected button.
  bool yes = false;
  const QString question = FromWide(text);
  CallOnGuiThread([&] {
    QMessageBox box(QMessageBox::NoIcon, QString(), question, QMessageBox::Yes | QMessageBox::No, GuiDialogParent());
    box.setObjectName(QStringLiteral("userYesNo"));
    box.setDefaultButton(defaultYes ? QMessageBox::Yes : QMessageBox::No);
    yes = box.exec() == QMessageBox::Yes;
  });
  return yes;
}
