/*
 * Offers the online devices of `devices` and hands the picked one back in chosenDevice. The list
 * sorts its entries, so a row number says nothing about the device; each entry carries its index
 * in m_offered instead, and OnOK goes through that index. A double click takes the same path as
 * "OK".
 */
#include "gui/dialogs/CDeviceDlg.h"

#include <QListWidget>
#include <QPushButton>

#include <memory>

#include "gui/dialogs/ProjectDialogSupport.h"
#include "media/store/DataSourceDevices.h"
#include "runtime/VUI.h"

namespace {

constexpr ControlTemplate kDeviceListControls[] = {
    {ControlKind::ListBox, CDeviceDlg::kListId, "", 7, 7, 223, 146},
    {ControlKind::DefPushButton, 1, "OK", 126, 160, 50, 14},
    {ControlKind::PushButton, 2, "Cancel", 180, 160, 50, 14},
};

}  // namespace

const DialogTemplate kDeviceListTemplate{"IDD_DEVICE_LIST", "Select Device To Export to.", 237, 183, "Tahoma", 8,
                                         kDeviceListControls};

namespace {
const DialogRegistration kDeviceListRegistration(kDeviceListTemplate, [] {
  return std::unique_ptr<QDialog>(std::make_unique<CDeviceDlg>());
});
}  // namespace

CDeviceDlg::CDeviceDlg(QWidget* parent) : CCoolDialog(kDeviceListTemplate, parent) {
  List()->setSortingEnabled(true);
  connect(static_cast<QPushButton*>(Control(1)), &QAbstractButton::clicked, this, [this] { OnOK(); });
  connect(static_cast<QPushButton*>(Control(2)), &QAbstractButton::clicked, this, [this] { OnCancel(); });
  connect(List(), &QListWidget::itemDoubleClicked, this, [this] { OnOK(); });
}

CDeviceDlg::~CDeviceDlg() = default;

QListWidget* CDeviceDlg::List() const { return static_cast<QListWidget*>(Control(kListId)); }

bool CDeviceDlg::OnInitDialog() {
  CCoolDialog::OnInitDialog();
  List()->clear();
  m_offered.clear();
  // Cleared at each start, so a cancelled run does not leave the device of an earlier one.
  chosenDevice = Ptr<VDataSourceDevice>();
  if (devices) {
    VList<Ptr<VDataSourceDevice>>::Position position;
    // The position ends the loop, not the element, so a null entry is skipped and does not cut the
    // list short.
    for (Ptr<VDataSourceDevice> d = devices->GetFirst(position); position; d = devices->GetNext(position)) {
      if (!d || !d->IsOnline()) continue;
      auto* item = new QListWidgetItem(QString::fromUtf16(d->GetDeviceName()));
      // Taken before the push_back, so it equals the device's place in m_offered. Devices "B" and
      // "A" store 0 and 1; sorting shows "A" first, and picking it still yields index 1.
      item->setData(Qt::UserRole, int(m_offered.size()));
      m_offered.push_back(d);
      List()->addItem(item);
    }
  }
  if (!caption.isEmpty()) setWindowTitle(caption);
  return true;
}

void CDeviceDlg::OnOK() {
  const QList<QListWidgetItem*> selected = List()->selectedItems();
  const int index = selected.isEmpty() ? -1 : selected.front()->data(Qt::UserRole).toInt();
  // No selection gives -1 and is refused here; chosenDevice stays empty and the dialog open.
  if (index < 0 || index >= int(m_offered.size())) {
    UserMessage(u"Please select a valid device");
    return;
  }
  chosenDevice = m_offered[std::size_t(index)];
  CCoolDialog::OnOK();
}
