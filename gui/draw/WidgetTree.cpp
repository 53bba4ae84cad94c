#include "gui/draw/WidgetTree.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QStringList>
#include <QTabBar>
#include <QWidget>

namespace {

QString TextOf(const QWidget* w) {
  if (const auto* label = qobject_cast<const QLabel*>(w)) return label->text();
  if (const auto* button = qobject_cast<const QAbstractButton*>(w)) return button->text();
  if (const auto* edit = qobject_cast<const QLineEdit*>(w)) return edit->text();
  if (const auto* group = qobject_cast<const QGroupBox*>(w)) return group->title();
  if (const auto* tabs = qobject_cast<const QTabBar*>(w)) {
    // The tabs in their order, the current one marked.
    QStringList captions;
    for (int i = 0; i < tabs->count(); ++i)
      captions << (i == tabs->currentIndex() ? QStringLiteral("[%1]").arg(tabs->tabText(i)) : tabs->tabText(i));
    return captions.join(QLatin1Char('|'));
  }
  if (w->isWindow()) return w->windowTitle();
  return {};
}

QString IdOf(const QWidget* w) {
  const QVariant id = w->property(kControlIdProperty);
  if (id.isValid()) return id.toString();
  return w->objectName().isEmpty() ? QStringLiteral("-") : w->objectName();
}

void Dump(const QWidget* w, int depth, QString& out) {
  QString line(depth * 2, QLatin1Char(' '));
  QString text = TextOf(w);
  text.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('"'), QStringLiteral("\\\""));
  text.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
  const QRect g = w->geometry();
  line += QStringLiteral("%1 %2 \"%3\" %4,%5 %6x%7")
              .arg(QString::fromLatin1(w->metaObject()->className()), IdOf(w), text)
              .arg(g.x())
              .arg(g.y())
              .arg(g.width())
              .arg(g.height());
  line += w->isHidden() ? QStringLiteral(" hidden") : QStringLiteral(" visible");
  if (!w->isEnabled()) line += QStringLiteral(" disabled");
  if (const auto* button = qobject_cast<const QAbstractButton*>(w); button && button->isCheckable()) {
    line += button->isChecked() ? QStringLiteral(" checked") : QStringLiteral(" unchecked");
  }
  if (w->hasFocus()) line += QStringLiteral(" focus");
  out += line + QLatin1Char('\n');
  for (const QObject* child : w->children()) {
    if (const auto* widget = qobject_cast<const QWidget*>(child); widget && !widget->isWindow()) {
      Dump(widget, depth + 1, out);
    }
  }
}

}  // namespace

QString DumpWidgetTree(const QWidget* root) {
  QString out;
  if (root != nullptr) Dump(root, 0, out);
  return out;
}
