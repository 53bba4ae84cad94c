/*
 * Offers the track filters in a sorted list and turns the chosen entry into a filter object. A
 * click on a type button updates m_effectType and refills the list, where an entry carries its
 * FilterCode beside its text. OnOK passes both to MakeFilter and keeps the result in m_filter, so
 * SetSampleRate has to come before it. RunModal either plays a scripted answer through the same
 * OnInitDialog and OnOK or shows the dialog.
 */
#include "gui/dialogs/FilterDlg.h"

#include <QAbstractButton>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>

#include <string>

#include "base/Log.h"
#include "base/VException.h"
#include "effects/DMOFilter.h"
#include "effects/LadspaPlugins.h"
#include "effects/VSTAudioPluggin.h"
#include "gui/dialogs/ScriptedAnswers.h"
#include "mixer/TestAutomation.h"
#include "platform/WinText.h"
#include "runtime/VUI.h"

namespace {

constexpr ControlTemplate kFilterDlgControls[] = {
    {ControlKind::ListBox, FilterDlg::kList, "", 7, 7, 150, 150},
    {ControlKind::GroupBox, -1, "Effect Type", 164, 7, 70, 66},
    {ControlKind::CheckBox, FilterDlg::kVst, "VST", 170, 19, 60, 10},
    {ControlKind::CheckBox, FilterDlg::kLadspa, "LADSPA", 170, 32, 60, 10},
    {ControlKind::CheckBox, FilterDlg::kBuiltIn, "Quillon", 170, 45, 60, 10},
    {ControlKind::CheckBox, FilterDlg::kAllTypes, "All types", 170, 58, 60, 10},
    {ControlKind::DefPushButton, 1, "OK", 170, 125, 60, 14},
    {ControlKind::PushButton, 2, "Cancel", 170, 143, 60, 14},
};

const DialogTemplate kFilterDlgTemplate{"IDD_FILTER_DIALOG", "Filter Manager", 241, 164, "Tahoma", 8,
                                        kFilterDlgControls};

// The template lists the four types as check boxes; radio buttons take their place here because
// those under one parent exclude each other. Null is answered for the other ids, whose widgets
// come from the base dialog.
QWidget* MakeFilterDlgControl(const ControlTemplate& control, QWidget* parent) {
  if (control.id < FilterDlg::kVst || control.id > FilterDlg::kAllTypes) return nullptr;
  return new QRadioButton(QString::fromUtf8(control.text), parent);
}

const DialogRegistration kFilterDlgRegistration(kFilterDlgTemplate, [] {
  // The built-in effects: the same list on every machine.
  auto dialog = std::make_unique<FilterDlg>();
  dialog->SetEffectType(2);
  return std::unique_ptr<QDialog>(std::move(dialog));
});

constexpr int kCodeRole = Qt::UserRole + 1;

// The item joins the list through its constructor, and the list owns it from then on. MakeFilter
// later loads a plug-in by this very text, so the name must stay undecorated.
void AddFilterItem(QListWidget* list, const std::u16string& name, int code) {
  auto* item = new QListWidgetItem(QString::fromStdU16String(name), list);
  item->setData(kCodeRole, code);
}

/// A library the scan found unusable: listed, not to be chosen, with its reason.
void AddUnavailableItem(QListWidget* list, const std::string& name, const std::string& reason) {
  auto* item = new QListWidgetItem(QString::fromStdString(name + " (unavailable: " + reason + ")"), list);
  // The code is 0, which is also what toInt() gives for an item without data, so OnOK refuses both
  // alike.
  item->setData(kCodeRole, int(FilterDlg::kUnavailableCode));
  item->setFlags(item->flags() & ~(Qt::ItemIsSelectable | Qt::ItemIsEnabled));
  item->setToolTip(QString::fromStdString(reason));
}

}  // namespace

FilterDlg::FilterDlg(QWidget* parent) : CCoolDialog(kFilterDlgTemplate, parent, &MakeFilterDlgControl) {
  m_removeCaption = false;
  m_dragByClientArea = false;
  List()->setSortingEnabled(true);
  // The four ids are consecutive and in the order of the effect types, so kVst + type is a type's
  // button. The clicked signal comes from a user's click and not from setChecked, so SetEffectType
  // does not refill the list.
  for (int id = kVst; id <= kAllTypes; ++id) {
    if (auto* radio = qobject_cast<QAbstractButton*>(Control(id))) {
      connect(radio, &QAbstractButton::clicked, this, [this] {
        ReadRadios();
        Refill();
      });
    }
  }
  connect(static_cast<QPushButton*>(Control(1)), &QAbstractButton::clicked, this, [this] { OnOK(); });
  connect(static_cast<QPushButton*>(Control(2)), &QAbstractButton::clicked, this, [this] { OnCancel(); });
}

FilterDlg::~FilterDlg() = default;

QListWidget* FilterDlg::List() const { return static_cast<QListWidget*>(Control(kList)); }

// A type outside 0 to 3 becomes 0: 7 selects VST, while 3 checks button 1279. The list keeps its
// old entries until Refill is called.
void FilterDlg::SetEffectType(int type) {
  m_effectType = type >= 0 && type <= 3 ? type : 0;
  if (auto* radio = qobject_cast<QAbstractButton*>(Control(kVst + m_effectType))) radio->setChecked(true);
}

// With no button checked, m_effectType keeps its value.
void FilterDlg::ReadRadios() {
  for (int i = 0; i <= 3; ++i) {
    auto* radio = qobject_cast<QAbstractButton*>(Control(kVst + i));
    if (radio != nullptr && radio->isChecked()) m_effectType = i;
  }
}

bool FilterDlg::OnInitDialog() {
  CCoolDialog::OnInitDialog();
  SetEffectType(m_effectType);
  Refill();
  return true;
}

void FilterDlg::Refill() {
  QListWidget* list = List();
  list->clear();
  // Type 3 passes all three tests below, so the sources are added one after another and the list's
  // sorting mixes them.
  const bool all = m_effectType == 3;
  if (m_effectType == 0 || all) {
    std::string name;
    while (VSTAudioPluggin::NextPluginName(name)) AddFilterItem(list, plat::Utf8ToUtf16(name), kVstCode);
    // Adds the scanned plug-ins that failed but are still offered; a failed one that is not
    // offered is left out.
    for (const VSTAudioPluggin::Scanned& s : VSTAudioPluggin::ScanFolders()) {
      if (!s.ok && s.offered) AddUnavailableItem(list, s.name, s.reason);
    }
  }
  if (m_effectType == 1 || all) {
    std::string name;
    unsigned long id = 0;
    while (DMOFilter::NextDmoName(name, id)) AddFilterItem(list, plat::Utf8ToUtf16(name), kLadspaCode);
    static const std::string kUnavailable = "unavailable: ";
    for (const pluginlib::Refusal& r : LadspaCatalog::Instance().GetRefusals()) {
      // Tests that the reason starts with the prefix; refusals for other reasons are not listed. A
      // path "/a/amp.so" with the reason "unavailable: timed out" shows as "amp.so (unavailable:
      // timed out)". A path without a slash is kept whole, as npos + 1 is 0.
      if (r.reason.rfind(kUnavailable, 0) != 0) continue;
      const std::string file = r.path.substr(r.path.find_last_of('/') + 1);
      AddUnavailableItem(list, file, r.reason.substr(kUnavailable.size()));
    }
  }
  if (m_effectType == 2 || all) {
    AddFilterItem(list, kFlashName, kFlashCode);
    AddFilterItem(list, kInverseName, kInverseCode);
  }
}

// The name and the rate matter to the two plug-in kinds only. A Load that answers false leaves the
// switch and shares the log line and the null result at the end with a caught exception.
Ptr<VFilter> FilterDlg::MakeFilter(const std::u16string& name, int code, double sampleRate) {
  const std::string text = plat::Utf16ToUtf8(name);
  try {
    switch (code) {
      case kFlashCode:
        return Ptr<VFilter>(new VFlashFilter());
      case kInverseCode:
        return Ptr<VFilter>(new InverseFilter());
      case kLadspaCode: {
        Ptr<DMOFilter> filter(new DMOFilter());
        filter->SetSampleRate(sampleRate);
        if (filter->Load(text)) return Ptr<VFilter>(filter);
        break;
      }
      case kVstCode: {
        Ptr<VSTAudioPluggin> filter(new VSTAudioPluggin());
        if (filter->Load(text, sampleRate)) return Ptr<VFilter>(filter);
        break;
      }
      default:
        LogMessage("illegal filter type");
        return Ptr<VFilter>();
    }
  } catch (const NonFatalException& e) {
    ReportNonFatalException(e);
  }
  LogMessage("Illegal filter selected");
  return Ptr<VFilter>();
}

void FilterDlg::OnOK() {
  ReadRadios();
  // Drops the filter of an earlier OK first, so GetFilter cannot answer an outdated one when
  // nothing is made this time.
  m_filter = Ptr<VFilter>();
  QListWidgetItem* item = List()->currentItem();
  // The current item need not be a selected one, so both are tested. Whatever the outcome, the
  // dialog closes with OK, and a null GetFilter is how the caller learns that no filter was made.
  if (item != nullptr && item->isSelected() && item->data(kCodeRole).toInt() != kUnavailableCode) {
    m_filter = MakeFilter(item->text().toStdU16String(), item->data(kCodeRole).toInt(), m_rate);
    if (!m_filter) UserWarning(u"The filter \"%s\" could not be loaded; no filter was changed.", item->text().toStdU16String().c_str());
  } else {
    LogMessage("illegal filter type");
  }
  // The automation follows the filter chosen; without one it keeps the filter it had.
  if (m_filter) VSTAudioPluggin::GetAutomationEngine().SetTarget(Ptr<VAutomatableMachine>(m_filter));
  CCoolDialog::OnOK();
}

int FilterDlg::RunModal() {
  // The outer test asks whether an answer was scripted, the inner one what it was. A scripted
  // refusal returns before the list is filled or m_filter is touched.
  if (const std::optional<bool> answer = TakeScriptedDialogAnswer(kFilterDlgTemplate.name)) {
    if (!*answer) return QDialog::Rejected;
    OnInitDialog();
    OnOK();
    return QDialog::Accepted;
  }
  return DoModal();
}
