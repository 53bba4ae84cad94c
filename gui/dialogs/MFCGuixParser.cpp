/*
 * Turns the parse callbacks of a skin into live widgets on the dialog. BeginElement creates the
 * widget for an element and stores it in a slot indexed by depth; the attribute methods then act
 * on the slot of the open element, and EndElement finishes it. Percentages are resolved against
 * sizes already set, so the window's position must come before its children, and a control's
 * position before its pictures. The radio group, the control count and the vertical scale carry
 * over from one element to the next.
 */
#include "gui/dialogs/MFCGuixParser.h"

#include <QAbstractItemView>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>

#include <algorithm>
#include <cmath>

#include "base/Log.h"
#include "gui/dialogs/CMFCGuixDialog.h"
#include "gui/dialogs/GuixTextControl.h"
#include "gui/draw/CCoolButton.h"
#include "gui/draw/GuiFonts.h"
#include "gui/draw/WidgetTree.h"
#include "platform/WinText.h"

namespace {

// Percent of a reference length, rounded to the nearest pixel with halves going up: 12.5 percent
// of 804 is 100.5, plus 0.5 is 101. The clamp comes before the cast because converting an
// out-of-range double to int is undefined.
int GuixPixels(double reference, double percent) {
  const double v = reference * percent / 100.0 + 0.5;
  const double limit = MFCGuixParser::kCoordinateLimit;
  return int(std::floor(std::clamp(v, -limit, limit)));
}

int GuixFontSize(double value) { return std::clamp(int(std::floor(value + 0.5)), 1, 1000); }

/// A COLORREF (red in the low byte) of a skin colour 0x..RRGGBB.
uint32_t GuixColorRef(uint32_t colour) {
  // Swaps red and blue and drops the top byte: 0x112233 becomes 0x332211.
  return ((colour >> 16) & 0xFF) | (colour & 0xFF00) | ((colour & 0xFF) << 16);
}

// QLineEdit does not derive from QFrame, so it needs its own branch; widgets that are neither stay
// as they are.
void GuixSunken(QWidget* w) {
  if (auto* frame = qobject_cast<QFrame*>(w)) {
    frame->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
    edit->setFrame(true);
  }
}

}  // namespace

MFCGuixParser::MFCGuixParser(CMFCGuixDialog* dialog) : m_dialog(dialog) {}

// A parent-relative window is measured from (0, 0), since a child's geometry is in its parent's
// coordinates. Otherwise the desktop counts: 3840 x 1080 is wider than twice its height and is cut
// to 1920 x 1080, while 1920 x 1080 stays whole.
QRect MFCGuixParser::WindowReference() const {
  QWidget* parent = m_dialog->parentWidget();
  if (m_dialog->IsParentRelative() && parent != nullptr) return QRect(QPoint(0, 0), parent->size());
  QRect desktop = CMFCGuixDialog::DesktopRect();
  // Two screens side by side: the left one.
  if (desktop.width() > 2 * desktop.height()) desktop.setWidth(desktop.width() / 2);
  return desktop;
}

// Runs while the depth is still that of the enclosing element, hence the slot at depth + 1. The
// slot is reset first, so nothing leaks in from an earlier sibling. When no widget is made, the
// null pointer turns the element's later attributes into no-ops.
void MFCGuixParser::BeginElement(int type) {
  const int depth = GetDepth();
  if (depth + 1 >= int(m_elements.size())) return;
  Element& e = m_elements[static_cast<size_t>(depth) + 1];
  e = Element{};
  e.type = type;
  if (type == kGuixWindow) {
    e.widget = m_dialog;
    return;
  }
  // Relies on the control types being numbered contiguously from button to check box.
  if (type < kGuixButton || type > kGuixCheckBox) return;
  // Only controls really made are counted, and the refusal is logged once per reader.
  if (m_made >= CMFCGuixDialog::kMaxControls) {
    if (!m_refusedLogged) {
      LogMessageW(u"MFCGuixParser - %s makes more than %d controls; the rest are left out", Path().c_str(),
                  CMFCGuixDialog::kMaxControls);
    }
    m_refusedLogged = true;
    return;
  }
  QWidget* made = nullptr;
  int id = CMFCGuixDialog::kDefaultControlId;
  switch (type) {
    case kGuixButton: {
      auto* button = new CCoolButton(QString(), m_dialog);
      // Keeps Enter in the dialog from pressing a skin button, and the next line keeps clicks from
      // taking the focus away from an edit field.
      button->setAutoDefault(false);
      button->setFocusPolicy(Qt::NoFocus);
      made = button;
      id = CMFCGuixDialog::kDefaultButtonId;
      break;
    }
    case kGuixText:
      made = new GuixTextControl(m_dialog);
      break;
    case kGuixEdit:
      made = new QLineEdit(m_dialog);
      break;
    case kGuixList: {
      auto* list = new QListWidget(m_dialog);
      list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
      made = list;
      break;
    }
    case kGuixCombo:
      made = new QComboBox(m_dialog);
      break;
    case kGuixRadio: {
      auto* radio = new QRadioButton(m_dialog);
      // All radio buttons share the dialog as parent, so Qt's automatic exclusivity would join
      // them into a single set; the button group decides instead.
      radio->setAutoExclusive(false);
      if (m_radioGroup == nullptr) {
        // The group is owned by the radio button that opened it and goes away with it; later radio
        // buttons join it until SpecialStyle starts another.
        m_radioGroup = new QButtonGroup(radio);
        m_radioGroup->setExclusive(true);
      }
      m_radioGroup->addButton(radio);
      made = radio;
      break;
    }
    case kGuixCheckBox:
      made = new QCheckBox(m_dialog);
      break;
    default:
      break;
  }
  if (made == nullptr) return;
  made->setProperty(kControlIdProperty, id);
  // A child created after its parent is already visible stays hidden until shown.
  made->show();
  ++m_made;
  m_dialog->RegisterControl(made);
  e.widget = made;
}

// Depth 0 holds no element, so its slot keeps a null widget and attributes outside any element do
// nothing.
void MFCGuixParser::EndElement() {
  const int closed = ClosedDepth();
  if (closed < 1 || closed >= int(m_elements.size())) return;
  Element& e = m_elements[static_cast<size_t>(closed)];
  if (e.widget == nullptr) return;
  if (e.type == kGuixWindow) {
    // Waits for the window to close, when all its controls exist and carry their final ids.
    m_dialog->IndexControls();
    m_dialog->BindControls();
    return;
  }
  if (e.type == kGuixButton) ApplyPictures(e);
  // The dialog font is handed out on closing because only then is it known whether the element
  // named its own font. Buttons without a caption are skipped.
  const bool takesDialogFont =
      !e.hasFont && (e.type != kGuixButton || !static_cast<CCoolButton*>(e.widget)->text().isEmpty());
  if (takesDialogFont) e.widget->setFont(m_dialog->DialogFont());
  e.widget = nullptr;
}

// The cast to QAbstractButton serves push buttons, radio buttons and check boxes alike; lists and
// combos ignore a caption.
void MFCGuixParser::Caption(const char16_t* text) {
  QWidget* w = Current().widget;
  if (w == nullptr) return;
  const QString caption = QString::fromUtf16(text);
  if (w == m_dialog) {
    m_dialog->setWindowTitle(caption);
  } else if (auto* label = qobject_cast<QLabel*>(w)) {
    label->setText(caption);
  } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
    button->setText(caption);
  } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
    edit->setText(caption);
  }
}

// Controls are placed in percent of the dialog's current size, so an explicit placement scales
// them without using the scale factors. For the window itself, this also sets the default font.
void MFCGuixParser::Pos(double left, double top, double width, double height) {
  Element& e = Current();
  if (e.widget == nullptr) return;
  if (e.type != kGuixWindow) {
    const QSize client = m_dialog->size();
    const int x = GuixPixels(client.width(), left), y = GuixPixels(client.height(), top);
    int h = GuixPixels(client.height(), height);
    if (e.type == kGuixCombo) h *= 8;  // room for the list; the closed field keeps its own height
    // A control is never larger than its window (its pictures are made at its size).
    const int w = std::clamp(GuixPixels(client.width(), width), 0, std::max(1, client.width()));
    // The upper bound is at least 1, because std::clamp requires that it not lie below the lower
    // one, even for an empty dialog.
    const int tallest = std::max(1, (e.type == kGuixCombo ? 8 : 1) * client.height());
    e.widget->setGeometry(x, y, w, std::clamp(h, 0, tallest));
    if (auto* combo = qobject_cast<QComboBox*>(e.widget)) {
      // In a dialog 600 high, 4 percent gives a closed field of 24 pixels; the result is held
      // between 8 and 64.
      combo->setFixedHeight(std::clamp(GuixPixels(client.height(), height), 8, 64));
    }
    return;
  }
  const QRect ref = WindowReference();
  // A window is at most four times the size it refers to: a skin cannot ask for a
  // window (and a background picture) of any size.
  QRect computed(ref.left() + GuixPixels(ref.width(), left), ref.top() + GuixPixels(ref.height(), top),
                 std::clamp(GuixPixels(ref.width(), width), 0, 4 * std::max(1, ref.width())),
                 std::clamp(GuixPixels(ref.height(), height), 0, 4 * std::max(1, ref.height())));
  // The placement rectangle wins over the skin's own, which then only supplies proportions. With a
  // computed size of 400 x 200 and a placement 600 wide, keeping the aspect gives a height of 300
  // and both scales become 1.5. The height must be adjusted before the vertical scale is taken
  // from it.
  if (m_dialog->HasExplicitPlacement()) {
    QRect place = m_dialog->PlacementRect();
    if (m_dialog->IsKeepAspect() && computed.width() > 0) {
      // The product is formed in 64 bits, as two large pixel values could overflow an int.
      place.setHeight(int(int64_t(computed.height()) * place.width() / computed.width()));
    }
    if (computed.width() > 0) m_scaleX = double(place.width()) / computed.width();
    if (computed.height() > 0) m_scaleY = double(place.height()) / computed.height();
    m_dialog->setGeometry(place);
    if (m_dialog->parentWidget() != nullptr) {
      // QRect's right and bottom are the last pixels inside, so adding 1 logs the exclusive edges.
      LogMessage("My dialog Rect = %d, %d, %d, %d", place.left(), place.right() + 1, place.top(), place.bottom() + 1);
    }
    // The default font is 15 thousandths of the scaled reference height: 1080 at scale 1.5 gives
    // 24.3, rounded to 24. A FONT on the window replaces it.
    m_dialog->SetDialogFont(MakeFont("Futura Md BT", GuixFontSize(ref.height() * m_scaleY * 15 / 1000.0), 400));
  } else {
    m_dialog->setGeometry(computed);
    m_dialog->SetDialogFont(MakeFont("Futura Md BT", GuixFontSize(ref.height() * 15 / 1000.0), 400));
  }
}

// Replaces the default id given in BeginElement; the dialog itself takes none.
void MFCGuixParser::Id(int id) {
  Element& e = Current();
  if (e.widget != nullptr && e.widget != m_dialog) e.widget->setProperty(kControlIdProperty, id);
}

// Text controls take the colour as 0xRRGGBB, buttons with red in the low byte: red is 0xFF0000 for
// the first and 0x0000FF for the second.
void MFCGuixParser::TextColour(uint32_t colour) {
  QWidget* w = Current().widget;
  if (auto* text = qobject_cast<GuixTextControl*>(w)) {
    text->SetTextColour(colour & 0xFFFFFF);
  } else if (auto* button = qobject_cast<CCoolButton*>(w)) {
    button->textColour = button->pressedTextColour = GuixColorRef(colour);
    button->update();
  }
}

void MFCGuixParser::BackColour(uint32_t colour) {
  if (auto* text = qobject_cast<GuixTextControl*>(Current().widget)) text->SetBackColour(colour & 0xFFFFFF);
}

void MFCGuixParser::BackgroundImage(const char16_t* name) {
  Element& e = Current();
  if (e.widget == m_dialog && e.widget != nullptr) {
    m_dialog->SetBackgroundFile(name);
    m_dialog->LoadBackground();
  } else if (auto* text = qobject_cast<GuixTextControl*>(e.widget)) {
    // Loaded at the control's present size, so the position has to be set earlier.
    text->SetBackgroundPicture(m_dialog->LoadSkinBitmap(name, text->size()));
  }
}

// A text control only becomes transparent and ignores the colour. A button remembers it and
// rebuilds its pictures, so colour and pictures may arrive in either order.
void MFCGuixParser::TransparentColour(uint32_t colour) {
  Element& e = Current();
  if (e.widget == nullptr) return;
  if (e.widget == m_dialog) {
    m_dialog->SetTransparentColour(true, colour & 0xFFFFFF);
  } else if (auto* text = qobject_cast<GuixTextControl*>(e.widget)) {
    text->SetTransparent(true);
  } else if (e.type == kGuixButton) {
    e.hasTransparent = true;
    e.transparent = colour & 0xFFFFFF;
    ApplyPictures(e);
  }
}

// The height factor is in thousandths of the scaled reference height: 20 at a height of 1080 and
// scale 1 gives 21.6, rounded to 22. On the window it changes the font for controls that close
// later without one of their own.
void MFCGuixParser::Font(const char16_t* face, double widthFactor, double heightFactor, int weight) {
  (void)widthFactor, (void)weight;  // the stand-in keeps its own widths; the skins' fonts are bold
  Element& e = Current();
  if (e.widget == nullptr) return;
  QWidget* parent = m_dialog->parentWidget();
  QRect ref = m_dialog->IsParentRelative() && parent != nullptr ? QRect(QPoint(0, 0), parent->size()) : WindowReference();
  const QFont font = MakeFont(plat::Utf16ToUtf8(face), GuixFontSize(ref.height() * m_scaleY * heightFactor / 1000.0), 700);
  if (e.widget == m_dialog) {
    m_dialog->SetDialogFont(font);
  } else {
    e.widget->setFont(font);
  }
  e.hasFont = true;
}

void MFCGuixParser::Border(int border) {
  Element& e = Current();
  if (auto* text = qobject_cast<GuixTextControl*>(e.widget)) {
    // Text controls receive any border value; for the other controls only 1 has an effect, and
    // only for types numbered from the edit field upwards.
    text->SetBorder(border);
  } else if (e.widget != nullptr && e.type >= kGuixEdit && border == 1) {
    GuixSunken(e.widget);
  }
}

void MFCGuixParser::HorzAlign(int alignment) {
  if (auto* text = qobject_cast<GuixTextControl*>(Current().widget)) text->SetHorzAlign(alignment);
}

// A list becomes multi-selectable whatever the style value, whereas a radio button reacts to 1
// alone. BeginElement has already put that button in the running group, so it is taken out before
// it opens a new one.
void MFCGuixParser::SpecialStyle(int style) {
  Element& e = Current();
  if (auto* list = qobject_cast<QListWidget*>(e.widget)) {
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
  } else if (auto* radio = qobject_cast<QRadioButton*>(e.widget); radio != nullptr && style == 1) {
    // A new group starts with this button.
    if (m_radioGroup != nullptr) m_radioGroup->removeButton(radio);
    m_radioGroup = new QButtonGroup(radio);
    m_radioGroup->setExclusive(true);
    m_radioGroup->addButton(radio);
  }
}

// The index runs from 0 to 3 in the order of the picture array. A picture that fails to load
// leaves a null slot, which ApplyPictures passes over.
void MFCGuixParser::SetPicture(int which, const char16_t* name) {
  Element& e = Current();
  auto* button = qobject_cast<CCoolButton*>(e.widget);
  if (button == nullptr || e.type != kGuixButton) return;
  e.pictures[size_t(which)] = m_dialog->LoadSkinBitmap(name, button->size());
  if (e.pictures[size_t(which)].isNull()) LogMessageW(u"MFCGuixParser - cannot load the picture %s", name);
  ApplyPictures(e);
}

// Sets every stored picture again on each call, so a pressed or off picture that arrived before
// the up picture is restored after the up picture clears it.
void MFCGuixParser::ApplyPictures(Element& e) {
  auto* button = qobject_cast<CCoolButton*>(e.widget);
  if (button == nullptr) return;
  // The up picture first (it frees the others), then the pressed and off pictures.
  if (!e.pictures[0].isNull()) {
    if (e.hasTransparent) {
      button->SetBitmap(e.pictures[0], GuixColorRef(e.transparent));
    } else {
      button->FreeBitmaps();
      button->SetBitmap(e.pictures[0]);
    }
  }
  if (!e.pictures[1].isNull()) button->SetOnDownBitmap(e.pictures[1]);
  if (!e.pictures[2].isNull()) button->SetOffUpBitmap(e.pictures[2]);
  if (!e.pictures[3].isNull()) button->SetOffDownBitmap(e.pictures[3]);
}

void MFCGuixParser::OnUpImage(const char16_t* name) { SetPicture(0, name); }
void MFCGuixParser::OnDownImage(const char16_t* name) { SetPicture(1, name); }
void MFCGuixParser::OffUpImage(const char16_t* name) { SetPicture(2, name); }
void MFCGuixParser::OffDownImage(const char16_t* name) { SetPicture(3, name); }
