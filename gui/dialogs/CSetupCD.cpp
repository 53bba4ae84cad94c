/*
 * Shows the CD reading settings and writes them back on OK, with a separate sheet for the ASPI
 * drive options. The two are saved independently: OnOK saves the CD settings, while OnAspiOptions
 * writes the drive options file as soon as its own sheet is accepted. Cancelling the setup page
 * afterwards does not take those options back.
 */
#include "gui/dialogs/CSetupCD.h"

#include <QAbstractButton>
#include <QComboBox>
#include <filesystem>

#include "base/Log.h"
#include "formats/foreign/TCdRead.h"
#include "gui/dialogs/CSetupSheet.h"
#include "gui/dialogs/CTabDrive.h"
#include "platform/NativePath.h"
#include "runtime/ConfigSections.h"
#include "runtime/VUI.h"

namespace {

using CSetupCDIds = CSetupCD;
constexpr ControlTemplate kCdControls[] = {
    {ControlKind::Label, -1, "CD Read Buffers", 10, 10, 70, 10},
    {ControlKind::Frame, CSetupCDIds::kReadBuffers, "", 90, 8, 50, 13},
    {ControlKind::Label, -1, "CD Jitter Buffers", 10, 28, 70, 10},
    {ControlKind::Frame, CSetupCDIds::kJitterBuffers, "", 90, 26, 50, 13},
    {ControlKind::CheckBox, CSetupCDIds::kJitter, "Jitter Correct", 150, 10, 80, 10},
    {ControlKind::Label, -1,
     "Jitter correction will slow down read speed but will eliminate Clicks and Pops found with some CD Drives.", 10,
     44, 230, 18},
    {ControlKind::GroupBox, -1, "CD Reading Mode", 4, 64, 242, 36},
    {ControlKind::Frame, CSetupCDIds::kGeneric, "Generic (WinXP/2000)", 10, 76, 100, 10},
    {ControlKind::Frame, CSetupCDIds::kAspi, "ASPI (Win 98/ME)", 10, 88, 100, 10},
    {ControlKind::PushButton, CSetupCDIds::kOptions, "ASPI Options", 160, 80, 70, 14},
    {ControlKind::Label, -1, "When project sample rate does not match imported media ....", 10, 106, 230, 10},
    {ControlKind::Frame, CSetupCDIds::kMismatch, "", 10, 118, 120, 13},
    {ControlKind::Label, -1,
     "NOTE: Larger Read and Jitter Buffers can improve performance but some CD Drives only support smaller buffers.  "
     "If you encounter CD problems, lower your read and jitter buffers.  ",
     10, 136, 230, 28},
};
// The two buffer lists also accept typed numbers, so OnOK has to check them. The order of the last
// list's entries is the stored autoSrc value and must not change.
constexpr PageControlSpec kCdSpecs[] = {
    {CSetupCDIds::kReadBuffers, PageControlKind::EditableList, "4|8|16|24|32|64|128"},
    {CSetupCDIds::kJitterBuffers, PageControlKind::EditableList, "4|8|16|24|32|40"},
    {CSetupCDIds::kGeneric, PageControlKind::Radio, "", 0, 0, 1},
    {CSetupCDIds::kAspi, PageControlKind::Radio, "", 0, 0, 1},
    {CSetupCDIds::kMismatch, PageControlKind::DropList, "Prompt User|Leave incorrect|Apply quick SRC to clip|SRC media on import"},
};

}  // namespace

extern const DialogTemplate kSetupCdTemplate{"IDD_SETUP_CD", "CD", 250, 168, "Tahoma", 8, kCdControls};

CSetupCD::CSetupCD() : CSetupPage(kSetupCdTemplate, kCdSpecs) {
  // Loads the settings here so that OnInitDialog finds them in g_cdSettings.
  LoadCdConfig();
  connect(static_cast<QAbstractButton*>(Control(kOptions)), &QAbstractButton::clicked, this,
          [this] { OnAspiOptions(); });
}

void CSetupCD::OnInitDialog() {
  const CdSettings& c = g_cdSettings;
  SetText(kReadBuffers, QString::number(c.numReadBlocks));
  SetText(kJitterBuffers, QString::number(c.numJitterBlocks));
  SetChecked(kJitter, c.useJitterCorrect != 0);
  // In radio group 1, choice 0 is the generic mode and choice 1 is ASPI.
  SetRadioChoice(1, c.useAspi != 0 ? 1 : 0);
  SetChoice(kMismatch, c.autoSrc);
}

void CSetupCD::OnOK() {
  CdSettings& c = g_cdSettings;
  c.useJitterCorrect = Checked(kJitter) ? 1 : 0;
  c.useAspi = RadioChoice(1) == 1 ? 1 : 0;
  // No selection (-1) is stored as 0, "Prompt User".
  c.autoSrc = std::max(0, Choice(kMismatch));
  // A number outside its range keeps the value before.
  bool ok = false;
  const int jitter = Text(kJitterBuffers).trimmed().toInt(&ok);
  // The limits differ: 64 is refused here but accepted for the read buffers. Empty text fails the
  // conversion and also keeps the old value.
  if (ok && jitter >= 1 && jitter <= 40) c.numJitterBlocks = jitter;
  const int read = Text(kReadBuffers).trimmed().toInt(&ok);
  if (ok && read >= 1 && read <= 128) c.numReadBlocks = read;
  SaveCdConfig();
}

// Loads the drive record, lets the user edit it in a modal sheet and saves it if accepted. The
// reader may be null; the sheet still opens and the file is still written.
int CSetupCD::OnAspiOptions() {
  TCdRead* reader = GetCdReader();
  // Clears the choice of an earlier call, so that without an options file no drive is selected.
  m_record.drive = -1;
  m_record.vendorRow = -1;
  const std::string path = plat::ToNativePath(GetCdOptionsPath());
  int32_t commandReads = GetCdCommandReads();
  std::error_code error;
  // The overload with an error code reports a missing or unreadable path as false and does not
  // throw.
  if (std::filesystem::is_regular_file(path, error)) LoadCdOptions(path, &commandReads, &m_record);
  if (reader != nullptr) reader->SetCurrentDrive(m_record);
  SetCdCommandReads(1);
  CSetupSheet sheet(QStringLiteral("ASPI Protocol Configuration"), this);
  sheet.AddPage(new CTabDrive(m_record, reader));
  const int answer = sheet.DoModal();
  // Leaves the options file as it was.
  if (answer != QDialog::Accepted) return answer;
  // Handed over a second time, because the first call came before the user's edits.
  if (reader != nullptr) reader->SetCurrentDrive(m_record);
  std::string why;
  // A failed write is logged and reported, but the answer stays accepted and the reader keeps the
  // new record for this run.
  if (!SaveCdOptions(path, GetCdCommandReads(), m_record, &why)) {
    LogMessage("CSetupCD: %s", why.c_str());
    UserWarning(u"The drive options could not be written");
  }
  return answer;
}
