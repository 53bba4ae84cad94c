// A drawn child window of the display window holding a meter section: each frame it
// reads the level of every meter's channel (in dB) from its level source and draws what
// changed of the bars onto the back surface, through a drawer on the frame's device;
// after its surfaces are made it draws the section whole. The frame loop's thread runs
// it; the level source must be safe to call there. No Qt here.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>

#include "gui/draw/CMeterSection.h"
#include "gui/draw/VDDChildWin.h"

class CDirectXDrawer;

class MeterPanel : public VDDChildWin {
 public:
  /// The level of a channel in dB (the meter's channel number).
  using LevelSource = std::function<double(int channel)>;

  MeterPanel();
  ~MeterPanel() override;

  /// `count` meters across the panel (0 to 192); false, the old layout kept, otherwise.
  bool SetMeterCount(int count);
  void SetLevelSource(LevelSource source);
  /// The level of an output channel of the engine in force, in dB (-100 for silence or
  /// without an engine).
  static double EngineLevel(int channel);
  bool CreateSurfaces(Ptr<CAccelDrawing> device, DSurface* backSurface) override;
  void UpdateAtTime(double) override {}
  void DrawScene(double frameInterval, double time, int always1) override;
  void Invalidate() override { m_drawWhole = true; }
  std::string GetName() const override { return "MeterPanel"; }

  int Frames() const { return m_frames.load(); }
  CMeterSection& Section() { return m_section; }

 private:
  std::mutex m_lock;  // the section, the source and the drawer
  CMeterSection m_section;
  int m_count = 0;
  LevelSource m_source;
  Ptr<CDirectXDrawer> m_drawer;
  std::atomic<bool> m_drawWhole{true};
  std::atomic<int> m_frames{0};
};
