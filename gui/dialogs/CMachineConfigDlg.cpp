/*
 * Edits the persistent settings of one machine through a table that ties each control id to a
 * getter and a setter on MachineSettings. OnInitDialog fills the lists from that table, enables
 * the controls by the machine's class and calls ShowSettings; ReadFields goes the other way, from
 * the controls to a settings copy. Only Apply writes to the machine and the database, so Browse,
 * "From database" and "Defaults" change nothing but the fields until then. The machine has to be
 * set before the window initialises, or the fields stay unfilled.
 */
#include "gui/dialogs/CMachineConfigDlg.h"

#include <QComboBox>
#include <QLineEdit>

#include <cstring>
#include <functional>

#include "control/machines/MachineDatabase.h"
#include "engines/VMachine.h"
#include "gui/dialogs/CSelectDBMachine.h"
#include "platform/WinText.h"
#include "runtime/VUI.h"

namespace {

// ShowSettings and ReadFields test only for kReal, to choose between floating-point and
// whole-number text. Whether a field is treated as a list or as an edit field depends on the
// widget the skin made for its id, not on this kind.
enum class FieldKind { kInteger, kReal, kCombo };

/// One setting of the dialog: its control, how it is shown, the classes it is enabled
/// for (none: all) and where it lives in the settings.
struct ConfigField {
  int id;
  FieldKind kind;
  // The position of an item is the number stored in the setting, so reordering the items or
  // inserting one changes the meaning of settings already saved.
  std::vector<const char*> items;
  std::vector<const char*> classes;
  // A double carries both kinds of value between control and setting without loss, since it holds
  // every int32_t and every float exactly.
  std::function<double(const MachineSettings&)> get;
  std::function<void(MachineSettings&, double)> set;
};

// Each macro expands to two table entries, the getter and then the setter, so it has to stand last
// in a row and fill both functions of ConfigField.
#define CONFIG_INT(member) \
  [](const MachineSettings& s) { return double(s.member); }, [](MachineSettings& s, double v) { s.member = int32_t(v); }
#define CONFIG_REAL(member) \
  [](const MachineSettings& s) { return double(s.member); }, [](MachineSettings& s, double v) { s.member = float(v); }

// The table is built on the first call and shared afterwards. A new setting needs just a row here
// to be filled, enabled, shown and read. The row for 1204 has its own getter because its list has
// two entries: a stored midiDeviceKind of 3, for example, is shown as entry 1.
const std::vector<ConfigField>& ConfigFields() {
  static const std::vector<ConfigField> fields = {
      {1031, FieldKind::kInteger, {}, {}, CONFIG_INT(settingA)},
      {1032, FieldKind::kCombo, {"Varispeed Linear", "Varispeed +/- 1", "Machine Chases", "Non linear device"}, {},
       CONFIG_INT(chaseMode)},
      {1033, FieldKind::kReal, {}, {}, CONFIG_REAL(chaseGain)},
      {1034, FieldKind::kInteger, {}, {}, CONFIG_INT(lockTolerance)},
      {1200, FieldKind::kInteger, {}, {}, CONFIG_INT(lockToleranceAfter15s)},
      {1035, FieldKind::kCombo, {"Stop", "Pause", "Stop & Locate", "Pause & Locate"}, {}, CONFIG_INT(stopMode)},
      {1036, FieldKind::kInteger, {}, {}, CONFIG_INT(locateWindow)},
      {1038, FieldKind::kCombo, {"Cue Only", "Fwd/FRew/Cue", "Fwd/FRew/Vari"}, {}, CONFIG_INT(locateMode)},
      {1039, FieldKind::kInteger, {}, {}, CONFIG_INT(prerollSpeed)},
      {1040, FieldKind::kInteger, {}, {}, CONFIG_INT(delayFrames)},
      {1042, FieldKind::kCombo, {"Full", "Preset"}, {"9PinSlave", "9PinMaster"}, CONFIG_INT(recordMode)},
      {1043, FieldKind::kCombo, {"Edit off & EE", "Edit off", "Play"}, {"9PinSlave", "9PinMaster"},
       CONFIG_INT(editOffMode)},
      {1044, FieldKind::kInteger, {}, {}, CONFIG_INT(recordDelayFrames)},
      {1045, FieldKind::kCombo, {"Normal", "Kernal Mode"}, {"9PinMaster"}, CONFIG_INT(kernelMode)},
      {1204, FieldKind::kCombo, {"Protools", "Not Protools"}, {"MIDI Slave"},
       [](const MachineSettings& s) { return s.midiDeviceKind == 0 ? 0.0 : 1.0; },
       [](MachineSettings& s, double v) { s.midiDeviceKind = int32_t(v); }},
      {1303, FieldKind::kReal, {}, {}, CONFIG_REAL(maximumVarispeed)},
      {1307, FieldKind::kCombo, {"Sony Standard", "24 track", "48 track"}, {"9PinSlave"}, CONFIG_INT(trackLayout)},
      {1308, FieldKind::kInteger, {}, {}, CONFIG_INT(kickCount)},
      {1198, FieldKind::kCombo, {"Disabled", "Enabled"}, {}, CONFIG_INT(autoMaster)},
      {1199, FieldKind::kCombo, {"Play only", "Play and Varispeed"}, {"9PinMaster"}, CONFIG_INT(playAndVarispeed)},
  };
  return fields;
}

#undef CONFIG_INT
#undef CONFIG_REAL

// This field is kept out of the table because both its list and the setting behind it depend on
// the machine's class.
constexpr int kReferenceField = 1046;
const char* const kMasterReferenceItems[] = {"Halvan", "LTC Input"};
const char* const kTimecodeSourceItems[] = {"9 Pin LTC", "9 Pin VITC", "9 Pin VITC/LTC", "LTC In"};

QString ConfigText(const std::u16string& text) { return QString::fromUtf16(text.data(), qsizetype(text.size())); }

}  // namespace

CMachineConfigDlg::CMachineConfigDlg(QWidget* parent) : CMachineDialog(parent) { SetSkinFile(u"MachineConfig.gix"); }

// An id found neither here nor in the table counts as enabled, which keeps buttons and other plain
// controls of the skin usable for every class. A row without classes is enabled too; otherwise the
// key has to match one of its names exactly, so 1045 is enabled for "9PinMaster" but not for
// "9PinSlave".
bool CMachineConfigDlg::IsEnabledFor(int id, const std::string& classKey) {
  if (id == kReferenceField) return classKey == "9PinSlave" || classKey == "9PinMaster";
  for (const ConfigField& f : ConfigFields()) {
    if (f.id != id) continue;
    if (f.classes.empty()) return true;
    for (const char* c : f.classes) {
      if (classKey == c) return true;
    }
    return false;
  }
  return true;
}

// OnInitDialog, ShowSettings and ReadFields all use this test for the reference field. They have
// to agree, since the same index means a different source in each of the two lists.
bool CMachineConfigDlg::IsNinePinMasterClass() const {
  return m_machine && std::strcmp(m_machine->GetClassName(), "9PinMaster") == 0;
}

bool CMachineConfigDlg::OnInitDialog() {
  // The base runs first because the controls looked up below have to exist by then. Its result is
  // returned unchanged.
  const bool loaded = CMachineDialog::OnInitDialog();
  if (!m_machine) return loaded;
  const std::string classKey = m_machine->GetClassName();
  for (const ConfigField& f : ConfigFields()) {
    if (auto* combo = GetControlAs<QComboBox>(f.id)) {
      // Clearing first keeps the entries from doubling when the window is initialised again.
      combo->clear();
      for (const char* item : f.items) combo->addItem(QString::fromLatin1(item));
    }
  }
  if (auto* combo = GetControlAs<QComboBox>(kReferenceField)) {
    combo->clear();
    if (IsNinePinMasterClass()) {
      for (const char* item : kMasterReferenceItems) combo->addItem(QString::fromLatin1(item));
    } else {
      for (const char* item : kTimecodeSourceItems) combo->addItem(QString::fromLatin1(item));
    }
  }
  for (QWidget* control : Controls()) {
    const int id = control->property("controlId").toInt();
    // The control with id 999 keeps whatever enabled state it already has.
    if (id != 999) control->setEnabled(IsEnabledFor(id, classKey));
  }
  // Edit fields are filled here directly, because the base's SetText handles only GuixTextControl
  // and CCoolButton.
  if (auto* name = GetControlAs<QLineEdit>(1022)) name->setText(ConfigText(m_machine->GetName()));
  if (auto* type = GetControlAs<QLineEdit>(1023)) {
    // The device type is shown as upper-case hexadecimal without a prefix, so 0xF01C appears as
    // "F01C".
    type->setText(QString::number(qulonglong(m_machine->GetDeviceType()), 16).toUpper());
    type->setReadOnly(true);
  }
  // This has to come after the lists are filled, since an index can be selected only once its
  // entry exists.
  ShowSettings(m_machine->GetSettings());
  return loaded;
}

void CMachineConfigDlg::ShowSettings(const MachineSettings& s) {
  for (const ConfigField& f : ConfigFields()) {
    const double v = f.get(s);
    if (auto* combo = GetControlAs<QComboBox>(f.id)) {
      // A stored value outside the list selects nothing instead of a wrong entry: 5 in a list of
      // three gives -1. ReadFields then leaves that setting at 5 unless the user picks an entry.
      combo->setCurrentIndex(v >= 0 && v < combo->count() ? int(v) : -1);
    } else if (auto* edit = GetControlAs<QLineEdit>(f.id)) {
      // Six significant digits hide the rounding of float, so 0.1f appears as 0.1 and not as
      // 0.10000000149.
      edit->setText(f.kind == FieldKind::kReal ? QString::number(v, 'g', 6) : QString::number(int64_t(v)));
    }
  }
  if (auto* combo = GetControlAs<QComboBox>(kReferenceField)) {
    const int v = IsNinePinMasterClass() ? s.ninePinMasterReference : s.timecodeSource;
    combo->setCurrentIndex(v >= 0 && v < combo->count() ? v : -1);
  }
  if (auto* folder = GetControlAs<QLineEdit>(kPicturesFolder)) {
    folder->setText(ConfigText(std::u16string(s.picturesFolder)));
  }
}

MachineSettings CMachineConfigDlg::ReadFields(const MachineSettings& from) const {
  // Starting from a copy preserves what the fields cannot express: settings without a control, and
  // lists with nothing selected. The pictures folder is not read here; Apply handles it.
  MachineSettings s = from;
  for (const ConfigField& f : ConfigFields()) {
    if (auto* combo = GetControlAs<QComboBox>(f.id)) {
      if (combo->currentIndex() >= 0) f.set(s, combo->currentIndex());
    } else if (auto* edit = GetControlAs<QLineEdit>(f.id)) {
      bool ok = false;
      // Text that does not parse, an empty field included, is stored as 0. A whole-number field
      // accepts no fraction, so "12.5" also becomes 0, while surrounding blanks are ignored.
      const double v = f.kind == FieldKind::kReal ? edit->text().trimmed().toDouble(&ok)
                                                   : double(edit->text().trimmed().toInt(&ok));
      f.set(s, ok ? v : 0.0);
    }
  }
  if (auto* combo = GetControlAs<QComboBox>(kReferenceField); combo != nullptr && combo->currentIndex() >= 0) {
    if (IsNinePinMasterClass()) s.ninePinMasterReference = combo->currentIndex();
    else s.timecodeSource = combo->currentIndex();
  }
  return s;
}

void CMachineConfigDlg::Apply() {
  if (!m_machine) return;
  // The name is set before the database steps below, so the machine is saved under its new name.
  if (auto* name = GetControlAs<QLineEdit>(1022)) m_machine->SetName(name->text().toStdU16String());
  MachineSettings s = ReadFields(m_machine->GetSettings());
  if (auto* folder = GetControlAs<QLineEdit>(kPicturesFolder)) {
    std::u16string text = folder->text().toStdU16String();
    if (text.empty() || text.back() != u'\\') text += u'\\';
    // At most 259 characters are kept, one fewer than kFolderLength, which leaves one place for
    // the terminating zero.
    if (text.size() > size_t(kFolderLength - 1)) text.resize(size_t(kFolderLength - 1));
    // The field is updated to show the folder as it is stored, after the backslash and the length
    // limit have been applied.
    folder->setText(ConfigText(text));
    // Zeroing the whole array first removes the tail of a longer earlier path and leaves a zero
    // after the new text, which is copied without one.
    std::memset(s.picturesFolder, 0, sizeof s.picturesFolder);
    std::memcpy(s.picturesFolder, text.data(), text.size() * sizeof(char16_t));
  }
  m_machine->SetSettings(s);
  // An existing profile is removed before the machine is saved in its place. The warning appears
  // only when the lookup finds a profile but the removal fails, and the machine is saved even
  // then.
  if (LookupMachine(m_machine)) {
    if (!RemoveMachineFromDatabase(m_machine)) {
      UserWarning(u"The machine %s was not found in database", m_machine->GetName().c_str());
    }
  }
  SaveMachineToDatabase(m_machine);
}

void CMachineConfigDlg::OnOK() {
  // The fields have to be read before the base handles OK, while the window is still open.
  Apply();
  CMachineDialog::OnOK();
}

void CMachineConfigDlg::OnCommand(int id) {
  if (!m_machine) {
    CMachineDialog::OnCommand(id);
    return;
  }
  switch (id) {
    case kApply:
      Apply();
      return;
    case kBrowse: {
      auto* folder = GetControlAs<QLineEdit>(kPicturesFolder);
      if (folder == nullptr) return;
      char16_t path[kFolderLength] = {};
      const std::u16string start = folder->text().toStdU16String();
      VUI* ui = GetGlobalUI();
      // Cancelling the folder dialog, or having no UI, leaves the field as it was.
      if (ui != nullptr && ui->FolderDialog(u"Specify Folder", path, kFolderLength, start.c_str())) {
        folder->setText(QString::fromUtf16(path));
      }
      return;
    }
    case kFromDatabase: {
      CSelectDBMachine picker(window());
      if (picker.RunDynamicDialog(window()) != kIdOk || !picker.HasChoice()) return;
      // LookupMachine takes a machine, so a temporary one carrying just the chosen device type
      // serves as the search key. If no profile is found, the fields keep their contents.
      Ptr<VMachine> probe(new VMachine());
      probe->SetDeviceType(picker.GetChosenDeviceType());
      if (const Ptr<VMachine> profile = LookupMachine(probe)) ShowSettings(profile->GetSettings());
      return;
    }
    case kDefaults: {
      // The defaults come from a newly constructed machine, so they follow VMachine's own initial
      // settings and need no second list here.
      const Ptr<VMachine> fresh(new VMachine());
      ShowSettings(fresh->GetSettings());
      return;
    }
    default:
      // The fields of this window are not a face plate's buttons.
      if (id == kIdOk || id == kIdCancel) CMachineDialog::OnCommand(id);
  }
}
