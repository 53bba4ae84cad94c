#include "gui/draw/DialogTemplate.h"

#include <QCheckBox>
#include <QDialog>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QTreeWidget>

#include <algorithm>
#include <map>
#include <string>

#include "gui/draw/CCoolButton.h"
#include "gui/draw/GuiFonts.h"
#include "gui/draw/WidgetTree.h"

namespace {

std::map<std::string, DialogEntry, std::less<>>& Registry() {
  static std::map<std::string, DialogEntry, std::less<>> registry;
  return registry;
}

int MulDiv(int a, int b, int c) {
  const long long p = static_cast<long long>(a) * b;
  // rounded half away from zero, as the dialog manager rounds
  return static_cast<int>(p >= 0 ? (p + c / 2) / c : (p - c / 2) / c);
}

QWidget* MakeControl(const ControlTemplate& c, QWidget* parent) {
  const QString text = QString::fromUtf8(c.text != nullptr ? c.text : "");
  switch (c.kind) {
    case ControlKind::PushButton:
    case ControlKind::DefPushButton: {
      auto* b = new CCoolButton(text, parent);
      b->setAutoDefault(true);
      b->setDefault(c.kind == ControlKind::DefPushButton);
      return b;
    }
    case ControlKind::CheckBox:
      return new QCheckBox(text, parent);
    case ControlKind::GroupBox:
      return new QGroupBox(text, parent);
    case ControlKind::Label: {
      auto* l = new QLabel(text, parent);
      l->setWordWrap(true);
      l->setAlignment((c.flags & kControlCentred) ? Qt::AlignHCenter | Qt::AlignTop : Qt::AlignLeft | Qt::AlignTop);
      return l;
    }
    case ControlKind::Edit: {
      auto* e = new QLineEdit(text, parent);
      e->setReadOnly((c.flags & kControlReadOnly) != 0);
      return e;
    }
    case ControlKind::ListBox:
      return new QListWidget(parent);
    case ControlKind::ListCtrl: {
      auto* t = new QTreeWidget(parent);
      t->setRootIsDecorated(false);
      t->setColumnCount(0);
      return t;
    }
    case ControlKind::Progress: {
      auto* p = new QProgressBar(parent);
      p->setTextVisible(false);
      return p;
    }
    case ControlKind::Frame:
      return new QWidget(parent);
  }
  return new QWidget(parent);
}

}  // namespace

QRect DialogBaseUnits::ToPixels(int ux, int uy, int ucx, int ucy) const {
  const int left = XToPixels(ux);
  const int top = YToPixels(uy);
  return QRect(left, top, XToPixels(ux + ucx) - left, YToPixels(uy + ucy) - top);
}

int DialogBaseUnits::XToPixels(int units) const { return MulDiv(units, x, 4); }
int DialogBaseUnits::YToPixels(int units) const { return MulDiv(units, y, 8); }

DialogBaseUnits MeasureDialogBaseUnits(const QFont& font) {
  const QFontMetrics metrics(font);
  const int letters = metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  DialogBaseUnits units;
  units.x = std::max(1, (letters / 26 + 1) / 2);
  units.y = std::max(1, metrics.ascent() + metrics.descent());
  return units;
}

QFont DialogTemplateFont(const DialogTemplate& t) {
  return MakePointFont(t.face != nullptr ? t.face : "MS Shell Dlg", t.points > 0 ? t.points : 8);
}

DialogBaseUnits BuildDialogControls(QWidget* dialog, const DialogTemplate& t, const ControlFactory& factory) {
  const QFont font = DialogTemplateFont(t);
  dialog->setFont(font);
  const DialogBaseUnits units = MeasureDialogBaseUnits(font);
  if (t.caption != nullptr) dialog->setWindowTitle(QString::fromUtf8(t.caption));
  dialog->resize(units.XToPixels(t.cx), units.YToPixels(t.cy));
  for (const ControlTemplate& c : t.controls) {
    QWidget* w = factory ? factory(c, dialog) : nullptr;
    if (w == nullptr) w = MakeControl(c, dialog);
    w->setProperty(kControlIdProperty, c.id);
    w->setGeometry(units.ToPixels(c.x, c.y, c.cx, c.cy));
    if (c.flags & kControlDisabled) w->setEnabled(false);
    if (c.flags & kControlNoTabStop) w->setFocusPolicy(Qt::NoFocus);
    if (c.flags & kControlHidden) w->hide();
  }
  return units;
}

DialogBaseUnits BuildDialogControls(QWidget* dialog, const DialogTemplate& t) {
  return BuildDialogControls(dialog, t, ControlFactory());
}

QWidget* FindControl(const QWidget* dialog, int id) {
  if (dialog == nullptr) return nullptr;
  for (QObject* child : dialog->children()) {
    auto* w = qobject_cast<QWidget*>(child);
    if (w != nullptr && !w->isWindow() && ControlIdOf(w) == id) return w;
  }
  return nullptr;
}

int ControlIdOf(const QWidget* widget) {
  if (widget == nullptr) return -1;
  const QVariant id = widget->property(kControlIdProperty);
  bool ok = false;
  const int value = id.toInt(&ok);
  return id.isValid() && ok ? value : -1;
}

DialogRegistration::DialogRegistration(const DialogTemplate& t,
                                       std::function<std::unique_ptr<QDialog>()> makeSample) {
  Registry()[t.name] = DialogEntry{&t, std::move(makeSample)};
}

const DialogTemplate* FindDialogTemplate(std::string_view name) {
  const DialogEntry* entry = FindDialogEntry(name);
  return entry != nullptr ? entry->dialogTemplate : nullptr;
}

const DialogEntry* FindDialogEntry(std::string_view name) {
  const auto found = Registry().find(name);
  return found != Registry().end() ? &found->second : nullptr;
}

std::vector<std::string_view> DialogNames() {
  std::vector<std::string_view> names;
  for (const auto& [name, entry] : Registry()) names.push_back(name);
  return names;
}
