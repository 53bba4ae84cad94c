/*
 * Fills the card's buffers with pictures, drives the output graph through still, play and record,
 * and corrects the card's timing. A frame goes through the base cache first; its display entry is
 * then copied, stretched or converted into the pin's buffer for the same slot, and text and
 * markers are drawn on top. The video pin can be null while the graph is down, so the methods that
 * use it fetch it anew and check it. Format settings are made before the graph is built, which is
 * why a change means stop, shut down, configure, restart. UpdateSync corrects timing through the
 * filter's reference frame alone, so sound and picture move together.
 */
#include "video/DecklinkVideoCache.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/Clock.h"
#include "base/Log.h"
#include "engines/EngineSampleSource.h"
#include "engines/VAudioEngine.h"
#include "media/store/VVideoFrameBuffer.h"
#include "platform/VideoOutputDevice.h"
#include "runtime/ConfigSection.h"
#include "runtime/RegistryConfig.h"
#include "runtime/TimeDomain.h"
#include "video/DecklinkDriverVersion.h"
#include "video/DecklinkSourceFilter.h"
#include "video/DecklinkSourceFilterAudioOutputPin.h"
#include "engines/DirectXVideoFrameBuffer.h"
#include "video/FrameOperations.h"
#include "video/PixelConversion.h"
#include "video/PictureResize.h"
#include "video/VideoOutputControl.h"

namespace {

// The counter is divided by ticks per millisecond instead of being multiplied by 1000 first, which
// keeps large counter values from overflowing. At 10,000,000 ticks a second the divisor is 10,000.
// Without a counter frequency the tick count stands in.
int64_t NowMs() {
  ClockSource& clock = CurrentClock();
  const int64_t frequency = clock.CounterFrequency();
  return frequency > 0 ? clock.Counter() / (frequency / 1000) : clock.TickCount();
}

// Rates are compared as quotients, so 50/2 equals 25/1. A zero denominator gives 0.0, which makes
// the initial 1/0 state differ from every real rate.
double Rate(int32_t numerator, int32_t denominator) {
  return denominator == 0 ? 0.0 : double(numerator) / double(denominator);
}

}  // namespace

DecklinkVideoCache::DecklinkVideoCache(plat::VideoOutputDevice* card, VAudioEngine* engine)
    : m_graph(card, engine), m_engine(engine) {}

// The graph is stopped before it is shut down, under the graph lock, so no other graph operation
// that takes the lock can run in between.
DecklinkVideoCache::~DecklinkVideoCache() {
  std::lock_guard<std::recursive_mutex> lock(m_graphLock);
  m_graph.Stop();
  m_graph.Shutdown();
}

// Asked once and then kept. Zero doubles as "not asked yet", so a result of 0 would be asked for
// again on the next call.
int32_t DecklinkVideoCache::GetDriverVersion() {
  if (m_driverClass == 0) m_driverClass = GetDecklinkDriverVersion();
  return m_driverClass;
}

// Runs the graph briefly and leaves it stopped. Times are in units of 100 ns, so 10,000,000 is a
// stop time of one second. It takes no lock itself; the caller holds the graph lock.
void DecklinkVideoCache::PrimeCard(int32_t waitMs) {
  m_graph.SetStopTime(10000000);
  m_graph.Run();
  m_graph.Sleep(waitMs);
  m_graph.Stop();
}

bool DecklinkVideoCache::CreateCache(int64_t videoMemory, int32_t formatCode) {
  std::lock_guard<std::recursive_mutex> frame(m_frameLock);
  std::lock_guard<std::recursive_mutex> graph(m_graphLock);
  LogMessage("\n----- Creating Decklink video cache -----");
  if (!CVideoCache::CreateCache(videoMemory, formatCode)) return false;
  // The card ring gets the same number of buffers as the base cache, because
  // LoadVideoFrameIntoCache uses one slot number for both. The count is known only after the base
  // cache has been created, and it must be set before the graph is built.
  m_graph.SetPlayBufferCount(GetNumFrames());
  ConfigSection setup(u"Global Setup");
  ConfigureVideoFormat(formatCode, setup.Int(u"defFrameRateNominator", 25), setup.Int(u"defFrameRateDenominator", 1),
                       false, ConfigCommandLineHasSwitch(u"-10"));
  ConfigSection engine(u"Audio Engine");
  int32_t channels = engine.Int(u"DecklinkAudioOutChannels", 2);
  // Any other count, 6 for example, falls back to 2 and is written back, so the stored setting
  // agrees with what is used.
  if (channels != 2 && channels != 4 && channels != 8) {
    channels = 2;
    engine.WriteInt(u"DecklinkAudioOutChannels", 2);
  }
  SetAudioChannels(channels);
  // A card that cannot be built does not fail the cache: the computer display works without it,
  // and SetTransportState tries to build the graph again when it finds no video pin.
  if (m_graph.BuildGraph() != DecklinkGraphManager::kOk) {
    LogMessage("DecklinkVideoCache::CreateCache - the card output could not be built");
  } else {
    PrimeCard(2000);
  }
  LogMessage("\n----- Finished creating Decklink video cache -----");
  return true;
}

// Takes both locks, so it waits for a frame being written into a card buffer before the graph goes
// away. State kNone afterwards makes Cue only remember its frame.
bool DecklinkVideoCache::Shutdown() {
  std::lock_guard<std::recursive_mutex> frame(m_frameLock);
  std::lock_guard<std::recursive_mutex> graph(m_graphLock);
  m_graph.Stop();
  m_graph.Sleep(200);
  m_graph.Shutdown();
  m_transportState = kNone;
  return true;
}

// Only records the format and hands it to the graph; nothing is rebuilt here. On a graph already
// in use the caller has to stop and shut it down first and restart it afterwards, as
// SetupVideoFormat does.
bool DecklinkVideoCache::ConfigureVideoFormat(int32_t type, int32_t numerator, int32_t denominator, bool variant,
                                              bool tenBit) {
  std::lock_guard<std::recursive_mutex> frame(m_frameLock);
  std::lock_guard<std::recursive_mutex> graph(m_graphLock);
  m_formatType = type;
  m_rateNumerator = numerator;
  m_rateDenominator = denominator;
  m_formatVariant = variant;
  m_tenBit = tenBit;
  // Bits per pixel, not per sample: 4:2:2 video has two samples a pixel, so 8-bit video is 16 and
  // 10-bit video is 20. The drawing code tests for these values.
  m_graph.bitDepth = tenBit ? 20 : 16;
  // Whole switches only: "-48" or a path holding "-4" asks for nothing.
  if (ConfigCommandLineHasSwitch(u"-4")) m_graph.SetAudioChannels(4);
  if (ConfigCommandLineHasSwitch(u"-8")) m_graph.SetAudioChannels(8);
  const double rate = Rate(numerator, denominator);
  // For types other than 1 and 2 the rate alone decides: exactly 25 gives PAL, and everything
  // else, 24 or a zero denominator included, gives NTSC.
  if (type == 1) m_graph.SetHd1080(rate);
  else if (type == 2) m_graph.SetHd720(rate);
  else if (denominator != 0 && rate == 25.0) m_graph.SetPal();
  else m_graph.SetNtsc();
  return true;
}

bool DecklinkVideoCache::SetupVideoFormat(int32_t type, int32_t numerator, int32_t denominator, bool variant) {
  std::lock_guard<std::recursive_mutex> frame(m_frameLock);
  std::lock_guard<std::recursive_mutex> graph(m_graphLock);
  if (!m_graph.IsBuilt()) {
    LogMessage("Cant change or setup decklink because graph is not yet built");
    return false;
  }
  const bool tenBit = ConfigCommandLineHasSwitch(u"-10");
  // An unchanged format returns early, which spares the output the interruption of a full teardown
  // and rebuild. The 10-bit switch counts as part of the format.
  if (type == m_formatType && Rate(numerator, denominator) == Rate(m_rateNumerator, m_rateDenominator) &&
      tenBit == m_tenBit) {
    return true;
  }
  m_graph.Stop();
  m_graph.Shutdown();
  ConfigureVideoFormat(type, numerator, denominator, variant, tenBit);
  RestartGraph();
  return true;
}

// Keeps the current format type and changes only the rate. SetupVideoFormat takes the same two
// locks again, which works because they are recursive.
bool DecklinkVideoCache::ChangeFrameRate(int32_t numerator, int32_t denominator, bool variant) {
  std::lock_guard<std::recursive_mutex> frame(m_frameLock);
  std::lock_guard<std::recursive_mutex> graph(m_graphLock);
  if (!m_graph.IsBuilt()) {
    LogMessage("Cant change or setup decklink because graph is not yet built");
    return false;
  }
  if (variant == m_formatVariant && Rate(numerator, denominator) == Rate(m_rateNumerator, m_rateDenominator) &&
      ConfigCommandLineHasSwitch(u"-10") == m_tenBit) {
    return true;
  }
  return SetupVideoFormat(m_formatType, numerator, denominator, variant);
}

// Stops the output but leaves the graph built, since ChangeFrameRate refuses to work on a graph
// that is not.
void DecklinkVideoCache::PrepareForChangeFrameRate() {
  std::lock_guard<std::recursive_mutex> frame(m_frameLock);
  std::lock_guard<std::recursive_mutex> graph(m_graphLock);
  if (!m_graph.IsBuilt()) LogMessage("PrepareForChangeFrameRate: graph not built");
  m_graph.Stop();
}

void DecklinkVideoCache::SetAudioChannels(int32_t n) {
  if (GetDriverVersion() > 3) m_graph.SetAudioChannels(n);
  else LogMessage("Warning - only 2 channels are allowed with 4.4b10 drivers");
}

// Tears down and rebuilds the graph, runs it for a moment and leaves it stopped. A failed build
// returns its code before anything is run; otherwise the result is that of the final Stop. Pin and
// filter pointers fetched earlier must be fetched again afterwards.
int32_t DecklinkVideoCache::RestartGraph() {
  std::lock_guard<std::recursive_mutex> frame(m_frameLock);
  std::lock_guard<std::recursive_mutex> graph(m_graphLock);
  m_graph.Sleep(100);
  m_graph.Stop();
  m_graph.Shutdown();
  const int32_t built = m_graph.BuildGraph();
  if (built != DecklinkGraphManager::kOk) return built;
  m_graph.SetStopTime(10000000);
  m_graph.Run();
  m_graph.Sleep(100);
  return m_graph.Stop();
}

// Read again at each transport change that reaches the card, so altered settings take effect
// without a rebuild.
void DecklinkVideoCache::ApplyPinSettings() {
  DecklinkSourceFilterOutputPin* pin = m_graph.GetVideoPin();
  if (pin == nullptr) return;
  ConfigSection video(u"Video");
  pin->singleFieldStills = !video.Flag(u"flgDisplayBothFieldsOrvixPro", true);
  // The setting counts fields from 1 and the pin from 0: 1 becomes 0, 2 becomes 1.
  pin->stillField = video.Int(u"fieldToDisplayOrvixPro", 1) - 1;
  pin->playAdvance = video.Int(u"orvixProVideoOutputPlayAdvance", 0);
  pin->quickStart = video.Flag(u"Velkor", false);
  // Driver class 16 gives 6 and class 15 gives 5. This is only the default, as a latency of zero
  // or more told by the card replaces it.
  pin->driverAdvance = GetDriverVersion() > 15 ? 6 : 5;
  // A card that tells its own output latency is started ahead by that much.
  plat::VideoOutputDevice* card = m_graph.GetCard();
  if (card != nullptr && card->GetLatencyFrames() >= 0) pin->driverAdvance = card->GetLatencyFrames();
}

// Zeroing m_syncCount also brings back the short window of three measurements, so the first
// correction after a start comes quickly.
void DecklinkVideoCache::ResetSyncAverage() {
  m_sum = 0.0;
  m_count = 0;
  m_syncCount = 0;
}

void DecklinkVideoCache::SetTransportState(int32_t state, FRAME frame, int32_t field) {
  if (state != kPlaying) m_pendingStart = 0;
  // Recording gives up the card entirely. The frame lock is taken first, as the lock order
  // demands, because a frame may be on its way into a buffer that Shutdown is about to take down.
  if (state == kRecording) {
    std::lock_guard<std::recursive_mutex> lockFrame(m_frameLock);
    std::lock_guard<std::recursive_mutex> lockGraph(m_graphLock);
    LogMessage("Going into record, so completely stopping decklink play filter");
    m_graph.Stop();
    if (m_graph.IsBuilt() && !m_graph.IsStopped()) LogMessage("Warning = graph did not get stopped");
    m_graph.Shutdown();
    m_transportState = kRecording;
    return;
  }
  std::lock_guard<std::recursive_mutex> lock(m_graphLock);
  if (m_graph.GetVideoPin() == nullptr) {
    // A graph taken down (record) or never built is built afresh, in no state yet.
    RestartGraph();
    if (m_graph.GetVideoPin() == nullptr) {
      LogMessage("Error couldnt get output");
      return;
    }
    m_transportState = kNone;
  }
  ApplyPinSettings();
  if (state != m_transportState) {
    if (m_transportState == kRecording) {
      LogMessage("Decklink leaving rec");
      RestartGraph();
    } else if (m_transportState == kPlaying) {
      // The new state must be stored before Cue is called, because Cue returns early while the
      // state is still kPlaying. The frame shown is the last one cued, which Cue remembers even
      // during play.
      m_graph.Stop();
      m_transportState = state;
      Cue(m_cueFrame, m_cueField);
    }
    m_transportState = state;
  }
  if (state != kPlaying) return;
  // The mix is handed over before Run, so the audio pin has its source when the card first asks
  // for sound.
  if (DecklinkSourceFilter* filter = m_graph.GetSourceFilter()) filter->GetAudioPin()->SetMixer(m_audioSource);
  m_graph.Stop();
  m_graph.Sleep(100);
  // 864,000,000,000 units of 100 ns are 86,400 seconds, so play can run for 24 hours before the
  // stop time is reached.
  m_graph.SetStopTime(864000000000LL);
  // Replaces the frame number that Cue left in the pin, so the pin no longer holds the still.
  m_graph.GetVideoPin()->SetPlayFrame(-1, 0);
  if (GetDriverVersion() > 3) {
    LogMessage("Sync mod");
    m_graph.Pause();
    m_graph.Sleep(100);
  }
  // Measurements from an earlier play must not enter the new average, so it is cleared before the
  // graph runs.
  ResetSyncAverage();
  (void)frame;
  m_graph.Run();
  (void)field;
}

// The position is stored before any early return, so a cue made during play or record is not lost.
// Otherwise the still is shown by giving the pin the frame, setting the stop time to 0 and pausing
// the graph.
void DecklinkVideoCache::Cue(FRAME frame, int32_t field) {
  m_cueFrame = frame;
  m_cueField = field;
  if (m_transportState == kPlaying) return;
  m_syncCount = 0;
  m_pendingStart = 0;
  if (m_transportState == kRecording) return;
  std::lock_guard<std::recursive_mutex> lock(m_graphLock);
  if (m_transportState == kNone) return;
  DecklinkSourceFilterOutputPin* pin = m_graph.GetVideoPin();
  if (pin == nullptr) {
    LogMessage("Error couldnt get output");
    return;
  }
  pin->SetPlayFrame(frame.GetValue(), field);
  m_graph.SetStopTime(0);
  if (m_graph.GetGraphState() != 3) m_graph.Pause();
}

// Both records have to go. If the pin still listed a frame in its slot, an unforced load would
// take the card's picture as current and not draw it again.
void DecklinkVideoCache::InvalidateAllFrames() {
  CVideoCache::InvalidateAllFrames();
  DecklinkSourceFilterOutputPin* pin = m_graph.GetVideoPin();
  if (pin == nullptr) {
    LogMessage("Error couldnt get output");
    return;
  }
  pin->ForgetFrames();
}

// Covers the play ring and the jog buffers. The pin's record of which frame lies in which buffer
// is left alone, so pictures come back with a forced load or after InvalidateAllFrames.
bool DecklinkVideoCache::CompletelyBlacken() {
  std::lock_guard<std::recursive_mutex> lock(m_frameLock);
  DecklinkSourceFilterOutputPin* pin = m_graph.GetVideoPin();
  if (pin == nullptr) {
    LogMessage("DecklinkVideoCache::CompletelyBlackenError couldnt get output");
    return false;
  }
  const int32_t pitch = CalculateYUV422Pitch(pin->GetWidth(), pin->GetBitDepth());
  const auto blacken = [&](uint8_t* data, int32_t size) {
    if (data == nullptr) return;
    // A buffer smaller than the raster is zeroed over its own size only, because the black fill
    // would write past its end.
    if (size < pin->GetHeight() * pitch) {
      LogMessage("DecklinkVideoCache::CompletelyBlackenERROR - h * pitch exceeds buffersize!");
      std::memset(data, 0, std::size_t(size));
      return;
    }
    FillBlackYUV422(pin->GetBitDepth(), data, pin->GetWidth(), pin->GetHeight(), pitch);
  };
  for (int32_t i = 0; i < pin->GetPlayBufferCount(); ++i) {
    int32_t size = 0;
    uint8_t* data = pin->GetNthBufferAddress(i, &size);
    blacken(data, size);
  }
  for (int32_t i = 0; i < DecklinkSourceFilterOutputPin::kJogBuffers; ++i) {
    int32_t size = 0;
    uint8_t* data = pin->GetNthJogFrameBufferAddress(i, &size);
    blacken(data, size);
  }
  return true;
}

// While recording the graph is down, so only the display entry is loaded. Otherwise the card
// picture is built from black upwards: picture or sync test, barcode, timecode, then overlay, each
// drawn over the one before.
int32_t DecklinkVideoCache::LoadVideoFrameIntoCache(FRAME f, int32_t speed, bool force) {
  if (m_transportState == kRecording) return CVideoCache::LoadVideoFrameIntoCache(f, speed, force);
  std::lock_guard<std::recursive_mutex> lock(m_frameLock);
  DecklinkSourceFilterOutputPin* pin = m_graph.GetVideoPin();
  if (pin == nullptr) {
    LogMessage("Error couldnt get output");
    return 0;
  }
  const int32_t slot = SlotOf(f);
  int32_t size = 0;
  uint8_t* card = pin->GetNthBufferAddress(slot, &size);
  if (card == nullptr) {
    LogMessage("Error couldnt get buffer");
    LogMessage("E: couldnt make decklink cache frame index= %d", slot);
    return 0;
  }
  // The card already holds this frame. The display entry may still be missing, in which case it
  // alone is loaded and the result is 1 instead of 2.
  if (!force && pin->GetFrameInBuffer(slot) == f.GetValue()) {
    if (IsFrameLoaded(f)) return 2;
    CVideoCache::LoadVideoFrameIntoCache(f, speed, false);
    return 1;
  }
  const int32_t width = pin->GetWidth();
  const int32_t height = pin->GetHeight();
  const int32_t depth = pin->GetBitDepth();
  const int32_t pitch = CalculateYUV422Pitch(width, depth);
  // The product is formed in 64 bits, and a raster larger than the buffer is refused before the
  // first write.
  if (pitch <= 0 || int64_t(pitch) * height > size) return 0;
  const bool barcode = ConfigCommandLineHasSwitch(u"-BARCODE");
  // The computer-display entry is loaded first; the card picture is made from it.
  const int32_t displayed = CVideoCache::LoadVideoFrameIntoCache(f, speed, true);
  // Black first, because a smaller picture leaves borders, a failed load leaves the whole raster,
  // and the slot still holds an older frame. The black frames of the 10-bit sync test also rely on
  // this fill.
  FillBlackYUV422(depth, card, width, height, pitch);
  if (DecklinkSyncTest()) {
    // White on every whole second, black otherwise, over the whole raster.
    const int32_t fps = CurrentTimeDomain().GetFramesPerSecond();
    // At 25 frames a second, frames 0, 25 and 50 are white.
    const bool white = fps > 0 && f.GetValue() % fps == 0;
    if (depth == 16) {
      for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = card + std::ptrdiff_t(y) * pitch;
        for (int32_t x = 0; x < width; ++x) row[x * 2] = 0x80, row[x * 2 + 1] = white ? 0xE0 : 0x10;
      }
    } else if (white) {
      // One white line is made in 8 bits and converted once for each raster line. A black frame
      // needs no work here, as the fill has already made it.
      std::vector<uint8_t> line(std::size_t(width) * 2);
      for (int32_t x = 0; x < width; ++x) line[std::size_t(x) * 2] = 0x80, line[std::size_t(x) * 2 + 1] = 0xE0;
      for (int32_t y = 0; y < height; ++y) {
        ConvertYUV422To10Bit(width * 2, width, 1, line.data(), card + std::ptrdiff_t(y) * pitch, pitch, 0);
      }
    }
  } else if (displayed != 0) {
    const Ptr<VVideoFrameBuffer> entry = GetCacheFrameForFrame(f);
    int32_t sourcePitch = 0;
    const uint8_t* pixels = nullptr;
    // The display entry's memory is reachable only while it is locked.
    struct EntryHold {
      VVideoFrameBuffer* buffer;
      bool locked = false;
      explicit EntryHold(VVideoFrameBuffer* b) : buffer(b) {
        // Locking takes two steps, and a failed second step undoes the first. The destructor
        // releases both in reverse order at the end of this branch, so the pixel pointer stays
        // valid throughout the copy.
        if (buffer != nullptr && buffer->LockFrame()) {
          locked = buffer->Lock();
          if (!locked) buffer->UnlockFrame();
        }
      }
      ~EntryHold() {
        if (locked) buffer->Unlock(), buffer->UnlockFrame();
      }
    } hold(entry.get());
    // Other kinds of frame buffer give no pixel pointer here, and the card then stays black.
    if (auto* surface = dynamic_cast<DirectXVideoFrameBuffer*>(entry.get()); surface != nullptr && hold.locked) {
      pixels = surface->GetPixels();
      sourcePitch = surface->GetPitch();
    }
    // A display entry larger than the raster is cropped to its top left part, while the source
    // pitch still steps over whole source lines.
    const int32_t sw = entry ? std::min(entry->width, width) : 0;
    const int32_t sh = entry ? std::min(entry->height, height) : 0;
    if (pixels != nullptr && sw > 0 && sh > 0 && GetFrameStatus(f) == kStatusFilled) {
      if (depth == 16) {
        PlaceOnCard(pixels, sw, sh, sourcePitch, card, width, height, pitch);
      } else {
        // 10-bit groups hold 48 pixels a block: centred to the nearest block.
        const int32_t x = ((width - sw) / 2) / 48 * 48;
        const int32_t y = ((height - sh) / 4) * 2;
        const int32_t offset = CalculateYUV422Pitch(x, 20);
        for (int32_t line = 0; line < sh; ++line) {
          ConvertYUV422To10Bit(sourcePitch, sw, 1, pixels + std::ptrdiff_t(line) * sourcePitch,
                               card + std::ptrdiff_t(y + line) * pitch + offset, pitch, 0);
        }
      }
    }
  }
  if (barcode && depth == 16) WriteBarcode(card, width, height, pitch, 100, 100, uint32_t(f.GetValue()));
  // From here on an unforced load of this frame takes the shortcut above. Timecode and overlay are
  // part of the stored picture, so a change to them shows only after a forced load or once the pin
  // has forgotten its frames.
  pin->SetFrameInBuffer(slot, f.GetValue());
  const GlobalSetupSettings& setup = g_globalSetupSettings;
  if (setup.burntInTimecode && !DecklinkSyncTest()) {
    // The deltas are fractions of the raster: 0.1 of a width of 1920 puts the text at pixel 192.
    const int x = int(std::floor(width * setup.burntInTimecodeXDelta));
    const int y = int(std::floor(height * setup.burntInTimecodeYDelta));
    DrawTimeCodeText(x, card, width, height, pitch, depth, f, y, std::clamp(setup.burntInTimecodeStyle, 0, 2));
  }
  if (m_outputControl != nullptr && depth == 16 && !DecklinkSyncTest()) DrawOutputOverlay(f, card, width, height, pitch);
  return 1;
}

// Needs an output control and an 8-bit raster of two bytes a pixel; the caller checks both.
void DecklinkVideoCache::DrawOutputOverlay(FRAME f, uint8_t* card, int32_t width, int32_t height, int32_t pitch) {
  // The ADR guide text: a strip whose last line lies 40 lines above the bottom.
  bool changed = false;
  int32_t stripPitch = 0;
  int32_t lines = 0;
  const uint8_t* strip = m_outputControl->GetAdrGuideTextBitmapImage(f, true, 16, &changed, &stripPitch, &lines);
  if (strip != nullptr && lines > 0 && stripPitch > 0) {
    const int32_t top = std::max(0, height - lines - 40);
    const std::size_t bytes = std::size_t(std::min(stripPitch, pitch));
    for (int32_t line = 0; line < lines && top + line < height; ++line) {
      std::memcpy(card + std::ptrdiff_t(top + line) * pitch, strip + std::ptrdiff_t(line) * stripPitch, bytes);
    }
  }
  // The streamer: two markers i pixel pairs left and right of the middle.
  bool crossing = false;
  const int32_t i = m_outputControl->GetStreamerPosition(f, &crossing);
  // A negative position means no streamer. The upper limit is the raster's edge: at a width of
  // 1920, position 480 lies 480 × 4 = 1920 bytes from the middle.
  if (i < 0 || width / 4 < i) return;
  // Each value is one pair of pixels, stored low byte first: 0xE080E080 goes to memory as 80 E0 80
  // E0, chroma before luma, as in the sync test's white.
  static const uint32_t kColours[] = {0xE080E080u, 0x10801080u, 0x52F0525Au};
  const int32_t code = m_outputControl->GetStreamerColour(f);
  const uint32_t colour = code >= 0 && code <= 2 ? kColours[code] : 0x0000E080u;
  const uint32_t black = 0x10801080u;
  // The markers grow as they meet: 40 lines high normally, 80 when crossing and 120 at position 0.
  const int32_t band = i == 0 ? 120 : crossing ? 80 : 40;
  // Drops any pair that would fall outside the visible part of the line, so markers near an edge
  // are cut instead of spilling into the next line.
  const auto put = [&](uint8_t* row, int64_t byte, uint32_t value) {
    if (byte >= 0 && byte + 4 <= int64_t(width) * 2) std::memcpy(row + byte, &value, 4);
  };
  for (int32_t line = height / 2 - band / 2; line < height / 2 - band / 2 + band; ++line) {
    if (line < 0 || line >= height) continue;
    uint8_t* row = card + std::ptrdiff_t(line) * pitch;
    // Rounded down to a multiple of 4 bytes, so every pair starts on a first chroma byte. A start
    // 2 bytes off would swap the two chroma samples.
    const int64_t middle = int64_t(width / 2) * 2 & ~int64_t(3);
    for (const int64_t at : {middle - int64_t(i) * 4, middle + int64_t(i) * 4}) {
      // Five coloured pairs end just before the position and two black pairs start on it, 14
      // pixels in all.
      for (int k = 0; k < 5; ++k) put(row, at - (5 - k) * 4, colour);
      for (int k = 0; k < 2; ++k) put(row, at + k * 4, black);
    }
    // At position 0 a bar of 60 pairs, 120 pixels wide and 10 lines high, crosses the marker. It
    // is drawn last and covers the marker's black there.
    if (i == 0 && line >= height / 2 - 5 && line < height / 2 + 5) {
      for (int k = 0; k < 60; ++k) put(row, middle - 120 + k * 4, colour);
    }
  }
}

// The first matching case wins: full stretches for the 1920 × 1080 raster, then doubling or a
// plain centred copy. Only the picture area is written in the centred case, so the caller must
// have filled the raster with black.
void DecklinkVideoCache::PlaceOnCard(const uint8_t* source, int32_t sw, int32_t sh, int32_t sourcePitch,
                                     uint8_t* card, int32_t width, int32_t height, int32_t pitch) const {
  if (width == 1920 && height == 1080) {
    // Standard pictures stretched to the high-definition raster.
    if (m_stretchMode == 3 && sw == 720) {
      if (m_resizeInterlaced) {
        for (int field = 0; field < 2; ++field) {
          CheapResizeUYVY422_3To8(1920, 720, source + std::ptrdiff_t(field) * sourcePitch, sh / 2, sourcePitch * 2,
                                  card + std::ptrdiff_t(field) * pitch, 540, pitch * 2);
        }
      } else {
        CheapResizeUYVY422_3To8(1920, 720, source, sh, sourcePitch, card, 1080, pitch);
      }
      return;
    }
    // Three times 640 × 360 is exactly 1920 × 1080, so this case applies in every stretch mode, as
    // does the one for 1440-wide pictures below.
    if (sw == 640 && sh == 360) {
      ResizeUYVY422_1To3(source, sw, sh, sourcePitch, card, pitch);
      return;
    }
    if (sw == 1440) {
      CheapResizeUYVY422_3To4(sw, sh, source, 1080, sourcePitch, card, 1920, pitch);
      return;
    }
  }
  // Doubling applies only where the result fits: on 1080 lines a picture of 480 is doubled to 960,
  // while one of 576 is left as it is.
  const bool lines = (m_stretchMode == 1 || m_stretchMode == 3) && height / 2 >= sh;
  const bool pixels = (m_stretchMode == 2 || m_stretchMode == 3) && width / 2 >= sw;
  const int32_t outWidth = pixels ? sw * 2 : sw;
  const int32_t outHeight = lines ? sh * 2 : sh;
  // An even pixel keeps the chroma pairs aligned. With pixels doubled, a 720-wide picture becomes
  // 1440 wide and starts at (1920 - 1440) / 2 = 240.
  const int32_t x = ((width - outWidth) / 2) & ~1;
  const int32_t y = ((height - outHeight) / 4) * 2;
  for (int32_t line = 0; line < sh; ++line) {
    uint8_t* to = card + std::ptrdiff_t(y + (lines ? 2 * line : line)) * pitch + std::ptrdiff_t(x) * 2;
    std::memcpy(to, source + std::ptrdiff_t(line) * sourcePitch, std::size_t(sw) * 2);
    // The line is widened in place in the card buffer, and only then copied to the line below, so
    // the copy is already of full width.
    if (pixels) DoubleWidthUYVY(to, sw);
    if (lines) std::memcpy(to + pitch, to, std::size_t(outWidth) * 2);
  }
}

// Rates other than 24 and 25 use the last column. Class 8 at 25 gives -0.051 in high definition
// and also in standard; class 7 gives -0.051 and 0.013.
double DecklinkVideoCache::TargetOffset(int32_t driverClass, int32_t fps, bool highDefinition) {
  const int column = fps == 24 ? 0 : fps == 25 ? 1 : 2;
  static const double kTen[] = {-0.14, -0.13, -0.12};
  static const double kNine[] = {-0.1, -0.1, -0.1};
  static const double kHd[] = {-0.0516, -0.051, -0.044};
  static const double kEight[] = {-0.01, -0.051, -0.01};
  static const double kSeven[] = {0.0085, 0.013, 0.0085};
  static const double kOlder[] = {-0.044, -0.051, -0.044};
  if (driverClass >= 10) return kTen[column];
  if (driverClass == 9) return kNine[column];
  if (driverClass == 8 || driverClass == 7) return highDefinition ? kHd[column] : (driverClass == 8 ? kEight : kSeven)[column];
  return kOlder[column];
}

void DecklinkVideoCache::NudgeUp() {
  DecklinkSourceFilter* filter = m_graph.GetSourceFilter();
  if (filter == nullptr) return;
  filter->referenceFrame.store((FRAME(filter->referenceFrame.load()) + 1).GetValue());
  ++m_nudges;
}

void DecklinkVideoCache::NudgeDown() {
  DecklinkSourceFilter* filter = m_graph.GetSourceFilter();
  if (filter == nullptr) return;
  filter->referenceFrame.store((FRAME(filter->referenceFrame.load()) - 1).GetValue());
  --m_nudges;
}

// Takes one measurement per call, in seconds, of the card's position minus the machine's. Every 3
// calls at first, later every 25, the average is compared with the target and the reference frame
// is moved by whole frames.
void DecklinkVideoCache::UpdateSync(uint32_t vsync, int64_t vsyncTimeMs, int32_t playLock, const SAMPLE64& machineTime,
                                    const SAMPLE64& reportedTime) {
  (void)reportedTime;
  int64_t lateness = NowMs() - vsyncTimeMs;
  if (m_pendingStart == 1) {
    std::lock_guard<std::recursive_mutex> lock(m_graphLock);
    if (vsync > m_pendingField + 7) {
      m_graph.Run();
      m_pendingField = 0;
      m_pendingStart = 0;
    }
    return;
  }
  const TimeDomain& domain = CurrentTimeDomain();
  const int32_t fps = domain.GetFramesPerSecond();
  // Outside state 2 there is nothing to measure, and the average is dropped so that values from
  // both sides of a break are never mixed.
  if (m_graph.GetGraphState() != 2) {
    ResetSyncAverage();
    return;
  }
  if (m_transportState == kRecording) return;
  std::lock_guard<std::recursive_mutex> lock(m_graphLock);
  const int32_t window = m_syncCount < 25 ? 3 : 25;
  ++m_syncCount;
  ++m_count;
  if (vsync == 0) lateness = 0;
  int64_t clock = 0;
  int64_t position = 0;
  if (!m_graph.GetClockTimes(&clock, &position)) return;
  if (lateness > 15) LogMessage("UpdateSync late. %I64d ms = %I64d units field %d", lateness, lateness * 10000, int(vsync));
  // Takes the position back to the moment of the v-sync. One millisecond is 10,000 units, so a
  // call 20 ms late subtracts 200,000.
  position -= lateness * 10000;
  DecklinkSourceFilter* filter = m_graph.GetSourceFilter();
  if (filter == nullptr) {
    LogMessage("Error couldnt get filter");
    return;
  }
  FRAME reference(filter->referenceFrame.load());
  if (GetDriverVersion() < 7) reference = reference - 1;
  const double rate = double(domain.GetSampleRateNumerator()) / std::max(1, domain.GetSampleRateDenominator());
  // Card at 2.00 s and machine 97,920 samples past the reference at 48,000 Hz, which is 2.04 s,
  // give d = -0.04: the card is one frame behind at 25 frames a second.
  const double d = double(position) / 1e7 - (machineTime - SAMPLE64(reference)).GetSamples() / rate;
  m_sum += d;
  if (m_count >= window) {
    const double a = m_sum / m_count;
    // A card telling two frames of latency at 25 frames a second is aimed at -0.08 seconds.
    plat::VideoOutputDevice* card = m_graph.GetCard();
    // A card that tells its output latency is aimed at that latency; a real card at
    // the offset measured for its driver release.
    const double target = card != nullptr && card->GetLatencyFrames() >= 0 && fps > 0
                              ? -double(card->GetLatencyFrames()) / fps
                              : TargetOffset(GetDriverVersion(), fps, m_formatType == 1 || m_formatType == 2);
    bool evaluate = true;
    if (std::fabs(d) > 20.0) {
      LogMessage("Ignoring big difference");
      evaluate = false;
    } else if (std::fabs(d - a) > 5.0 && d >= -1.0 && d <= 1.0) {
      // Here the latest value is plausible but the average is not, so an earlier outlier has
      // spoiled it: 18, 0 and 0 average to 6.
      LogMessage("Ignoring strange difference");
      evaluate = false;
    } else if (m_syncCount > 1 && std::fabs(d - m_previous) > 0.5) {
      LogMessage("Ignoring vastly different difference %f %f", d, m_previous);
      evaluate = false;
    }
    if (evaluate && std::fabs(a - target) > 0.003) {
      // Rounded to the nearest whole frame, so an error under half a frame moves nothing. At 25
      // frames a second, 0.05 s is 1.25 frames and gives one nudge, while 0.01 s gives none.
      const int32_t n = int32_t(std::floor(std::fabs(fps * (a - target)) + 0.5));
      if (n > 50) {
        // Too far to walk frame by frame: the card is put back in step at once, as a
        // new cue would, and the average starts afresh below.
        LogMessage("ITERATIONS error %d ", n);
        if (DecklinkSourceFilter* moved = m_graph.GetSourceFilter()) {
          // The sign matches the nudges below: a card ahead of its target gets a lower reference
          // frame.
          const int32_t step = a > target ? -n : n;
          moved->referenceFrame.store((FRAME(moved->referenceFrame.load()) + step).GetValue());
          m_nudges += step;
        }
      } else if (n > 0 && a > target) {
        // The card is ahead of the machine: hold it back.
        for (int32_t i = 0; i < n; ++i) NudgeDown();
        LogMessage("Should nudge down diff %f %f  this %f playlock %d iterations %d (%f %f)", a - target, a, d, playLock,
                   n, m_previous, m_beforePrevious);
      } else if (n > 0) {
        for (int32_t i = 0; i < n; ++i) NudgeUp();
        LogMessage("Should nudge up diff %f %f this %f playlock %d iterations %d (%f %f)", a - target, a, d, playLock,
                   n, m_previous, m_beforePrevious);
      }
    }
    // Cleared after every full window, even a rejected one, because values taken before a nudge
    // would make the next average ask for the same correction again.
    m_sum = 0.0;
    m_count = 0;
  }
  // Stored even when the measurement was rejected, so a lasting jump is compared with its own new
  // level next time and does not block correction for good.
  m_beforePrevious = m_previous;
  m_previous = d;
}
