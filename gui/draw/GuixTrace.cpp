/*
 * Turns each parser callback into one line of text. ParseFile in the base class drives it; each
 * override formats its arguments through Add, which puts the current depth in front, stores the
 * line and passes it to the sink if there is one. Apart from SetVersion the overrides do not call
 * the base, so the base callbacks' debugger lines are not written.
 */
#include "gui/draw/GuixTrace.h"

#include <cstdarg>

#include "platform/WinFormat.h"
#include "platform/WinText.h"

// The line is stored before the sink is called. The sink gets a reference into m_lines, which a
// later line may invalidate by growing the vector, so it must copy what it keeps.
void GuixTrace::Add(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = plat::FormatStringV(format, args);
  va_end(args);
  m_lines.push_back(std::to_string(GetDepth()) + " " + text);
  if (m_sink) m_sink(m_lines.back());
}

// Null is written as an empty pair of quotes. Line ends inside the text are not escaped, so one
// entry can span several printed lines.
std::string GuixTrace::Quoted(const char16_t* text) {
  return "\"" + plat::Utf16ToUtf8(text != nullptr ? std::u16string_view(text) : std::u16string_view()) + "\"";
}

void GuixTrace::SetVersion(float version) {
  // GetVersion() answers from the base's private member, which only this call sets.
  GuixParser::SetVersion(version);
  Add("SetVersion %g", static_cast<double>(version));
}
// The depth is still the parent's here, and EndElement's is too, so within the nesting limit both
// lines of an element begin with the same number.
void GuixTrace::BeginElement(int type) { Add("BeginElement %d", type); }
void GuixTrace::EndElement() { Add("EndElement"); }
void GuixTrace::DesignSize(int width, int height) { Add("DesignSize %d %d", width, height); }
// The temporary string lives until the whole call ends, so its c_str() stays valid while Add
// formats.
void GuixTrace::Caption(const char16_t* text) { Add("Caption %s", Quoted(text).c_str()); }
void GuixTrace::Pos(double left, double top, double width, double height) {
  Add("Pos %g %g %g %g", left, top, width, height);
}
void GuixTrace::Id(int id) { Add("Id %d", id); }
// A list that was not three numbers shows as 0x00000000, black as 0xFF000000.
void GuixTrace::TextColour(uint32_t colour) { Add("TextColour 0x%08X", colour); }
void GuixTrace::BackColour(uint32_t colour) { Add("BackColour 0x%08X", colour); }
void GuixTrace::BackgroundImage(const char16_t* name) { Add("BackgroundImage %s", Quoted(name).c_str()); }
void GuixTrace::TransparentColour(uint32_t colour) { Add("TransparentColour 0x%08X", colour); }
void GuixTrace::Transparency(bool on) { Add("Transparency %d", on ? 1 : 0); }
void GuixTrace::Font(const char16_t* face, double widthFactor, double heightFactor, int weight) {
  Add("Font %s %g %g %d", Quoted(face).c_str(), widthFactor, heightFactor, weight);
}
void GuixTrace::Border(int border) { Add("Border %d", border); }
void GuixTrace::HorzAlign(int alignment) { Add("HorzAlign %d", alignment); }
void GuixTrace::SpecialStyle(int style) { Add("SpecialStyle %d", style); }
void GuixTrace::OnUpImage(const char16_t* name) { Add("OnUpImage %s", Quoted(name).c_str()); }
void GuixTrace::OnDownImage(const char16_t* name) { Add("OnDownImage %s", Quoted(name).c_str()); }
void GuixTrace::OffUpImage(const char16_t* name) { Add("OffUpImage %s", Quoted(name).c_str()); }
void GuixTrace::OffDownImage(const char16_t* name) { Add("OffDownImage %s", Quoted(name).c_str()); }
void GuixTrace::DisabledImage(const char16_t* name) { Add("DisabledImage %s", Quoted(name).c_str()); }
void GuixTrace::Action(const char16_t* name, int first, int second) {
  Add("Action %s %d %d", Quoted(name).c_str(), first, second);
}
void GuixTrace::StateVar(const char16_t* name) { Add("StateVar %s", Quoted(name).c_str()); }
void GuixTrace::Visible(bool visible) { Add("Visible %d", visible ? 1 : 0); }
void GuixTrace::Type(const char16_t* name) { Add("Type %s", Quoted(name).c_str()); }
void GuixTrace::FixedPos(bool left, bool top, bool right, bool bottom) {
  Add("FixedPos %d %d %d %d", left ? 1 : 0, top ? 1 : 0, right ? 1 : 0, bottom ? 1 : 0);
}
void GuixTrace::SelectColour(uint32_t colour) { Add("SelectColour 0x%08X", colour); }
void GuixTrace::EdgeColour(uint32_t colour) { Add("EdgeColour 0x%08X", colour); }
void GuixTrace::MinMenuButtonPictures(std::u16string up, std::u16string down) {
  Add("MinMenuButtonPictures %s %s", Quoted(up.c_str()).c_str(), Quoted(down.c_str()).c_str());
}
void GuixTrace::ExitMenuButtonPictures(std::u16string up, std::u16string down) {
  Add("ExitMenuButtonPictures %s %s", Quoted(up.c_str()).c_str(), Quoted(down.c_str()).c_str());
}
void GuixTrace::MenuBackNoFocus(std::u16string name) { Add("MenuBackNoFocus %s", Quoted(name.c_str()).c_str()); }
