// "Database Selection": a CSV library chosen by type and file, its CD column asked for
// through the field chooser, the selection kept and connected again at the next opening;
// MS Access without a driver; the message list.
#include "gui/dialogs/CDbfetchDlg.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>

#include <fstream>

#include "gui/dialogs/CDlgMessage.h"
#include "gui/dialogs/SelectAField.h"
#include "gui/dialogs/tests/DialogsTestSupport.h"
#include "platform/tests/ScopedTempFolder.h"
#include "runtime/tests/ConfigTestSupport.h"

namespace {

// Writes three index rows for two CDs, with W1 on two of them, so a list of CDs taken from the
// rows has a duplicate to collapse. The stream closes when the function ends, so the caller gets a
// file that is complete on disk.
std::filesystem::path Library(const ScopedTempFolder& folder) {
  const auto file = folder / "library.csv";
  std::ofstream out(file, std::ios::binary);
  out << "CDNAME,CDNUMBER,TRACK,INDEX,DESCRIPTION,TIME\n"
         "Weather,W1,1,1,Wind,0:30\n"
         "Weather,W1,2,1,Rain,0:45\n"
         "Crowds,C7,1,2,Chatter,1:00\n";
  return file;
}

}  // namespace

TEST(DbfetchDlg, ACsvLibraryAsksForItsCdColumnAndIsConnectedAgainNextTime) {
  ScopedConfigFolder config;
  ScopedTempFolder folder("orvix-dbfetch");
  const auto file = Library(folder);
  std::vector<std::string> messages;
  {
    CDbfetchDlg dialog;
    // Both dialogs name this same file, and it lies in the folder declared outside the block, so
    // it outlives the first dialog.
    dialog.SetSelectionFile((folder / "DbFetch.ser").string());
    dialog.SetMessageSink([&messages](const std::string& m) { messages.push_back(m); });
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_FALSE(dialog.Control(1)->isEnabled());
    EXPECT_FALSE(dialog.Control(CDbfetchDlg::kLoadId)->isEnabled());
    dialog.OnLoadDatabase();  // no type yet
    // The whole list is compared, so showing the dialog must not have reported anything either.
    EXPECT_EQ(messages, (std::vector<std::string>{"Select a database type first !"}));
    dialog.TypeList()->setCurrentRow(2);
    // The handler gets the row that was just made current. Row 2 is CSV here, and row 1 is MS
    // Access in the next test.
    dialog.OnTypeChanged(2);
    EXPECT_EQ(dialog.TypeText(), "CSV");
    EXPECT_TRUE(dialog.Control(CDbfetchDlg::kLoadId)->isEnabled());
    ASSERT_TRUE(dialog.LoadDatabase(file.string()));
    // Loading alone enables OK. The CD column is still open at this point and gets asked for
    // inside OnOK.
    EXPECT_TRUE(dialog.Control(1)->isEnabled());
    EXPECT_EQ(dialog.Table(), "library.csv");
    EXPECT_EQ(dialog.Connection(), "DSN=SfxDSN CSV");
    EXPECT_EQ(static_cast<QLineEdit*>(dialog.Control(CDbfetchDlg::kPathId))->text().toStdString(), file.string());

    // The chooser asks about the CD column; the user takes CDNUMBER.
    QString asked;
    // Registered before OnOK, because the chooser opens and is answered while that call is still
    // running.
    WhenModalShows([&asked](QWidget* modal) {
      auto* chooser = qobject_cast<SelectAField*>(modal);
      ASSERT_NE(chooser, nullptr);
      asked = chooser->windowTitle();
      EXPECT_FALSE(chooser->Control(1)->isEnabled());
      EXPECT_FALSE(chooser->Control(SelectAField::kFilterId)->isEnabled());
      // Rows follow the header from zero, so row 1 is CDNUMBER, the same 1 that FieldColumn gives
      // below.
      chooser->List()->setCurrentRow(1);
      EXPECT_TRUE(chooser->Control(1)->isEnabled());
      chooser->OnOK();
    });
    dialog.OnOK();
    EXPECT_EQ(asked, QStringLiteral("Which field is the CD ?"));
    ASSERT_TRUE(dialog.Mapped());
    EXPECT_EQ(dialog.Database().FieldColumn(SfxDatabase::kCd), 1);
    // W1, W1, C7 become W1, C7: each number once, in file order rather than sorted.
    EXPECT_EQ(dialog.Database().Cds(), (std::vector<std::string>{"W1", "C7"}));
    EXPECT_FALSE(dialog.isVisible());
  }
  // The next opening connects to the kept selection.
  CDbfetchDlg again;
  again.SetSelectionFile((folder / "DbFetch.ser").string());
  again.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&again));
  // No type was picked and no file loaded on this dialog, so what follows comes from what the
  // first one kept.
  EXPECT_EQ(again.TypeText(), "CSV");
  EXPECT_EQ(again.Path(), file.string());
  EXPECT_EQ(again.TypeList()->currentRow(), 2);
  EXPECT_TRUE(again.Control(1)->isEnabled());
  EXPECT_TRUE(again.Database().IsOpen());
  again.OnCancel();
}

TEST(DbfetchDlg, MsAccessUsesTable1AndWithoutADriverStaysClosed) {
  ScopedConfigFolder config;
  ScopedTempFolder folder("orvix-dbfetch-mdb");
  const auto file = folder / "library.mdb";
  // The temporary stream closes at the end of this statement. The text is no Access database, so
  // the load below is expected to fail with or without a driver.
  std::ofstream(file) << "not read";
  std::vector<std::string> messages;
  CDbfetchDlg dialog;
  dialog.SetSelectionFile(std::string());
  dialog.SetMessageSink([&messages](const std::string& m) { messages.push_back(m); });
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  dialog.OnTypeChanged(1);
  EXPECT_EQ(dialog.TypeText(), "MS Access");
  // Drivers differ between machines, so the message is required only where none is found, and
  // other messages may stand beside it.
  const bool driver = SfxDatabase::HasDriver(SfxDatabase::Type::Access);
  if (!driver) {
    EXPECT_NE(std::find(messages.begin(), messages.end(), "Access Driver is not found in ODBC!\n"), messages.end());
  }
  EXPECT_FALSE(dialog.LoadDatabase(file.string()));
  // The table name is set even though the load failed, and it is fixed, unlike the CSV case, which
  // uses the file name.
  EXPECT_EQ(dialog.Table(), "Table1");
  EXPECT_FALSE(dialog.Control(1)->isEnabled());
  // Qt gives -1 as the row when a list has no current item.
  dialog.OnTypeChanged(-1);
  EXPECT_EQ(messages.back(), "You must select a database type");
}

TEST(DlgMessage, ShowsOneTextALineScrolledToTheEnd) {
  ScopedConfigFolder config;
  CDlgMessage dialog;
  std::vector<std::string> lines;
  // Forty lines are meant to overflow the box: if all of them fitted, the scroll maximum would be
  // 0 and the last check would hold without any scrolling.
  for (int i = 0; i < 40; ++i) lines.push_back("line " + std::to_string(i));
  dialog.SetMessages(lines);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Message Dispaly"));
  EXPECT_TRUE(dialog.Text().startsWith(QStringLiteral("line 0\r\nline 1\r\n")));
  auto* box = static_cast<QPlainTextEdit*>(dialog.Control(CDlgMessage::kTextId));
  EXPECT_TRUE(box->isReadOnly());
  EXPECT_EQ(box->verticalScrollBar()->value(), box->verticalScrollBar()->maximum());
}
