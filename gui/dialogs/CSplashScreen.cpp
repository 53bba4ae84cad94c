/*
 * Shows a start-up picture as a window cut to the picture's shape, with a status line near its
 * lower edge. The constructor settles the picture's path, OnInitDialog loads it to set size, label
 * position and mask, and SetStatusText then updates the line.
 */
#include "gui/dialogs/CSplashScreen.h"

#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QRegion>

#include "base/Log.h"
#include "gui/draw/Assets.h"
#include "platform/NativePath.h"
#include "runtime/AppFolders.h"

namespace {

constexpr ControlTemplate kSplashControls[] = {
    {ControlKind::Label, CSplashScreen::kStatusTextId, "", 11, 128, 207, 11, kControlCentred},
};

/// The skin folder's picture; the built one when the skin folder has none (a build-tree
/// run, the dialog gallery).
QString SplashPicturePath() {
  const char16_t* path = GetGuixFolder(u"Splash screen.bmp");
  const QString skin = QString::fromStdString(plat::ToNativePath(std::u16string_view(path != nullptr ? path : u"")));
  if (!skin.isEmpty() && QFileInfo::exists(skin)) return skin;
  const QString built = QString::fromUtf8(BuiltAssetFolder()) + QStringLiteral("/Guix/Splash screen.bmp");
  // With neither file present the skin path is returned, so the log message in OnInitDialog names
  // the place where the picture was expected.
  return QFileInfo::exists(built) ? built : skin;
}

}  // namespace

const DialogTemplate kSplashTemplate{"IDD_SPLASH_SCREEN", "", 229, 154, "Tahoma", 8, kSplashControls};

namespace {
const DialogRegistration kSplashRegistration(kSplashTemplate, [] {
  auto splash = std::make_unique<CSplashScreen>();
  splash->SetStatusText(QStringLiteral("Initialising Audio/Video Device....please wait."));
  return std::unique_ptr<QDialog>(std::move(splash));
});
}  // namespace

CSplashScreen::CSplashScreen(QWidget* parent) : CCoolDialog(kSplashTemplate, parent) {
  setObjectName(QStringLiteral("splashScreen"));
  m_skinFileName = SplashPicturePath();
  m_skinOnBackground = true;
  m_wrapButtons = false;
  // Set before the window is shown, because changing window flags hides a visible Qt widget.
  setWindowFlag(Qt::WindowStaysOnTopHint, true);
  auto* status = static_cast<QLabel*>(Control(kStatusTextId));
  QPalette p = status->palette();
  p.setColor(QPalette::WindowText, QColor(225, 244, 244));
  status->setPalette(p);
}

bool CSplashScreen::OnInitDialog() {
  // The window takes the picture's size; what is white in it is not part of the window.
  const QImage picture(m_skinFileName);
  if (!picture.isNull()) {
    resize(picture.size());
    QLabel* status = static_cast<QLabel*>(Control(kStatusTextId));
    // Measured from the bottom edge: for a picture 300 high the label runs from 258 to 276, with
    // 20 pixels free at each side.
    status->setGeometry(20, picture.height() - 42, picture.width() - 40, 18);
  } else {
    // Without a picture the template's size and label position stay, and no mask is set.
    LogMessage("The splash screen has no picture: %s", m_skinFileName.toUtf8().constData());
  }
  CCoolDialog::OnInitDialog();
  if (!picture.isNull()) {
    QRegion region;
    // The mask has the picture's dimensions and so relies on the resize above. If no region
    // results, the window stays rectangular.
    if (CGUIFunctionality::RegionFromBitmap(region, picture.convertToFormat(QImage::Format_RGB32), 0xFFFFFF, 0, 0,
                                            picture.width(), picture.height()))
      setMask(region);
  }
  return true;
}

void CSplashScreen::SetStatusText(const QString& text) {
  auto* status = static_cast<QLabel*>(Control(kStatusTextId));
  status->setText(text);
  if (isVisible()) {
    raise();
    // repaint() draws at once, while update() would wait for the event loop, which may not run
    // during a long start-up step.
    status->repaint();
  }
}

QString CSplashScreen::StatusText() const { return static_cast<QLabel*>(Control(kStatusTextId))->text(); }
