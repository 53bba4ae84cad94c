// The main frame's small dialogs: the About box's versions, the record seed name's first
// edit and length check, and the base-folder question of the first start.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <cstdlib>
#include <filesystem>

#include "base/VException.h"
#include "gui/dialogs/CAboutDlg.h"
#include "gui/dialogs/CRecordSeedNamesDlg.h"
#include "gui/dialogs/ScriptedAnswers.h"
#include "gui/dialogs/SetBaseDirDlg.h"
#include "platform/DriveTable.h"
#include "platform/NativePath.h"
#include "platform/WinText.h"
#include "runtime/AppFolders.h"
#include "runtime/HeadlessUI.h"
#include "runtime/tests/ConfigTestSupport.h"

namespace {

// The cast is unchecked, so the id must belong to a QLabel that exists in the dialog.
QString LabelText(const QWidget& dialog, int id) { return static_cast<QLabel*>(FindControl(&dialog, id))->text(); }

/// ORVIX_DIALOG_ANSWERS for one test.
class ScriptedAnswersFor {
 public:
  explicit ScriptedAnswersFor(const char* answers) {
    ::setenv("ORVIX_DIALOG_ANSWERS", answers, 1);
    // The reload has to follow the change of the variable, or the dialogs would go on with the
    // answers read before.
    ReloadScriptedDialogAnswers();
  }
  // The variable is removed, not set back to an earlier value, and the reload then drops the
  // script. The base-folder test relies on this between its cancel block and its ok block.
  ~ScriptedAnswersFor() {
    ::unsetenv("ORVIX_DIALOG_ANSWERS");
    ReloadScriptedDialogAnswers();
  }
};

}  // namespace

TEST(CAboutDlg, ShowsTheVersionsWithTwoDecimalsAndTheCommsCard) {
  ScopedConfigFolder config;
  // The version string is shared by the whole process, so the test keeps the old one and puts it
  // back at the end.
  const std::u16string saved = GetVersionString();
  SetVersionString(u"Orvix ZET v2.0.2");
  {
    // A card version of 0 reads as "N/A" in the box; the static CommsCardText below covers a real
    // number, where 4 reads as "4".
    CAboutDlg about(0);
    about.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
    EXPECT_EQ(LabelText(about, CAboutDlg::kVersionId), QStringLiteral("Orvix ZET v2.0.2"));
    EXPECT_EQ(LabelText(about, CAboutDlg::kEditingEngineId), QStringLiteral("Orvix Editing Engine : 1.86"));
    EXPECT_EQ(LabelText(about, CAboutDlg::kGraphicsEngineId), QStringLiteral("Graphics Engine : 2.57"));
    EXPECT_EQ(LabelText(about, CAboutDlg::kImportEngineId), QStringLiteral("Import Engine : 1.30"));
    EXPECT_EQ(LabelText(about, CAboutDlg::kCommsCardId), QStringLiteral("Comms Card Version : N/A"));
    EXPECT_EQ(about.windowTitle(), QStringLiteral("About Orvix ZET"));
  }
  EXPECT_EQ(CAboutDlg::CommsCardText(4), QStringLiteral("Comms Card Version : 4"));
  SetVersionString(saved.c_str());
}

TEST(CRecordSeedNamesDlg, TheFirstEditStartsTheNumberAtOneAndLongNamesAreRefused) {
  ScopedConfigFolder config;
  HeadlessUI ui;
  // The global UI points at a local object, so it is set back to nullptr before `ui` goes out of
  // scope.
  SetGlobalUI(&ui);
  {
    CRecordSeedNamesDlg dialog;
    dialog.SetSeed(QStringLiteral("Reel 4"), 12);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_EQ(dialog.NumberEdit()->text(), QStringLiteral("12"));
    // The first key typed into the name turns the number 12 into 1. The 7 set afterwards survives
    // the second key, which shows that the reset happens once per dialog.
    QTest::keyClick(dialog.NameEdit(), Qt::Key_A);
    EXPECT_EQ(dialog.NumberEdit()->text(), QStringLiteral("1"));
    dialog.NumberEdit()->setText(QStringLiteral("7"));
    QTest::keyClick(dialog.NameEdit(), Qt::Key_B);
    EXPECT_EQ(dialog.NumberEdit()->text(), QStringLiteral("7"));  // later edits leave it
    EXPECT_TRUE(dialog.NameEdited());
    // ReadValues returns an empty string on success and the error text otherwise; on success the
    // seed name and number hold what the fields show.
    EXPECT_TRUE(dialog.ReadValues().isEmpty());
    EXPECT_EQ(dialog.SeedName(), QStringLiteral("Reel 4ab"));
    EXPECT_EQ(dialog.SeedNumber(), 7);
    // 64 characters are taken, 65 refused with the dialog left open.
    dialog.NameEdit()->setText(QString(64, QLatin1Char('x')));
    EXPECT_TRUE(dialog.ReadValues().isEmpty());
    dialog.NameEdit()->setText(QString(65, QLatin1Char('x')));
    EXPECT_EQ(dialog.ReadValues(), QStringLiteral("Enter no more than 64 characters."));
    // The length is still 64 after the refusal, so the 65-character text was not taken over.
    EXPECT_EQ(dialog.SeedName().size(), 64);
    dialog.OnOK();
    EXPECT_TRUE(dialog.isVisible());
  }
  bool warned = false;
  for (const std::u16string& line : ui.Transcript()) warned = warned || line.find(u"64 characters") != std::u16string::npos;
  EXPECT_TRUE(warned);
  SetGlobalUI(nullptr);
}

TEST(SetBaseDirDlg, CancelStoresNothingAndOkStoresTheFolderAndMakesItsFolders) {
  ScopedConfigFolder config;
  ScopedTempFolder home("orvix-home");
  const std::u16string previousBase = GetBaseFolder();  // the tests after this one find it as it was
  const char* oldHome = std::getenv("HOME");
  // The text is copied because the pointer from getenv may no longer be valid after setenv; later
  // `oldHome` serves just for the null test.
  const std::string savedHome = oldHome != nullptr ? oldHome : "";
  ::setenv("HOME", home.Path().c_str(), 1);
  SetCompanyName();
  // Without a drive C: the folder goes below the home folder.
  if (!plat::DriveTable::Get().GetMapping('C')) {
    EXPECT_EQ(SetBaseDirDlg::DefaultFolder(),
              QString::fromStdU16String(NativeToProgramPath(home.Path().string())) + QStringLiteral("\\TarvexAU"));
  }
  {
    ScriptedAnswersFor answers("IDD_BASE_DIRECTORY=cancel");
    // Cancel is tried before OK, since OK creates both the registry key and the folder whose
    // absence is checked here.
    EXPECT_FALSE(SetBaseDirDlg::AskAtStartUp(nullptr));
    EXPECT_FALSE(ScopedConfigFolder::Machine().KeyExists(u"Software\\Quillon\\Orvix ZET"));
    EXPECT_FALSE(std::filesystem::exists(home.Path() / "TarvexAU"));
  }
  {
    ScriptedAnswersFor answers("IDD_BASE_DIRECTORY=ok");
    // The script answers with a bare "ok", so the folder that the dialog proposes is the one
    // stored and created.
    EXPECT_TRUE(SetBaseDirDlg::AskAtStartUp(nullptr));
    const auto value = ScopedConfigFolder::Machine().GetValue(u"Software\\Quillon\\Orvix ZET", u"BaseDirectory");
    ASSERT_TRUE(value.has_value());
    // Just the last part of the path is compared, because what comes before it varies with the
    // temporary home folder.
    EXPECT_NE(value->text.find(u"TarvexAU"), std::u16string::npos);
    for (const char* sub : {"Debug", "Projects", "Macros", "Dissolves", "Undo", "Media", "Profiles", "Pictures", "Temp"})
      EXPECT_TRUE(std::filesystem::is_directory(home.Path() / "TarvexAU" / sub)) << sub;
  }
  // A HOME that was not set is removed again, as an empty HOME would not be the same thing.
  if (oldHome != nullptr) ::setenv("HOME", savedHome.c_str(), 1); else ::unsetenv("HOME");
  SetBaseDirectory(previousBase.c_str());
}
