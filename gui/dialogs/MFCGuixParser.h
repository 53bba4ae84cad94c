// The skin reader of the machine-control windows: each element of a ".gix" file becomes
// a real child widget of a CMFCGuixDialog (buttons CCoolButtons, texts
// GuixTextControls, edit fields, lists, combos, radio buttons and check boxes the
// toolkit's own), placed, coloured, given its font and pictures as the file says. The
// WINDOW element is the dialog itself: its POS places the dialog (on the desktop, or in
// its parent's client area), or, with an explicit placement, scales everything to the
// placement rectangle. One reader reads one file for one load.
#pragma once

#include <QImage>
#include <array>
#include <cstdint>

#include "gui/draw/GuixParser.h"

class CMFCGuixDialog;
class QButtonGroup;
class QWidget;

class MFCGuixParser : public GuixParser {
 public:
  /// Pixel values are held within this, so no sum of two overflows.
  static constexpr int kCoordinateLimit = 1 << 20;

  explicit MFCGuixParser(CMFCGuixDialog* dialog);

  double ScaleX() const { return m_scaleX; }
  double ScaleY() const { return m_scaleY; }
  int ControlsMade() const { return m_made; }

  void BeginElement(int type) override;
  void EndElement() override;
  void Caption(const char16_t* text) override;
  void Pos(double left, double top, double width, double height) override;
  void Id(int id) override;
  void TextColour(uint32_t colour) override;
  void BackColour(uint32_t colour) override;
  void BackgroundImage(const char16_t* name) override;
  void TransparentColour(uint32_t colour) override;
  void Font(const char16_t* face, double widthFactor, double heightFactor, int weight) override;
  void Border(int border) override;
  void HorzAlign(int alignment) override;
  void SpecialStyle(int style) override;
  void OnUpImage(const char16_t* name) override;
  void OnDownImage(const char16_t* name) override;
  void OffUpImage(const char16_t* name) override;
  void OffDownImage(const char16_t* name) override;

 private:
  /// What the reader keeps of the element open at one depth.
  struct Element {
    int type = 0;
    QWidget* widget = nullptr;  // the dialog for WINDOW; null for elements that make nothing
    bool hasFont = false;
    bool hasTransparent = false;
    uint32_t transparent = 0;   // 0x00RRGGBB
    std::array<QImage, 4> pictures;  // on up, on down, off up, off down
  };
  Element& Current() { return m_elements[static_cast<size_t>(GetDepth())]; }
  bool IsWindow() { return Current().type == 1; }
  /// The rectangle POS and FONT of the window refer to.
  QRect WindowReference() const;
  void SetPicture(int which, const char16_t* name);
  void ApplyPictures(Element& element);

  CMFCGuixDialog* m_dialog;
  std::array<Element, kMaxDepth + 2> m_elements{};
  double m_scaleX = 1.0;
  double m_scaleY = 1.0;
  int m_made = 0;
  bool m_refusedLogged = false;
  QButtonGroup* m_radioGroup = nullptr;
};
