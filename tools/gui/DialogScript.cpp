#include "tools/gui/DialogScript.h"

#include <QAbstractButton>
#include <QApplication>
#include <QAbstractSlider>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QLineEdit>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QListWidget>
#include <QTreeWidget>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdlib>

#include <cstdio>

#include <fstream>
#include <map>
#include <sstream>

#include "gui/draw/DialogTemplate.h"

namespace {

const std::map<std::string, Qt::Key>& ScriptKeys() {
  static const std::map<std::string, Qt::Key> keys = {
      {"Backspace", Qt::Key_Backspace}, {"Delete", Qt::Key_Delete}, {"Home", Qt::Key_Home},
      {"End", Qt::Key_End},             {"Left", Qt::Key_Left},     {"Right", Qt::Key_Right},
      {"Return", Qt::Key_Return},       {"Escape", Qt::Key_Escape}, {"Tab", Qt::Key_Tab},
  };
  return keys;
}

/// The control with `id`: on a dialog of tabbed pages the page on show is searched
/// first (pages share ids), then the rest of the dialog outside every page.
QWidget* FindScriptControl(QWidget* dialog, int id) {
  auto* tabs = dialog->findChild<QTabWidget*>();
  if (tabs == nullptr) return FindControl(dialog, id);
  if (QWidget* page = tabs->currentWidget()) {
    if (QWidget* control = FindControl(page, id)) return control;
  }
  for (QWidget* w : dialog->findChildren<QWidget*>()) {
    if (ControlIdOf(w) != id) continue;
    bool onPage = false;
    for (int i = 0; i < tabs->count() && !onPage; ++i) onPage = tabs->widget(i)->isAncestorOf(w);
    if (!onPage) return w;
  }
  return nullptr;
}

/// Turns to the tab named `which` (its caption, or its place from 0) as a click on it
/// does; false when there is none.
bool TurnToTab(QWidget* dialog, const std::string& which) {
  auto* tabs = dialog->findChild<QTabWidget*>();
  if (tabs == nullptr) return false;
  int index = -1;
  for (int i = 0; i < tabs->count(); ++i)
    if (tabs->tabText(i).toStdString() == which) index = i;
  if (index < 0 && !which.empty() && which.find_first_not_of("0123456789") == std::string::npos)
    index = std::stoi(which);
  if (index < 0 || index >= tabs->count()) return false;
  QTabBar* bar = tabs->tabBar();
  QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
  return true;
}

}  // namespace

bool RunDialogScript(QWidget* dialog, const std::string& path, std::string* error) {
  std::ifstream in(path);
  if (!in) {
    *error = "cannot read the script " + path;
    return false;
  }
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::istringstream words(line);
    std::string step;
    if (!(words >> step) || step[0] == '#') continue;
    const std::string where = "line " + std::to_string(number) + ": ";
    if (step == "tab") {
      std::string which;
      std::getline(words, which);
      if (!which.empty() && which[0] == ' ') which.erase(0, 1);
      if (!TurnToTab(dialog, which)) {
        *error = where + "no tab " + which;
        return false;
      }
      QApplication::processEvents();
      continue;
    }
    int id = 0;
    if (!(words >> id)) {
      *error = where + "a control id is missing";
      return false;
    }
    std::string text;
    std::getline(words, text);
    if (!text.empty() && text[0] == ' ') text.erase(0, 1);
    if (step == "wait" || step == "geometry") {
      if (step == "wait") {
        QElapsedTimer clock;
        clock.start();
        const int ms = std::clamp(std::atoi(text.c_str()), 0, 120000);
        while (clock.elapsed() < ms) QTest::qWait(20);
        std::printf("waited\n");
      } else {
        std::printf("geometry %d %d\n", dialog->width(), dialog->height());
      }
      std::fflush(stdout);
      continue;
    }
    QWidget* control = FindScriptControl(dialog, id);
    if (control == nullptr) {
      *error = where + "no control " + std::to_string(id);
      return false;
    }
    const QString value = QString::fromStdString(text);
    if ((step == "type" || step == "set") && qobject_cast<QPlainTextEdit*>(control) != nullptr) {
      // A multi-line text: "\n" in the step stands for a line break.
      auto* text = qobject_cast<QPlainTextEdit*>(control);
      QString lines = value;
      lines.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
      if (step == "set") {
        text->setPlainText(lines);
      } else {
        text->setFocus();
        text->moveCursor(QTextCursor::End);
        QTest::keyClicks(text, lines);
      }
    } else if (step == "slide") {
      auto* slider = qobject_cast<QAbstractSlider*>(control);
      bool number = false;
      const int position = value.toInt(&number);
      if (slider == nullptr || !number) {
        *error = where + "control " + std::to_string(id) + " is no slider, or no position was given";
        return false;
      }
      // As a drag by the user: the slider reports the move, then its value.
      slider->setSliderDown(true);
      slider->setSliderPosition(position);
      slider->setSliderDown(false);
    } else if (step == "type" || step == "set") {
      QLineEdit* edit = qobject_cast<QLineEdit*>(control);
      if (auto* combo = qobject_cast<QComboBox*>(control); combo != nullptr && combo->isEditable()) {
        edit = combo->lineEdit();
      }
      if (edit == nullptr) {
        *error = where + "control " + std::to_string(id) + " takes no text";
        return false;
      }
      if (step == "set") {
        edit->setText(value);
      } else {
        edit->setFocus();
        edit->deselect();
        edit->end(false);
        QTest::keyClicks(edit, value);
      }
    } else if (step == "click") {
      auto* button = qobject_cast<QAbstractButton*>(control);
      if (button == nullptr) {
        *error = where + "control " + std::to_string(id) + " is no button";
        return false;
      }
      // On the button's own part: a radio button or check box takes clicks on its mark only.
      QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
    } else if (step == "choose") {
      auto* combo = qobject_cast<QComboBox*>(control);
      const int at = combo != nullptr ? combo->findText(value) : -1;
      if (at < 0) {
        *error = where + "no entry \"" + text + "\" in control " + std::to_string(id);
        return false;
      }
      combo->setCurrentIndex(at);
      emit combo->activated(at);
      emit combo->textActivated(value);
    } else if (step == "rows" && qobject_cast<QListWidget*>(control) != nullptr) {
      // A list box: one cell a row.
      auto* box = qobject_cast<QListWidget*>(control);
      std::printf("rows %d %d\n", id, box->count());
      for (int r = 0; r < box->count(); ++r) std::printf("row %d: %s\n", r, box->item(r)->text().toUtf8().constData());
      std::fflush(stdout);
    } else if (step == "rows" && qobject_cast<QComboBox*>(control) != nullptr) {
      // A drop list: its entries, then the one chosen.
      auto* box = qobject_cast<QComboBox*>(control);
      std::printf("rows %d %d\n", id, box->count());
      for (int r = 0; r < box->count(); ++r) std::printf("row %d: %s\n", r, box->itemText(r).toUtf8().constData());
      std::printf("chosen %d %d\n", id, box->currentIndex());
      std::fflush(stdout);
    } else if (step == "rows") {
      auto* list = qobject_cast<QTreeWidget*>(control);
      if (list == nullptr) {
        *error = where + "control " + std::to_string(id) + " is no list";
        return false;
      }
      std::printf("rows %d %d\n", id, list->topLevelItemCount());
      for (int r = 0; r < list->topLevelItemCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < list->columnCount(); ++c) cells << list->topLevelItem(r)->text(c);
        std::printf("row %d: %s\n", r, cells.join(QStringLiteral(" | ")).toUtf8().constData());
      }
      std::fflush(stdout);
    } else if (step == "key") {
      const auto key = ScriptKeys().find(text);
      if (key == ScriptKeys().end()) {
        *error = where + "no key " + text;
        return false;
      }
      QTest::keyClick(control, key->second);
    } else {
      *error = where + "no step " + step;
      return false;
    }
    QApplication::processEvents();
  }
  return true;
}
