/*
 * Builds a set-up page from its control table and gives derived pages access to the controls by
 * id. Frame entries with a matching spec become drop lists, sliders, radio buttons, check lists or
 * spin boxes; the constructor then gathers the radio buttons into groups. Activate() separates the
 * first showing, which initialises, from later ones. Most accessors tolerate an id that is missing
 * or of the wrong kind: readers return a neutral value and setters do nothing.
 */
#include "gui/dialogs/CSetupPage.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>

#include "runtime/VUI.h"

namespace {

const PageControlSpec* FindSpec(std::span<const PageControlSpec> specs, int id) {
  for (const PageControlSpec& s : specs)
    if (s.id == id) return &s;
  return nullptr;
}

// Null means the page has no control of its own for this entry: it is not a Frame, or no spec
// carries its id.
QWidget* MakePageControl(std::span<const PageControlSpec> specs, const ControlTemplate& control, QWidget* parent) {
  const PageControlSpec* spec = FindSpec(specs, control.id);
  if (spec == nullptr || control.kind != ControlKind::Frame) return nullptr;
  switch (spec->kind) {
    case PageControlKind::DropList:
    case PageControlKind::EditableList: {
      auto* box = new QComboBox(parent);
      box->setEditable(spec->kind == PageControlKind::EditableList);
      const QString items = QString::fromUtf8(spec->items);
      // Splitting an empty string yields one empty piece, which would put a blank entry into a
      // list meant to start empty. "A|B" gives two entries.
      if (!items.isEmpty())
        for (const QString& item : items.split(QLatin1Char('|'))) box->addItem(item);
      return box;
    }
    case PageControlKind::Slider:
    case PageControlKind::VerticalSlider: {
      auto* slider = new QSlider(spec->kind == PageControlKind::Slider ? Qt::Horizontal : Qt::Vertical, parent);
      slider->setRange(spec->low, spec->high);
      return slider;
    }
    case PageControlKind::Radio:
      return new QRadioButton(QString::fromUtf8(control.text), parent);
    case PageControlKind::CheckList:
      return new QListWidget(parent);
    case PageControlKind::UpDown: {
      auto* spin = new QSpinBox(parent);
      spin->setRange(spec->low, spec->high);
      return spin;
    }
  }
  return nullptr;
}

}  // namespace

// The template is kept by reference and has to outlive the page. The specs are needed during
// construction alone.
CSetupPage::CSetupPage(const DialogTemplate& dialogTemplate, std::span<const PageControlSpec> controls)
    : m_template(dialogTemplate) {
  BuildDialogControls(this, dialogTemplate, [controls](const ControlTemplate& c, QWidget* parent) {
    return MakePageControl(controls, c, parent);
  });
  setWindowTitle(Caption());
  setObjectName(QString::fromUtf8(dialogTemplate.name));
  // A page keeps the size of its template inside the sheet.
  setMinimumSize(size());
  // Each radio group is exclusive on its own, whatever else the page holds.
  for (const PageControlSpec& spec : controls) {
    if (spec.kind != PageControlKind::Radio) continue;
    auto* button = qobject_cast<QAbstractButton*>(Control(spec.id));
    if (button == nullptr) continue;
    // A group is made when its first button turns up, and the page owns it as its parent.
    QButtonGroup* group = nullptr;
    for (auto& [number, g] : m_radioGroups)
      if (number == spec.group) group = g;
    if (group == nullptr) {
      group = new QButtonGroup(this);
      m_radioGroups.emplace_back(spec.group, group);
    }
    // The count before adding becomes the button's id, so a group's buttons get 0, 1, 2 in the
    // order of the specs. RadioChoice and SetRadioChoice rely on these numbers, and they stay
    // clear of the -1 that means no choice.
    group->addButton(button, static_cast<int>(group->buttons().size()));
  }
}

CSetupPage::~CSetupPage() = default;

void CSetupPage::Activate() {
  if (!m_created) {
    // Set before OnInitDialog, so IsCreated() is already true while the controls are being filled,
    // and handlers that test it will run.
    m_created = true;
    OnInitDialog();
  }
  OnSetActive();
}

bool CSetupPage::Checked(int id) const {
  auto* b = qobject_cast<QAbstractButton*>(Control(id));
  return b != nullptr && b->isChecked();
}

void CSetupPage::SetChecked(int id, bool on) {
  if (auto* b = qobject_cast<QAbstractButton*>(Control(id))) b->setChecked(on);
}

QComboBox* CSetupPage::List(int id) const { return qobject_cast<QComboBox*>(Control(id)); }
QSlider* CSetupPage::Slider(int id) const { return qobject_cast<QSlider*>(Control(id)); }

int CSetupPage::Choice(int id) const {
  const QComboBox* box = List(id);
  return box != nullptr ? box->currentIndex() : -1;
}

void CSetupPage::SetChoice(int id, int index) {
  // An index outside the list clears the choice: with three entries, 2 is selected while 3 gives
  // -1.
  if (QComboBox* box = List(id)) box->setCurrentIndex(index >= 0 && index < box->count() ? index : -1);
}

QString CSetupPage::Text(int id) const {
  QWidget* w = Control(id);
  if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
  if (auto* c = qobject_cast<QComboBox*>(w)) return c->currentText();
  if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
  // Labels and other widgets are read through their Qt "text" property; one without it gives an
  // empty string.
  if (w != nullptr) return w->property("text").toString();
  return {};
}

// A drop list that cannot be typed into keeps its selected entry; SetChoice is the way to change
// that.
void CSetupPage::SetText(int id, const QString& text) {
  QWidget* w = Control(id);
  if (auto* e = qobject_cast<QLineEdit*>(w)) e->setText(text);
  else if (auto* c = qobject_cast<QComboBox*>(w); c != nullptr && c->isEditable()) c->setEditText(text);
  else if (w != nullptr) w->setProperty("text", text);
}

int CSetupPage::RadioChoice(int group) const {
  for (const auto& [number, g] : m_radioGroups)
    if (number == group) return g->checkedId();
  return -1;
}

void CSetupPage::SetRadioChoice(int group, int index) {
  for (const auto& [number, g] : m_radioGroups) {
    if (number != group) continue;
    // An index with no button, such as -1, leaves the present choice alone.
    if (QAbstractButton* b = g->button(index)) b->setChecked(true);
  }
}

void CSetupPage::Enable(int id, bool on) {
  if (QWidget* w = Control(id)) w->setEnabled(on);
}

void CSetupPage::Hide(int id) {
  if (QWidget* w = Control(id)) w->hide();
}

bool CSetupPage::ReadNumber(int id, int low, int high, int* value) {
  bool ok = false;
  // Parsed in 64 bits and compared before the cast, so a number too big for int is refused, not
  // wrapped. Empty text fails too. With 0 to 5000, " 250 " is read as 250, while 5001 brings the
  // warning and leaves *value untouched.
  const long long n = Text(id).trimmed().toLongLong(&ok);
  if (ok && n >= low && n <= high) {
    *value = static_cast<int>(n);
    return true;
  }
  UserWarning(u"Please enter an integer between %d and %d.", low, high);
  if (QWidget* w = Control(id)) w->setFocus();
  return false;
}
