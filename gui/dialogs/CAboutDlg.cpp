/*
 * Builds a small dialog from a control table and fills in the texts that are only known at run
 * time. The constructor keeps the card version and wires the OK button; OnInitDialog then writes
 * the version lines and adds the picture. Table rows with an empty caption are the ones
 * OnInitDialog fills, looked up by control id, so the ids in the table and in the lookups have to
 * stay paired.
 */
#include "gui/dialogs/CAboutDlg.h"

#include <QLabel>
#include <QPushButton>

#include "base/Log.h"
#include "gui/draw/Assets.h"
#include "gui/draw/DXHelperFunctions.h"
#include "base/VException.h"

namespace {

constexpr ControlTemplate kAboutControls[] = {
    {ControlKind::Label, CAboutDlg::kVersionId, "", 7, 7, 139, 10, kControlCentred},
    {ControlKind::Frame, CAboutDlg::kPictureId, "", 16, 20, 121, 60},
    {ControlKind::Label, 1244, "Orvix ZET picture-synchronised audio and video editing", 7, 86, 139, 18,
     kControlCentred},
    {ControlKind::Label, 1245, "Made by TarvexAU", 7, 106, 139, 10, kControlCentred},
    {ControlKind::GroupBox, 1246, "Versions", 7, 120, 139, 78},
    {ControlKind::Label, CAboutDlg::kEditingEngineId, "", 12, 134, 129, 10, kControlCentred},
    {ControlKind::Label, CAboutDlg::kGraphicsEngineId, "", 12, 149, 129, 10, kControlCentred},
    {ControlKind::Label, CAboutDlg::kImportEngineId, "", 12, 164, 129, 10, kControlCentred},
    {ControlKind::Label, CAboutDlg::kCommsCardId, "", 12, 179, 129, 10, kControlCentred},
    {ControlKind::DefPushButton, 1, "OK", 51, 208, 50, 14},
};

}  // namespace

const DialogTemplate kAboutTemplate{"IDD_ABOUTBOX", "About Orvix ZET", 153, 233, "Tahoma", 8, kAboutControls};

namespace {
// Stands after the template because statics in one file are initialised in the order of their
// definitions. A dialog made through this entry has card version 0 and so shows "N/A".
const DialogRegistration kAboutRegistration(kAboutTemplate, [] {
  return std::unique_ptr<QDialog>(std::make_unique<CAboutDlg>(0));
});
}  // namespace

CAboutDlg::CAboutDlg(int cardVersion, QWidget* parent) : CCoolDialog(kAboutTemplate, parent), m_cardVersion(cardVersion) {
  setObjectName(QStringLiteral("aboutBox"));
  // The cast is unchecked: id 1 must stay a push button in the table.
  connect(static_cast<QPushButton*>(Control(1)), &QAbstractButton::clicked, this, [this] { OnOK(); });
}

QString CAboutDlg::CommsCardText(int cardVersion) {
  return cardVersion == 0 ? QStringLiteral("Comms Card Version : N/A")
                          : QStringLiteral("Comms Card Version : %1").arg(cardVersion);
}

bool CAboutDlg::OnInitDialog() {
  CCoolDialog::OnInitDialog();
  static_cast<QLabel*>(Control(kVersionId))->setText(QString::fromUtf16(GetVersionString()));
  static_cast<QLabel*>(Control(kEditingEngineId))
      ->setText(QStringLiteral("Orvix Editing Engine : %1").arg(kEditingEngineVersion, 0, 'f', 2));
  static_cast<QLabel*>(Control(kGraphicsEngineId))
      ->setText(QStringLiteral("Graphics Engine : %1").arg(GetDXHelperVersion(), 0, 'f', 2));
  // Two fixed decimals keep the trailing zero: 1.30 shows as "1.30", not "1.3".
  static_cast<QLabel*>(Control(kImportEngineId))
      ->setText(QStringLiteral("Import Engine : %1").arg(kImportEngineVersion, 0, 'f', 2));
  static_cast<QLabel*>(Control(kCommsCardId))->setText(CommsCardText(m_cardVersion));
  if (QWidget* frame = Control(kPictureId)) {
    // The frame is the label's parent and deletes it.
    auto* picture = new QLabel(frame);
    picture->setObjectName(QStringLiteral("aboutPicture"));
    const QImage image = LoadNumberedBitmap(kAboutBitmapId);
    // A missing bitmap is only logged; the box still opens, with an empty picture.
    if (image.isNull()) LogMessage("failed to load bitmap %d", kAboutBitmapId);
    // Scaled to fit inside the frame without distortion, so one direction may fall short; the
    // centring below splits that gap evenly.
    picture->setPixmap(QPixmap::fromImage(image.scaled(frame->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    picture->setAlignment(Qt::AlignCenter);
    picture->setGeometry(frame->rect());
  }
  return true;
}
