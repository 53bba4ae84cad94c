#include "gui/draw/PictureCheck.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cstdlib>
#include <cstring>

bool UpdateGoldensRequested() {
  const char* value = std::getenv("ORVIX_UPDATE_GOLDENS");
  return value != nullptr && std::strcmp(value, "1") == 0;
}

PictureCheckResult CheckPicture(const QImage& actualIn, const QString& goldenPath, const QString& outputFolder,
                                const QString& name, PictureTolerance tolerance) {
  PictureCheckResult result;
  QDir().mkpath(outputFolder);
  const QImage actual = actualIn.convertToFormat(QImage::Format_ARGB32);
  actual.save(outputFolder + QLatin1Char('/') + name + QStringLiteral("-actual.png"));
  if (UpdateGoldensRequested()) {
    QDir().mkpath(QFileInfo(goldenPath).absolutePath());
    result.rewritten = actual.save(goldenPath);
    result.matches = result.rewritten;
    result.message = result.rewritten ? QStringLiteral("rewrote ") + goldenPath
                                      : QStringLiteral("could not write ") + goldenPath;
    return result;
  }
  const QImage golden = QImage(goldenPath).convertToFormat(QImage::Format_ARGB32);
  if (golden.isNull()) {
    result.message = QStringLiteral("no reviewed picture at %1 (ORVIX_UPDATE_GOLDENS=1 writes it)").arg(goldenPath);
    return result;
  }
  golden.save(outputFolder + QLatin1Char('/') + name + QStringLiteral("-golden.png"));
  if (golden.size() != actual.size()) {
    result.message = QStringLiteral("size %1x%2, reviewed picture %3x%4")
                         .arg(actual.width())
                         .arg(actual.height())
                         .arg(golden.width())
                         .arg(golden.height());
    return result;
  }
  QImage diff(actual.size(), QImage::Format_ARGB32);
  for (int y = 0; y < actual.height(); ++y) {
    const QRgb* a = reinterpret_cast<const QRgb*>(actual.constScanLine(y));
    const QRgb* g = reinterpret_cast<const QRgb*>(golden.constScanLine(y));
    QRgb* d = reinterpret_cast<QRgb*>(diff.scanLine(y));
    for (int x = 0; x < actual.width(); ++x) {
      const int delta = std::max({std::abs(qAlpha(a[x]) - qAlpha(g[x])), std::abs(qRed(a[x]) - qRed(g[x])),
                                  std::abs(qGreen(a[x]) - qGreen(g[x])), std::abs(qBlue(a[x]) - qBlue(g[x]))});
      result.largest = std::max(result.largest, delta);
      if (delta > tolerance.channel) {
        ++result.differing;
        d[x] = qRgb(255, 255 - std::min(255, delta * 4), 0);
      } else {
        const int grey = qGray(g[x]) / 4;  // the picture, dimmed, where it matches
        d[x] = qRgb(grey, grey, grey);
      }
    }
  }
  diff.save(outputFolder + QLatin1Char('/') + name + QStringLiteral("-diff.png"));
  const double share = static_cast<double>(result.differing) / (static_cast<double>(actual.width()) * actual.height());
  result.matches = share <= tolerance.fraction;
  result.message = QStringLiteral("%1 of %2 pixels differ by more than %3 (largest difference %4; allowed share %5)")
                       .arg(result.differing)
                       .arg(static_cast<long long>(actual.width()) * actual.height())
                       .arg(tolerance.channel)
                       .arg(result.largest)
                       .arg(tolerance.fraction);
  return result;
}
