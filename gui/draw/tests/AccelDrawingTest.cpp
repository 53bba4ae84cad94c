#include "gui/draw/CAccelDrawing_DirectX7.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "gui/draw/CRGB_Functions.h"
#include "gui/draw/DTexture.h"

namespace {

// A display with the software device published, as the display window sets it up.
class AccelDrawingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CRGB_Functions::SetDirectDraw(true);
    CRGB_Functions::StorePixelFormatData(32, 0xFF0000, 0xFF00, 0xFF);
    ASSERT_TRUE(target.CreateSurface(64, 48, kRenderTarget));
    target.Fill(0xFF000000, nullptr);
    device = CAccelDrawing_DirectX7::MakeDisplayDevice(target);
    ASSERT_NE(device, nullptr);
    CRGB_Functions::SetAccelDrawing(device);
  }
  void TearDown() override {
    CRGB_Functions::SetAccelDrawing(nullptr);
    DTexture::SetDeviceCaps(TextureCaps{});
  }
  uint32_t At(int x, int y) { return target.Pixels()->Pixel(x, y); }

  Ptr<CAccelDrawing_DirectX7> device;
  DSurface target;
};

TEST_F(AccelDrawingTest, RenderTargetsNestOnOneThreadAndUnwindCompletely) {
  EXPECT_EQ(device->SetRenderTarget(target, nullptr), 1);
  EXPECT_EQ(device->SetRenderTarget(target, nullptr), 2);
  EXPECT_EQ(device->RenderTargetNesting(), 2);
  device->RestoreRenderTarget();
  device->RestoreRenderTarget();
  EXPECT_EQ(device->RenderTargetNesting(), 0);
  device->RestoreRenderTarget();  // a third does nothing
  EXPECT_EQ(device->RenderTargetNesting(), 0);
  // A viewport given on the same surface becomes current; an empty surface is refused.
  const DRect view{4, 4, 20, 20};
  EXPECT_EQ(device->SetRenderTarget(target, &view), 1);
  EXPECT_EQ(device->GetViewport(), view);
  device->RestoreRenderTarget();
  DSurface empty;
  EXPECT_EQ(device->SetRenderTarget(empty, nullptr), 0);
  EXPECT_EQ(device->RenderTargetNesting(), 0);
}

TEST_F(AccelDrawingTest, AFailedBeginSceneLeavesNoSceneAndTheNextOneBegins) {
  EXPECT_EQ(device->BeginScene(), 0);
  EXPECT_EQ(device->BeginScene(), 0);  // nested: no second scene
  EXPECT_EQ(device->SceneNesting(), 2);
  EXPECT_EQ(device->EndScene(), 0);
  EXPECT_EQ(device->EndScene(), 0);
  EXPECT_EQ(device->Stats().scenes, 1);
  EXPECT_NE(device->EndScene(), 0);  // no scene open: refused, nothing unbalanced
  device->LockDevice();
  EXPECT_NE(device->EndScene(), 0);
  device->UnlockDevice();
  EXPECT_EQ(device->SceneNesting(), 0);

  ASSERT_EQ(device->SetRenderTarget(target, nullptr), 1);
  device->FilledRectangle(DRect{0, 0, 4, 4}, 0xFFFF0000);
  device->FailNextBeginScenes(1);
  EXPECT_FALSE(device->DrawTriangles());
  EXPECT_EQ(device->SceneNesting(), 0);
  EXPECT_EQ(device->TriangleCount(), 6);  // still queued
  EXPECT_EQ(At(1, 1), 0xFF000000u);
  EXPECT_TRUE(device->DrawTriangles());
  EXPECT_EQ(At(1, 1), 0xFFFF0000u);
  device->RestoreRenderTarget();
}

TEST_F(AccelDrawingTest, ThickLinesQueueNeighboursOnAlternateSides) {
  struct Case {
    int x1, y1, x2, y2, thickness;
    std::vector<std::array<int, 4>> lines;
  };
  const Case cases[] = {
      {0, 0, 10, 0, 3, {{0, 0, 10, 0}, {0, 1, 10, 1}, {0, -1, 10, -1}}},
      {0, 0, 0, 10, 2, {{0, 0, 0, 10}, {1, 0, 1, 10}}},
      {0, 0, 10, 5, 2, {{0, 0, 10, 5}, {0, 1, 10, 6}}},   // shallow: moved in y
      {0, 0, 5, 10, 2, {{0, 0, 5, 10}, {1, 0, 6, 10}}},   // steep: moved in x
      {0, 0, 10, 0, 0, {}},
  };
  ASSERT_EQ(device->SetRenderTarget(target, nullptr), 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x1 << "," << c.y1 << "-" << c.x2 << "," << c.y2 << " t" << c.thickness);
    device->AddThickLine(c.x1, c.y1, c.x2, c.y2, c.thickness, 0xFFFFFFFF);
    ASSERT_EQ(device->LineCount(), static_cast<int>(c.lines.size() * 2));
    for (size_t i = 0; i < c.lines.size(); ++i) {
      const ColourVertex* v = device->Lines() + 2 * i;
      EXPECT_EQ(v[0].x, c.lines[i][0]);
      EXPECT_EQ(v[0].y, c.lines[i][1]);
      EXPECT_EQ(v[1].x, c.lines[i][2]);
      EXPECT_EQ(v[1].y, c.lines[i][3]);
    }
    device->DrawLines();
  }
  device->RestoreRenderTarget();
}

TEST_F(AccelDrawingTest, LinesLeaveTheirLastPixelOffAndShadeBetweenTheirEnds) {
  ASSERT_EQ(device->SetRenderTarget(target, nullptr), 1);
  device->AddLine(DPoint{2, 5}, DPoint{12, 5}, 0xFF000000, 0xFFFF0000);
  device->AddRectangleOutline(DRect{20, 20, 30, 30}, 0xFF00FF00);
  EXPECT_TRUE(device->DrawLines());
  EXPECT_EQ(At(2, 5), 0xFF000000u);
  EXPECT_EQ(At(7, 5), 0xFF800000u);  // half way: 127.5 rounds up
  EXPECT_EQ(At(11, 5), 0xFFE60000u);
  EXPECT_EQ(At(12, 5), 0xFF000000u);  // the last pixel is not drawn
  // Each corner of the outline is drawn exactly once, all four are there.
  for (auto [x, y] : {std::pair{20, 20}, {30, 20}, {30, 30}, {20, 30}}) EXPECT_EQ(At(x, y), 0xFF00FF00u) << x << "," << y;
  // A line strip draws its last pixel by moving the caller's last point.
  DPoint strip[3] = {{40, 2}, {44, 2}, {44, 6}};
  EXPECT_TRUE(device->DrawLineStrip(strip, 3, 0xFF0000FF));
  EXPECT_EQ(strip[2].x, 45);
  device->RestoreRenderTarget();
}

TEST_F(AccelDrawingTest, DrawAllPutsLinesOverTrianglesWhateverTheQueueOrder) {
  ASSERT_EQ(device->SetRenderTarget(target, nullptr), 1);
  device->AddLine(0, 10, 40, 10, 0xFF00FF00);
  device->FilledRectangle(DRect{0, 0, 40, 20}, 0xFFFF0000);
  EXPECT_TRUE(device->DrawAll());
  EXPECT_EQ(At(5, 10), 0xFF00FF00u);
  EXPECT_EQ(At(5, 11), 0xFFFF0000u);
  // The filled rectangle covers [left, right) x [top, bottom).
  EXPECT_EQ(At(39, 19), 0xFFFF0000u);
  EXPECT_EQ(At(40, 5), 0xFF000000u);
  EXPECT_EQ(At(5, 20), 0xFF000000u);
  device->RestoreRenderTarget();
}

TEST_F(AccelDrawingTest, GouraudTrianglesAndHalfTransparentFillsBlend) {
  ASSERT_EQ(device->SetRenderTarget(target, nullptr), 1);
  device->FilledQuad(DPoint{0, 0}, DPoint{10, 0}, DPoint{10, 10}, DPoint{0, 10}, 0xFF000000, 0xFFFF0000, 0xFFFF0000,
                     0xFF000000);
  device->FilledRectangle(DRect{20, 0, 30, 10}, 0x80FFFFFF);
  device->DrawTriangles();
  EXPECT_EQ(At(0, 3), 0xFF000000u);
  EXPECT_EQ(At(5, 3), 0xFF800000u);
  EXPECT_EQ(At(9, 3), 0xFFE60000u);
  // 0x80 of white over opaque black; the alpha channel blends by the same factors.
  EXPECT_EQ(At(25, 5), 0xBF808080u);
  device->SetUseAlphaBlend(false);
  device->FilledRectangle(DRect{20, 0, 30, 10}, 0x80FFFFFF);
  device->DrawTriangles();
  EXPECT_EQ(At(25, 5), 0x80FFFFFFu);
  device->RestoreRenderTarget();
}

TEST_F(AccelDrawingTest, BlitsTurnAboutTheirCentreAndMapSourceRectangles) {
  DTexture texture;
  ASSERT_TRUE(texture.CreateTexture(10, 20, true, 4));
  ASSERT_EQ(device->SetRenderTarget(target, nullptr), 1);
  const float quarter = std::numbers::pi_v<float> / 2;
  ASSERT_TRUE(device->QueueTextureBlt(texture, 100, 100, 2, quarter, 0xFFFFFFFF));
  const BlitRecord& b = device->Blits()[0];
  // Before the turn: (99.5, 99.5) (109.5, 99.5) (109.5, 119.5) (99.5, 119.5); centre (104.5, 109.5).
  const float expected[4][2] = {{114.5f, 104.5f}, {114.5f, 114.5f}, {94.5f, 114.5f}, {94.5f, 104.5f}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(b.corners[i].x, expected[i][0], 1e-4) << i;
    EXPECT_NEAR(b.corners[i].y, expected[i][1], 1e-4) << i;
  }
  EXPECT_EQ(b.alphaSource, 2);

  DTexture big;
  ASSERT_TRUE(big.CreateTexture(64, 64, true, 4));
  ASSERT_TRUE(device->QueueTextureBlt(big, 0, 0, DRect{0, 0, 32, 16}, 1, 0.f, 0xFFFFFFFF));
  const BlitRecord& s = device->Blits()[1];
  EXPECT_FLOAT_EQ(s.corners[0].u, 0.f);
  EXPECT_FLOAT_EQ(s.corners[0].v, 0.f);
  EXPECT_FLOAT_EQ(s.corners[2].u, 0.5f);
  EXPECT_FLOAT_EQ(s.corners[2].v, 0.25f);
  EXPECT_FLOAT_EQ(s.corners[2].x, 31.5f);
  EXPECT_FLOAT_EQ(s.corners[2].y, 15.5f);
  device->RestoreRenderTarget();
}

TEST_F(AccelDrawingTest, TextureBlitsModulateByTheDiffuseColourAndTakeAlphaFromTheChosenSource) {
  DTexture texture;
  ASSERT_TRUE(texture.CreateTexture(4, 4, true, 4));
  PixelImage& t = *texture.Pixels();
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) t.SetPixel(x, y, MakeArgb(x < 2 ? 0xFF : 0x00, 0xFF, 0x80, 0x40 * x));
  // Texture alpha: the right half is clear; colour times half grey.
  ASSERT_TRUE(target.BltTexture(texture, DRect{0, 0, 4, 4}, DRect{0, 0, 4, 4}, 2, 0.f, 0xFF808080));
  EXPECT_EQ(At(0, 0), 0xFF804000u);
  EXPECT_EQ(At(1, 2), MakeArgb(0xFF, 0x80, 0x40, (0x40 * 0x80 + 127) / 255));
  EXPECT_EQ(At(3, 3), 0xFF000000u);  // clear texel leaves the target
  // Diffuse alpha (opaque white): the texture's own alpha is ignored.
  ASSERT_TRUE(target.BltTexture(texture, 10, 0, 1, 0.f));
  EXPECT_EQ(At(13, 0), MakeArgb(0xFF, 0xFF, 0x80, 0xC0));
  // Each texel lands on exactly one pixel.
  for (int x = 0; x < 4; ++x) EXPECT_EQ(BlueOf(At(10 + x, 1)), 0x40u * x) << x;
  EXPECT_EQ(At(14, 0), 0xFF000000u);
  EXPECT_EQ(device->RenderTargetNesting(), 0);
}

TEST_F(AccelDrawingTest, RecordingGrowsTheBuffersAndReplaysInPieces) {
  DTexture texture;
  ASSERT_TRUE(texture.CreateTexture(2, 2, true, 4));
  texture.Fill(0xFFFFFFFF, nullptr);
  RecordedPrimitives recording;
  ASSERT_EQ(device->SetRenderTarget(target, nullptr), 1);
  device->BeginRecording(recording);
  for (int i = 0; i < 2001; ++i) device->QueueTextureBlt(texture, i % 60, 0, 1, 0.f, 0xFFFFFFFF);
  EXPECT_TRUE(device->BltTexture());
  EXPECT_EQ(recording.blits.capacity, 4000);
  EXPECT_EQ(recording.blits.count, 2001);
  EXPECT_EQ(device->Stats().blitCapacityGrowth, std::vector<int>{4000});
  EXPECT_EQ(At(0, 0), 0xFF000000u);  // nothing drawn while recording
  device->RestoreRenderTarget();
  EXPECT_FALSE(device->IsRecording());

  ASSERT_EQ(device->SetRenderTarget(target, nullptr), 1);
  EXPECT_TRUE(device->DrawGivenBuffer(recording));
  EXPECT_EQ(At(0, 0), 0xFFFFFFFFu);
  device->RestoreRenderTarget();

  RecordedPrimitives triangles;
  triangles.blits.recorded = false;
  triangles.lines.recorded = false;
  triangles.triangles.buffer.assign(100000, ColourVertex{});
  triangles.triangles.count = 100000;
  triangles.triangles.capacity = 100000;
  device->ResetStats();
  ASSERT_EQ(device->SetRenderTarget(target, nullptr), 1);
  EXPECT_TRUE(device->DrawGivenBuffer(triangles));
  EXPECT_EQ(device->Stats().pieces, (std::vector<int>{65535, 34465}));
  // A device that replays a recording every frame keeps a bounded list of them.
  triangles.triangles.count = 3;
  for (std::size_t i = 0; i < AccelStats::kPieceRecords + 10; ++i) device->DrawGivenBuffer(triangles);
  EXPECT_EQ(device->Stats().pieces.size(), AccelStats::kPieceRecords);
  device->RestoreRenderTarget();
}

TEST_F(AccelDrawingTest, AFullLineBatchFlushesBeforeTheNextLine) {
  ASSERT_EQ(device->SetRenderTarget(target, nullptr), 1);
  for (int i = 0; i < CAccelDrawing_DirectX7::kLineCapacity / 2; ++i) device->AddLine(0, 1, 5, 1, 0xFFFFFFFF);
  EXPECT_EQ(device->LineCount(), CAccelDrawing_DirectX7::kLineCapacity);
  EXPECT_EQ(At(0, 1), 0xFF000000u);
  device->AddLine(0, 2, 5, 2, 0xFFFFFFFF);
  EXPECT_EQ(device->LineCount(), 2);
  EXPECT_EQ(At(0, 1), 0xFFFFFFFFu);
  for (int i = 0; i < CAccelDrawing_DirectX7::kPointCapacity + 1; ++i) device->AddPoint(DPoint{3, 3}, 0xFF0000FF);
  EXPECT_EQ(device->PointCount(), 1);
  EXPECT_EQ(At(3, 3), 0xFF0000FFu);
  device->RestoreRenderTarget();
}

TEST_F(AccelDrawingTest, ImmediateDrawsAndTheWholeTextureBlit) {
  DTexture texture;
  ASSERT_TRUE(texture.CreateTexture(8, 4, true, 4));
  texture.Fill(0x80123456, nullptr);
  ASSERT_EQ(device->SetRenderTarget(target, nullptr), 1);
  // RenderBlt: the whole texture over the whole viewport in the texture's own colour,
  // alpha from the alpha source (the diffuse white's, then the texture's), alpha
  // blending left off and its transforms left set.
  ASSERT_TRUE(device->SetViewPort(DViewport{0, 0, 8, 4}));
  ASSERT_TRUE(device->RenderBlt(texture));
  EXPECT_FALSE(device->GetUseAlphaBlend());
  EXPECT_EQ(At(0, 0), 0xFF123456u);
  EXPECT_EQ(At(7, 3), 0xFF123456u);
  EXPECT_EQ(At(8, 3), 0xFF000000u);
  EXPECT_EQ(At(0, 4), 0xFF000000u);
  device->SetAlphaSourceForTextures(2);
  ASSERT_TRUE(device->RenderBlt(texture));
  EXPECT_EQ(At(7, 3), 0x80123456u);
  device->SetAlphaSourceForTextures(1);
  // Its texture-only colour is its own: a later blit is tinted by its colour again.
  ASSERT_TRUE(device->QueueTextureBlt(texture, 0, 0, 1, 0.f, 0xFF808080));
  ASSERT_TRUE(device->BltTexture());
  EXPECT_EQ(At(1, 1), 0xFF091A2Bu);
  EXPECT_EQ(device->GetProjectionTransform(), DMatrix::OrthoLH(8, 4, 0, 100));
  EXPECT_EQ(device->GetWorldTransform(), DMatrix::Scaling(4, 2, 1) * DMatrix::Translation(-0.5f, 0.5f, 0));
  device->SetUseAlphaBlend(true);
  ASSERT_TRUE(device->SetViewPort(DViewport{0, 0, 64, 48}));
  // Indexed triangles: an index past the vertices is skipped, not read.
  const ColourVertex v[4] = {{10, 10, 0, 1, 0xFF00FF00}, {20, 10, 0, 1, 0xFF00FF00}, {20, 20, 0, 1, 0xFF00FF00},
                             {10, 20, 0, 1, 0xFF00FF00}};
  const uint16_t indices[6] = {0, 1, 2, 0, 2, 9};
  EXPECT_TRUE(device->DrawIndexedTriangleList(v, 4, indices, 6));
  EXPECT_EQ(At(18, 12), 0xFF00FF00u);
  EXPECT_EQ(At(11, 18), 0xFF000000u);
  // The viewport clips what is drawn.
  ASSERT_TRUE(device->SetViewPort(DViewport{30, 0, 10, 10}));
  device->FilledRectangle(DRect{0, 0, 64, 48}, 0xFFFFFFFF);
  device->DrawTriangles();
  EXPECT_EQ(At(29, 5), 0xFF000000u);
  EXPECT_EQ(At(30, 5), 0xFFFFFFFFu);
  EXPECT_EQ(At(39, 9), 0xFFFFFFFFu);
  EXPECT_EQ(At(40, 5), 0xFF000000u);
  EXPECT_EQ(At(35, 10), 0xFF000000u);
  device->RestoreRenderTarget();
}

TEST_F(AccelDrawingTest, AlphaSourceRefusesUnknownValues) {
  device->SetAlphaSourceForTextures(2);
  device->SetAlphaSourceForTextures(3);
  EXPECT_EQ(device->GetAlphaSource(), 2);
}

TEST_F(AccelDrawingTest, ASurfaceBlitInsideAPassOnAnotherSurfaceLeavesBothWhole) {
  DSurface offscreen;
  ASSERT_TRUE(offscreen.CreateSurface(16, 16, kRenderTarget));
  offscreen.Fill(0xFF000000, nullptr);
  DTexture texture;
  ASSERT_TRUE(texture.CreateTexture(4, 4, true, 4));
  texture.Fill(0xFF00FF00, nullptr);
  const DRect part{10, 10, 20, 20};
  ASSERT_EQ(device->SetRenderTarget(target, &part), 1);
  device->FilledRectangle(DRect{0, 0, 64, 48}, 0xFFFF0000);  // queued, clipped to the part
  // The blit nests a pass on another surface: it draws there and only there.
  ASSERT_TRUE(offscreen.BltTexture(texture, 2, 2, 1, 0.f));
  EXPECT_EQ(device->RenderTargetNesting(), 1);
  EXPECT_EQ(device->GetViewport(), part);
  device->AddLine(10, 15, 20, 15, 0xFF0000FF);  // queued after it, for the outer target
  EXPECT_TRUE(device->DrawAll());
  device->RestoreRenderTarget();
  EXPECT_EQ(At(12, 12), 0xFFFF0000u);  // the outer pass's rectangle was not dropped
  EXPECT_EQ(At(15, 15), 0xFF0000FFu);  // nor its line drawn elsewhere
  EXPECT_EQ(At(9, 12), 0xFF000000u);
  EXPECT_EQ(offscreen.Pixels()->Pixel(3, 3), 0xFF00FF00u);
  EXPECT_EQ(offscreen.Pixels()->Pixel(12, 12), 0xFF000000u);  // nothing of the outer pass
  EXPECT_EQ(offscreen.Pixels()->Pixel(12, 15), 0xFF000000u);
  EXPECT_EQ(device->RenderTargetNesting(), 0);
}

}  // namespace
