#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "gui/draw/CAccelDrawing_DirectX7.h"
#include "gui/draw/CRGB_Functions.h"
#include "gui/draw/DTexture.h"

// Several threads draw through one device, each onto its own surface, nesting render
// targets and scenes, while begin-scene failures are injected: each pass owns the device
// from its SetRenderTarget to its RestoreRenderTarget, so every surface ends up whole.
TEST(AccelDrawingStress, ThreadsNestTargetsAndSurviveFailedScenes) {
  CRGB_Functions::SetDirectDraw(true);
  constexpr int kThreads = 4;
  constexpr int kPasses = 200;
  std::vector<DSurface> surfaces(kThreads);
  for (DSurface& s : surfaces) ASSERT_TRUE(s.CreateSurface(32, 32, kRenderTarget));
  const auto device = CAccelDrawing_DirectX7::MakeDisplayDevice(surfaces[0]);
  ASSERT_NE(device, nullptr);
  CRGB_Functions::SetAccelDrawing(device);
  // Each pass also blits a texture onto a surface of its own thread from inside the pass.
  DTexture texture;
  ASSERT_TRUE(texture.CreateTexture(4, 4, true, 4));
  texture.Fill(0xFFFFFFFF, nullptr);
  std::vector<DSurface> offscreen(kThreads);
  for (DSurface& s : offscreen) ASSERT_TRUE(s.CreateSurface(8, 8, kRenderTarget));
  std::vector<int> failures(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const uint32_t colour = 0xFF000000u | (0x40u * (t + 1));
      for (int pass = 0; pass < kPasses; ++pass) {
        if (device->SetRenderTarget(surfaces[t], nullptr) != 1) continue;
        const bool outer = pass % 7 != 3;  // else the flush's own scene fails once
        if (!outer) device->FailNextBeginScenes(1);
        EXPECT_EQ(device->SetRenderTarget(surfaces[t], nullptr), 2);
        if (outer) device->BeginScene();
        device->FilledRectangle(DRect{0, 0, 32, 32}, colour);
        if (outer) offscreen[t].BltTexture(texture, pass % 5, 0, 1, 0.f);
        device->AddLine(0, 0, 32, 0, colour);
        device->RestoreRenderTarget();
        if (!device->DrawAll()) {
          ++failures[t];
          device->DrawAll();
        }
        if (outer) device->EndScene();
        device->RestoreRenderTarget();
      }
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(device->RenderTargetNesting(), 0);
  EXPECT_EQ(device->SceneNesting(), 0);
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(failures[t], (kPasses + 3) / 7) << t;
    const uint32_t colour = 0xFF000000u | (0x40u * (t + 1));
    EXPECT_EQ(surfaces[t].Pixels()->Pixel(5, 5), colour) << t;
    EXPECT_EQ(surfaces[t].Pixels()->Pixel(31, 31), colour) << t;
    EXPECT_EQ(surfaces[t].Pixels()->Pixel(31, 0), colour) << t;
    EXPECT_EQ(offscreen[t].Pixels()->Pixel(7, 3), 0xFFFFFFFFu) << t;
  }
  CRGB_Functions::SetAccelDrawing(nullptr);
}
