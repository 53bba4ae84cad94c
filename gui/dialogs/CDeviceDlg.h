// "Select Device To Export to.": one online media device picked from a list, sorted by
// name. The media device dialog uses it for the default project device and for the
// target of a project export. Offline devices are not offered; OK without a choice
// says "Please select a valid device" and keeps the dialog open.
#pragma once

#include <QString>

#include "base/Ptr.h"
#include "base/VList.h"
#include "gui/draw/CCoolDialog.h"

class QListWidget;
class VDataSourceDevice;

class CDeviceDlg : public CCoolDialog {
  Q_OBJECT

 public:
  static constexpr int kListId = 1016;

  explicit CDeviceDlg(QWidget* parent = nullptr);
  ~CDeviceDlg() override;

  /// The devices to offer, set before the dialog runs.
  Ptr<VList<Ptr<VDataSourceDevice>>> devices;
  /// The window title; the template's while empty.
  QString caption;
  /// The device picked by OK; empty otherwise.
  Ptr<VDataSourceDevice> chosenDevice;

  bool OnInitDialog() override;
  void OnOK() override;
  const char* GetName() const override { return "CDeviceDlg"; }
  QListWidget* List() const;

 private:
  std::vector<Ptr<VDataSourceDevice>> m_offered;  // by the entry's stored index
};
