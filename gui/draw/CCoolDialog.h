// The base of the program's dialogs: a dialog built from its control table, with the
// skin (a bitmap painted as the background, optionally the window's shape), no caption
// (the window is dragged by any free spot), skinned bitmap buttons in place of the plain
// push buttons, and its window rectangle kept in the settings ("Window Sizes") under a
// key of the dialog's choice.
//
// The skin options come from the settings section "Skins", read when a dialog is made.
// A dialog is initialised once, just before it is first shown (OnInitDialog); subclasses
// call the base's OnInitDialog first, then fill their controls.
#pragma once

#include <QDialog>
#include <QString>
#include <cstdint>
#include <string_view>
#include <vector>

#include "gui/draw/CGUIFunctionality.h"
#include "gui/draw/DialogTemplate.h"

class CCoolButton;

/// A window rectangle as the settings keep it: top, left, bottom, right (right and
/// bottom exclusive).
struct WindowRectangle {
  int top = 0, left = 0, bottom = 0, right = 0;
  bool operator==(const WindowRectangle&) const = default;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
};

class CCoolDialog : public QDialog, public CGUIFunctionality {
  Q_OBJECT

 public:
  static constexpr const char16_t* kWindowSizesSection = u"Window Sizes";
  static constexpr const char* kDefaultSizeKey = "Default size";

  /// Builds the dialog's controls from `dialogTemplate` (and `factory` for controls of
  /// the dialog's own kinds) and reads the skin settings.
  explicit CCoolDialog(const DialogTemplate& dialogTemplate, QWidget* parent = nullptr,
                       const ControlFactory& factory = ControlFactory());
  ~CCoolDialog() override;

  virtual bool OnInitDialog();
  /// Cancel (Escape, the Cancel button): closes the dialog unless it is kept open.
  virtual void OnCancel();
  /// OK: closes the dialog with OK.
  virtual void OnOK();
  virtual const char* GetName() const { return "CCoolDialog"; }

  /// Shows the dialog modeless.
  bool CreateFromTemplate(QWidget* parent);
  /// Runs the dialog modally; QDialog::Accepted or QDialog::Rejected.
  int DoModal();

  /// Reads the rectangle kept under the size key and moves the window there, inside the
  /// desktop.
  void RestoreWindowSize();
  /// Writes the window rectangle under the size key (when a keep flag is set); called
  /// when the window closes.
  void SaveWindowSize();

  /// The rectangle `saved` moved, keeping its size, to lie inside `desktop` (with the
  /// virtual screen's size) by a margin of 25 pixels.
  static WindowRectangle KeepInsideDesktop(WindowRectangle saved, const QRect& desktop, QSize virtualScreen);
  /// Four integers separated by commas; false for anything else.
  static bool ParseWindowRectangle(const QString& text, WindowRectangle& out);
  static QString FormatWindowRectangle(const WindowRectangle& r);

  QWidget* Control(int id) const { return FindControl(this, id); }
  CCoolButton* FindCoolButton(const QString& caption) const;
  CCoolButton* FindCoolButton(const QWidget* window) const;
  static bool SetTextIfChanged(QWidget* window, const QString& text);
  static bool EnableIfChanged(QWidget* window, bool enable);
  /// Disables and hides a control; logs an unknown id.
  void HideControl(int id);
  CCoolButton* CreateCoolButton(const QRect& rect, QWidget* parent, int id, int bitmapId);
  const std::vector<CCoolButton*>& CoolButtons() const { return m_coolButtons; }

  const DialogTemplate& Template() const { return m_template; }
  const DialogBaseUnits& BaseUnits() const { return m_units; }
  bool IsInitialised() const { return m_initialised; }
  bool RemovesCaption() const { return m_removeCaption; }

  void setVisible(bool visible) override;
  void reject() override;
  void accept() override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

  /// Loads the skin for the present size (when the skin settings ask for one).
  void LoadSkin();
  void WrapButtons();

  // Skin options (from "Skins") and the dialog's own choices, set by subclasses in
  // their constructors.
  bool m_cropSkinRegion = false;
  bool m_skinOnBackground = true;
  bool m_wrapButtons = true;
  bool m_dragByClientArea = true;
  bool m_removeCaption = true;
  int m_skinBitmapId = 214;
  QString m_skinFileName;
  int m_buttonBitmapId = 247;
  int m_pressedButtonBitmapId = 321;
  bool m_forwardMouseWheel = true;
  bool m_keepPosition = false;
  bool m_keepSize = false;
  QString m_sizeKey = QString::fromLatin1(kDefaultSizeKey);
  bool m_customTextColour = false;
  uint32_t m_textColour = 0;
  bool m_keepOpen = false;

 private:
  const DialogTemplate& m_template;
  DialogBaseUnits m_units;
  bool m_initialised = false;
  bool m_shownOnce = false;
  std::vector<CCoolButton*> m_coolButtons;
};
