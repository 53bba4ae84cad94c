// The skinned text of the machine-control windows: a text that draws itself in the
// skin's colours, on its back colour or floating over the window's background (a
// transparent text), optionally over a picture of its own, aligned left, centred or
// right and vertically centred, with a sunken border when the skin asks for one. It is
// a label, so widget dumps show its text.
#pragma once

#include <QImage>
#include <QLabel>
#include <cstdint>

class GuixTextControl : public QLabel {
  Q_OBJECT

 public:
  explicit GuixTextControl(QWidget* parent = nullptr);

  /// Colours are 0x00RRGGBB (the skin's low 24 bits).
  void SetTextColour(uint32_t colour);
  uint32_t GetTextColour() const { return m_textColour; }
  void SetBackColour(uint32_t colour);
  uint32_t GetBackColour() const { return m_backColour; }
  /// Draws no background of its own: the window shows through.
  void SetTransparent(bool on);
  bool IsTransparent() const { return m_transparent; }
  void SetBackgroundPicture(const QImage& picture);
  void SetBorder(int border);
  /// 0 left, 1 centre, anything else right.
  void SetHorzAlign(int alignment);
  int GetHorzAlign() const { return m_align; }
  /// Sets the text only when it differs (no repaint otherwise).
  void SetTextIfChanged(const QString& text);

 signals:
  /// A left click released over the text.
  void clicked();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  uint32_t m_textColour = 0x000000;
  uint32_t m_backColour = 0xFFFFFF;
  bool m_transparent = false;
  QImage m_picture;
  int m_border = 0;
  int m_align = 0;
};
