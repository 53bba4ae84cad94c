// Dialog templates as C++ control tables, and the one builder that makes widgets of them.
//
// A template names its dialog (IDD_...), gives its size in dialog units and its font, and
// lists its controls with their ids, texts and rectangles in dialog units. The builder
// turns dialog units into pixels through the font the dialog is drawn with (the stand-in
// of the face the template names), so a dialog keeps its proportions whatever font draws
// it. Each control carries its id in the `controlId` property (WidgetTree.h).
//
// Dialogs register their template, and a way to build a sample of the dialog for the
// developer tool, with a static DialogRegistration.
#pragma once

#include <QRect>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

class QDialog;
class QFont;
class QWidget;

enum class ControlKind {
  PushButton,     // "Button", push style
  DefPushButton,  // "Button", default push style
  CheckBox,
  GroupBox,
  Label,          // "Static"
  Edit,
  ListBox,
  ListCtrl,       // report-style list control ("SysListView32")
  Progress,       // "msctls_progress32"
  Frame,          // an empty child window the dialog fills itself
};

/// Control style flags.
enum ControlFlags : uint32_t {
  kControlHidden = 1u << 0,
  kControlDisabled = 1u << 1,
  kControlMultiLine = 1u << 2,
  kControlCentred = 1u << 3,   // centred text (labels)
  kControlNoTabStop = 1u << 4,
  kControlAutoScroll = 1u << 5,
  kControlReadOnly = 1u << 6,
};

struct ControlTemplate {
  ControlKind kind;
  int id;
  const char* text;
  int x, y, cx, cy;  // dialog units
  uint32_t flags = 0;
};

struct DialogTemplate {
  const char* name;     // "IDD_MESSAGEBOX_DIALOG"
  const char* caption;
  int cx, cy;           // client size in dialog units
  const char* face;     // "Tahoma"
  int points;           // 8
  std::span<const ControlTemplate> controls;
};

/// The dialog base units of a font: the average width of the Latin letters and the cell
/// height, as the dialog manager measures them.
struct DialogBaseUnits {
  int x = 6;
  int y = 13;
  QRect ToPixels(int x, int y, int cx, int cy) const;
  int XToPixels(int units) const;
  int YToPixels(int units) const;
};
DialogBaseUnits MeasureDialogBaseUnits(const QFont& font);

/// The font a template's dialog is drawn with.
QFont DialogTemplateFont(const DialogTemplate& t);

/// Makes a dialog's own widget for a control (a numeric field for an edit, a drop list
/// for a list control), or null for the builder's standard widget.
using ControlFactory = std::function<QWidget*(const ControlTemplate&, QWidget* parent)>;

/// Makes the controls of `t` on `dialog`, sets the dialog's font, caption and client
/// size; returns the base units used.
DialogBaseUnits BuildDialogControls(QWidget* dialog, const DialogTemplate& t);
DialogBaseUnits BuildDialogControls(QWidget* dialog, const DialogTemplate& t, const ControlFactory& factory);
/// The child with the control id, or null.
QWidget* FindControl(const QWidget* dialog, int id);
/// The control id of a widget, or -1.
int ControlIdOf(const QWidget* widget);

/// A registered dialog: its template and, for the developer tool, a sample of the dialog
/// as it opens (filled with sample texts), not yet shown.
struct DialogEntry {
  const DialogTemplate* dialogTemplate;
  std::function<std::unique_ptr<QDialog>()> makeSample;
};

class DialogRegistration {
 public:
  DialogRegistration(const DialogTemplate& t, std::function<std::unique_ptr<QDialog>()> makeSample);
};

/// The registered template by name, or null.
const DialogTemplate* FindDialogTemplate(std::string_view name);
const DialogEntry* FindDialogEntry(std::string_view name);
/// Every registered dialog name, sorted.
std::vector<std::string_view> DialogNames();
