#include "gui/draw/DrawerScene.h"

#include <QString>

#include <cstdlib>

#include "gui/draw/CDXFont.h"
#include "gui/draw/CDirectXDrawer.h"
#include "gui/draw/CPictureTexture.h"

namespace {

bool ToInt(const std::string& s, int& out) {
  char* end = nullptr;
  const long v = std::strtol(s.c_str(), &end, 10);
  if (s.empty() || *end || v < -1000000 || v > 1000000) return false;
  out = static_cast<int>(v);
  return true;
}

bool ToColour(const std::string& s, uint32_t& out) {
  if (s.size() != 6 && s.size() != 8) return false;
  char* end = nullptr;
  const unsigned long v = std::strtoul(s.c_str(), &end, 16);
  if (*end) return false;
  out = static_cast<uint32_t>(v) | (s.size() == 6 ? 0xFF000000u : 0u);
  return true;
}

std::u16string Rest(const std::vector<std::string>& w, size_t first) {
  std::string text;
  for (size_t i = first; i < w.size(); ++i) text += (i > first ? " " : "") + w[i];
  return QString::fromStdString(text).toStdU16String();
}

}  // namespace

DrawerScene::DrawerScene() = default;

DrawerScene::~DrawerScene() {
  if (m_drawer && m_inPass) m_drawer->ReleaseSurface();
  m_drawer = nullptr;
}

bool DrawerScene::Finish() {
  if (m_drawer && m_inPass) {
    m_drawer->ReleaseSurface();
    m_inPass = false;
  }
  return true;
}

bool DrawerScene::ExtraCommand(const std::vector<std::string>& w, int lineNumber, bool& handled) {
  handled = true;
  const std::string& c = w[0];
  auto ints = [&](size_t first, size_t count, int* out) {
    if (w.size() < first + count) return false;
    for (size_t i = 0; i < count; ++i)
      if (!ToInt(w[first + i], out[i])) return false;
    return true;
  };
  auto colour = [&](size_t index, uint32_t& out) { return index < w.size() && ToColour(w[index], out); };
  // BACK|-: a background colour, or none.
  auto back = [&](size_t index, uint32_t& out, bool& transparent) {
    if (index >= w.size()) return false;
    transparent = w[index] == "-";
    out = 0;
    return transparent || ToColour(w[index], out);
  };

  if (c == "drawer") {
    if (w.size() != 2 || (w[1] != "direct" && w[1] != "buffered")) return Fail(lineNumber, "drawer direct|buffered");
    if (m_drawer && m_inPass) m_drawer->ReleaseSurface();
    Device()->DrawAll();  // what the scene drew before lies under the pass
    m_drawer = Ptr<CDirectXDrawer>(new CDirectXDrawer(Ptr<CAccelDrawing>(Device()), w[1] == "buffered"));
    m_inPass = m_drawer->SetCurrentSurface(DrawerTarget{nullptr, Target().Surface()}, nullptr);
    return m_inPass || Fail(lineNumber, "the drawer cannot draw on the target");
  }
  if (c == "dfont") {
    int v[2];
    if (w.size() < 4 || w.size() > 5 || !ints(2, 2, v) || v[0] < 1 || v[0] > 72 || (w.size() == 5 && w[4] != "digits"))
      return Fail(lineNumber, "dfont NAME POINTS WEIGHT [digits]");
    auto font = std::make_unique<CDXFont>(v[0], v[1], w.size() == 5);
    if (!font->Initialise(Ptr<CAccelDrawing>(Device()))) return Fail(lineNumber, "cannot make the font");
    m_fonts[w[1]] = std::move(font);
    return true;
  }
  if (c == "release") {
    if (!m_drawer || !m_inPass) return Fail(lineNumber, "release without a drawer pass");
    m_drawer->ReleaseSurface();
    m_inPass = false;
    return true;
  }
  if (c.size() < 2 || c[0] != 'd' || (c != "dfill" && c != "dline" && c != "dthick" && c != "drect" &&
                                       c != "dclipped" && c != "dfillrect" && c != "dbox" && c != "dtri" &&
                                       c != "dtext" && c != "dtextrect" && c != "dfonttext" && c != "dimage" &&
                                       c != "dpicture")) {
    handled = false;
    return false;
  }
  if (!m_drawer || !m_inPass) return Fail(lineNumber, c + " needs a drawer pass");
  CDirectXDrawer& d = *m_drawer;
  int v[8];
  uint32_t col = 0, col2 = 0;
  bool transparent = false;
  if (c == "dfill") {
    if (w.size() == 3 && w[1] == "all" && colour(2, col)) return d.FillArea(col, nullptr);
    if (!ints(1, 4, v) || !colour(5, col)) return Fail(lineNumber, "dfill L T R B COLOUR | dfill all COLOUR");
    const DRect r{v[0], v[1], v[2], v[3]};
    return d.FillArea(col, &r);
  }
  if (c == "dline") {
    if (!ints(1, 4, v) || !colour(5, col)) return Fail(lineNumber, "dline X1 Y1 X2 Y2 COLOUR");
    d.Line(v[0], v[1], v[2], v[3], col);
    return true;
  }
  if (c == "dthick") {
    if (!ints(1, 5, v) || !colour(6, col)) return Fail(lineNumber, "dthick X1 Y1 X2 Y2 WIDTH COLOUR");
    d.Line(v[0], v[1], v[2], v[3], v[4], col);
    return true;
  }
  if (c == "drect" || c == "dfillrect") {
    if (!ints(1, 4, v) || !colour(5, col)) return Fail(lineNumber, c + " L T R B COLOUR");
    if (c == "drect") d.Rectangle(DRect{v[0], v[1], v[2], v[3]}, col);
    else d.FillRect(DRect{v[0], v[1], v[2], v[3]}, col);
    return true;
  }
  if (c == "dclipped") {
    if (!ints(1, 8, v) || !colour(9, col)) return Fail(lineNumber, "dclipped L T R B CL CT CR CB COLOUR");
    d.ClippedRectangle(DRect{v[0], v[1], v[2], v[3]}, DRect{v[4], v[5], v[6], v[7]}, col);
    return true;
  }
  if (c == "dbox") {
    if (!ints(1, 4, v) || !colour(5, col) || !colour(6, col2)) return Fail(lineNumber, "dbox L T R B FILL BORDER");
    d.FillRectWithBorder(DRect{v[0], v[1], v[2], v[3]}, col, col2);
    return true;
  }
  if (c == "dtri") {
    if (!ints(1, 6, v) || !colour(7, col)) return Fail(lineNumber, "dtri X1 Y1 X2 Y2 X3 Y3 COLOUR");
    d.Triangle(DPoint{v[0], v[1]}, DPoint{v[2], v[3]}, DPoint{v[4], v[5]}, col);
    return true;
  }
  if (c == "dtext") {
    if (w.size() < 6 || !ints(1, 2, v) || !colour(3, col) || !back(4, col2, transparent))
      return Fail(lineNumber, "dtext X Y COLOUR BACK|- TEXT...");
    return d.TextOut(Rest(w, 5), v[0], v[1], col2, col, MakeLogicalFont("Tahoma", 13), transparent);
  }
  if (c == "dtextrect") {
    uint32_t flags = 0;
    char* end = nullptr;
    if (w.size() >= 6) flags = static_cast<uint32_t>(std::strtoul(w[5].c_str(), &end, 16));
    if (w.size() < 9 || !ints(1, 4, v) || !end || *end || !colour(6, col) || !back(7, col2, transparent))
      return Fail(lineNumber, "dtextrect L T R B FLAGS COLOUR BACK|- TEXT...");
    return d.DrawTextInRect(Rest(w, 8), DRect{v[0], v[1], v[2], v[3]}, col2, col, MakeLogicalFont("Tahoma", 13),
                            transparent, flags);
  }
  if (c == "dfonttext") {
    const auto font = w.size() > 1 ? m_fonts.find(w[1]) : m_fonts.end();
    if (font == m_fonts.end() || w.size() < 7 || !ints(2, 2, v) || !colour(4, col) || !back(5, col2, transparent))
      return Fail(lineNumber, "dfonttext NAME X Y COLOUR BACK|- TEXT...");
    return d.DrawText(Rest(w, 6), v[0], v[1], col2, col, font->second.get(), transparent);
  }
  // dimage and dpicture: a picture file beside the scene.
  if (w.size() < 6 || !ints(2, 4, v) || w[1].find("..") != std::string::npos || w[1].find('/') == 0)
    return Fail(lineNumber, c + " FILE L T R B");
  const std::string file = (Folder().empty() ? std::string(".") : Folder()) + "/" + w[1];
  const DRect dest{v[0], v[1], v[2], v[3]};
  if (c == "dimage") return d.BltImage(file, dest) || Fail(lineNumber, "cannot load " + w[1]);
  if (w.size() != 7 || (w[6] != "on" && w[6] != "off")) return Fail(lineNumber, "dpicture FILE L T R B on|off");
  return d.BltPicture(file, dest, w[6] == "on") || Fail(lineNumber, "cannot load " + w[1]);
}
