/*
 * Binds a video capture device and, if chosen, an audio device, connects them to two sinks and
 * runs them. open() calls Build(), which throws Thrown at the first step that fails; open() turns
 * that into a result code and calls close() to undo the partial graph. run() starts and pauses the
 * devices, whose samples and timecodes come in through callbacks set in Build(). close() drops the
 * user callbacks, clears m_open and lets Teardown() stop the devices before the sinks go. Engines
 * share one process-wide cache of bound devices, guarded by its own mutex.
 */
#include "formats/foreign/VCAPT_IMPL.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "base/Clock.h"
#include "base/DebugFlags.h"
#include "base/Log.h"
#include "base/SDebug.h"
#include "platform/CaptureSource.h"
#include "platform/WinText.h"
#include "runtime/RegistryConfig.h"
#include "video/PixelConversion.h"


namespace {

constexpr const char* kVcaptSourceFile = "VCAPT_IMPL.cpp";
// Valid cache indexes are 0 to 9; the two getters below refuse 10 and above, as well as negative
// ones, before they touch the arrays.
constexpr int32_t kSharedSources = 10;

/// The devices bound once for the program's run, by device index.
struct SharedCaptureSources {
  // Guards the other members. It is not recursive, so code that holds it must not call
  // DecklinkDeviceIndex() or the shared getters, which take it themselves.
  std::mutex lock;
  std::array<std::shared_ptr<plat::VideoCaptureDevice>, kSharedSources> video;
  std::array<std::shared_ptr<plat::AudioCaptureDevice>, kSharedSources> audio;
  // Cleared by ReleaseSharedFilters() together with the cached devices.
  bool devicesEnumerated = false;
  // -1 stands for no such device, so a comparison with it needs a check for negative indexes as
  // well; see IsDecklinkDevice().
  int32_t decklinkIndex = -1;
};

// A function-local static is built on the first call, and the language makes that safe when
// several threads arrive at once. Every engine in the process gets the same object.
SharedCaptureSources& SharedCaptureCache() {
  static SharedCaptureSources shared;
  return shared;
}

/// The graph's clock in nanoseconds: the program's counter.
int64_t CaptureGraphNs() {
  ClockSource& clock = CurrentClock();
  const int64_t frequency = clock.CounterFrequency();
  const int64_t counter = clock.Counter();
  // A counter that already ticks in nanoseconds needs no scaling, and a frequency of zero or less
  // would make the division below meaningless, so the raw counter is returned for both.
  if (frequency == 1000000000 || frequency <= 0) return counter;
  // The product needs 128 bits: at 10 MHz, counter times 1000000000 would pass the 64-bit range
  // after about 922 seconds. For example, 25000000 ticks at 10 MHz give 2500000000 ns.
  return int64_t(__int128(counter) * 1000000000 / frequency);
}

/// The DirectShow subtype identifier of a four-character code: the code's own for the
/// FOURCC family, the RGB identifiers for "RGB3", "RGB4" and "RGB5".
GUID SubtypeGuid(uint32_t fourcc) {
  GUID g{};
  if (fourcc == plat::FourCC("RGB3") || fourcc == plat::FourCC("RGB4") || fourcc == plat::FourCC("RGB5")) {
    g.Data1 = fourcc == plat::FourCC("RGB3") ? 0xe436eb7d : fourcc == plat::FourCC("RGB4") ? 0xe436eb7e : 0xe436eb7c;
    g.Data2 = 0x524f;
    g.Data3 = 0x11ce;
    const uint8_t tail[8] = {0x9f, 0x53, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70};
    std::memcpy(g.Data4, tail, 8);
    return g;
  }
  // Outside the three RGB cases the code itself becomes the first field and the rest is constant,
  // so two such identifiers differ in Data1 alone.
  g.Data1 = fourcc;
  g.Data2 = 0x0000;
  g.Data3 = 0x0010;
  const uint8_t tail[8] = {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71};
  std::memcpy(g.Data4, tail, 8);
  return g;
}

}  // namespace

GUID CaptureSubtypeGuid(uint32_t fourcc) { return SubtypeGuid(fourcc); }

// ---------------------------------------------------------------------------------
// Creation

std::unique_ptr<VCAPT> VCAPT::Create(bool standardDefinitionOnly, bool anyBitDepth, bool releaseSharedSources,
                                     int version) {
  // A caller built against another version gets null instead of an engine, so the result must be
  // tested before use.
  if (version != kVcaptVersion) {
    LogMessage("VCAPT version conflict !!");
    return nullptr;
  }
  auto engine = std::make_unique<VCAPT_IMPL>();
  engine->SetCreationOptions(standardDefinitionOnly, anyBitDepth, releaseSharedSources);
  return engine;
}

// The role table starts out pointing at the engine's own list members, so m_lists has no null
// entry even when no page is attached. These pointers refer into this object and must never be
// deleted.
VCAPT_IMPL::VCAPT_IMPL() {
  for (int i = 0; i < kListCount; ++i) m_lists[size_t(i)] = &m_internalLists[size_t(i)];
}

VCAPT_IMPL::~VCAPT_IMPL() {
  if (m_open.load()) close();
  // The engine's own references go first, so that the release below can drop the last reference to
  // a cached device unless another engine still holds it.
  m_videoSource.reset();
  m_audioSource.reset();
  if (m_releaseSharedSources) ReleaseSharedFilters();
  ClearControls();
}

void VCAPT_IMPL::SetCreationOptions(bool standardDefinitionOnly, bool anyBitDepth, bool releaseSharedSources) {
  m_standardDefinitionOnly = standardDefinitionOnly;
  m_anyBitDepth = anyBitDepth;
  m_releaseSharedSources = releaseSharedSources;
}

// Leaves Build() or a helper by exception; open() catches it and returns hr to the caller. The
// line passed in goes to the log only.
[[noreturn]] void VCAPT_IMPL::Throw(int line, dshr::HRESULT hr) {
  LogMessage("DX THROW %s %d %x -->", kVcaptSourceFile, line, uint32_t(hr));
  throw Thrown{hr};
}

// Used where a needed object came back null: the result is E_POINTER whatever the value, which is
// logged cut to its low 32 bits.
[[noreturn]] void VCAPT_IMPL::ZeroThrow(int line, const void* value) {
  LogMessage("Zero THROW %s %d %x -->", kVcaptSourceFile, line, uint32_t(reinterpret_cast<uintptr_t>(value)));
  throw Thrown{dshr::E_POINTER};
}

// ---------------------------------------------------------------------------------
// The lists

void VCAPT_IMPL::SetVideoControls(void* page, VCAPT_LISTBOX* device, VCAPT_LISTBOX* standard,
                                  VCAPT_LISTBOX* mediaType, VCAPT_LISTBOX* size, VCAPT_LISTBOX* input) {
  ClearControls();
  // The engine takes ownership of these lists, including on the failure path, so each must be a
  // separate object allocated with new. Their order here must follow ListRole from
  // kVideoDeviceList to kInputList, because the loop below stores them by offset.
  VCAPT_LISTBOX* given[] = {device, standard, mediaType, size, input};
  if (std::find(std::begin(given), std::end(given), nullptr) != std::end(given)) {
    // A page with a list missing keeps none of them: the engine's own lists serve.
    LogMessage("VCAPT_IMPL::SetVideoControls - a list is missing");
    for (VCAPT_LISTBOX* l : given) delete l;
    return;
  }
  m_videoPage = page;
  for (int i = 0; i < 5; ++i) m_lists[size_t(kVideoDeviceList + i)] = given[i];
  m_videoListsInternal = false;
}

void VCAPT_IMPL::SetAudioControls(void* page, VCAPT_LISTBOX* device, VCAPT_LISTBOX* inputSource,
                                  VCAPT_LISTBOX* format, void*) {
  ClearControls();
  // The same ownership rule as for the video lists; the order follows ListRole from
  // kAudioDeviceList to kAudioFormatList. The fourth list argument is ignored.
  VCAPT_LISTBOX* given[] = {device, inputSource, format};
  if (std::find(std::begin(given), std::end(given), nullptr) != std::end(given)) {
    LogMessage("VCAPT_IMPL::SetAudioControls - a list is missing");
    for (VCAPT_LISTBOX* l : given) delete l;
    return;
  }
  m_audioPage = page;
  for (int i = 0; i < 3; ++i) m_lists[size_t(kAudioDeviceList + i)] = given[i];
  m_audioListsInternal = false;
}

void VCAPT_IMPL::ClearControls() {
  // The flags tell lists received from a page, which are owned and deleted, from the members in
  // m_internalLists, which are not. Pointers obtained earlier through GetList() for a page's list
  // are dangling after this.
  if (!m_videoListsInternal)
    for (int i = kVideoDeviceList; i <= kInputList; ++i) delete m_lists[size_t(i)];
  if (!m_audioListsInternal)
    for (int i = kAudioDeviceList; i <= kAudioFormatList; ++i) delete m_lists[size_t(i)];
  // The table is pointed back at the internal lists right after the deletes, so a second call,
  // such as the one from the destructor, deletes nothing twice.
  for (int i = 0; i < kListCount; ++i) m_lists[size_t(i)] = &m_internalLists[size_t(i)];
  m_videoListsInternal = true;
  m_audioListsInternal = true;
  m_videoPage = nullptr;
}

// ---------------------------------------------------------------------------------
// Settings

bool VCAPT_IMPL::HasVfwDialog(int) { return false; }

int VCAPT_IMPL::SetFrameRate(double fps) {
  // Written as a negated range test so that NaN, for which both comparisons are false, is refused
  // too. A refused rate leaves the old one in force; an accepted one is used by the next Build().
  if (!(fps >= 1.0 && fps <= 1000.0)) return 0;
  m_frameRate = fps;
  return 1;
}

void VCAPT_IMPL::SetVideoCallback(VCAPT_CALLBACK callback, void* user) {
  // The video sink holds this lock for a whole delivery, so the call waits for one in progress,
  // and callback and user pointer change as a pair. The mutex is recursive, so the delivering
  // thread can call this from inside its own callback.
  std::lock_guard<std::recursive_mutex> lock(m_videoLock);
  m_videoCallback = callback;
  m_videoUser = user;
}

void VCAPT_IMPL::SetAudioCallback(VCAPT_CALLBACK callback, void* user) {
  std::lock_guard<std::recursive_mutex> lock(m_audioLock);
  m_audioCallback = callback;
  m_audioUser = user;
}

bool VCAPT_IMPL::SetBurnIn(bool on, uint32_t colour, uint32_t shadowColour, int32_t top, int32_t left, int32_t height,
                           int32_t width, int32_t thickness, int32_t shadowOffset) {
  std::lock_guard<std::recursive_mutex> lock(m_videoLock);
  m_burnIn.on = on;
  // Switching off leaves the stored colours and sizes alone, so EnableBurnIn(true) later brings
  // back the same picture; the other arguments are then ignored.
  if (on) {
    m_burnIn.colour = colour;
    m_burnIn.shadowColour = shadowColour;
    // Sizes beyond any picture only cost time: they are kept to the largest frame.
    m_burnIn.top = std::clamp(top, -16384, 16384);
    m_burnIn.left = std::clamp(left, -16384, 16384);
    m_burnIn.height = std::clamp(height, 0, 8192);
    m_burnIn.width = std::clamp(width, 0, 8192);
    m_burnIn.thickness = std::clamp(thickness, 0, 1024);
    m_burnIn.shadowOffset = std::clamp(shadowOffset, -1024, 1024);
  }
  return on;
}

bool VCAPT_IMPL::EnableBurnIn(bool on) {
  std::lock_guard<std::recursive_mutex> lock(m_videoLock);
  m_burnIn.on = on;
  return on;
}

std::u16string VCAPT_IMPL::GetAudioInputName() { return m_audioInputName; }

void VCAPT_IMPL::GetAudioFormat(int* channels, int* rate, int* bits) {
  if (channels != nullptr) *channels = m_audioChannels;
  if (rate != nullptr) *rate = m_audioRate;
  if (bits != nullptr) *bits = m_audioBits;
}

void VCAPT_IMPL::SetAudioFormat(int channels, int rate, int bits) {
  // Stored unchecked. Nothing reaches the device here: Build() passes the values on during open().
  m_audioChannels = channels;
  m_audioRate = rate;
  m_audioBits = bits;
}

void VCAPT_IMPL::GetCaptureSize(int* width, int* height, int* bits) {
  if (width != nullptr) *width = m_captureWidth;
  if (height != nullptr) *height = m_captureHeight;
  if (bits != nullptr) *bits = m_captureBits;
}

VCAPT_IMPL::Choices VCAPT_IMPL::GetChoices() const {
  // The values fill Choices by position, so this order must match the order of its fields.
  return {m_deviceIndex, m_standardIndex, m_mediaTypeIndex, m_sizeIndex, m_inputIndex, m_audioDeviceIndex,
          m_audioInputIndex};
}

int32_t VCAPT_IMPL::GetLastTimecode(bool* even) {
  std::lock_guard<std::mutex> lock(m_timecodeLock);
  // Field and timecode are read under one lock so that they belong to the same entry. Before
  // anything is recorded the timecode is -1.
  if (even != nullptr) *even = m_lastTimecodeEven;
  return m_lastTimecode;
}

// ---------------------------------------------------------------------------------
// Statistics, format and clock

int VCAPT_IMPL::GetStatistics(void* block) {
  if (!m_open.load() || block == nullptr) return 0;
  // The block starts with a 16-bit size in bytes, filled in by the caller. memcpy reads it without
  // asking for any alignment of the pointer.
  uint16_t wanted = 0;
  std::memcpy(&wanted, block, sizeof wanted);
  // Limits the copy to what both sides have. A caller size of 20 copies bytes 2 to 19; a size of 2
  // or less copies nothing, yet the call still returns 1.
  const size_t count = std::min<size_t>(wanted, sizeof(CaptureStatisticsBlock));
  std::lock_guard<std::recursive_mutex> lock(m_videoLock);
  // The caller's size word stays: the block's own first bytes are not copied over it.
  if (count > sizeof wanted)
    std::memcpy(static_cast<uint8_t*>(block) + sizeof wanted,
                reinterpret_cast<const uint8_t*>(&m_statistics) + sizeof wanted, count - sizeof wanted);
  return 1;
}

int VCAPT_IMPL::GetVideoFormat(GUID* subtype, CaptureBitmapInfoHeader* header) {
  if (!m_open.load()) return 0;
  // Either pointer may be null when the caller wants just the other value. Both describe the final
  // connection made in Build().
  if (subtype != nullptr) *subtype = m_connectedSubtype;
  if (header != nullptr) *header = m_videoInfo.header;
  return 1;
}

int64_t VCAPT_IMPL::GetDirectSoundClock() {
  // The local copy keeps the device alive during the call even if the member is reset meanwhile.
  // The value is the video device's position; 0 also means a closed engine, and run() takes 0 as a
  // clock that has not started.
  std::shared_ptr<plat::VideoCaptureDevice> video = m_videoSource;
  if (!m_open.load() || !video) return 0;
  return video->Position();
}

// ---------------------------------------------------------------------------------
// Timecode

void VCAPT_IMPL::RecordTimecode(const int32_t* timecode, bool evenField, int64_t counter) {
  // close() clears m_open before it stops the devices, so timecodes that still arrive during the
  // shutdown are dropped here.
  if (!m_open.load() || timecode == nullptr) return;
  ClockSource& clock = CurrentClock();
  // At least 1, so the divisions below cannot be by zero.
  const int64_t frequency = std::max<int64_t>(clock.CounterFrequency(), 1);
  // Seconds since run() started: at 10 MHz, a counter 5000000 ticks past the start gives 0.5. The
  // counter must therefore be in ticks of the same clock as m_runStartTime, not in nanoseconds.
  const double entryTime = double(counter - m_runStartTime.load()) / double(frequency);
  m_history.Record(evenField, float(entryTime), *timecode);
  // Two times are kept: entryTime says when the timecode was seen, now says when it was recorded.
  // They differ by the delay in between.
  const double now = double(clock.Counter() - m_runStartTime.load()) / double(frequency);
  std::lock_guard<std::mutex> lock(m_timecodeLock);
  (evenField ? m_lastEvenTime : m_lastOddTime) = entryTime;
  m_lastEntryTime = now;
  m_lastTimecode = *timecode;
  m_lastTimecodeEven = evenField;
}

// ---------------------------------------------------------------------------------
// The devices

std::mutex& VCAPT_IMPL::SharedLock() { return SharedCaptureCache().lock; }
bool& VCAPT_IMPL::DevicesEnumerated() { return SharedCaptureCache().devicesEnumerated; }
int32_t& VCAPT_IMPL::DecklinkIndexSlot() { return SharedCaptureCache().decklinkIndex; }

int32_t VCAPT_IMPL::DecklinkDeviceIndex() {
  std::lock_guard<std::mutex> lock(SharedCaptureCache().lock);
  return SharedCaptureCache().decklinkIndex;
}

// The check for a negative index matters because -1 means none on the cache's side: without it, a
// device index of -1 would match when no such device is known.
bool VCAPT_IMPL::IsDecklinkDevice() const { return m_deviceIndex == DecklinkDeviceIndex() && m_deviceIndex >= 0; }

// Binds a new device object that the cache does not know of. Build() uses it directly for ordinary
// devices, which are thus bound again at each open(), and GetSharedVideoFilter() uses it to fill a
// slot.
std::shared_ptr<plat::VideoCaptureDevice> VCAPT_IMPL::vgetsource(int32_t index) {
  std::unique_ptr<plat::VideoCaptureDevice> device = plat::BindVideoCaptureDevice(index);
  if (!device) {
    LogMessage("HRESULT %8.8x %.200s", uint32_t(dshr::E_INVALIDARG), dshr::GetDirectShowErrorText(dshr::E_INVALIDARG));
    LogMessage("Caught an exception in VCAPT_IMPL::vgetsource");
    return nullptr;
  }
  return std::shared_ptr<plat::VideoCaptureDevice>(std::move(device));
}

std::shared_ptr<plat::VideoCaptureDevice> VCAPT_IMPL::GetSharedVideoFilter(int32_t index) {
  if (index < 0 || index >= kSharedSources) {
    LogMessage("Error - illegal source filter %d", index);
    return nullptr;
  }
  SharedCaptureSources& shared = SharedCaptureCache();
  // Held across the bind, so two engines asking for the same index at once get one device.
  // vgetsource() must for that reason never take this lock.
  std::lock_guard<std::mutex> lock(shared.lock);
  if (!shared.video[size_t(index)]) {
    shared.video[size_t(index)] = vgetsource(index);
    // A failed bind leaves the slot empty, so a later call tries again.
    if (!shared.video[size_t(index)]) return nullptr;
    // The added 1 counts the copy about to be returned: after the first bind the cache holds one
    // reference and the log says 2.
    LogMessage("videoSource references is now %d", int(shared.video[size_t(index)].use_count() + 1));
  }
  return shared.video[size_t(index)];
}

std::shared_ptr<plat::AudioCaptureDevice> VCAPT_IMPL::GetSharedAudioFilter(int32_t index) {
  if (index < 0 || index >= kSharedSources) {
    LogMessage("Error - illegal source filter %d", index);
    return nullptr;
  }
  SharedCaptureSources& shared = SharedCaptureCache();
  // Works as in GetSharedVideoFilter(). Audio devices go through the cache whatever their kind, so
  // two engines on one index share a single device object.
  std::lock_guard<std::mutex> lock(shared.lock);
  if (!shared.audio[size_t(index)]) {
    std::unique_ptr<plat::AudioCaptureDevice> device = plat::BindAudioCaptureDevice(index);
    if (!device) {
      LogMessage("HRESULT %8.8x %.200s", uint32_t(dshr::E_INVALIDARG),
                 dshr::GetDirectShowErrorText(dshr::E_INVALIDARG));
      return nullptr;
    }
    shared.audio[size_t(index)] = std::move(device);
    LogMessage("audioSource references is now %d", int(shared.audio[size_t(index)].use_count() + 1));
  }
  return shared.audio[size_t(index)];
}

void VCAPT_IMPL::ReleaseSharedFilters() {
  std::array<std::shared_ptr<plat::VideoCaptureDevice>, kSharedSources> video;
  std::array<std::shared_ptr<plat::AudioCaptureDevice>, kSharedSources> audio;
  {
    SharedCaptureSources& shared = SharedCaptureCache();
    std::lock_guard<std::mutex> lock(shared.lock);
    for (int32_t i = 0; i < kSharedSources; ++i) {
      if (shared.video[size_t(i)])
        LogMessage("Video source %d has %d references", i, int(shared.video[size_t(i)].use_count()));
      if (shared.audio[size_t(i)])
        LogMessage("Audio source %d has %d references", i, int(shared.audio[size_t(i)].use_count()));
    }
    // Swapping with the empty local arrays clears the cache under the lock and moves the
    // references out, to be dropped when the locals go out of scope. A device that an engine still
    // uses lives on until that engine lets go of it.
    video.swap(shared.video);
    audio.swap(shared.audio);
    shared.devicesEnumerated = false;
  }
  // Released outside the cache's lock: a device waits for its streaming thread.
}

bool VCAPT_IMPL::SetPinVideoFormat(plat::VideoCaptureDevice& pin, int32_t width, int32_t height, int32_t bits,
                                   double fps) {
  if (!pin.HasStreamConfig()) {
    LogMessage("Failed to get stream config");
    return false;
  }
  for (const plat::CaptureVideoCapability& c : pin.Capabilities()) {
    // -1 accepts any value for that property; the others must match exactly, the frame rate
    // included. A wish of 720, 576, -1, -1 takes the first 720x576 capability whatever its depth
    // and rate.
    if ((width != -1 && c.width != width) || (height != -1 && c.height != height) ||
        (bits != -1 && c.bitCount != bits) || (fps != -1 && c.frameRate != fps))
      continue;
    LogMessage("Setting pin  to %dx%d %f fps. bits = %d", c.width, c.height, c.frameRate, c.bitCount);
    // A capability the pin refuses does not end the search: the next match is tried, and false
    // means that none was taken.
    if (pin.SetFormat(c)) return true;
    LogMessage("Did not SetFormat correctly");
  }
  return false;
}

bool VCAPT_IMPL::SetPinAudioFormat(plat::AudioCaptureDevice& pin, int32_t rate, int32_t channels, int32_t bits) {
  if (!pin.HasStreamConfig()) {
    LogMessage("GetNumberOfCapabilities failed - audio formats");
    return false;
  }
  for (const plat::CaptureAudioCapability& c : pin.Capabilities()) {
    // The same rule as for video: -1 matches anything, and the first match that the pin accepts
    // wins.
    if ((rate != -1 && c.rate != rate) || (channels != -1 && c.channels != channels) || (bits != -1 && c.bits != bits))
      continue;
    if (pin.SetFormat(c)) return true;
    LogMessage("Did not SetFormat correctly");
  }
  return false;
}

bool VCAPT_IMPL::SetupCrossBarClass() {
  // The old crossbar and its count go first, so a return of false leaves neither behind.
  m_crossbar.reset();
  m_crossbarInputCount = 0;
  if (!m_videoSource) {
    LogMessage("VCAPT_IMPL:SetupCrossBarClass - the video capture filter has not been setup yet");
    return false;
  }
  // A device without an analog input is no error: Build() logs it and goes on without a crossbar.
  if (!m_videoSource->HasAnalogVideoInput()) return false;
  dshr::HRESULT hr = dshr::S_OK;
  m_crossbar = std::make_unique<CrossbarInputs>(m_videoSource->AnalogVideoInput(), &hr);
  hr = m_crossbar->CountInputs(&m_crossbarInputCount);
  // This leaves by exception, not with false, so the caller needs a handler for Thrown, as open()
  // has.
  if (dshr::Failed(hr)) Throw(__LINE__, hr);
  return true;
}

// ---------------------------------------------------------------------------------
// Opening, running and closing

int32_t VCAPT_IMPL::open() {
  LogMessage("\n----- Setting up cature engine -----");
  dshr::HRESULT result = dshr::S_OK;
  try {
    Build();
  } catch (const Thrown& t) {
    // A Thrown that carries S_OK still means failure, so it becomes E_FAIL; otherwise the test
    // below would take the half-built graph for an open one.
    result = t.hr == dshr::S_OK ? dshr::E_FAIL : t.hr;
    LogMessage("HRESULT %8.8x %.200s", uint32_t(result), dshr::GetDirectShowErrorText(result));
  }
  LogMessage("----- Finished setting up cature engine with a res = %d -----", result);
  if (result != dshr::S_OK) {
    LogMessage("VCAPT_IMPL::open() - open failed to setup engine so closing what was opened");
    // Build() may have stopped at any step. close() copes with that because Teardown() tests each
    // part for null, but it also clears the user callbacks, which must be set again before another
    // try.
    close();
  }
  if (ConfigCommandLineHas(u"-DSDEBUG")) LogMessage("vcap open ");
  return result;
}

void VCAPT_IMPL::Build() {
  // The devices.
  m_videoSource = IsDecklinkDevice() ? GetSharedVideoFilter(m_deviceIndex) : vgetsource(m_deviceIndex);
  if (!m_videoSource) {
    LogMessage("VCAPT_IMPL::open - Failed to get video capture source");
    ZeroThrow(__LINE__, nullptr);
  }
  plat::VideoCaptureDevice& video = *m_videoSource;
  if (video.Latency() >= 0) LogMessage("Video capture latency is %f", video.Latency());
  m_hasDroppedFrames = video.HasDroppedFrameCounter();
  // A negative index means capture without sound; m_audioSource then stays null and the later
  // audio steps are skipped.
  if (m_audioDeviceIndex >= 0) {
    m_audioSource = GetSharedAudioFilter(m_audioDeviceIndex);
    if (!m_audioSource) ZeroThrow(__LINE__, nullptr);
    // The result is not tested: whether the format will do is decided further down, by the audio
    // sink's CheckMediaType().
    SetPinAudioFormat(*m_audioSource, m_audioRate, m_audioChannels, m_audioBits);
  }

  // The crossbar.
  if (!m_crossbar && !SetupCrossBarClass())
    LogMessage("VCAPT_IMPL::open - Failed to setup crossbar class - running without crossbar");
  if (m_crossbar) {
    if (m_crossbarInputCount < 1) {
      LogMessage("VCAPT_IMPL::open - Failed to find any video inputs");
      Throw(__LINE__, dshr::E_FAIL);
    }
    const dshr::HRESULT hr = m_crossbar->SelectInput(m_inputIndex);
    if (dshr::Failed(hr)) Throw(__LINE__, hr);
  }

  // The standard: the accepted ones are counted in table order up to the chosen one.
  bool ntsc = false;
  if (video.HasAnalogDecoder()) {
    int32_t accepted = 0;
    bool last = false, set = false;
    // The index counts accepted standards, not table entries. With index 1, if the device takes
    // entry 0, refuses entry 1 and takes entry 2, entry 2 is chosen. Each try sets the standard on
    // the device, so stopping at the match is what leaves the right one in force.
    for (uint32_t standard : plat::kAnalogStandards) {
      last = video.SetStandard(standard);
      if (!last) continue;
      if (accepted++ == m_standardIndex) {
        set = true;
        break;
      }
    }
    // With too few accepted standards the index is never reached. That passes if the table's last
    // entry was accepted, as the device is then set to it; otherwise the open fails.
    if (!set && !last) Throw(__LINE__, dshr::E_FAIL);
    // Asks the device which standard is in force instead of relying on the loop; the first two
    // table entries count as NTSC.
    ntsc = video.Standard() == plat::kAnalogStandards[0] || video.Standard() == plat::kAnalogStandards[1];
  }

  // The sinks.
  dshr::HRESULT hr = dshr::S_OK;
  m_videoSink = std::make_unique<VCSINKFILTER>(*this, &hr, "Video Sink");
  if (dshr::Failed(hr)) Throw(__LINE__, hr);
  if (m_audioSource) {
    m_audioSink = std::make_unique<VCASINKFILTER>(*this, &hr, "Audio Sink");
    if (dshr::Failed(hr)) Throw(__LINE__, hr);
  }
  m_videoSink->wantedSubtype = 0;

  // The size: that of the size list's entry, for NTSC no taller than the chosen format.
  int32_t width = m_captureWidth, height = m_captureHeight;
  if (!IsDecklinkDevice()) {
    VCAPT_LISTBOX& sizes = *m_lists[kSizeList];
    const int32_t entry = sizes.GetCurSel();
    const int32_t length = sizes.GetTextLen(entry);
    // No usable entry or an overlong text keeps the capture size.
    if (length >= 0 && length < 2048) {
      std::u16string text;
      sizes.GetText(entry, text);
      int w = 0, h = 0;
      // An entry reading "720 x 576" gives 720 and 576. Both numbers must be found and lie from 1
      // to 16384, or the capture size stays.
      if (std::sscanf(plat::Utf16ToUtf8(text).c_str(), "%d x %d", &w, &h) == 2 && w > 0 && h > 0 && w <= 16384 &&
          h <= 16384) {
        width = w;
        height = h;
      }
    }
    // With a list entry of 720 x 576 and a capture height of 480, an NTSC source gets 480; the
    // width stays as listed.
    if (ntsc && m_captureHeight < height) height = m_captureHeight;
  }

  // The first connection: the chosen format as it is.
  m_videoSink->wantedWidth = m_captureWidth;
  m_videoSink->wantedHeight = m_captureHeight;
  m_videoSink->wantedBitCount = m_captureBits;
  // Only a preference: if no capability matches, the device keeps its present format, which is
  // then read back and checked like any other.
  SetPinVideoFormat(video, m_captureWidth, m_captureHeight, m_captureBits, m_frameRate);
  plat::CaptureVideoCapability connected = video.Format();
  if (m_videoSink->CheckMediaType(connected) != dshr::S_OK) {
    bool found = false;
    // When the sink refuses the device's own format, the device's other types are tried in order
    // and the first that the sink takes is used.
    for (const plat::CaptureVideoCapability& type : video.MediaTypes()) {
      if (m_videoSink->CheckMediaType(type) == dshr::S_OK) {
        connected = type;
        found = true;
        break;
      }
    }
    if (!found) Throw(__LINE__, dshr::E_FAIL);
  }
  if (m_audioSource) {
    m_audioSink->wantedChannels = m_audioChannels;
    m_audioSink->wantedRate = m_audioRate;
    m_audioSink->wantedBits = m_audioBits;
    SetPinAudioFormat(*m_audioSource, m_audioRate, m_audioChannels, m_audioBits);
    if (m_audioSink->CheckMediaType(m_audioSource->Format()) != dshr::S_OK) Throw(__LINE__, dshr::E_FAIL);
    m_audioSink->connected = true;
  }

  // The final connection: the same type at the size found above and the engine's
  // frame rate.
  plat::CaptureVideoCapability final = connected;
  final.width = width;
  final.height = height;
  final.frameRate = m_frameRate;
  if (!video.AcceptFormat(final)) Throw(__LINE__, dshr::E_FAIL);
  // The wishes of the first connection are cleared before the second check, because the final size
  // may be the list entry's and not the capture size.
  m_videoSink->wantedWidth = 0;
  m_videoSink->wantedHeight = 0;
  m_videoSink->wantedBitCount = 0;
  if (m_videoSink->CheckMediaType(final) != dshr::S_OK) Throw(__LINE__, dshr::E_FAIL);
  m_videoSink->connected = true;
  m_connectedFourCC = final.subtype;
  m_connectedSubtype = SubtypeGuid(final.subtype);
  m_videoInfo = VideoInfoHeader();
  // Frame duration in units of 100 ns: 25 frames per second give 400000.
  m_videoInfo.averageTimePerFrame = int64_t(10000000.0 / m_frameRate);
  m_videoInfo.header.biWidth = width;
  m_videoInfo.header.biHeight = height;
  m_videoInfo.header.biBitCount = uint16_t(final.bitCount);
  // The RGB subtypes are written as 0, the bitmap header's value for uncompressed RGB; other
  // subtypes put their four-character code here.
  m_videoInfo.header.biCompression = final.subtype == plat::FourCC("RGB3") || final.subtype == plat::FourCC("RGB4") ||
                                             final.subtype == plat::FourCC("RGB5")
                                         ? 0
                                         : final.subtype;
  m_videoInfo.header.biSizeImage = uint32_t(CalculateYUV422Pitch(width, final.bitCount)) * uint32_t(height);

  // The streams.
  std::string error;
  if (!video.Open(CaptureGraphNs, error)) {
    LogMessage("VCAPT_IMPL::open - the video device does not open: %s", error.c_str());
    Throw(__LINE__, dshr::E_FAIL);
  }
  // The callbacks capture this, so they must not outlive the engine; Teardown() removes them
  // before it destroys the sinks.
  video.SetReceiver([this](const plat::CaptureDeviceSample& sample) {
    if (m_videoSink) m_videoSink->Receive(sample);
  });
  video.SetTimecodeFeed([this](uint32_t timecode, bool even, int64_t seenNs) {
    // The device reports nanoseconds of CaptureGraphNs(), while RecordTimecode() wants counter
    // ticks, so the scaling is undone: 2500000000 ns at 10 MHz become 25000000 ticks. The 128-bit
    // product again prevents overflow.
    ClockSource& clock = CurrentClock();
    const int64_t frequency = clock.CounterFrequency();
    const int64_t counter =
        frequency == 1000000000 || frequency <= 0 ? seenNs : int64_t(__int128(seenNs) * frequency / 1000000000);
    const int32_t value = int32_t(timecode);
    RecordTimecode(&value, even, counter);
  });
  if (m_audioSource) {
    // Widened before the multiplication, since an offset above 214748 would overflow 32 bits.
    if (m_audioOffset != 0) m_audioSource->SetStreamOffset(int64_t(m_audioOffset) * 10000);
    if (!m_audioSource->Open(CaptureGraphNs, error)) {
      LogMessage("VCAPT_IMPL::open - the audio device does not open: %s", error.c_str());
      Throw(__LINE__, dshr::E_FAIL);
    }
    m_audioSource->SetReceiver([this](const plat::CaptureDeviceSample& sample) {
      if (m_audioSink) m_audioSink->Receive(sample);
    });
  }

  {
    std::lock_guard<std::recursive_mutex> lock(m_videoLock);
    m_statistics = CaptureStatisticsBlock();
  }
  // Mode 0 looks timecodes up in the even list instead of by time. It replaces any mode set before
  // open(), and the name must match exactly.
  if (m_videoDeviceName == u"nVidia WDM Video Capture (universal)") m_timecodeMode = 0;
  m_running = false;
  // Set last, so the methods that test m_open see the graph only once it is complete.
  m_open = true;
}

int32_t VCAPT_IMPL::run(bool start) {
  if (!m_open.load()) return dshr::E_UNEXPECTED;
  // Starting a running engine or pausing a paused one is refused, not ignored.
  if (start == m_running.load()) return dshr::E_INVALIDARG;
  std::shared_ptr<plat::VideoCaptureDevice> video = m_videoSource;
  std::shared_ptr<plat::AudioCaptureDevice> audio = m_audioSource;
  auto runDevices = [&](bool on) {
    bool ok = video->Run(on);
    // Run() stands before the && so that the audio device is switched even when the video device
    // failed.
    if (audio) ok = audio->Run(on) && ok;
    return ok;
  };
  if (!start) {
    if (!runDevices(false)) {
      LogMessage("Pause fail %8.8x %.200s", uint32_t(dshr::E_FAIL), dshr::GetDirectShowErrorText(dshr::E_FAIL));
      return dshr::E_FAIL;
    }
    m_running = false;
    return dshr::S_OK;
  }
  {
    std::lock_guard<std::recursive_mutex> lock(m_videoLock);
    m_statistics = CaptureStatisticsBlock();
    m_history.StartReading();
  }
  // The clock is read before the devices start: a sample delivered at once already
  // finds the engine's start.
  m_runStartTime = CurrentClock().Counter();
  // Set before the devices start, like the start time, so that the first sample does not find the
  // engine paused; it is taken back if the start fails.
  m_running = true;
  if (!runDevices(true)) {
    m_running = false;
    runDevices(false);
    LogMessage("Run fail %8.8x %.200s", uint32_t(dshr::E_FAIL), dshr::GetDirectShowErrorText(dshr::E_FAIL));
    return dshr::E_FAIL;
  }
  if (GetDirectSoundClock() != 0) return dshr::S_OK;
  LogMessage("VCAPT_IMPL::run - WARNING: Failed to get a direct sound clock.  Restarting mediaControl");
  dshr::HRESULT hr = dshr::S_OK;
  // Each try stops, waits and starts again, with pauses of 10, 20, 30, 40 and 50 ms, 150 ms at
  // most in total. It ends as soon as the position is no longer 0.
  for (int attempt = 1; attempt <= 5; ++attempt) {
    LogMessage("Attempt %d at restarting", attempt);
    runDevices(false);
    m_running = false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10 * attempt));
    m_running = true;
    if (runDevices(true)) {
      hr = dshr::S_OK;
    } else {
      m_running = false;
      hr = dshr::E_FAIL;
    }
    if (GetDirectSoundClock() != 0) return hr;
  }
  LogMessage("VCAPT_IMPL::run - WARNING: clock still gives zero, running anyway as card may not support");
  // A clock that stays at 0 is no error in itself: the result is that of the last restart.
  return hr;
}

int32_t VCAPT_IMPL::close() {
  LogMessage("------------------------- Closing up graph -------------------------");
  {
    // Video lock before audio lock, as in Teardown(); code that needs both must keep this order to
    // avoid a deadlock. Once both are held no delivery is running, so the user's callbacks are not
    // called after this block.
    std::lock_guard<std::recursive_mutex> video(m_videoLock);
    std::lock_guard<std::recursive_mutex> audio(m_audioLock);
    m_videoCallback = nullptr;
    m_videoUser = nullptr;
    m_audioCallback = nullptr;
    m_audioUser = nullptr;
  }
  m_open = false;
  Teardown();
  LogMessage("------------------------- Finished closing up graph -------------------------");
  if (ConfigCommandLineHas(u"-DSDEBUG")) LogMessage("vcap open ");
  return 0;
}

void VCAPT_IMPL::Teardown() {
  // The devices stop without a lock held: stopping waits for their threads.
  std::shared_ptr<plat::VideoCaptureDevice> video = m_videoSource;
  std::shared_ptr<plat::AudioCaptureDevice> audio = m_audioSource;
  if (video) {
    // Stopping and closing come before the callbacks are removed, so no streaming thread is left
    // to call one while it is being replaced.
    video->Run(false);
    video->Close();
    video->SetReceiver(nullptr);
    video->SetTimecodeFeed(nullptr);
  }
  if (audio) {
    audio->Run(false);
    audio->Close();
    audio->SetReceiver(nullptr);
  }
  m_running = false;
  LogMessage("mediacontrol Stopped");
  {
    std::lock_guard<std::recursive_mutex> videoLock(m_videoLock);
    std::lock_guard<std::recursive_mutex> audioLock(m_audioLock);
    if (m_videoSink) m_videoSink->connected = false;
    if (m_audioSink) m_audioSink->connected = false;
    m_crossbar.reset();
    m_crossbarInputCount = 0;
    m_hasDroppedFrames = false;
    LogMessage("Finished Releasing everything");
    // The sinks can go now: the devices are closed and their receivers, which point to the sinks
    // through this engine, are gone.
    m_videoSink.reset();
    m_audioSink.reset();
    m_videoSource.reset();
    m_audioSource.reset();
  }
  // The devices themselves go last, outside the locks.
  video.reset();
  audio.reset();
}
