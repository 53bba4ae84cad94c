// An owner-drawn push button that shows bitmaps for its states (one-state: up and
// pressed; two-state: on/off, each up and pressed), has a window shape, and draws its
// caption over the bitmap. A button without any bitmap draws as a plain push button.
// The space bar never presses it; a double click counts as two clicks.
#pragma once

#include <QImage>
#include <QPushButton>
#include <QRegion>
#include <cstdint>

#include "gui/draw/CGUIFunctionality.h"

class CCoolButton : public QPushButton, public CGUIFunctionality {
  Q_OBJECT

 public:
  /// Which of the state bitmaps a button in a given state draws.
  enum class Bitmap { None, Normal, Pressed, OffUp, OffDown };
  struct DrawState {
    bool pressed = false;
    bool disabled = false;
    bool latched = false;
    bool neverShowPressed = false;
    bool twoState = false;
    bool on = false;
    bool hasNormal = false, hasPressed = false, hasOffUp = false, hasOffDown = false;
  };
  /// The bitmap a button in `state` draws.
  static Bitmap ChooseBitmap(const DrawState& state);

  explicit CCoolButton(const QString& caption = QString(), QWidget* parent = nullptr);
  ~CCoolButton() override;

  /// Makes the button at `rect` of `parent` with an id and the program's bitmap number
  /// `bitmapId` (0: none) at the rectangle's size; false (logged) when the bitmap cannot
  /// be loaded.
  bool Create(const QRect& rect, QWidget* parent, int id, int bitmapId);
  /// The same with a caption, the shape cut from the bitmap's `transparent` pixels.
  bool Create(const QString& caption, const QRect& rect, QWidget* parent, int id, int bitmapId,
              uint32_t transparentColorRef);

  /// The up image; the button's shape becomes its rectangle. Returns the previous one.
  QImage SetBitmap(const QImage& bitmap);
  /// The up image with the shape cut from its `transparent` pixels.
  QImage SetBitmap(const QImage& bitmap, uint32_t transparentColorRef);
  QImage SetPressedBitmap(const QImage& bitmap);
  /// Two-state drawing with all four images (a null on-up keeps the normal image).
  void SetStateBitmaps(const QImage& offUp, const QImage& onDown, const QImage& offDown, const QImage& onUp);
  void SetOnDownBitmap(const QImage& bitmap);
  void SetOffUpBitmap(const QImage& bitmap);
  void SetOffDownBitmap(const QImage& bitmap);
  bool SetOn(bool on);
  bool IsOn() const { return m_on; }
  void FreeBitmaps();
  bool HasBitmaps() const { return !m_normal.isNull() || !m_pressed.isNull() || !m_offUp.isNull() || !m_offDown.isNull(); }

  // Settings the users of the class write directly.
  int drawStyle = 3;         // 3: pressed look by shifting the image one pixel
  int captionPlacement = 1;  // 0 top, 1 vertical centre, 2 bottom
  uint32_t textColour = 0xFFB070;
  uint32_t pressedTextColour = 0xFFB070;
  bool neverShowPressed = false;
  bool latched = false;
  bool stretch = false;
  uint8_t alphaBlend = 0;
  bool multiLine = false;

  /// The state the button would draw now.
  DrawState CurrentDrawState() const;
  const QImage& BitmapImage(Bitmap which) const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void DrawCaption(QPainter& painter, bool pressed, bool disabled);
  void ApplyRegion();

  QImage m_normal, m_pressed, m_offDown, m_offUp;
  bool m_twoState = false;
  bool m_on = false;
  bool m_transparentRegion = false;
  uint32_t m_transparent = 0;
};
