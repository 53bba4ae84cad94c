/*
 * Shows a filter's parameters as a column of sliders and writes the user's moves back to the
 * filter. ShowFor is the way in: it keeps at most one registered editor for a filter in the
 * OpenEditors map, and the destructor takes the entry out again. The sliders are made in
 * OnInitDialog, not in the constructor. InstallAsFilterEditor connects the filters' own request
 * for an editor to ShowFilterEditor.
 */
#include "gui/dialogs/GenericFilterEditor.h"

#include <QLabel>
#include <QSlider>

#include <algorithm>
#include <map>

#include "base/VException.h"
#include "gui/dialogs/NativeFilterEditor.h"
#include "gui/draw/WidgetTree.h"

namespace {

const DialogTemplate kPluginDlgTemplate{"IDD_PLUGIN_DLG", "Effect Parameters", 87, 26, "Tahoma", 8, {}};

/// The filter of the developer tool's sample: an swh LADSPA plug-in of three parameters
/// (the fast look-ahead limiter), or the inverse filter where it is not installed.
Ptr<VFilter> SampleFilter();

const DialogRegistration kPluginDlgRegistration(kPluginDlgTemplate, [] {
  return std::unique_ptr<QDialog>(new GenericFilterEditor(SampleFilter()));
});

// Keyed by the filter's address. The QPointer turns null when its window is destroyed, for
// instance along with its parent.
std::map<const VFilter*, QPointer<GenericFilterEditor>>& OpenEditors() {
  static std::map<const VFilter*, QPointer<GenericFilterEditor>> editors;
  return editors;
}

QPointer<QWidget>& EditorParent() {
  static QPointer<QWidget> parent;
  return parent;
}

}  // namespace

#include "effects/DMOFilter.h"

namespace {
Ptr<VFilter> SampleFilter() {
  Ptr<DMOFilter> limiter(new DMOFilter());
  if (limiter->Load("fastLookaheadLimiter")) return Ptr<VFilter>(limiter);
  return Ptr<VFilter>(new InverseFilter());
}
}  // namespace

GenericFilterEditor::GenericFilterEditor(const Ptr<VFilter>& filter, QWidget* parent)
    : CCoolDialog(kPluginDlgTemplate, parent), m_filter(filter) {
  m_removeCaption = false;
  m_dragByClientArea = false;
  // Closing only hides the window, so the object stays in the map until ShowFor replaces it or its
  // parent deletes it.
  setAttribute(Qt::WA_DeleteOnClose, false);
}

GenericFilterEditor::~GenericFilterEditor() {
  auto& editors = OpenEditors();
  for (auto it = editors.begin(); it != editors.end();) {
    // The QPointer to this window is not null yet while this destructor runs, hence the comparison
    // with `this`. Entries already null are swept out on the way.
    if (it->second.isNull() || it->second.data() == this) it = editors.erase(it);
    else ++it;
  }
}

bool GenericFilterEditor::OnInitDialog() {
  CCoolDialog::OnInitDialog();
  if (!m_filter) {
    throw NonFatalException(__LINE__, "GenericFilterEditor", u"ERROR",
                            u"Generic Filter Editor is created, but no filter has been set");
  }
  // Keeps a second OnInitDialog from adding another set of widgets on top of the first.
  if (m_sliders.empty()) {
    const int count = std::clamp(m_filter->GetNumParameters(), 0, kMaxSliders);
    for (int i = 0; i < count; ++i) {
      // A row holds the label in its upper 20 pixels and the slider in its lower 20: parameter 2
      // has its label at 80 and its slider at 100.
      const int y = kRowHeight * i;
      auto* label = new QLabel(QString::fromStdU16String(m_filter->GetParameterName(i)), this);
      label->setGeometry(10, y, 100, 20);
      label->show();
      auto* slider = new QSlider(Qt::Horizontal, this);
      slider->setProperty(kControlIdProperty, kFirstSlider + i);
      slider->setGeometry(10, y + 20, 100, 20);
      // The range has to be set before the value, since a slider clips its value to the current
      // range, 0 to 99 by default. A parameter of 0.25 is shown at 250.
      slider->setRange(0, 1000);
      slider->setValue(int(m_filter->GetParameterValue(i) * 1000.0f));
      slider->show();
      // Only the thumb's own moves reach the filter (a drag, and where it was let go).
      connect(slider, &QSlider::sliderMoved, this, [this, i](int position) { OnSlider(i, position); });
      connect(slider, &QSlider::sliderReleased, this, [this, i, slider] { OnSlider(i, slider->sliderPosition()); });
      m_labels.push_back(label);
      m_sliders.push_back(slider);
    }
  }
  move(0, 0);
  // Three parameters give a height of 40 * 3 + 40 = 160.
  setFixedSize(kWidth, kRowHeight * int(m_sliders.size()) + kRowHeight);
  return true;
}

void GenericFilterEditor::OnSlider(int index, int position) {
  if (m_filter) m_filter->SetParameter(index, float(position) / 1000.0f);
}

QSlider* GenericFilterEditor::Slider(int index) const {
  return index >= 0 && index < int(m_sliders.size()) ? m_sliders[size_t(index)] : nullptr;
}

// May answer a window that is closed but not yet deleted; ShowFor tells the two apart by
// isVisible.
GenericFilterEditor* GenericFilterEditor::Find(const VFilter* filter) {
  auto& editors = OpenEditors();
  const auto it = editors.find(filter);
  return it != editors.end() ? it->second.data() : nullptr;
}

GenericFilterEditor* GenericFilterEditor::ShowFor(const Ptr<VFilter>& filter, QWidget* parent) {
  if (!filter) return nullptr;
  if (GenericFilterEditor* open = Find(filter.get())) {
    if (open->isVisible()) {
      open->raise();
      open->activateWindow();
      return open;
    }
    delete open;  // closed: a new one takes its place
  }
  auto* editor = new GenericFilterEditor(filter, parent);
  // Registered before the window is created. If creation throws, deleting the editor also removes
  // this entry through the destructor.
  OpenEditors()[filter.get()] = editor;
  try {
    editor->CreateFromTemplate(parent);
  } catch (const NonFatalException& e) {
    ReportNonFatalException(e);
    delete editor;
    return nullptr;
  }
  return editor;
}

void GenericFilterEditor::InstallAsFilterEditor(QWidget* parent) {
  EditorParent() = parent;
  // The parent is looked up when an editor is opened, not now, so a main window destroyed in the
  // meantime gives null and not a dangling pointer.
  VFilter::SetEditorOpener([](const Ptr<VFilter>& filter) { ShowFilterEditor(filter, EditorParent().data()); });
}

const DialogTemplate& GenericFilterEditor::PluginDialogTemplate() { return kPluginDlgTemplate; }
