// The skinned window of machine control: a dialog built at run time from a skin file
// (".gix") and a background picture rather than from a control table. The skin reader
// (MFCGuixParser) makes a real child widget for each element of the file, placed by its
// POS percentages (of the desktop, or of the parent's client area for a window that
// lives inside another), and the dialog paints the skin's background behind them. A
// transparent colour of the background cuts the window's shape (one region of runs);
// a left click anywhere drags a top-level window; a real size change rebuilds the skin
// at the new size.
//
// Names: the skin file is looked for as given, then in the picture sub-folder, then in
// root + sub-folder, then in the root. Picture names that come from a skin file stay
// inside those folders: an absolute name or one with a ".." part is refused (logged).
//
// Every control the skin makes is owned by the dialog's list and released by
// ReleaseSkin, however many there are (a skin makes at most kMaxControls).
//
// GUI thread only.
#pragma once

#include <QDialog>
#include <QFont>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "gui/draw/CGUIFunctionality.h"

class CMFCGuixDialog : public QDialog, public CGUIFunctionality {
  Q_OBJECT

 public:
  /// The modal results (the framework's IDOK and IDCANCEL).
  static constexpr int kIdOk = 1;
  static constexpr int kIdCancel = 2;
  /// The default ids of made controls before the skin's ID: buttons, everything else.
  static constexpr int kDefaultButtonId = 1000;
  static constexpr int kDefaultControlId = 999;
  /// A skin makes at most this many controls; later elements make none (logged).
  static constexpr int kMaxControls = 1000;

  explicit CMFCGuixDialog(QWidget* parent = nullptr);
  ~CMFCGuixDialog() override;

  /// Makes the window modeless: a child of `parent` (`child` true), or a top-level
  /// window owned by it; initialises it (the skin) and shows it. False when the skin
  /// cannot be loaded (the user was told).
  bool CreateDynamicDialog(QWidget* parent, bool child);
  /// Runs the dialog modally over `parent` with its positions on the desktop: kIdOk
  /// when the user confirmed, kIdCancel otherwise, 0 when it could not be made.
  int RunDynamicDialog(QWidget* parent);
  /// Makes the window as RunDynamicDialog does, without running it (a caller that drives
  /// it itself: tools and tests). False when it could not be made.
  bool PrepareDynamicDialog(QWidget* parent);

  /// The rectangle the next load places the window in (its parent's coordinates for a
  /// child, the screen's for a top-level window).
  void SetPlacementRect(const QRect& rect);
  QRect PlacementRect() const { return m_placement; }
  bool HasExplicitPlacement() const { return m_explicitPlacement; }

  /// Builds every control from the skin file again (at `rect` when given). False when
  /// the file cannot be found or read (logged, the user told when missing).
  bool LoadSkin(const std::optional<QRect>& rect = std::nullopt);
  /// Frees the background and every control the skin made.
  void ReleaseSkin();
  void RegisterControl(QWidget* control);
  void SetDialogFont(const QFont& font);
  const QFont& DialogFont() const { return m_dialogFont; }

  /// Runs when the skin's WINDOW element closes: the window finds its controls.
  virtual void BindControls() {}
  /// Cuts every pixel of the background of `colour` (0x00RRGGBB) out of the window.
  virtual void SetTransparentColour(bool flag, uint32_t colour);
  /// Loads the background file at the window's size; false (logged) when it cannot.
  virtual bool LoadBackground();
  /// Loads the skin; subclasses set their folders first and fill their controls after.
  virtual bool OnInitDialog();
  /// A button or clickable text of the skin was pressed: 1 is OK, 2 Cancel.
  virtual void OnCommand(int id);
  /// Enter and OK; Escape, Cancel and the window's close.
  virtual void OnOK();
  virtual void OnCancel();

  // Settings, made before the window is initialised.
  void SetSkinFile(const std::u16string& name) { m_skinFile = name; }
  const std::u16string& SkinFile() const { return m_skinFile; }
  void SetBackgroundFile(const std::u16string& name) { m_backgroundFile = name; }
  const std::u16string& BackgroundFile() const { return m_backgroundFile; }
  void SetPictureSubFolder(const std::u16string& folder) { m_subFolder = folder; }
  const std::u16string& PictureSubFolder() const { return m_subFolder; }
  void SetPictureRoot(const std::u16string& folder) { m_root = folder; }
  const std::u16string& PictureRoot() const { return m_root; }
  void SetParentRelative(bool on) { m_parentRelative = on; }
  bool IsParentRelative() const { return m_parentRelative; }
  void SetDragByClientArea(bool on) { m_dragByClientArea = on; }
  void SetKeepAspect(bool on) { m_keepAspect = on; }
  bool IsKeepAspect() const { return m_keepAspect; }
  /// A size set while reloading is off stays as it is, also when the window learns of
  /// it later (a hidden window is told when it shows).
  void SetReloadOnResize(bool on);
  bool IsReloadOnResize() const { return m_reloadOnResize; }
  bool IsLoading() const { return m_loading; }
  bool HasBackground() const { return !m_background.isNull(); }
  const QImage& Background() const { return m_background; }
  /// How many times the skin was built (tests and the rack window's relayout).
  int LoadCount() const { return m_loads; }

  /// The controls the skin made, in file order.
  const std::vector<QWidget*>& Controls() const { return m_controls; }
  /// The first control the skin made with `id`, or null.
  QWidget* GetControl(int id) const;
  template <class T>
  T* GetControlAs(int id) const {
    return qobject_cast<T*>(GetControl(id));
  }

  /// The skin file: the name as given, sub-folder + name, root + sub-folder + name,
  /// root + name; empty when none exists.
  std::u16string FindSkinFile() const;
  /// A picture the skin names, in sub-folder, root + sub-folder, root; empty for a name
  /// that would leave them (logged) or that none of them holds.
  std::u16string FindSkinPicture(const std::u16string& name) const;
  /// The picture at `size` (its own size when empty); null when it cannot be found or
  /// read.
  QImage LoadSkinBitmap(const std::u16string& name, const QSize& size) const;
  /// Whether a picture name from a skin file stays in its folder (relative, no "..").
  static bool StaysInSkinFolders(const std::u16string& name);

  /// The desktop the POS percentages of top-level windows refer to (the virtual
  /// screen unless set; tools and tests set it).
  static void SetDesktopRect(const QRect& rect);
  static QRect DesktopRect();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 public:
  void reject() override;
  void accept() override;

 private:
  friend class MFCGuixParser;
  bool Initialise();
  /// The skin's controls by id (the first of each), and their clicks, once the WINDOW
  /// element has closed.
  void IndexControls();

  std::u16string m_backgroundFile = u"dialog skin.bmp";
  QFont m_dialogFont;
  QImage m_background;
  std::u16string m_subFolder;
  std::u16string m_root;
  std::u16string m_skinFile;
  bool m_parentRelative = true;
  bool m_dragByClientArea = true;
  QRect m_placement;
  bool m_explicitPlacement = false;
  std::vector<QWidget*> m_controls;
  std::unordered_map<int, QWidget*> m_byId;
  bool m_loading = false;
  bool m_keepAspect = false;
  bool m_reloadOnResize = true;
  QSize m_keptSize;  // set while reloading was off: no reload for it
  bool m_initialised = false;
  int m_loads = 0;
  bool m_dragging = false;
  QPoint m_dragStart;
  QPoint m_windowStart;
};
