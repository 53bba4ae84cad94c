// A skinned panel that shows up to ten lines of text in the largest font that fits its
// window, redrawn from a timer only when a text changed. The clip information panel,
// the floating timecode display and the project name panel supply the text.
#pragma once

#include <QFont>
#include <QImage>
#include <QString>

#include "gui/draw/CCoolDialog.h"

class QTimer;

class CResizableTextDialog : public CCoolDialog {
  Q_OBJECT

 public:
  static constexpr int kMaxLines = 10;
  static constexpr int kTimerId = 999;

  explicit CResizableTextDialog(QWidget* parent = nullptr);
  CResizableTextDialog(const DialogTemplate& dialogTemplate, QWidget* parent);
  ~CResizableTextDialog() override;

  virtual int GetLineCount() const { return 1; }
  virtual QString GetText(int line) const;
  virtual int GetMaxFontHeight() const { return 200; }
  /// Redraws when a line's text changed since it was last drawn.
  virtual void Refresh();
  virtual void ReleaseOffscreen();
  virtual int GetRefreshPeriod() const { return 40; }

  bool OnInitDialog() override;
  /// Picks the largest font height that fits every line into the window and lays the
  /// lines out.
  void FitFont();

  int FontHeight() const { return m_fontHeight; }
  int TextLeft() const { return m_textLeft; }
  int TextTop() const { return m_textTop; }
  int LineHeight() const { return m_lineHeight; }
  /// What the panel shows.
  const QImage& Offscreen() const { return m_offscreen; }
  /// The text and background colours; the next Refresh draws with them.
  void SetColours(QRgb text, QRgb background);
  QRgb TextColour() const { return m_textColour; }
  QRgb BackgroundColour() const { return m_background; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QFont m_font;
  int m_fontHeight = 1;
  int m_textLeft = 0, m_textTop = 0, m_lineHeight = 0;
  QImage m_offscreen;
  QString m_lines[kMaxLines];
  QRgb m_background = 0xFFFFFFFF;
  QRgb m_textColour = 0xFF000000;
  QRect m_client;
  QTimer* m_timer = nullptr;
};
