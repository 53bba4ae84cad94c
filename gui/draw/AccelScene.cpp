#include "gui/draw/AccelScene.h"

#include <cmath>
#include <cstdlib>
#include <numbers>
#include <sstream>

namespace {
constexpr int kMaxRepeat = 200000;
constexpr int kMaxSide = 4096;

bool ParseInt(const std::string& s, int& out) {
  char* end = nullptr;
  const long v = std::strtol(s.c_str(), &end, 10);
  if (s.empty() || *end || v < -1000000 || v > 1000000) return false;
  out = static_cast<int>(v);
  return true;
}

bool ParseFloat(const std::string& s, float& out) {
  char* end = nullptr;
  const double v = std::strtod(s.c_str(), &end);
  if (s.empty() || *end || !std::isfinite(v)) return false;
  out = static_cast<float>(v);
  return true;
}

bool ParseColour(const std::string& s, uint32_t& out) {
  if (s.size() != 6 && s.size() != 8) return false;
  char* end = nullptr;
  const unsigned long v = std::strtoul(s.c_str(), &end, 16);
  if (*end) return false;
  out = static_cast<uint32_t>(v) | (s.size() == 6 ? 0xFF000000u : 0u);
  return true;
}
}  // namespace

AccelScene::AccelScene() = default;

AccelScene::~AccelScene() {
  if (!m_device) return;
  if (m_device->RenderTargetNesting() > 0) m_device->RestoreRenderTarget();
  if (CRGB_Functions::GetAccelDrawing() == m_device) CRGB_Functions::SetAccelDrawing(nullptr);
}

bool AccelScene::Run(const std::string& text) {
  CRGB_Functions::SetDirectDraw(true);
  DVertexBuffer::SetPointer3DInterface(true);
  if (CRGB_Functions::GetDisplayDepth() == 0) CRGB_Functions::StorePixelFormatData(32, 0xFF0000, 0xFF00, 0xFF);
  DTexture::SetDeviceCaps(TextureCaps{});
  std::istringstream in(text);
  std::string line;
  int number = 0;
  bool ok = true;
  while (ok && std::getline(in, line)) {
    ++number;
    if (const size_t hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string word; words >> word;) w.push_back(word);
    if (w.empty()) continue;
    ok = Command(w, number);
    if (!ok && m_error.empty()) m_error = "line " + std::to_string(number) + ": " + w[0] + " failed";
  }
  if (ok && !m_target.IsCreated()) {
    m_error = "the scene has no size line";
    ok = false;
  }
  if (ok) ok = Finish();
  if (ok) {
    m_device->DrawAll();
    m_device->SetUseZBuffer(false);
    if (m_recording) {
      m_device->RestoreRenderTarget();
      m_device->SetRenderTarget(m_target, nullptr);
      m_device->DrawGivenBuffer(*m_recording);
      m_recording.reset();
    }
    m_device->RestoreRenderTarget();
    m_result = m_target.Pixels()->Copy();
  } else if (m_device && m_device->RenderTargetNesting() > 0) {
    m_device->RestoreRenderTarget();
  }
  DTexture::SetDeviceCaps(TextureCaps{});
  if (!ok) m_target.ReleaseSurface();
  return ok;
}

bool AccelScene::Command(const std::vector<std::string>& w, int lineNumber) {
  auto fail = [&](const std::string& why) {
    m_error = "line " + std::to_string(lineNumber) + ": " + why;
    return false;
  };
  const std::string& c = w[0];
  auto ints = [&](size_t first, size_t count, int* out) {
    if (w.size() < first + count) return false;
    for (size_t i = 0; i < count; ++i)
      if (!ParseInt(w[first + i], out[i])) return false;
    return true;
  };
  auto colour = [&](size_t index, uint32_t& out) { return index < w.size() && ParseColour(w[index], out); };
  auto texture = [&](size_t index) -> DTexture* {
    if (index >= w.size()) return nullptr;
    auto found = m_textures.find(w[index]);
    return found == m_textures.end() ? nullptr : &found->second;
  };

  if (c == "size") {
    int v[2];
    if (m_target.IsCreated()) return fail("a second size line");
    if (!ints(1, 2, v) || v[0] < 1 || v[1] < 1 || v[0] > kMaxSide || v[1] > kMaxSide) return fail("size W H, 1 to 4096");
    if (!m_target.CreateSurface(v[0], v[1], kRenderTarget)) return fail("cannot make the target");
    m_target.Fill(0xFF000000, nullptr);
    m_device = CAccelDrawing_DirectX7::MakeDisplayDevice(m_target);
    if (!m_device) return fail("cannot make the drawing device");
    CRGB_Functions::SetAccelDrawing(m_device);
    if (m_device->SetRenderTarget(m_target, nullptr) != 1) return fail("cannot set the target");
    return true;
  }
  if (c == "caps") {
    TextureCaps caps;
    for (size_t i = 1; i < w.size(); ++i) {
      if (w[i] == "pow2") caps.powerOfTwo = true;
      else if (w[i] == "square") caps.square = true;
      else return fail("caps takes pow2 and square");
    }
    DTexture::SetDeviceCaps(caps);
    return true;
  }
  if (!m_target.IsCreated() && c != "caps") return fail("the first command must be size");
  if (c == "texture") {
    int v[2];
    if (w.size() != 4 || !ints(2, 2, v) || v[0] < 1 || v[1] < 1 || v[0] > 4096 || v[1] > 4096)
      return fail("texture NAME W H, 1 to 4096");
    DTexture& t = m_textures[w[1]];
    if (!t.CreateTexture(v[0], v[1], true, 4)) return fail("cannot make the texture");
    m_textureStats.push_back("texture " + w[1] + ": " + std::to_string(v[0]) + "x" + std::to_string(v[1]) + " -> " +
                             std::to_string(t.Width()) + "x" + std::to_string(t.Height()));
    return true;
  }
  if (!m_target.IsCreated()) return fail("the first command must be size");
  if (c == "texfill" || c == "colourkey" || c == "checker") {
    DTexture* t = texture(1);
    uint32_t col;
    if (!t || !colour(2, col)) return fail(c + " NAME COLOUR ...");
    if (c == "colourkey") return t->SetSourceColourKey(DColourKey{col & 0xFFFFFF, col & 0xFFFFFF});
    if (c == "checker") {
      uint32_t col2;
      int n;
      if (w.size() != 5 || !colour(3, col2) || !ints(4, 1, &n) || n < 1) return fail("checker NAME C1 C2 N");
      PixelImage& p = *t->Pixels();
      for (int y = 0; y < p.Height(); ++y)
        for (int x = 0; x < p.Width(); ++x) p.SetPixel(x, y, ((x / n + y / n) % 2) ? col2 : col);
      return true;
    }
    if (w.size() == 3) return t->Fill(col, nullptr);
    int r[4];
    if (!ints(3, 4, r)) return fail("texfill NAME COLOUR [L T R B]");
    const DRect rect{r[0], r[1], r[2], r[3]};
    return t->Fill(col, &rect);
  }
  if (c == "clear") {
    uint32_t col;
    if (!colour(1, col)) return fail("clear COLOUR");
    return m_device->ClearViewport(col, nullptr);
  }
  if (c == "line") {
    int v[4];
    uint32_t c1, c2;
    if (!ints(1, 4, v) || !colour(5, c1)) return fail("line X1 Y1 X2 Y2 COLOUR [COLOUR2]");
    c2 = c1;
    if (w.size() > 6 && !colour(6, c2)) return fail("bad second colour");
    m_device->AddLine(DPoint{v[0], v[1]}, DPoint{v[2], v[3]}, c1, c2);
    return true;
  }
  if (c == "thick") {
    int v[5];
    uint32_t col;
    if (!ints(1, 5, v) || !colour(6, col) || v[4] < 0 || v[4] > 256) return fail("thick X1 Y1 X2 Y2 T COLOUR");
    m_device->AddThickLine(v[0], v[1], v[2], v[3], v[4], col);
    return true;
  }
  if (c == "outline" || c == "fill" || c == "boxed") {
    int v[4];
    uint32_t c1, c2 = 0;
    if (!ints(1, 4, v) || !colour(5, c1) || (c == "boxed" && !colour(6, c2))) return fail(c + " L T R B COLOUR");
    const DRect r{v[0], v[1], v[2], v[3]};
    if (c == "outline") m_device->AddRectangleOutline(r, c1);
    else if (c == "fill") m_device->FilledRectangle(r, c1);
    else m_device->FilledOutLineRectangle(r, c1, c2);
    return true;
  }
  if (c == "tri") {
    int v[6];
    uint32_t k[3];
    if (!ints(1, 6, v) || !colour(7, k[0]) || !colour(8, k[1]) || !colour(9, k[2])) return fail("tri ...");
    m_device->AddTriangle(DPoint{v[0], v[1]}, DPoint{v[2], v[3]}, DPoint{v[4], v[5]}, k[0], k[1], k[2]);
    return true;
  }
  if (c == "quad") {
    int v[8];
    uint32_t k[4];
    if (!ints(1, 8, v) || !colour(9, k[0]) || !colour(10, k[1]) || !colour(11, k[2]) || !colour(12, k[3]))
      return fail("quad ...");
    m_device->FilledQuad(DPoint{v[0], v[1]}, DPoint{v[2], v[3]}, DPoint{v[4], v[5]}, DPoint{v[6], v[7]}, k[0], k[1],
                         k[2], k[3]);
    return true;
  }
  if (c == "point") {
    int v[2];
    uint32_t col;
    if (!ints(1, 2, v) || !colour(3, col)) return fail("point X Y COLOUR");
    m_device->AddPoint(DPoint{v[0], v[1]}, col);
    return true;
  }
  if (c == "strip") {
    uint32_t col;
    if (!colour(1, col) || w.size() % 2 != 0 || w.size() < 4 || (w.size() - 2) / 2 > CAccelDrawing_DirectX7::kStripCapacity)
      return fail("strip COLOUR X1 Y1 X2 Y2 ...");
    std::vector<DPoint> points((w.size() - 2) / 2);
    for (size_t i = 0; i < points.size(); ++i) {
      int v[2];
      if (!ints(2 + 2 * i, 2, v)) return fail("bad strip point");
      points[i] = DPoint{v[0], v[1]};
    }
    return m_device->DrawLineStrip(points.data(), static_cast<int>(points.size()), col);
  }
  if (c == "blit" || c == "stretch") {
    DTexture* t = texture(1);
    if (!t) return fail(c + ": unknown texture");
    float degrees;
    uint32_t col = 0xFFFFFFFF;
    if (c == "blit") {
      int v[3];
      if (!ints(2, 3, v) || w.size() < 6 || !ParseFloat(w[5], degrees) || (w.size() > 6 && !colour(6, col)))
        return fail("blit NAME X Y ALPHA DEGREES [COLOUR]");
      return m_device->QueueTextureBlt(*t, v[0], v[1], v[2], degrees * std::numbers::pi_v<float> / 180.f, col);
    }
    int v[9];
    if (!ints(2, 9, v) || w.size() != 13 || !ParseFloat(w[11], degrees) || !colour(12, col))
      return fail("stretch NAME L T R B SL ST SR SB ALPHA DEGREES COLOUR");
    return m_device->QueueTextureBlt(*t, DRect{v[0], v[1], v[2], v[3]}, DRect{v[4], v[5], v[6], v[7]}, v[8],
                                     degrees * std::numbers::pi_v<float> / 180.f, col);
  }
  if (c == "picture") {
    if (w.size() != 3) return fail("picture NAME FILE");
    const std::string path = w[2].front() == '/' || m_folder.empty() ? w[2] : m_folder + "/" + w[2];
    DTexture& t = m_textures[w[1]];
    if (!t.CreateSurface(path, true, 4)) return fail("cannot read the picture " + w[2]);
    return true;
  }
  if (c == "zbuffer") {
    if (w.size() != 2 || (w[1] != "on" && w[1] != "off")) return fail("zbuffer on|off");
    m_device->SetUseZBuffer(w[1] == "on");
    return true;
  }
  if (c == "tri3") {
    float v[9];
    uint32_t k[3];
    if (w.size() != 13 || !colour(10, k[0]) || !colour(11, k[1]) || !colour(12, k[2])) return fail("tri3 ...");
    for (int i = 0; i < 9; ++i)
      if (!ParseFloat(w[1 + i], v[i])) return fail("tri3 ...");
    m_device->AddTriangle(DVertex3{v[0], v[1], v[2]}, DVertex3{v[3], v[4], v[5]}, DVertex3{v[6], v[7], v[8]}, k[0],
                          k[1], k[2]);
    return true;
  }
  if (c == "viewport") {
    int v[4];
    if (w.size() != 5 || !ints(1, 4, v)) return fail("viewport X Y W H");
    return m_device->SetViewPort(DViewport{v[0], v[1], v[2], v[3], 0.f, 1.f});
  }
  if (c == "texrect" || c == "texquad") {
    DTexture* t = texture(1);
    const size_t corners = c == "texrect" ? 4 : 8;
    int v[8];
    uint32_t col;
    float uv[4] = {0, 0, 1, 1};
    const size_t base = 2 + corners + 1;
    if (!t || (w.size() != base && w.size() != base + 4) || !ints(2, corners, v) || !colour(2 + corners, col))
      return fail(c == "texrect" ? "texrect NAME L T R B COLOUR [TU0 TV0 TU1 TV1]"
                                 : "texquad NAME X1 Y1 X2 Y2 X3 Y3 X4 Y4 COLOUR [TU0 TV0 TU1 TV1]");
    const bool given = w.size() == base + 4;
    for (size_t i = 0; given && i < 4; ++i)
      if (!ParseFloat(w[base + i], uv[i])) return fail("bad texture coordinate");
    const SurfaceMemory* memory = t->Surface().get();
    const DPointF uv0{uv[0], uv[1]}, uv1{uv[2], uv[3]};
    if (c == "texrect") {
      const DRect r{v[0], v[1], v[2], v[3]};
      if (given) m_device->TexturedRectangle(r, memory, col, uv0, uv1);
      else m_device->TexturedRectangle(r, memory, col);
      return true;
    }
    const DPoint p1{v[0], v[1]}, p2{v[2], v[3]}, p3{v[4], v[5]}, p4{v[6], v[7]};
    if (given) m_device->TexturedRectangle(p1, p2, p3, p4, memory, col, uv0, uv1);
    else m_device->TexturedRectangle(p1, p2, p3, p4, memory, col);
    return true;
  }
  if (c == "renderblt") {
    DTexture* t = texture(1);
    if (!t || w.size() != 2) return fail("renderblt NAME");
    return m_device->RenderBlt(*t);
  }
  if (c == "vbuffer") {
    static const std::map<std::string, DPrimitiveType> kTypes = {
        {"points", kPointList},       {"lines", kLineList},
        {"linestrip", kLineStrip},    {"triangles", kTriangleList},
        {"trianglestrip", kTriangleStrip}, {"trianglefan", kTriangleFan}};
    const auto type = w.size() > 1 ? kTypes.find(w[1]) : kTypes.end();
    float left, top;
    uint32_t col;
    if (type == kTypes.end() || w.size() < 7 || (w.size() - 5) % 2 != 0 || !ParseFloat(w[2], left) ||
        !ParseFloat(w[3], top) || !colour(4, col) || (w.size() - 5) / 2 > DVertexBuffer::kMaxVertices)
      return fail("vbuffer TYPE LEFT TOP COLOUR X1 Y1 ...");
    const int count = static_cast<int>((w.size() - 5) / 2);
    DVertexBuffer buffer;
    void* data = nullptr;
    if (!buffer.CreateVertexBuffer(kFvfXyzDiffuse, count) || !buffer.Lock(&data, 0))
      return fail("cannot make the vertex buffer");
    auto* vertices = static_cast<DXyzVertex*>(data);
    for (int i = 0; i < count; ++i) {
      if (!ParseFloat(w[5 + 2 * i], vertices[i].x) || !ParseFloat(w[6 + 2 * i], vertices[i].y)) {
        buffer.Unlock();
        return fail("bad vbuffer point");
      }
      vertices[i].colour = col;
    }
    buffer.Unlock();
    return m_device->RenderVertexBufferOrthogonally(type->second, buffer, 0, count, 0, left, top);
  }
  if (c == "alphablend") {
    if (w.size() != 2 || (w[1] != "on" && w[1] != "off")) return fail("alphablend on|off");
    m_device->SetUseAlphaBlend(w[1] == "on");
    return true;
  }
  if (c == "draw") return m_device->DrawAll();
  if (c == "record") {
    if (m_recording) return fail("already recording");
    m_device->DrawAll();
    m_recording = std::make_unique<RecordedPrimitives>();
    m_device->BeginRecording(*m_recording);
    return true;
  }
  if (c == "replay") {
    if (!m_recording) return fail("replay without record");
    m_device->DrawAll();
    m_device->RestoreRenderTarget();  // ends the recording
    if (m_device->SetRenderTarget(m_target, nullptr) != 1) return fail("cannot set the target");
    const bool drawn = m_device->DrawGivenBuffer(*m_recording);
    m_recording.reset();
    return drawn;
  }
  if (c == "replaytriangles") {
    int n;
    uint32_t col;
    if (!ints(1, 1, &n) || n < 0 || n > 3000000 || !colour(2, col)) return fail("replaytriangles N COLOUR");
    RecordedPrimitives rec;
    rec.lines.recorded = rec.blits.recorded = false;
    rec.triangles.buffer.resize(static_cast<size_t>(n));
    // Small triangles along the top rows, each its own pixel.
    const int width = std::max(1, m_target.Width());
    for (int i = 0; i + 2 < n; i += 3) {
      const float x = static_cast<float>((i / 3) % width), y = static_cast<float>((i / 3) / width % 4);
      rec.triangles.buffer[i] = ColourVertex{x, y, 0, 1, col};
      rec.triangles.buffer[i + 1] = ColourVertex{x + 1, y, 0, 1, col};
      rec.triangles.buffer[i + 2] = ColourVertex{x, y + 1, 0, 1, col};
    }
    rec.triangles.count = rec.triangles.capacity = n;
    return m_device->DrawGivenBuffer(rec);
  }
  if (c == "repeat") {
    int n;
    if (w.size() < 3 || !ints(1, 1, &n) || n < 0 || n > kMaxRepeat) return fail("repeat N COMMAND ...");
    const std::vector<std::string> inner(w.begin() + 2, w.end());
    for (int i = 0; i < n; ++i)
      if (!Command(inner, lineNumber)) return false;
    return true;
  }
  bool handled = false;
  const bool done = ExtraCommand(w, lineNumber, handled);
  if (handled) return done;
  return fail("unknown command '" + c + "'");
}

bool AccelScene::Fail(int lineNumber, const std::string& why) {
  m_error = "line " + std::to_string(lineNumber) + ": " + why;
  return false;
}

std::vector<std::string> AccelScene::Stats() const {
  std::vector<std::string> out;
  for (int capacity : m_device->Stats().blitCapacityGrowth)
    out.push_back("blit capacity: " + std::to_string(capacity / 2) + " -> " + std::to_string(capacity));
  const std::vector<int>& pieces = m_device->Stats().pieces;
  if (!pieces.empty()) {
    std::string line = "replayed pieces:";
    for (size_t i = 0; i < pieces.size(); ++i) line += (i ? " + " : " ") + std::to_string(pieces[i]);
    out.push_back(line);
  }
  out.insert(out.end(), m_textureStats.begin(), m_textureStats.end());
  out.push_back("draw calls: " + std::to_string(m_device->Stats().drawCalls));
  return out;
}
