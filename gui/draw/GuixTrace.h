// A skin reader that builds nothing and writes one line per callback, with its arguments,
// in file order: "DEPTH NAME ARGUMENTS" (the parser's depth at the call; strings in
// double quotes, colours as 0xAARRGGBB). orvix-guitool skin dump prints it. No Qt here.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "gui/draw/GuixParser.h"

class GuixTrace : public GuixParser {
 public:
  /// The lines so far (UTF-8).
  const std::vector<std::string>& Lines() const { return m_lines; }
  /// Also hands each line to `sink` as it is made (null: none).
  void SetLineSink(std::function<void(const std::string&)> sink) { m_sink = std::move(sink); }

  void SetVersion(float version) override;
  void BeginElement(int type) override;
  void EndElement() override;
  void DesignSize(int width, int height) override;
  void Caption(const char16_t* text) override;
  void Pos(double left, double top, double width, double height) override;
  void Id(int id) override;
  void TextColour(uint32_t colour) override;
  void BackColour(uint32_t colour) override;
  void BackgroundImage(const char16_t* name) override;
  void TransparentColour(uint32_t colour) override;
  void Transparency(bool on) override;
  void Font(const char16_t* face, double widthFactor, double heightFactor, int weight) override;
  void Border(int border) override;
  void HorzAlign(int alignment) override;
  void SpecialStyle(int style) override;
  void OnUpImage(const char16_t* name) override;
  void OnDownImage(const char16_t* name) override;
  void OffUpImage(const char16_t* name) override;
  void OffDownImage(const char16_t* name) override;
  void DisabledImage(const char16_t* name) override;
  void Action(const char16_t* name, int first, int second) override;
  void StateVar(const char16_t* name) override;
  void Visible(bool visible) override;
  void Type(const char16_t* name) override;
  void FixedPos(bool left, bool top, bool right, bool bottom) override;
  void SelectColour(uint32_t colour) override;
  void EdgeColour(uint32_t colour) override;
  void MinMenuButtonPictures(std::u16string up, std::u16string down) override;
  void ExitMenuButtonPictures(std::u16string up, std::u16string down) override;
  void MenuBackNoFocus(std::u16string name) override;

 private:
  void Add(const char* format, ...);
  static std::string Quoted(const char16_t* text);

  std::vector<std::string> m_lines;
  std::function<void(const std::string&)> m_sink;
};
