/*
 * Runs the file list dialog over real files in a temporary folder and compares its list, its
 * results and the disk after each action. OnOK, OnDelete and OnRename work on the selected row, so
 * a row is chosen before each call that should succeed. WarningsSeen collects the warnings and
 * supplies the answers to the dialog's questions, which must be pushed before the action that
 * asks.
 */
#include "gui/dialogs/CNiceFileList.h"

#include <gtest/gtest.h>

#include <QListWidget>

#include <filesystem>
#include <fstream>

#include "gui/dialogs/tests/DialogsTestSupport.h"
#include "platform/tests/ScopedTempFolder.h"
#include "runtime/tests/ConfigTestSupport.h"

namespace {
QStringList Items(const CNiceFileList& d) {
  QStringList items;
  for (int i = 0; i < d.List()->count(); ++i) items << d.List()->item(i)->text();
  return items;
}
}  // namespace

TEST(CNiceFileList, ListsTheFilesOfItsExtensionAndPicksOne) {
  ScopedConfigFolder config;
  ScopedTempFolder folder("orvix-files");
  // The files are made out of order and with one foreign extension, so the expected "a", "b" shows
  // sorting, filtering and the dropped extension.
  for (const char* name : {"b.mcr", "a.mcr", "notes.txt"}) std::ofstream(folder / name) << "x";
  const QString path = QString::fromStdString(folder.Path().string());
  CNiceFileList dialog(path, ".mcr", "Select Macro to play");
  dialog.show();
  EXPECT_EQ(Items(dialog), (QStringList{"a", "b"}));
  EXPECT_EQ(dialog.windowTitle(), "Select Macro to play");

  WarningsSeen seen;
  // No row is selected yet, so the three actions must give one warning each and leave the dialog
  // open.
  for (auto action : {&CNiceFileList::OnOK, &CNiceFileList::OnDelete, &CNiceFileList::OnRename}) (dialog.*action)();
  EXPECT_EQ(seen.Warnings(), std::vector<std::u16string>(3, u"Please select a valid file"));
  EXPECT_TRUE(dialog.isVisible());

  dialog.List()->setCurrentRow(1);
  dialog.OnOK();
  EXPECT_EQ(dialog.GetFileTitle(), "b");
  EXPECT_EQ(dialog.GetFilePath(), path + "/b.mcr");
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

// Rename takes a new name, never a path; delete asks first.
TEST(CNiceFileList, RenamesWithinItsFolderAndDeletesAfterAsking) {
  ScopedConfigFolder config;
  ScopedTempFolder folder("orvix-files");
  std::ofstream(folder / "take.mcr") << "x";
  const QString path = QString::fromStdString(folder.Path().string());
  CNiceFileList dialog(path, ".mcr");
  dialog.show();
  WarningsSeen seen;
  seen.UI().PushAnswer(u"../escaped");  // refused by the file-name check
  dialog.List()->setCurrentRow(0);
  dialog.OnRename();
  EXPECT_TRUE(std::filesystem::exists(folder / "take.mcr"));
  seen.UI().PushAnswer(u"renamed");
  // The row is selected again instead of relying on the selection to outlast the refused rename.
  dialog.List()->setCurrentRow(0);
  dialog.OnRename();
  EXPECT_EQ(Items(dialog), QStringList{"renamed"});

  seen.UI().PushAnswer(u"no");
  dialog.List()->setCurrentRow(0);
  dialog.OnDelete();
  EXPECT_TRUE(std::filesystem::exists(folder / "renamed.mcr"));
  seen.UI().PushAnswer(u"yes");
  dialog.List()->setCurrentRow(0);
  dialog.OnDelete();
  EXPECT_FALSE(std::filesystem::exists(folder / "renamed.mcr"));
  EXPECT_TRUE(Items(dialog).isEmpty());
}
