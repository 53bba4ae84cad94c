// A scene file with the drawers: the commands of AccelScene, and a drawer pass on the
// scene's target through CDirectXDrawer, direct or buffered, with the texture font and
// the picture cache. Used by `orvix-guitool render` and the picture tests.
//
//   drawer direct|buffered             a drawer on the scene's device; its pass begins
//   dfill L T R B COLOUR | dfill all COLOUR     FillArea
//   dline X1 Y1 X2 Y2 COLOUR           Line
//   dthick X1 Y1 X2 Y2 WIDTH COLOUR    Line of a width
//   drect L T R B COLOUR               Rectangle (outline)
//   dclipped L T R B CL CT CR CB COLOUR    ClippedRectangle
//   dfillrect L T R B COLOUR           FillRect
//   dbox L T R B FILL BORDER           FillRectWithBorder
//   dtri X1 Y1 X2 Y2 X3 Y3 COLOUR      Triangle
//   dtext X Y COLOUR BACK|- TEXT...    TextOut in "Tahoma" 13 pixels ('-': no box)
//   dtextrect L T R B FLAGS COLOUR BACK|- TEXT...   DrawTextInRect (FLAGS hex DT_...)
//   dfont NAME POINTS WEIGHT [digits]  a texture font
//   dfonttext NAME X Y COLOUR BACK|- TEXT...        DrawText with the texture font
//   dimage FILE L T R B                BltImage by name (the file beside the scene)
//   dpicture FILE L T R B on|off       BltPicture by name (on: blended by its alpha)
//   release                            ReleaseSurface: the pass reaches the target
#pragma once

#include <map>
#include <memory>

#include "gui/draw/AccelScene.h"

class CDirectXDrawer;
class CDXFont;

class DrawerScene : public AccelScene {
 public:
  DrawerScene();
  ~DrawerScene() override;

 protected:
  bool ExtraCommand(const std::vector<std::string>& words, int lineNumber, bool& handled) override;
  bool Finish() override;

 private:
  Ptr<CDirectXDrawer> m_drawer;
  bool m_inPass = false;
  std::map<std::string, std::unique_ptr<CDXFont>> m_fonts;
};
