// One page of a set-up sheet: a widget built from its control table, with the controls
// a table cannot name (drop lists, sliders, radio buttons, check lists) made from a
// side table of the page's own.
//
// A page's window counts as created when the sheet first shows it: only then does it
// initialise its controls (OnInitDialog), and only a created page is told of the
// sheet's OK or Cancel and of its siblings' queries, so a page the user never opened
// leaves the settings as they are.
#pragma once

#include <QString>
#include <QWidget>
#include <span>

#include "gui/draw/DialogTemplate.h"

class CSetupSheet;
class QButtonGroup;
class QComboBox;
class QSlider;

/// The kinds of control a page makes itself (for ControlKind::Frame entries).
enum class PageControlKind {
  DropList,      // entries in `items`, "|" between them
  EditableList,  // a drop list the user may type into
  Slider,        // horizontal, `low` to `high`
  VerticalSlider,
  Radio,         // one of the radio buttons of group `group`
  CheckList,     // a list of check boxes, filled by the page
  UpDown,        // a spin box, `low` to `high`
};

struct PageControlSpec {
  int id;
  PageControlKind kind;
  const char* items = "";
  int low = 0, high = 0;
  int group = 0;
};

class CSetupPage : public QWidget {
  Q_OBJECT

 public:
  CSetupPage(const DialogTemplate& dialogTemplate, std::span<const PageControlSpec> controls = {});
  ~CSetupPage() override;

  const DialogTemplate& Template() const { return m_template; }
  QString Caption() const { return QString::fromUtf8(m_template.caption); }
  CSetupSheet* Sheet() const { return m_sheet; }
  void SetSheet(CSetupSheet* sheet) { m_sheet = sheet; }

  /// Whether the page's window was created (the sheet has shown it).
  bool IsCreated() const { return m_created; }
  /// Called by the sheet each time it shows the page: the first time the page is
  /// created and initialised, then every time activated.
  void Activate();

  /// The first showing: fill the controls.
  virtual void OnInitDialog() {}
  /// Every showing (after the first initialisation).
  virtual void OnSetActive() {}
  /// Leaving the page, or OK while it shows: false keeps the sheet on it (a value out
  /// of range, already told).
  virtual bool OnKillActive() { return true; }
  /// The sheet's OK: store the page's values.
  virtual void OnOK() {}
  /// The sheet's Cancel.
  virtual void OnCancel() {}
  /// A sibling's query (parameters as sent); non-zero ends the round.
  virtual int OnQuerySiblings(int, int) { return 0; }

  QWidget* Control(int id) const { return FindControl(this, id); }
  bool Checked(int id) const;
  void SetChecked(int id, bool on);
  int Choice(int id) const;  // the drop list's entry, -1 for none
  void SetChoice(int id, int index);
  QComboBox* List(int id) const;
  QSlider* Slider(int id) const;
  QString Text(int id) const;
  void SetText(int id, const QString& text);
  /// The checked radio of group `group`, counted from 0 in the table's order; -1 none.
  int RadioChoice(int group) const;
  void SetRadioChoice(int group, int index);
  void Enable(int id, bool on);
  void Hide(int id);
  /// Reads a whole number from edit `id`; outside `low`..`high` (or no number) the user
  /// is told the range, the field takes the focus and false is returned.
  bool ReadNumber(int id, int low, int high, int* value);

 private:
  const DialogTemplate& m_template;
  CSetupSheet* m_sheet = nullptr;
  bool m_created = false;
  std::vector<std::pair<int, QButtonGroup*>> m_radioGroups;
};
