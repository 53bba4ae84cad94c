/*
 * Builds a small tree of Qt widgets, dumps it as text and compares the whole result, so one
 * changed character anywhere in the format fails the test.
 */
#include "gui/draw/WidgetTree.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

TEST(WidgetTree, ADumpNamesKindIdTextGeometryAndState) {
  QWidget dialog;
  dialog.setObjectName("macroDialog");
  dialog.setWindowTitle("Macro \"Management\"");
  dialog.setGeometry(10, 20, 300, 200);
  auto* label = new QLabel("Background Tasks:\nnone", &dialog);
  label->setProperty(kControlIdProperty, 1775);
  label->setGeometry(7, 249, 227, 8);
  auto* ok = new QPushButton("OK", &dialog);
  ok->setProperty(kControlIdProperty, 1);
  ok->setGeometry(100, 170, 50, 14);
  ok->setEnabled(false);
  auto* check = new QCheckBox("AutoScale Font", &dialog);
  check->setProperty(kControlIdProperty, 1362);
  check->setGeometry(5, 5, 100, 10);
  check->setChecked(true);
  auto* edit = new QLineEdit("00:00:10:00", &dialog);
  edit->setGeometry(5, 30, 80, 12);
  edit->hide();
  auto* inner = new QWidget(&dialog);
  inner->setGeometry(0, 0, 1, 1);
  // Nothing is set on this label, so its line shows the fallbacks: a dash for the id, an empty
  // quoted text and the 100x30 size Qt gives a child that was never laid out.
  new QLabel(inner);

  // The dialog is not shown, so its own line says hidden, while its children say visible unless
  // hide() was called on them.
  EXPECT_EQ(DumpWidgetTree(&dialog).toStdString(),
            "QWidget macroDialog \"Macro \\\"Management\\\"\" 10,20 300x200 hidden\n"
            "  QLabel 1775 \"Background Tasks:\\nnone\" 7,249 227x8 visible\n"
            "  QPushButton 1 \"OK\" 100,170 50x14 visible disabled\n"
            "  QCheckBox 1362 \"AutoScale Font\" 5,5 100x10 visible checked\n"
            "  QLineEdit - \"00:00:10:00\" 5,30 80x12 hidden\n"
            "  QWidget - \"\" 0,0 1x1 visible\n"
            "    QLabel - \"\" 0,0 100x30 visible\n");
  EXPECT_EQ(DumpWidgetTree(nullptr).toStdString(), "");
}
