/*
 * Shows the properties of one media device and, on OK, writes the edited ones back into that same
 * device object. SetDevice has to come before the dialog is initialised, because OnInitDialog
 * reads the device once to fill the fields. From then on the controls alone hold the pending
 * choices, and OnOK reads them back from the three button groups. Cancelling leaves the device as
 * it was, since the only writes are in OnOK.
 */
#include "gui/dialogs/DevicePropDlg.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QLineEdit>
#include <QPushButton>

#include <memory>

#include "gui/dialogs/ProjectDialogSupport.h"
#include "media/store/DataSourceDevices.h"
#include "runtime/ConfigSections.h"

namespace {

using PropIds = DevicePropDlg;

// Within each group the three buttons stand in choice order and their ids rise by one, because
// ChoiceIn and Choose turn an id into a choice by plain subtraction and addition. Moving or
// renumbering one button would change what OK stores.
constexpr ControlTemplate kDevicePropControls[] = {
    {ControlKind::Label, -1, "Device Name", 7, 9, 50, 10},
    {ControlKind::Edit, PropIds::kNameId, "", 60, 7, 166, 13},
    {ControlKind::GroupBox, -1, "Media Type", 7, 26, 70, 52},
    {ControlKind::CheckBox, PropIds::kAudioId, "Audio", 13, 37, 55, 10},
    {ControlKind::CheckBox, PropIds::kVideoId, "Video", 13, 50, 55, 10},
    {ControlKind::CheckBox, PropIds::kBothId, "Both", 13, 63, 55, 10},
    {ControlKind::GroupBox, -1, "Device Speed", 81, 26, 70, 52},
    {ControlKind::CheckBox, PropIds::kFastId, "Fast", 87, 37, 55, 10},
    {ControlKind::CheckBox, PropIds::kNormalId, "Normal", 87, 50, 55, 10},
    {ControlKind::CheckBox, PropIds::kSlowId, "Slow", 87, 63, 55, 10},
    {ControlKind::GroupBox, -1, "Device Type", 155, 26, 71, 52},
    {ControlKind::CheckBox, PropIds::kLocalId, "Local", 161, 37, 60, 10},
    {ControlKind::CheckBox, PropIds::kShareId, "Network Share", 161, 50, 62, 10},
    {ControlKind::CheckBox, PropIds::kTempId, "Temp", 161, 63, 60, 10},
    {ControlKind::Label, -1, "Format", 7, 88, 50, 10},
    {ControlKind::Edit, PropIds::kStatusId, "", 60, 86, 166, 13, kControlDisabled},
    {ControlKind::Label, -1, "Guid", 7, 106, 50, 10},
    {ControlKind::Edit, PropIds::kGuidId, "", 60, 104, 166, 13, kControlDisabled},
    {ControlKind::DefPushButton, 1, "OK", 122, 151, 50, 14},
    {ControlKind::PushButton, 2, "Cancel", 176, 151, 50, 14},
};

// Both limits count as "Normal" themselves: 5000 and 1500 give choice 1, while 5001 gives 0 and
// 1499 gives 2.
constexpr int32_t kFastAbove = 5000, kSlowBelow = 1500;

}  // namespace

const DialogTemplate kDevicePropTemplate{"IDD_DEVICE_PROPERTIES", "Device Properties", 233, 172, "Tahoma", 8,
                                         kDevicePropControls};

namespace {
const DialogRegistration kDevicePropRegistration(kDevicePropTemplate, [] {
  return std::unique_ptr<QDialog>(std::make_unique<DevicePropDlg>());
});
}  // namespace

DevicePropDlg::DevicePropDlg(QWidget* parent)
    : CCoolDialog(kDevicePropTemplate, parent,
                  ProjectDialogControls({}, {kFastId, kNormalId, kSlowId, kLocalId, kShareId, kTempId, kAudioId,
                                             kVideoId, kBothId})) {
  m_speed = GroupRadioButtons(this, {kFastId, kNormalId, kSlowId});
  m_type = GroupRadioButtons(this, {kLocalId, kShareId, kTempId});
  m_media = GroupRadioButtons(this, {kAudioId, kVideoId, kBothId});
  connect(static_cast<QPushButton*>(Control(1)), &QAbstractButton::clicked, this, [this] { OnOK(); });
  connect(static_cast<QPushButton*>(Control(2)), &QAbstractButton::clicked, this, [this] { OnCancel(); });
}

DevicePropDlg::~DevicePropDlg() = default;

void DevicePropDlg::SetDevice(const Ptr<VDataSourceDevice>& device) { m_device = device; }

// Folds a free number into three choices, so the way back is coarse: a class of 7000 opens as
// choice 0, and OK then stores kFast even when no button was touched.
int32_t DevicePropDlg::PerformanceChoiceOf(int32_t performanceClass) {
  if (performanceClass > kFastAbove) return 0;
  if (performanceClass < kSlowBelow) return 2;
  return 1;
}

// Anything but 0 and 2 becomes kNormal, including the -1 of a group with nothing checked, so OnOK
// tests for a negative choice before calling this.
int32_t DevicePropDlg::PerformanceClassOf(int32_t choice) {
  switch (choice) {
    case 0: return VDataSourceDevice::kFast;
    case 2: return VDataSourceDevice::kSlow;
    default: return VDataSourceDevice::kNormal;
  }
}

namespace {
// The choice is the offset from the group's first id: with kSlowId 1192 checked and kFastId 1190
// first, the result is 2.
int32_t ChoiceIn(const QButtonGroup* group, int firstId) {
  const int id = CheckedRadio(group);
  return id < 0 ? -1 : id - firstId;
}
void Choose(QButtonGroup* group, int firstId, int32_t choice) {
  if (choice < 0) {
    // Qt does not let the checked button of an exclusive group be unchecked, so exclusivity is
    // lifted while all are cleared and then put back as it was.
    const bool exclusive = group->exclusive();
    group->setExclusive(false);
    for (QAbstractButton* b : group->buttons()) b->setChecked(false);
    group->setExclusive(exclusive);
    return;
  }
  if (QAbstractButton* b = group->button(firstId + choice)) b->setChecked(true);
}
}  // namespace

int32_t DevicePropDlg::PerformanceChoice() const { return ChoiceIn(m_speed, kFastId); }
int32_t DevicePropDlg::TypeChoice() const { return ChoiceIn(m_type, kLocalId); }
int32_t DevicePropDlg::MediaChoice() const { return ChoiceIn(m_media, kAudioId); }

bool DevicePropDlg::OnInitDialog() {
  CCoolDialog::OnInitDialog();
  int32_t performance = -1, type = -1, media = 2;
  QString status, guid, name;
  if (m_device) {
    status = QtText(m_device->GetStatusText());
    name = QString::fromUtf16(m_device->GetDeviceName());
    performance = PerformanceChoiceOf(m_device->GetPerformanceClass());
    // The shared flag wins over permanence: a shared device opens as 1 whether or not it is
    // permanent, and only an unshared one is split into 0 and 2.
    if (m_device->IsPermanent() && !m_device->IsNetworkShare()) type = 0;
    else type = m_device->IsNetworkShare() ? 1 : 2;
    const int32_t kind = m_device->GetMediaKind();
    media = kind == 0 || kind == 1 ? kind : 2;
    if (const Ptr<DeviceGuid>& g = m_device->GetDeviceGuid()) guid = QtText(g->ToText());
  }
  static_cast<QLineEdit*>(Control(kStatusId))->setText(status);
  static_cast<QLineEdit*>(Control(kGuidId))->setText(guid);
  auto* nameEdit = static_cast<QLineEdit*>(Control(kNameId));
  // One character less than the device's name length leaves room for the terminating zero. The
  // limit is set before the text, so a longer name is cut on display.
  nameEdit->setMaxLength(VDataSourceDevice::kNameLength - 1);
  nameEdit->setText(name);
  Choose(m_speed, kFastId, performance);
  Choose(m_type, kLocalId, type);
  Choose(m_media, kAudioId, media);
  return true;
}

void DevicePropDlg::OnOK() {
  if (m_device) {
    m_device->SetDeviceName(WideText(static_cast<QLineEdit*>(Control(kNameId))->text()).c_str());
    const int32_t speed = PerformanceChoice();
    if (speed >= 0) m_device->SetPerformanceClass(PerformanceClassOf(speed));
    switch (TypeChoice()) {
      case 0:
        m_device->SetPermanent(true);
        m_device->SetNetworkShare(false);
        break;
      case 1:
        m_device->SetNetworkShare(true);
        m_device->SetPermanent(true);
        break;
      case 2:
        m_device->SetPermanent(false);
        break;
      default:
        break;
    }
    switch (MediaChoice()) {
      case 0: m_device->SetMediaKind(0); break;
      case 1: m_device->SetMediaKind(1); break;
      // "Both" is button 2 but is stored as -1; OnInitDialog maps every kind other than 0 and 1
      // back to button 2.
      case 2: m_device->SetMediaKind(-1); break;
      default: break;
    }
  }
  CCoolDialog::OnOK();
}
