// Every dialog of the program as it opens, compared with its reviewed picture. The
// pictures go to gui-pictures/gui_dialogs in the build folder (scripts/gui-gallery).
#include <gtest/gtest.h>

#include <QDialog>
#include <QTest>

#include "gui/draw/DialogTemplate.h"
#include "gui/draw/testing/GuiTest.h"
#include "runtime/AppFolders.h"
#include "runtime/tests/ConfigTestSupport.h"

TEST(DialogGallery, EveryDialogMatchesItsReviewedPicture) {
  ScopedConfigFolder config;
  // The pictures show the folders of no base folder, whatever tests ran before.
  const std::u16string base = GetBaseFolder();
  SetBaseDirectory(u"");
  const std::vector<std::string_view> names = DialogNames();
  for (const char* expected : {"IDD_MESSAGEBOX_DIALOG", "IDD_USER_STRING", "IDD_FILE_LIST", "CG_IDD_PROGRESS",
                               "IDD_TIMECODE_DISPLAY", "IDD_AUDIO_DRIVER", "IDD_DIRECTSOUND_PROPS",
                               "IDD_ASIO_PROP", "IDD_MYKERINOS_PROPS"}) {
    EXPECT_NE(std::find(names.begin(), names.end(), expected), names.end()) << expected;
  }
  for (const std::string_view name : names) {
    const DialogEntry* entry = FindDialogEntry(name);
    std::unique_ptr<QDialog> dialog = entry->makeSample();
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    const QImage picture = dialog->grab().toImage();
    const QString n = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    const PictureCheckResult r = CheckPicture(picture, QStringLiteral(ORVIX_TEST_DATA_DIR "/goldens/") + n + ".png",
                                              GuiPictureFolder("gui_dialogs"), n, {8, 0.005});
    EXPECT_TRUE(r.matches) << n.toStdString() << ": " << r.message.toStdString();
    dialog->hide();
  }
  SetBaseDirectory(base.c_str());
}
