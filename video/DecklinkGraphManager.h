// DecklinkGraphManager: the output graph of the card — the program's source filter
// (video and audio pins) connected to the card, which paces delivery on its own clock.
// It builds, runs, pauses, stops and positions the graph, switches it between output
// formats and tears it down. Operations other than BuildGraph do nothing while the
// graph is not built. The manager has no lock of its own: its owner (the card's video
// cache) calls it under its graph lock.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace plat {
class VideoOutputDevice;
}
class DecklinkSourceFilter;
class DecklinkSourceFilterOutputPin;
class VAudioEngine;

class DecklinkGraphManager {
 public:
  /// Result codes of the graph operations.
  static constexpr int32_t kOk = 0;
  static constexpr int32_t kMissing = 1;
  static constexpr int32_t kPointer = -2147467261;  // E_POINTER as the callers test it

  /// `card` is the output device (none: no card, the build fails); `engine` gives the
  /// play position. Neither is owned.
  DecklinkGraphManager(plat::VideoOutputDevice* card, VAudioEngine* engine);
  ~DecklinkGraphManager();
  DecklinkGraphManager(const DecklinkGraphManager&) = delete;
  DecklinkGraphManager& operator=(const DecklinkGraphManager&) = delete;

  /// How the manager waits (the fixed pauses of priming and restarting); tests and
  /// simulated play give their own.
  void SetSleeper(std::function<void(int32_t ms)> sleeper) { m_sleep = std::move(sleeper); }
  void Sleep(int32_t ms) const;

  int32_t BuildGraph();
  int32_t Shutdown();
  int32_t Run();
  int32_t Stop();
  int32_t Pause();
  bool IsStopped() const;
  bool IsBuilt() const { return m_built; }
  /// 0 never set, 1 stopped, 2 running, 3 paused (what was last asked).
  int32_t GetGraphState() const { return m_graphState; }
  /// Rewinds to 0 and sets the stop position (−1 keeps the stop position).
  int32_t SetStopTime(int64_t t);
  int64_t GetStopTime() const { return m_stopTime; }
  /// The card clock's time and the graph's position, 100 ns units.
  bool GetClockTimes(int64_t* videoClockTime, int64_t* graphPosition) const;

  void SetPal();
  void SetNtsc();
  void SetHd720(double rate);
  void SetHd1080(double rate);
  void SetAudioChannels(int32_t n) { m_audioChannels = n; }
  int32_t GetAudioChannels() const { return m_audioChannels; }
  void SetPlayBufferCount(int32_t n);
  /// 16 or 20, applied with the next format or build.
  int32_t bitDepth = 16;

  double GetFrameRate() const { return m_frameRate; }
  int32_t GetHdMode() const { return m_hdMode; }
  DecklinkSourceFilter* GetSourceFilter() { return m_filter.get(); }
  DecklinkSourceFilterOutputPin* GetVideoPin();
  plat::VideoOutputDevice* GetCard() { return m_card; }
  /// Millisecond clock of the last Run request and of its return.
  static int64_t RunRequestedMs();

 private:
  void CreateSourceFilter();
  void ApplyFormat();
  void PushFormatToCard();

  plat::VideoOutputDevice* m_card;
  VAudioEngine* m_engine;
  std::unique_ptr<DecklinkSourceFilter> m_filter;
  std::function<void(int32_t)> m_sleep;
  bool m_built = false;
  bool m_everBuilt = false;
  int64_t m_buildTime = 0;
  double m_frameRate = 25.0;
  int32_t m_hdMode = 0;
  int32_t m_width = 720;
  int32_t m_height = 576;
  int32_t m_playBufferCount = -1;
  int32_t m_audioChannels = 2;
  int32_t m_graphState = 0;
  int64_t m_stopTime = 0;
};
