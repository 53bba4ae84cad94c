// CVideoCache: the decoded pictures of one video track around the play position.
//
// A ring of N frame buffers is allocated once by CreateCache; frame f of the day lives
// in slot f mod N, so loading a frame replaces whatever frame of the same remainder
// the slot held. The cache worker threads keep the ring filled ahead of (or behind)
// the play position with SetupCache (after a locate) and UpdateCache (continuously);
// the display side only reads. A slot is marked not loaded before its pixels change
// and loaded only after its frame number is written (atomics with release and
// acquire), so readers take no lock.
//
// The cache also owns the burnt-in timecode: five burn-in fonts (glyph cells 16×28 …
// 64×112) and a small 32-bit picture (the texture) of the current frame's timecode;
// and the frame barcode, a 32-bit number stamped into an output picture so that a
// capture of it can be matched to the frame sent.
//
// Pictures come from the track's playlist: the clip at the frame's time fills the
// buffer through its video source. A load reports the slot's status: 0 filled from
// media, 1 no clip at that time (shown as the no-media picture), 2 the media could not
// be read (the media-offline picture), 8 a temporary offline picture (retried while
// stopped).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/KriticalSection.h"
#include "base/Ptr.h"
#include "base/Semaphore.h"
#include "runtime/Sample64.h"
#include "timeline/model/VCache.h"

class BurninFont;
class SimplePlaylist;
class VAudioEngine;
class VVideoFrameBuffer;
class VideoOutputControl;

/// A rectangle of a picture in pixels (right and bottom exclusive).
struct PictureRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
};

class CVideoCache : public VCache {
 public:
  /// Slot statuses.
  static constexpr int32_t kStatusFilled = 0;
  static constexpr int32_t kStatusNoMedia = 1;
  static constexpr int32_t kStatusMediaOffline = 2;
  static constexpr int32_t kStatusTemporaryOffline = 8;
  /// The smallest ring: a smaller frame count asked for is raised to it.
  static constexpr int32_t kMinimumFrames = 2;
  /// The largest ring a "-VIDEO_CACHE_FRAMES" count may ask for.
  static constexpr int32_t kMaximumFrames = 2000;

  using ChaseCallback = bool (*)();

  CVideoCache();
  ~CVideoCache() override;

  const char* GetClassName() const override { return "CVideoCache"; }

  // --- Making the ring ---
  /// Sets N and the picture size from the format code (0 and above 4: 720×576 ×48;
  /// 1: 1920×1080 ×40 up to 256 MiB of video memory, else ×48; 2: 1280×720 ×48;
  /// 3: 720×576 ×40; 4: 480×288 ×20), a "-VIDEO_CACHE_FRAMES<n>" switch replacing N,
  /// then makes the buffers, the record buffer and the fonts and enables the cache.
  virtual bool CreateCache(int64_t videoMemory, int32_t formatCode);
  /// Logs the shutdown; true.
  virtual bool Shutdown();
  void SetNoMediaFrame(const Ptr<VVideoFrameBuffer>& frame);
  void SetMediaOfflineFrame(const Ptr<VVideoFrameBuffer>& frame);
  /// The placeholder pictures as set (null: none).
  Ptr<VVideoFrameBuffer> GetNoMediaFrame();
  Ptr<VVideoFrameBuffer> GetMediaOfflineFrame();
  void SetExternalChaseCallback(ChaseCallback callback) { m_externalChaseCallback = callback; }
  /// The picture source later loads read from (every set-up and update replaces it).
  void SetSource(const Ptr<SimplePlaylist>& source);
  /// The high-definition flag of the program (it chooses the burn-in font sizes); set
  /// by CreateCache from the format code (1 and 2 are high definition).
  void SetHighDefinition(bool on) { m_highDefinition = on; }

  // --- Filling ---
  /// Fills the ring from scratch around the position (`time`, or the engine's current
  /// time when null); the number of frames loaded, 1 at once when the cache is disabled.
  int32_t SetupCache(const Ptr<SimplePlaylist>& source, VAudioEngine* engine, bool force, bool quick,
                     const SAMPLE64* time);
  /// Keeps the ring filled as the position moves; true when it loaded a frame.
  bool UpdateCache(const Ptr<SimplePlaylist>& source, VAudioEngine* engine, const SAMPLE64* time);
  /// Loads frame f into its slot: 0 failed, 1 loaded, 2 already there (unless `force`).
  virtual int32_t LoadVideoFrameIntoCache(FRAME f, int32_t speed, bool force);
  /// The frame to load first for a quick set-up at `position`.
  FRAME GetQuickFrameToLoad(FRAME position);

  // --- Reading ---
  /// The loaded frame f (through the placeholder pictures by its status), or empty.
  Ptr<VVideoFrameBuffer> GetFrame(FRAME f);
  /// The loaded frame nearest to f (a tie goes to the frame ahead), or empty.
  Ptr<VVideoFrameBuffer> GetNearestFrame(FRAME f);
  /// The buffer of slot f mod N, loaded or not.
  Ptr<VVideoFrameBuffer> GetCacheFrameForFrame(FRAME f);
  Ptr<VVideoFrameBuffer> GetCacheFrame(int32_t index);
  Ptr<VVideoFrameBuffer> GetRecordFrameBuffer();
  bool IsFrameLoaded(FRAME f) const;
  /// The status of the slot that holds f (-1 when f is not loaded).
  int32_t GetFrameStatus(FRAME f) const;
  /// The buffer of f's slot now holds f's picture, written there by another producer
  /// (a delivered frame): the slot counts as loaded with f, filled.
  void MarkFrameFilled(FRAME f);
  virtual void InvalidateAllFrames();
  void GetFrameSize(int32_t* width, int32_t* height) const;
  void GetBurnInTextSize(int32_t* width, int32_t* height);
  int32_t GetNumFrames() const { return m_numFrames; }
  /// N flags: flags[i] tells whether the frame of time + i frames is loaded.
  void GetLoadedFlags(const SAMPLE64& time, bool* flags) const;
  /// Consecutive loaded frames from the frame of `time` (at most N).
  int32_t CountLoadedAhead(const SAMPLE64& time) const;
  void Invalidate() { m_invalidated.store(true); }
  bool TestAndClearForcedSetup();
  bool IsSettingUp() const { return m_settingUpCache.load(); }
  void SetEnabled(bool on) { m_enabled.store(on); }
  bool IsEnabled() const { return m_enabled.load(); }
  int32_t GetAverageLoadMs() const { return m_averageLoadMs.load(); }

  // --- Output hooks (the card output replaces them) ---
  virtual void SetTransportState(int32_t state, FRAME frame, int32_t field) { (void)state, (void)frame, (void)field; }
  virtual int32_t GetTransportState() { return 0; }
  virtual bool ChangeFrameRate(int32_t numerator, int32_t denominator, bool drop) {
    (void)numerator, (void)denominator, (void)drop;
    return false;
  }
  virtual void SetOutputControl(VideoOutputControl* control) { (void)control; }

  // --- Burnt-in timecode ---
  /// The font chosen by "burntInTimecodeSize" and the high-definition flag.
  const BurninFont* GetBurnInFont() const;
  /// (Re)makes the timecode texture at the burn-in text size.
  bool CreateBITCTexture();
  /// Lays the timecode of f over `target` (an 8-bit 4:2:2 picture) in `dest` (the
  /// whole picture when null), at the burn-in position and scaled with the picture.
  bool AddTimeCodeToFrame(FRAME f, VVideoFrameBuffer& target, const PictureRect* dest);
  /// Writes the timecode of f into a picture of pixelFormat 16 (8-bit 4:2:2), 20
  /// (10-bit 4:2:2) or 32 (BGRA) at (x, y), pulled in so the text fits; mode 0 copies
  /// the glyphs, 1 mixes and 2 keys them. False when the text cannot fit or a glyph
  /// cannot be drawn.
  bool DrawTimeCodeText(int x, uint8_t* pixels, int width, int height, int pitch, int pixelFormat, FRAME f, int y,
                        int mode);
  /// The texture's pixels (BGRA, top-down), width and height.
  const std::vector<uint8_t>& GetBurnInTexture(int* width, int* height) const;

  // --- Frame barcode ---
  /// Stamps `value` into an 8-bit 4:2:2 picture at (x, y): ten 16×16 digits
  /// (x … x + 159), false when the code does not fit the picture.
  static bool WriteBarcode(uint8_t* pixels, int width, int height, int pitch, int x, int y, uint32_t value);
  /// Reads the code stamped at (x, y) from line y + 9 of an 8-bit 4:2:2 picture,
  /// clearing the bytes it read. True with the value when the checksum holds.
  static bool ReadBarcode(uint8_t* pixels, int width, int height, int pitch, int x, int y, uint32_t* value);
  /// The capture engine's form: a 720-wide picture stamped at (100, 100).
  static bool ReadBarcode(uint8_t* pixels, uint32_t* value);

  // --- VCache (what the video track forwards) ---
  int32_t Setup(const Ptr<SimplePlaylist>& playlist, const Ptr<VObject>& engine, bool force, bool partial,
                int32_t position) override;
  int32_t Update(const Ptr<SimplePlaylist>& playlist, const Ptr<VObject>& engine, const SAMPLE64& position) override;
  Ptr<VVideoFrameBuffer> GetFrame(Ptr<VVideoFrameBuffer>* frame, int32_t request) override;
  Ptr<VVideoFrameBuffer> FindFrame(Ptr<VVideoFrameBuffer>* frame, int32_t value) override;
  Ptr<VVideoFrameBuffer> AddTimeCodeToFrame(const Ptr<VVideoFrameBuffer>& frame, int32_t a, int32_t b) override;
  Ptr<VVideoFrameBuffer> GetFrameAt(Ptr<VVideoFrameBuffer>* frame, int32_t index) override;
  Ptr<VVideoFrameBuffer> GetHeldFrame(Ptr<VVideoFrameBuffer>* frame) override;
  void ClearFrameFlags() override { InvalidateAllFrames(); }
  void GetDimensions(int32_t* first, int32_t* second) override { GetFrameSize(first, second); }
  void GetTextExtent(int32_t* width, int32_t* height) override { GetBurnInTextSize(width, height); }
  int32_t GetMode() override { return GetNumFrames(); }
  void PrepareFrames(int32_t a, int32_t b, const Ptr<VObject>& target) override;
  void SetFlag(uint8_t value) override { SetEnabled(value != 0); }
  void RequestReset() override { Invalidate(); }
  bool TakeReloaded() override { return TestAndClearForcedSetup(); }
  bool IsBusy() override { return IsSettingUp(); }
  int32_t GetFrameSlotCount() override { return GetNumFrames(); }
  bool IsFrameCached(const FRAME& f) override { return IsFrameLoaded(f); }

 protected:
  /// Asks the picture source to fill a locked buffer with the frame at `time`; sets
  /// `status` and answers whether the buffer was filled.
  virtual bool FillFromSource(const Ptr<SimplePlaylist>& source, const SAMPLE64& time,
                              const Ptr<VVideoFrameBuffer>& buffer, int32_t speed, int32_t* status);
  /// Whether the card output is in use (the longer set-up).
  virtual bool UsesCardOutput() const;

  int32_t SlotOf(FRAME f) const;

 private:
  struct Slot;
  Ptr<VVideoFrameBuffer> MapPlaceholder(int32_t slot, FRAME f, bool setFrame) const;
  FRAME FirstSetupFrame(FRAME f, int32_t speed, bool cardOutput) const;
  bool LoadFonts();

  std::atomic<bool> m_settingUpCache{false};
  std::atomic<bool> m_invalidated{false};
  std::atomic<bool> m_enabled{false};
  Ptr<SimplePlaylist> m_source;
  KriticalSection m_sourceLock;
  std::vector<Ptr<VVideoFrameBuffer>> m_frames;
  std::unique_ptr<Slot[]> m_slots;
  Ptr<VVideoFrameBuffer> m_recordFrameBuffer;
  Ptr<VVideoFrameBuffer> m_noMediaFrameBuffer;
  Ptr<VVideoFrameBuffer> m_mediaOfflineFrameBuffer;
  Semaphore m_loadSemaphore;
  int32_t m_numFrames = 0;
  int32_t m_width = 0;
  int32_t m_height = 0;
  std::atomic<int32_t> m_averageLoadMs{0};
  std::vector<uint8_t> m_burnInTexture;
  int32_t m_textureWidth = 0;
  int32_t m_textureHeight = 0;
  FRAME m_lastBurnInFrame = FRAME::Undefined();
  std::unique_ptr<BurninFont[]> m_fonts;
  KriticalSection m_burnInLock;
  KriticalSection m_cacheLock;
  ChaseCallback m_externalChaseCallback = nullptr;
  std::atomic<bool> m_forcedSetup{false};
  bool m_highDefinition = false;
};
