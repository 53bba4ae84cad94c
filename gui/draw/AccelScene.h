// A scene file drawn through the drawing device: one command a line, '#' starts a
// comment. Used by `orvix-guitool render` and the picture tests. No Qt here.
//
//   size W H                         the target, opaque black (first line; 1 to 4096)
//   clear COLOUR                     ClearViewport
//   caps [pow2] [square]             the texture sizes the device takes
//   texture NAME W H                 a texture (format 4: 32 bits with alpha), transparent
//   texfill NAME COLOUR [L T R B]    fills all or part of a texture
//   checker NAME COLOUR1 COLOUR2 N   fills a texture with N-pixel squares
//   colourkey NAME COLOUR            the texture's colour key
//   line X1 Y1 X2 Y2 COLOUR [COLOUR2]
//   thick X1 Y1 X2 Y2 THICKNESS COLOUR
//   outline L T R B COLOUR           AddRectangleOutline
//   fill L T R B COLOUR              FilledRectangle
//   boxed L T R B FILL BORDER        FilledOutLineRectangle
//   tri X1 Y1 X2 Y2 X3 Y3 C1 C2 C3
//   quad X1 Y1 X2 Y2 X3 Y3 X4 Y4 C1 C2 C3 C4
//   point X Y COLOUR
//   strip COLOUR X1 Y1 X2 Y2 ...     DrawLineStrip
//   blit NAME X Y ALPHA DEGREES [COLOUR]          QueueTextureBlt at a point
//   stretch NAME L T R B SL ST SR SB ALPHA DEGREES COLOUR
//   picture NAME FILE                a texture from a picture file (beside the scene)
//   zbuffer on|off                   the Z buffer: nearer (smaller) depths hide farther
//   tri3 X1 Y1 Z1 X2 Y2 Z2 X3 Y3 Z3 C1 C2 C3     a triangle with depths
//   viewport X Y W H                 SetViewPort
//   texrect NAME L T R B COLOUR [TU0 TV0 TU1 TV1]           TexturedRectangle, drawn at once
//   texquad NAME X1 Y1 X2 Y2 X3 Y3 X4 Y4 COLOUR [TU0 TV0 TU1 TV1]   its four-corner form
//   renderblt NAME                   the texture over the whole viewport (alpha blending off)
//   vbuffer TYPE LEFT TOP COLOUR X1 Y1 ...   a vertex buffer drawn orthogonally, scrolled to
//                                    (LEFT, TOP); TYPE points, lines, linestrip, triangles,
//                                    trianglestrip or trianglefan
//   alphablend on|off
//   draw                             DrawAll
//   record                           later batches go to a recording
//   replay                           ends the recording and draws it
//   replaytriangles N COLOUR         replays a recording of N triangle vertices
//   repeat N COMMAND...              the command N times (N up to 200,000)
// COLOUR is hex: RRGGBB (opaque) or AARRGGBB.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "gui/draw/CAccelDrawing_DirectX7.h"
#include "gui/draw/DVertexBuffer.h"
#include "gui/draw/DTexture.h"

class AccelScene {
 public:
  AccelScene();
  virtual ~AccelScene();
  /// The folder picture files are named from (the scene file's own).
  void SetFolder(const std::string& folder) { m_folder = folder; }
  /// Draws the scene text; false with Error() on a bad line (nothing half drawn is kept).
  bool Run(const std::string& text);
  const std::string& Error() const { return m_error; }
  /// The drawn picture (null before a successful Run).
  const PixelImage* Picture() const { return m_target.IsCreated() ? &m_result : nullptr; }
  /// What the device did, one line each: blit capacities, replayed pieces, texture sizes.
  std::vector<std::string> Stats() const;

 protected:
  /// A command this class does not know: handled set when a derived scene knows it.
  virtual bool ExtraCommand(const std::vector<std::string>& /*words*/, int /*lineNumber*/, bool& handled) {
    handled = false;
    return false;
  }
  /// Before the last batches are drawn at the end of a good scene.
  virtual bool Finish() { return true; }
  bool Fail(int lineNumber, const std::string& why);
  Ptr<CAccelDrawing_DirectX7>& Device() { return m_device; }
  DSurface& Target() { return m_target; }
  const std::string& Folder() const { return m_folder; }

 private:
  bool Command(const std::vector<std::string>& words, int lineNumber);

  std::string m_folder;
  Ptr<CAccelDrawing_DirectX7> m_device;
  DSurface m_target;
  PixelImage m_result;
  std::map<std::string, DTexture> m_textures;
  std::vector<std::string> m_textureStats;
  std::unique_ptr<RecordedPrimitives> m_recording;
  std::string m_error;
};
