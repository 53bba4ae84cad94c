// Comparing a picture the GUI drew with its reviewed picture (a PNG kept with the
// tests). The actual, the reviewed and a difference picture are written to a folder of
// the build, one folder per suite, for looking at (scripts/gui-gallery makes a contact
// sheet of each). With ORVIX_UPDATE_GOLDENS=1 in the environment the reviewed picture
// is rewritten from the actual one instead; the change is then reviewed in the diff.
#pragma once

#include <QImage>
#include <QString>

struct PictureTolerance {
  int channel = 0;          // a pixel differs when a channel differs by more than this
  double fraction = 0.0;    // the pictures match when at most this share of pixels differ
};

struct PictureCheckResult {
  bool matches = false;
  bool rewritten = false;   // the reviewed picture was rewritten on request
  long long differing = 0;  // pixels beyond the channel tolerance
  int largest = 0;          // the largest channel difference
  QString message;
};

/// Compares `actual` with the PNG at `goldenPath`; writes NAME-actual.png,
/// NAME-golden.png and NAME-diff.png to `outputFolder`.
PictureCheckResult CheckPicture(const QImage& actual, const QString& goldenPath, const QString& outputFolder,
                                const QString& name, PictureTolerance tolerance);
/// Whether reviewed pictures are to be rewritten (ORVIX_UPDATE_GOLDENS=1).
bool UpdateGoldensRequested();
