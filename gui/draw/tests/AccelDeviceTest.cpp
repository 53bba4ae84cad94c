// The drawing device's life (kinds, the recording form, release), the interface's own
// defaults, the Z buffer, viewports, vertex buffers and the four-corner textured
// rectangles.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/tests/LogCapture.h"
#include "gui/draw/CAccelDrawing_DirectX7.h"
#include "gui/draw/CRGB_Functions.h"
#include "gui/draw/DIndexBuffer.h"
#include "gui/draw/DTexture.h"
#include "gui/draw/DVertexBuffer.h"

namespace {

class AccelDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CRGB_Functions::SetDirectDraw(true);
    CRGB_Functions::StorePixelFormatData(32, 0xFF0000, 0xFF00, 0xFF);
    DVertexBuffer::SetPointer3DInterface(true);
    DIndexBuffer::SetPointer3DInterface(true);
    ASSERT_TRUE(target.CreateSurface(64, 48, kRenderTarget));
    target.Fill(0xFF000000, nullptr);
  }
  void TearDown() override {
    CRGB_Functions::SetAccelDrawing(nullptr);
    CRGB_Functions::SetDirectDraw(true);
  }
  uint32_t At(int x, int y) { return target.Pixels()->Pixel(x, y); }
  Ptr<CAccelDrawing_DirectX7> Device() {
    auto device = CAccelDrawing_DirectX7::MakeDisplayDevice(target);
    CRGB_Functions::SetAccelDrawing(device);
    return device;
  }

  DSurface target;
};

// Only what the interface leaves abstract, so that its own defaults can be called.
class BareDevice final : public CAccelDrawing {
 public:
  bool ClearViewport(int, int, int, const DRect*) override { return false; }
  bool ClearViewport(uint32_t, const DRect*) override { return false; }
  bool Create(int) override { return false; }
  void GetCaps() override {}
  int SetRenderTarget(DSurface&, const DRect*) override { return 0; }
  using CAccelDrawing::SetRenderTarget;
  void RestoreRenderTarget() override {}
  void RestoreZBuffer() override {}
  void AddPoint(DPoint, uint32_t) override {}
  void AddPoints(const DPoint*, int, const uint32_t*) override {}
  void AddPoints(const DPoint*, int, uint32_t) override {}
  bool DrawPoints() override { return false; }
  void AddThickLine(int, int, int, int, int, uint32_t) override {}
  void AddLine(int, int, int, int, uint32_t) override {}
  void AddLine(DPoint, DPoint, uint32_t, uint32_t) override {}
  void AddThickLine(DPoint, DPoint, int, uint32_t) override {}
  void AddLine(DPoint, DPoint, uint32_t) override {}
  void AddQuadOutline(DPointF, DPointF, DPointF, DPointF, uint32_t) override {}
  void AddRectangleOutline(const DRect&, uint32_t) override {}
  void AddRectangleOutline(DPoint, int, int, uint32_t) override {}
  void AddPolygonOutline(const DPoint*, int, uint32_t) override {}
  bool DrawLines() override { return false; }
  bool DrawLineStrip(DPoint*, int, const uint32_t*) override { return false; }
  bool DrawLineStrip(DPoint*, int, uint32_t) override { return false; }
  void AddTriangle(DVertex3, DVertex3, DVertex3, uint32_t, uint32_t, uint32_t) override {}
  void AddTriangle(DPoint, DPoint, DPoint, uint32_t, uint32_t, uint32_t) override {}
  void AddTriangle(DVertex3, DVertex3, DVertex3, uint32_t) override {}
  void AddTriangle(DPoint, DPoint, DPoint, uint32_t) override {}
  void FilledQuad(DPoint, DPoint, DPoint, DPoint, uint32_t, uint32_t, uint32_t, uint32_t) override {}
  void FilledQuad(DPoint, DPoint, DPoint, DPoint, uint32_t) override {}
  void FilledOutLineQuad(DPoint&, DPoint&, DPoint&, DPoint&, uint32_t, uint32_t) override {}
  bool DrawTriangles() override { return false; }
};

TEST_F(AccelDeviceTest, TheInterfaceLogsWhatItDoesNotOfferAndGivesPlainDefaults) {
  BareDevice base;
  CAccelDrawing& device = base;
  DVertexBuffer buffer;
  DIndexBuffer indices;
  DViewport viewport;
  DTexture texture;
  struct Case {
    const char* log;
    std::function<void()> call;
  };
  const Case cases[] = {
      {"CAccelDrawing::GetViewPort: Unsupported", [&] { EXPECT_FALSE(device.GetViewPort(viewport)); }},
      {"CAccelDrawing::SetViewPort: Unsupported", [&] { EXPECT_FALSE(device.SetViewPort(viewport)); }},
      {"CAccelDrawing::Pause3DDrawing: Unsupported", [&] { device.Pause3DDrawing(true); }},
      {"CAccelDrawing::SetUseZBuffer: Unsupported", [&] { device.SetUseZBuffer(true); }},
      {"CAccelDrawing::SetUseAlphaBlend: Unsupported", [&] { device.SetUseAlphaBlend(true); }},
      {"CAccelDrawing::SetAlphaSourceForTextures: Unsupported", [&] { device.SetAlphaSourceForTextures(1); }},
      {"CAccelDrawing::SetEnableLighting: Unsupported", [&] { device.SetEnableLighting(true); }},
      {"FilledRectangle - Not Implemented", [&] { device.FilledRectangle(DRect{0, 0, 1, 1}, 0); }},
      {"FilledOutLineRectangle - Not Implemented", [&] { device.FilledOutLineRectangle(DRect{0, 0, 1, 1}, 0, 0); }},
      {"CAccelDrawing::DrawVertexBuffer: Unsupported",
       [&] { EXPECT_FALSE(device.DrawVertexBuffer(kTriangleList, buffer, 0, 3)); }},
      {"CAccelDrawing::DrawIndexedVertexBuffer: Unsupported",
       [&] { EXPECT_FALSE(device.DrawIndexedVertexBuffer(kTriangleList, buffer, 0, 3, 0, indices, 3)); }},
      {"CAccelDrawing::RenderVertexBufferOrthogonally: Unsupported",
       [&] { EXPECT_FALSE(device.RenderVertexBufferOrthogonally(kLineList, buffer, 0, 2, 0, 0.f, 0.f)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.log);
    LogCapture log;
    c.call();
    EXPECT_EQ(log.Count(c.log), 1);
  }
  EXPECT_STREQ(device.GetClassName(), "CAccelDrawing");
  EXPECT_TRUE(device.ReleaseDevice());
  EXPECT_EQ(device.SetRenderTarget(texture, nullptr), 0);
  EXPECT_EQ(device.BeginScene(), 0);
  EXPECT_EQ(device.EndScene(), 0);
  EXPECT_FALSE(device.DrawTriangleList(nullptr, 0));
  EXPECT_FALSE(device.DrawIndexedTriangleList(nullptr, 0, nullptr, 0));
  EXPECT_EQ(device.GetTextureFilter(), 0);
  EXPECT_FALSE(device.QueueTextureBlt(texture, 0, 0, 1, 0.f, 0xFFFFFFFF));
  EXPECT_FALSE(device.BltTexture());
  EXPECT_FALSE(device.RenderBlt(texture));
  EXPECT_TRUE(device.DrawAll());
  RecordedPrimitives recording;
  EXPECT_FALSE(device.DrawGivenBuffer(recording));
  EXPECT_EQ(device.GetRenderTargetLock(), nullptr);
}

TEST_F(AccelDeviceTest, OnlyTheSoftwareKindIsMadeAndTheDisplayWindowFallsBackToIt) {
  struct Case {
    int kind;
    bool made;
    const char* log;
  };
  const Case cases[] = {
      {2, false, "Failed to setup the Direct3D TnL HAL device."},
      {1, false, "Failed to setup the Direct3D HAL device."},
      {0, true, "Software emulated 3D Device created successfully"},
      {5, true, "Software emulated 3D Device created successfully"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    LogCapture log;
    CAccelDrawing_DirectX7 device(target);
    EXPECT_EQ(device.Create(c.kind), c.made);
    EXPECT_EQ(device.IsCreated(), c.made);
    EXPECT_TRUE(log.Contains(c.log)) << log.Text();
    if (c.made) {
      EXPECT_EQ(device.GetAlphaSource(), 1);  // set up for alpha blending
    }
  }
  // The display device is shared by reference count: the process-wide handle holds one.
  {
    Ptr<CAccelDrawing_DirectX7> device = CAccelDrawing_DirectX7::MakeDisplayDevice(target);
    ASSERT_NE(device, nullptr);
    EXPECT_TRUE(device->HasClassName("CAccelDrawing_DirectX7"));
    EXPECT_EQ(device->GetReferenceCount(), 1);
    CRGB_Functions::SetAccelDrawing(device);
    EXPECT_EQ(device->GetReferenceCount(), 2);
    CRGB_Functions::SetAccelDrawing(nullptr);
    EXPECT_EQ(device->GetReferenceCount(), 1);
  }
  // No display, or no surface: no device results.
  CRGB_Functions::SetDirectDraw(false);
  {
    LogCapture log;
    EXPECT_EQ(CAccelDrawing_DirectX7::MakeDisplayDevice(target), nullptr);
    EXPECT_TRUE(log.Contains("Invalid LPDIRECTDRAW7 pointer passed to Create.  CAccelDrawing Create failed"));
  }
  CRGB_Functions::SetDirectDraw(true);
  LogCapture log;
  EXPECT_EQ(CAccelDrawing_DirectX7::MakeDisplayDevice(DSurface{}), nullptr);
  EXPECT_TRUE(log.Contains("Invalid surface passed to Create.  CAccelDrawing Create failed"));
}

TEST_F(AccelDeviceTest, ADeviceNotCreatedOrReleasedDrawsNothingAndQueuesNothing) {
  CAccelDrawing_DirectX7 device(target);
  DSurface other;
  ASSERT_TRUE(other.CreateSurface(8, 8, kRenderTarget));
  {
    LogCapture log;
    EXPECT_EQ(device.SetRenderTarget(other, nullptr), 0);
    EXPECT_TRUE(log.Contains("Failed to Set Render Target")) << log.Text();
  }
  EXPECT_EQ(device.RenderTargetNesting(), 0);
  EXPECT_FALSE(device.GetRenderTargetLock()->HeldByMe());
  EXPECT_NE(device.BeginScene(), 0);
  DViewport viewport;
  EXPECT_FALSE(device.GetViewPort(viewport));

  // The failed target is not kept: there is nothing to make a device on now.
  EXPECT_FALSE(device.Create(0));

  CAccelDrawing_DirectX7 released(target);
  ASSERT_TRUE(released.Create(0));
  ASSERT_EQ(released.SetRenderTarget(target, nullptr), 1);
  released.FilledRectangle(DRect{0, 0, 4, 4}, 0xFFFFFFFF);
  EXPECT_TRUE(released.ReleaseDevice());
  EXPECT_FALSE(released.IsCreated());
  // Released: every add is dropped, nothing is written through the arrays it let go of.
  released.FilledRectangle(DRect{0, 0, 4, 4}, 0xFFFFFFFF);
  released.AddLine(0, 0, 4, 0, 0xFFFFFFFF);
  EXPECT_FALSE(released.QueueTextureBlt(DTexture{}, 0, 0, 1, 0.f, 0xFFFFFFFF));
  EXPECT_EQ(released.TriangleCount(), 0);
  EXPECT_EQ(released.LineCount(), 0);
  EXPECT_TRUE(released.DrawAll());  // nothing queued
  released.RestoreRenderTarget();
  EXPECT_EQ(At(1, 1), 0xFF000000u);
}

TEST_F(AccelDeviceTest, TheRecordingDeviceOnlyRecords) {
  CAccelDrawing_DirectX7 recorder;
  {
    LogCapture log;
    EXPECT_FALSE(recorder.Create(0));
    EXPECT_TRUE(log.Contains("Couldn't query the Direct3D3 interface"));
    EXPECT_EQ(recorder.SetRenderTarget(target, nullptr), 0);
    EXPECT_TRUE(log.Contains("CAccelDrawing_DirectX7::SetRenderTarget - TestCooperativeLevel failed"));
    recorder.AddPoint(DPoint{1, 1}, 0xFFFFFFFF);
    EXPECT_TRUE(log.Contains("Points: Failed to lock points vertex buffer"));
  }
  // Before a recording begins there is nowhere to queue: the adds are dropped.
  recorder.AddLine(0, 0, 4, 0, 0xFFFFFFFF);
  recorder.FilledRectangle(DRect{0, 0, 2, 2}, 0xFFFFFFFF);
  EXPECT_EQ(recorder.LineCount(), 0);
  EXPECT_EQ(recorder.TriangleCount(), 0);

  RecordedPrimitives recording;
  recorder.BeginRecording(recording);
  recorder.FilledRectangle(DRect{2, 2, 6, 6}, 0xFF00FF00);
  recorder.AddLine(0, 10, 8, 10, 0xFFFF0000);
  EXPECT_TRUE(recorder.DrawAll());
  recorder.RestoreRenderTarget();
  EXPECT_EQ(recording.triangles.count, 6);
  EXPECT_EQ(recording.lines.count, 2);
  EXPECT_EQ(At(3, 3), 0xFF000000u);  // nothing drawn by the recorder

  auto display = Device();
  ASSERT_EQ(display->SetRenderTarget(target, nullptr), 1);
  EXPECT_TRUE(display->DrawGivenBuffer(recording));
  display->RestoreRenderTarget();
  EXPECT_EQ(At(3, 3), 0xFF00FF00u);
  EXPECT_EQ(At(7, 10), 0xFFFF0000u);
}

TEST_F(AccelDeviceTest, TheZBufferKeepsTheNearerOfOverlappingTriangles) {
  auto device = Device();
  ASSERT_EQ(device->SetRenderTarget(target, nullptr), 1);
  {
    LogCapture log;
    device->SetUseZBuffer(true);
    EXPECT_TRUE(log.Contains("*** Z Buffer created successfully ***"));
  }
  EXPECT_TRUE(device->HasZBuffer());
  ASSERT_TRUE(device->ClearViewport(0xFF000000, nullptr));
  // The near one first, then a farther one over the same pixels, then a nearer line.
  device->AddTriangle(DVertex3{0, 0, 0.2f}, DVertex3{20, 0, 0.2f}, DVertex3{0, 20, 0.2f}, 0xFFFF0000);
  device->AddTriangle(DVertex3{0, 0, 0.8f}, DVertex3{30, 0, 0.8f}, DVertex3{0, 30, 0.8f}, 0xFF00FF00);
  device->DrawTriangles();
  EXPECT_EQ(At(2, 2), 0xFFFF0000u);   // the near one stays
  EXPECT_EQ(At(22, 2), 0xFF00FF00u);  // the far one where nothing nearer is
  // A triangle that slopes through the other: each pixel shows whichever is nearer.
  device->AddTriangle(DVertex3{0, 5, 0.f}, DVertex3{40, 5, 1.f}, DVertex3{0, 6, 0.f}, 0xFF0000FF);
  device->DrawTriangles();
  EXPECT_EQ(At(2, 5), 0xFF0000FFu);   // depth about 0.05: nearer than 0.2
  EXPECT_EQ(At(12, 5), 0xFFFF0000u);  // depth about 0.3: behind the red
  // Clearing the viewport clears the depths too; without the buffer, order decides.
  ASSERT_TRUE(device->ClearViewport(0xFF000000, nullptr));
  device->AddTriangle(DVertex3{0, 0, 0.9f}, DVertex3{20, 0, 0.9f}, DVertex3{0, 20, 0.9f}, 0xFFFFFFFF);
  device->DrawTriangles();
  EXPECT_EQ(At(2, 2), 0xFFFFFFFFu);
  device->SetUseZBuffer(false);
  EXPECT_FALSE(device->HasZBuffer());
  device->AddTriangle(DVertex3{0, 0, 1.f}, DVertex3{20, 0, 1.f}, DVertex3{0, 20, 1.f}, 0xFF808080);
  device->DrawTriangles();
  EXPECT_EQ(At(2, 2), 0xFF808080u);
  device->RestoreRenderTarget();

  // The buffer is made again for a new target of another size.
  DSurface small;
  ASSERT_TRUE(small.CreateSurface(8, 8, kRenderTarget));
  device->SetUseZBuffer(true);
  ASSERT_EQ(device->SetRenderTarget(small, nullptr), 1);
  ASSERT_TRUE(device->ClearViewport(0xFF000000, nullptr));
  device->AddTriangle(DVertex3{0, 0, 0.5f}, DVertex3{8, 0, 0.5f}, DVertex3{0, 8, 0.5f}, 0xFFFF0000);
  device->AddTriangle(DVertex3{0, 0, 0.6f}, DVertex3{8, 0, 0.6f}, DVertex3{0, 8, 0.6f}, 0xFF00FF00);
  device->DrawTriangles();
  EXPECT_EQ(small.Pixels()->Pixel(6, 0), 0xFFFF0000u);
  device->RestoreRenderTarget();
}

TEST_F(AccelDeviceTest, ViewportsAndLightingAreKeptAsSet) {
  auto device = Device();
  ASSERT_EQ(device->SetRenderTarget(target, nullptr), 1);
  DViewport v;
  ASSERT_TRUE(device->GetViewPort(v));
  EXPECT_EQ(v.width, 64);
  EXPECT_EQ(v.height, 48);
  ASSERT_TRUE(device->SetViewPort(DViewport{4, 5, 10, 12, 0.25f, 0.75f}));
  ASSERT_TRUE(device->GetViewPort(v));
  EXPECT_EQ(v.x, 4);
  EXPECT_EQ(v.y, 5);
  EXPECT_EQ(v.width, 10);
  EXPECT_EQ(v.height, 12);
  EXPECT_EQ(v.minZ, 0.25f);
  EXPECT_EQ(device->GetViewport(), (DRect{4, 5, 14, 17}));
  {
    LogCapture log;
    EXPECT_FALSE(device->SetViewPort(DViewport{0, 0, -1, 4}));
    EXPECT_FALSE(device->SetViewPort(DViewport{0, 0, 4, 4, 0.8f, 0.2f}));
    EXPECT_EQ(log.Count("CAccelDrawing_DirectX7::SetViewPort - Failed in SetViewport with error of"), 2);
  }
  EXPECT_EQ(device->GetViewport(), (DRect{4, 5, 14, 17}));
  // Lighting is kept; the pre-lit vertices of this device look the same either way.
  device->SetEnableLighting(false);
  EXPECT_FALSE(device->GetEnableLighting());
  device->FilledRectangle(DRect{0, 0, 64, 48}, 0xFF112233);
  device->DrawTriangles();
  EXPECT_EQ(At(5, 6), 0xFF112233u);
  EXPECT_EQ(At(3, 6), 0xFF000000u);  // outside the viewport
  device->RestoreRenderTarget();
}

TEST_F(AccelDeviceTest, VertexBuffersAreMadeOnlyWithADeviceAndInLayoutsItDraws) {
  DVertexBuffer buffer;
  DVertexBuffer::SetPointer3DInterface(false);
  {
    LogCapture log;
    EXPECT_FALSE(buffer.CreateVertexBuffer(kFvfXyzRhwDiffuse, 4));
    EXPECT_TRUE(log.Contains("SetPointer3DInterface needs to be called before using a DVertexBuffer"));
  }
  DVertexBuffer::SetPointer3DInterface(true);
  struct Case {
    uint32_t format;
    int count;
    bool made;
  };
  const Case cases[] = {
      {kFvfXyzRhwDiffuse, 4, true},   {kFvfXyzDiffuse, 1, true},     {kFvfLitVertex, 65535, true},
      {kFvfXyzRhwDiffuse, 0, false},  {kFvfXyzRhwDiffuse, 65536, false}, {0x102, 4, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.format << " x " << std::dec << c.count);
    EXPECT_EQ(buffer.CreateVertexBuffer(c.format, c.count), c.made);
    EXPECT_EQ(buffer.IsCreated(), c.made);
  }
  ASSERT_TRUE(buffer.CreateVertexBuffer(kFvfXyzRhwDiffuse, 4));
  void* data = nullptr;
  EXPECT_TRUE(buffer.Lock(&data, DVertexBuffer::kLockDiscard));
  EXPECT_NE(data, nullptr);
  EXPECT_EQ(buffer.LastLockFlags(), 0x2002);
  EXPECT_FALSE(buffer.Lock(&data, 0));  // already locked
  EXPECT_TRUE(buffer.Unlock());
  EXPECT_FALSE(buffer.Unlock());
  EXPECT_TRUE(buffer.Lock(&data, DVertexBuffer::kLockReadOnly));
  EXPECT_EQ(buffer.LastLockFlags(), 0x11);
  EXPECT_TRUE(buffer.Unlock());

  DIndexBuffer indices;
  DIndexBuffer::SetPointer3DInterface(false);
  EXPECT_FALSE(indices.CreateIndexBuffer());
  EXPECT_FALSE(indices.IsCreated());
  DIndexBuffer::SetPointer3DInterface(true);
  ASSERT_TRUE(indices.CreateIndexBuffer());
  uint16_t* index = nullptr;
  EXPECT_TRUE(indices.Lock(&index));
  EXPECT_EQ(index, indices.Indices());
}

TEST_F(AccelDeviceTest, VertexBuffersDrawInTargetPixelsOrScrolledThroughTheProjection) {
  auto device = Device();
  ASSERT_EQ(device->SetRenderTarget(target, nullptr), 1);
  // Pre-transformed: a fan of two triangles covering 4..12 x 4..12.
  DVertexBuffer fan;
  ASSERT_TRUE(fan.CreateVertexBuffer(kFvfXyzRhwDiffuse, 4));
  void* data = nullptr;
  ASSERT_TRUE(fan.Lock(&data, 0));
  const ColourVertex corners[4] = {{4, 4, 0, 1, 0xFFFF0000}, {12, 4, 0, 1, 0xFFFF0000},
                                   {12, 12, 0, 1, 0xFFFF0000}, {4, 12, 0, 1, 0xFFFF0000}};
  std::memcpy(data, corners, sizeof corners);
  fan.Unlock();
  EXPECT_TRUE(device->DrawVertexBuffer(kTriangleFan, fan, 0, 4));
  EXPECT_EQ(At(4, 4), 0xFFFF0000u);
  EXPECT_EQ(At(11, 11), 0xFFFF0000u);
  EXPECT_EQ(At(12, 12), 0xFF000000u);
  // A range past the buffer is refused and nothing beyond it is read.
  EXPECT_FALSE(device->DrawVertexBuffer(kTriangleFan, fan, 2, 4));
  EXPECT_TRUE(device->DrawVertexBuffer(kTriangleFan, fan, 0, 0));

  // Scrolled lines: the point (left, top) lands on the viewport's top-left pixel.
  ASSERT_TRUE(device->SetViewPort(DViewport{20, 10, 40, 30}));
  DVertexBuffer lines;
  ASSERT_TRUE(lines.CreateVertexBuffer(kFvfXyzDiffuse, 4));
  ASSERT_TRUE(lines.Lock(&data, 0));
  const DXyzVertex scrolled[4] = {{1000, 500, 0, 0xFF00FF00}, {1010, 500, 0, 0xFF00FF00},
                                  {1005, 502, 0, 0xFF0000FF}, {1005, 512, 0, 0xFF0000FF}};
  std::memcpy(data, scrolled, sizeof scrolled);
  lines.Unlock();
  EXPECT_TRUE(device->RenderVertexBufferOrthogonally(kLineList, lines, 0, 4, 0, 1000.f, 500.f));
  EXPECT_EQ(At(20, 10), 0xFF00FF00u);
  EXPECT_EQ(At(29, 10), 0xFF00FF00u);
  EXPECT_EQ(At(30, 10), 0xFF000000u);  // the last pixel is left off
  EXPECT_EQ(At(25, 12), 0xFF0000FFu);
  EXPECT_EQ(At(25, 21), 0xFF0000FFu);
  EXPECT_EQ(device->GetProjectionTransform(), DMatrix::OrthoOffCenterLH(1000, 1040, 530, 500, 0, 1));
  // A RenderBlt in between leaves its world transform; the scrolled draw does not use it.
  DTexture texture;
  ASSERT_TRUE(texture.CreateTexture(2, 2, true, 4));
  ASSERT_TRUE(device->RenderBlt(texture));
  device->SetUseAlphaBlend(true);
  ASSERT_TRUE(device->ClearViewport(0xFF000000, nullptr));
  EXPECT_TRUE(device->RenderVertexBufferOrthogonally(kLineList, lines, 0, 2, 0, 1000.f, 500.f));
  EXPECT_EQ(At(20, 10), 0xFF00FF00u);
  EXPECT_EQ(device->GetWorldTransform(), DMatrix::Identity());

  // Indexed: indices count from the first vertex; a triangle with one past the range is left out.
  ASSERT_TRUE(device->SetViewPort(DViewport{0, 0, 64, 48}));
  ASSERT_TRUE(device->ClearViewport(0xFF000000, nullptr));
  DIndexBuffer indices;
  ASSERT_TRUE(indices.CreateIndexBuffer());
  uint16_t* index = nullptr;
  ASSERT_TRUE(indices.Lock(&index));
  const uint16_t list[6] = {0, 1, 2, 0, 2, 4};
  std::memcpy(index, list, sizeof list);
  EXPECT_TRUE(device->DrawIndexedVertexBuffer(kTriangleList, fan, 0, 4, 0, indices, 6));
  EXPECT_EQ(At(11, 5), 0xFFFF0000u);  // above the diagonal: the first triangle
  EXPECT_EQ(At(5, 11), 0xFF000000u);  // below it: the one left out
  EXPECT_FALSE(device->DrawIndexedVertexBuffer(kTriangleStrip, fan, 0, 4, 0, indices, 6));
  EXPECT_FALSE(device->DrawIndexedVertexBuffer(kTriangleList, fan, 0, 4, 0, indices, 65536));
  device->RestoreRenderTarget();
}

TEST_F(AccelDeviceTest, TexturedRectanglesSpreadTheirCoordinatesOverTheFourCorners) {
  auto device = Device();
  DTexture texture;
  ASSERT_TRUE(texture.CreateTexture(2, 2, true, 4));
  texture.Pixels()->SetPixel(0, 0, 0xFFFF0000);
  texture.Pixels()->SetPixel(1, 0, 0xFF00FF00);
  texture.Pixels()->SetPixel(0, 1, 0xFF0000FF);
  texture.Pixels()->SetPixel(1, 1, 0xFFFFFFFF);
  const SurfaceMemory* t = texture.Surface().get();
  ASSERT_EQ(device->SetRenderTarget(target, nullptr), 1);
  device->SetTextureFilter(1);
  // The four forms: whole texture or the given corner coordinates, from a rectangle or four corners.
  device->TexturedRectangle(DRect{0, 0, 8, 8}, t, 0xFFFFFFFF);
  device->TexturedRectangle(DPoint{10, 0}, DPoint{18, 0}, DPoint{18, 8}, DPoint{10, 8}, t, 0xFFFFFFFF);
  device->TexturedRectangle(DRect{20, 0, 28, 8}, t, 0xFFFFFFFF, DPointF{0.5f, 0.5f}, DPointF{1, 1});
  device->TexturedRectangle(DPoint{30, 0}, DPoint{38, 0}, DPoint{38, 8}, DPoint{30, 8}, t, 0xFF808080,
                            DPointF{1, 0}, DPointF{0, 1});  // turned left to right, half bright
  for (int x : {0, 10}) {
    EXPECT_EQ(At(x + 1, 1), 0xFFFF0000u) << x;
    EXPECT_EQ(At(x + 6, 1), 0xFF00FF00u) << x;
    EXPECT_EQ(At(x + 1, 6), 0xFF0000FFu) << x;
    EXPECT_EQ(At(x + 6, 6), 0xFFFFFFFFu) << x;
  }
  EXPECT_EQ(At(21, 1), 0xFFFFFFFFu);  // only the bottom-right texel
  EXPECT_EQ(At(27, 7), 0xFFFFFFFFu);
  EXPECT_EQ(At(31, 1), 0xFF008000u);  // green, now at the left, times the grey
  EXPECT_EQ(At(37, 1), 0xFF800000u);
  EXPECT_EQ(At(8, 1), 0xFF000000u);  // the right edge is not drawn
  device->RestoreRenderTarget();
}

// Noise with every kind of alpha: clear, opaque and in between.
void AccelDeviceNoise(PixelImage& p, uint32_t seed) {
  for (int y = 0; y < p.Height(); ++y)
    for (int x = 0; x < p.Width(); ++x) {
      seed ^= seed << 13, seed ^= seed >> 17, seed ^= seed << 5;
      const uint32_t alpha = (seed >> 29) < 2 ? 0u : (seed >> 29) < 4 ? 0xFF000000u : seed & 0xFF000000u;
      p.SetPixel(x, y, alpha | (seed & 0xFFFFFFu));
    }
}

TEST_F(AccelDeviceTest, QueuedBlitsDrawnTogetherGiveThePixelsOfOneAfterAnother) {
  // One flush draws its plain blits a band of rows at a time; the pixels must be those of
  // each blit flushed on its own, whatever the blits' order, overlap, alpha or shape.
  auto frameDevice = Device();  // textures are made with a device
  DSurface together, alone;
  ASSERT_TRUE(together.CreateSurface(90, 150, kRenderTarget));
  ASSERT_TRUE(alone.CreateSurface(90, 150, kRenderTarget));
  DTexture back, layers[3];
  ASSERT_TRUE(back.CreateTexture(90, 150, true, 0));
  back.Fill(0xFF203040, nullptr);
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(layers[i].CreateTexture(80, 140, true, 4));
    AccelDeviceNoise(*layers[i].Pixels(), 0x9E3779B9u * (i + 1));
  }
  const auto draw = [&](DSurface& surface, bool flushEach) {
    auto device = CAccelDrawing_DirectX7::MakeDisplayDevice(surface);
    ASSERT_TRUE(device);
    ASSERT_EQ(device->SetRenderTarget(surface, nullptr), 1);
    const auto queued = [&] {
      if (flushEach) device->BltTexture();
    };
    device->QueueTextureBlt(back, 0, 0, 1, 0.f, 0xFFFFFFFF);  // opaque, the diffuse alpha
    queued();
    device->QueueTextureBlt(layers[0], 3, -7, DRect{0, 0, 80, 140}, 2, 0.f, 0xFFFFFFFF);
    queued();
    device->QueueTextureBlt(layers[1], 20, 33, DRect{5, 9, 70, 120}, 2, 0.f, 0xFFFFFFFF);
    queued();
    // Scaled: not a plain blit, drawn whole in its turn.
    device->QueueTextureBlt(layers[2], DRect{10, 10, 70, 140}, DRect{0, 0, 30, 65}, 2, 0.f, 0xFFFFFFFF);
    queued();
    device->QueueTextureBlt(layers[2], 40, 60, DRect{0, 0, 80, 140}, 1, 0.f, 0x80FFFFFF);  // half the diffuse alpha
    queued();
    device->QueueTextureBlt(layers[1], -30, 100, DRect{0, 0, 80, 40}, 2, 0.f, 0xC0A0B0C0);  // tinted
    queued();
    device->QueueTextureBlt(layers[0], 0, 0, DRect{0, 0, 80, 140}, 2, 0.f, 0xFFFFFFFF);
    device->BltTexture();
    device->RestoreRenderTarget();
  };
  draw(together, false);
  draw(alone, true);
  int differ = 0;
  for (int y = 0; y < 150; ++y)
    for (int x = 0; x < 90; ++x)
      if (together.Pixels()->Pixel(x, y) != alone.Pixels()->Pixel(x, y) && differ++ < 3)
        ADD_FAILURE() << x << "," << y << std::hex << ": " << together.Pixels()->Pixel(x, y) << " not "
                      << alone.Pixels()->Pixel(x, y);
  EXPECT_EQ(differ, 0);
  EXPECT_NE(together.Pixels()->Pixel(45, 75), 0xFF203040u);  // the layers were drawn at all
}

TEST_F(AccelDeviceTest, TrianglesAndQuadsOutsideTheViewportDrawNothingAndThoseAcrossItsEdgesAreCut) {
  // Quads and triangles on and about the viewport's edges, on whole and fractional pixels:
  // inside the viewport each pixel is the one a full-target viewport draws, outside it none.
  std::vector<ColourVertex> vertices;
  std::vector<uint16_t> indices;
  const DRect view{17, 11, 41, 29};
  const float offsets[] = {-1.5f, -1.f, -0.5f, -0.25f, 0.f, 0.25f, 0.5f, 1.f};
  const auto quad = [&](float l, float t, float r, float b, uint32_t c) {
    const uint16_t base = uint16_t(vertices.size());
    vertices.push_back(ColourVertex{l, t, 0, 1, c});
    vertices.push_back(ColourVertex{r, t, 0, 1, c});
    vertices.push_back(ColourVertex{r, b, 0, 1, c});
    vertices.push_back(ColourVertex{l, b, 0, 1, c});
    for (int k : {0, 1, 2, 0, 2, 3}) indices.push_back(uint16_t(base + k));
  };
  for (float o : offsets) {
    quad(float(view.left) - 3 + o, 14, float(view.left) + o, 17, 0xA0FF8000);   // about the left edge
    quad(float(view.right) - 1 + o, 18, float(view.right) + 2 + o, 21, 0xA00080FF);  // the right
    quad(20 + o * 4, float(view.top) - 2 + o, 23 + o * 4, float(view.top) + o, 0xFF40C040);  // the top
    quad(30 + o * 4, float(view.bottom) - 1 + o, 33 + o * 4, float(view.bottom) + 1 + o, 0x80FFFFFF);  // the bottom
  }
  quad(0, 0, 10, 8, 0xFFFF0000);    // far outside
  quad(50, 35, 60, 45, 0xFFFF0000);
  // A lone triangle across the left edge.
  for (int k = 0; k < 3; ++k) {
    const float xs[3] = {float(view.left) - 0.5f, float(view.left) + 0.5f, float(view.left) - 0.5f};
    const float ys[3] = {22, 24, 27};
    vertices.push_back(ColourVertex{xs[k], ys[k], 0, 1, 0xC0C0C000});
    indices.push_back(uint16_t(vertices.size() - 1));
  }
  DSurface cut, full;
  ASSERT_TRUE(cut.CreateSurface(64, 48, kRenderTarget));
  ASSERT_TRUE(full.CreateSurface(64, 48, kRenderTarget));
  AccelDeviceNoise(*cut.Pixels(), 77);
  AccelDeviceNoise(*full.Pixels(), 77);
  for (DSurface* surface : {&cut, &full}) {
    auto device = CAccelDrawing_DirectX7::MakeDisplayDevice(*surface);
    ASSERT_TRUE(device);
    const DRect whole{0, 0, 64, 48};
    ASSERT_EQ(device->SetRenderTarget(*surface, surface == &cut ? &view : &whole), 1);
    device->DrawIndexedTriangleList(vertices.data(), int(vertices.size()), indices.data(), int(indices.size()));
    // The same through the device's own batch of triangles.
    for (std::size_t i = 0; i + 2 < indices.size(); i += 3) {
      const ColourVertex &a = vertices[indices[i]], &b = vertices[indices[i + 1]], &c = vertices[indices[i + 2]];
      device->AddTriangle(DVertex3{a.x, a.y, 0}, DVertex3{b.x, b.y, 0}, DVertex3{c.x, c.y, 0}, a.colour);
    }
    device->DrawTriangles();
    device->RestoreRenderTarget();
  }
  PixelImage before(64, 48);
  AccelDeviceNoise(before, 77);
  int differ = 0, drawnInside = 0;
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) {
      const bool inside = x >= view.left && x < view.right && y >= view.top && y < view.bottom;
      const uint32_t want = inside ? full.Pixels()->Pixel(x, y) : before.Pixel(x, y);
      drawnInside += inside && want != before.Pixel(x, y);
      if (cut.Pixels()->Pixel(x, y) != want && differ++ < 3)
        ADD_FAILURE() << x << "," << y << std::hex << ": " << cut.Pixels()->Pixel(x, y) << " not " << want;
    }
  EXPECT_EQ(differ, 0);
  EXPECT_GT(drawnInside, 20);
}

}  // namespace
