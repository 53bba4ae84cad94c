// The simulated capture devices: the description's parser, the devices over the
// simulated capture source, and the process-wide list they are bound from.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <mutex>
#include <numeric>
#include <set>
#include <sstream>
#include <thread>

#include "platform/CaptureDevices.h"
#include "platform/CaptureSource.h"
#include "platform/WinText.h"

namespace plat {
namespace {

// Bounds on what a description may ask for. The device limit counts video and audio devices
// together; the others hold per device or per crossbar, and the last for the whole text.
constexpr size_t kMaxDevices = 32;
constexpr size_t kMaxFormats = 256;
constexpr size_t kMaxCrossbars = 16;
constexpr size_t kMaxPins = 64;
constexpr size_t kMaxNameBytes = 255;
constexpr size_t kMaxSpecBytes = 64 * 1024;

// The clock a device falls back on when Open is given none. It is monotonic, so a change of the
// system's time does not disturb the pacing.
int64_t SteadyClockNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// --- The description ------------------------------------------------------------

/// Splits a line into words; a text in double quotes is one word. False for an
/// unfinished quote.
bool SplitSpecLine(const std::string& line, std::vector<std::string>& words) {
  words.clear();
  size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
      continue;
    }
    // A comment starts at a # outside quotes, even in the middle of a bare word: a#b gives the
    // word a. A path with # or a space in it needs quotes.
    if (c == '#') break;
    std::string word;
    if (c == '"') {
      // There is no escape for a quote inside a quoted text. An empty pair of quotes gives an
      // empty word, which the name and path checks of the parser turn down.
      const size_t end = line.find('"', i + 1);
      if (end == std::string::npos) return false;
      word = line.substr(i + 1, end - i - 1);
      i = end + 1;
    } else {
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' && line[i] != '#')
        word += line[i++];
    }
    words.push_back(std::move(word));
  }
  return true;
}

// The whole text must be the number: for 12x only two of three characters are used, so it fails.
// When high is below low nothing passes, which the parser relies on for references to pins of a
// crossbar that has none yet. value may have been written even when the result is false.
bool ParseInt(const std::string& text, int64_t low, int64_t high, int64_t& value) {
  if (text.empty() || text.size() > 20) return false;
  size_t used = 0;
  try {
    value = std::stoll(text, &used, 10);
  } catch (...) {
    // stoll throws for text that is no number and for one too large for 64 bits; both are plain
    // refusals here.
    return false;
  }
  return used == text.size() && value >= low && value <= high;
}

bool ParseRate(const std::string& text, double& value) {
  if (text.empty() || text.size() > 20) return false;
  size_t used = 0;
  try {
    value = std::stod(text, &used);
  } catch (...) {
    return false;
  }
  // stod also accepts inf and nan, which isfinite turns away.
  return used == text.size() && std::isfinite(value) && value > 0 && value <= 1000;
}

// Three names have a code of their own; any other subtype is its four printable characters,
// without spaces, taken as they are.
bool ParseSubtype(const std::string& text, uint32_t& subtype) {
  if (text == "RGB24") {
    subtype = FourCC("RGB3");
  } else if (text == "RGB555") {
    subtype = FourCC("RGB5");
  } else if (text == "RGB32") {
    subtype = FourCC("RGB4");
  } else if (text.size() == 4 && std::all_of(text.begin(), text.end(), [](char c) { return c > ' ' && c < 127; })) {
    subtype = FourCC(text.c_str());
  } else {
    return false;
  }
  return true;
}

bool ParseTimecode(const std::string& text, uint8_t (&tc)[4]) {
  int h = 0, m = 0, s = 0, f = 0;
  char tail = 0;
  // The %c catches a character after the last number: it would make the count 5 and not 4. The
  // length check forces two digits everywhere, so 1:2:3:4 is refused.
  if (text.size() != 11 || std::sscanf(text.c_str(), "%2d:%2d:%2d:%2d%c", &h, &m, &s, &f, &tail) != 4) return false;
  // Frames go up to 99 because the device's rate may not be known yet. FeedTimecode carries the
  // excess: 00:00:00:30 at 25 frames a second starts at 00:00:01:05.
  if (h > 23 || m > 59 || s > 59 || f > 99) return false;
  tc[0] = uint8_t(h);
  tc[1] = uint8_t(m);
  tc[2] = uint8_t(s);
  tc[3] = uint8_t(f);
  return true;
}

// An absolute path stays as it is; a relative one is taken from the description's folder, so
// /specs and a.avi give /specs/a.avi.
std::string JoinFolder(const std::string& folder, const std::string& file) {
  if (file.empty() || file[0] == '/' || folder.empty()) return file;
  return folder.back() == '/' ? folder + file : folder + "/" + file;
}

// Checked before the conversion to UTF-16, so that only well-formed UTF-8 gets there. The length
// limit is in bytes, not characters.
bool ValidName(const std::string& name) { return !name.empty() && name.size() <= kMaxNameBytes && IsValidUtf8(name); }

// --- Crossbars ------------------------------------------------------------------

class SimCrossbar final : public CaptureCrossbar {
 public:
  // m_routes takes its size from m_spec and not from the parameter, which has been moved from by
  // then. This needs m_spec to be declared before m_routes.
  explicit SimCrossbar(SimCrossbarSpec spec) : m_spec(std::move(spec)), m_routes(m_spec.outputs.size(), -1) {}
  // The list belongs to the device and is kept by address, so it has to outlive this object.
  void Link(std::vector<std::unique_ptr<SimCrossbar>>* all) { m_all = all; }

  std::string Name() const override { return m_spec.name; }
  int32_t InputCount() const override { return int32_t(m_spec.inputs.size()); }
  int32_t OutputCount() const override { return int32_t(m_spec.outputs.size()); }
  bool PinInfo(bool input, int32_t index, int32_t& related, int32_t& type) const override {
    const auto& pins = input ? m_spec.inputs : m_spec.outputs;
    if (index < 0 || size_t(index) >= pins.size()) return false;
    related = pins[size_t(index)].related;
    type = pins[size_t(index)].type;
    return true;
  }
  bool CanRoute(int32_t output, int32_t input) const override {
    if (output < 0 || output >= OutputCount() || input < 0 || input >= InputCount()) return false;
    // The refused pairs are stored as output first, then input, the order of the refuse statement.
    return std::find(m_spec.refused.begin(), m_spec.refused.end(), std::make_pair(output, input)) ==
           m_spec.refused.end();
  }
  bool Route(int32_t output, int32_t input) override {
    if (!CanRoute(output, input)) return false;
    m_routes[size_t(output)] = input;
    return true;
  }
  int32_t RoutedTo(int32_t output) const override {
    return output >= 0 && size_t(output) < m_routes.size() ? m_routes[size_t(output)] : -1;
  }
  // Returns the default link for an input that nothing feeds. The parser lets a link name only an
  // earlier crossbar, so walking upstream through a parsed description comes to an end.
  CaptureCrossbarLink Upstream(int32_t input) const override {
    CaptureCrossbarLink link;
    if (input < 0 || input >= InputCount() || m_all == nullptr) return link;
    const SimCrossbarPin& pin = m_spec.inputs[size_t(input)];
    if (pin.upstreamCrossbar < 0 || size_t(pin.upstreamCrossbar) >= m_all->size()) return link;
    link.kind = CaptureCrossbarLink::kCrossbar;
    link.crossbar = (*m_all)[size_t(pin.upstreamCrossbar)].get();
    link.output = pin.upstreamOutput;
    return link;
  }

 private:
  SimCrossbarSpec m_spec;
  std::vector<int32_t> m_routes;
  std::vector<std::unique_ptr<SimCrossbar>>* m_all = nullptr;
};

/// The frame rate as a rational pair (29.97 is 30000/1001).
void RateAsPair(double fps, int32_t& numerator, int32_t& denominator) {
  const double ntsc = fps * 1001.0 / 1000.0;
  // The first test finds rates of the form N * 1000 / 1001: 29.97 gives 29.99997, close enough to
  // 30. The second keeps whole rates out, since 1000 gives exactly 1001 and would otherwise pass.
  if (std::fabs(ntsc - std::round(ntsc)) < 1e-3 && std::fabs(fps - std::round(fps)) > 1e-3) {
    numerator = int32_t(std::lround(ntsc)) * 1000;
    denominator = 1001;
    return;
  }
  // Other rates are kept to a thousandth and reduced: 12.5 becomes 12500/1000 and then 25/2.
  numerator = int32_t(std::lround(fps * 1000.0));
  denominator = 1000;
  const int32_t g = std::gcd(numerator, denominator);
  numerator /= g;
  denominator /= g;
}

class SimDeviceRegistry;
SimDeviceRegistry& SimRegistry();

/// The pacing shared by both kinds of simulated device: a simulated capture source
/// without a thread of its own, pumped by a thread of the device's or by the caller.
class SimPacing {
 public:
  virtual ~SimPacing() = default;
  // One step of the stream. False means that there is nothing more to do, which ends the device's
  // own thread.
  virtual bool PumpOnce() = 0;
  virtual bool PumpedByCaller() const = 0;
};

// Knows the living simulated devices and the description that new ones are bound from. The two
// have separate locks, so listing or binding reads the description without waiting for a pump in
// progress.
class SimDeviceRegistry {
 public:
  void Add(SimPacing* device) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_devices.insert(device);
  }
  // Waits for a PumpAll that is running, so after it returns no pump from here can reach the
  // device.
  void Remove(SimPacing* device) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_devices.erase(device);
  }
  // The lock is held while samples are delivered, so a receiver called from here must not create
  // or destroy a simulated device: Add and Remove need the same lock.
  bool PumpAll() {
    std::lock_guard<std::mutex> lock(m_lock);
    bool more = false;
    // PumpOnce stands to the left of the || so that each caller-pumped device gets its turn, also
    // after an earlier one has answered true.
    for (SimPacing* device : m_devices)
      if (device->PumpedByCaller()) more = device->PumpOnce() || more;
    return more;
  }
  void Install(const SimCaptureSpec& spec) {
    std::lock_guard<std::mutex> lock(m_specLock);
    m_spec = spec;
  }
  // Hands out a copy, which stays whole if another description is installed meanwhile.
  SimCaptureSpec Spec() {
    std::lock_guard<std::mutex> lock(m_specLock);
    return m_spec;
  }

 private:
  std::mutex m_lock;  // the devices; held while they are pumped
  std::set<SimPacing*> m_devices;
  std::mutex m_specLock;
  SimCaptureSpec m_spec;
};

SimDeviceRegistry& SimRegistry() {
  // Never destroyed: devices held in process-wide caches leave it at exit.
  static SimDeviceRegistry* registry = new SimDeviceRegistry;
  return *registry;
}

/// The stream of a simulated device: the source, its pumping thread, and the pumps
/// from outside.
class SimStream {
 public:
  explicit SimStream(SimPacing* owner, bool ownThread) : m_owner(owner), m_ownThread(ownThread) {}
  void Start() {
    // A thread whose loop has ended by itself is still joinable, so it takes a Stop before a new
    // one can start.
    if (!m_ownThread || m_thread.joinable()) return;
    // Cleared before the thread exists; left set from an earlier Stop, it would end the loop at
    // its first test.
    m_stop = false;
    m_thread = std::thread([this] {
      while (!m_stop.load() && m_owner->PumpOnce()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    });
  }
  // Waits for the thread to finish. The thread takes the device's m_pumpLock for each step, so a
  // caller that holds this lock would wait for ever, and so would a call from the thread itself.
  void Stop() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
  }

 private:
  SimPacing* m_owner;
  bool m_ownThread;
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

// A video device that plays its file as if it were being captured. Format, standard and routes are
// chosen first, Open builds the source for them, and Run starts it; samples then flow from
// PumpOnce through the source to Deliver. The receiver and the timecode feed run with m_pumpLock
// held, so they must not call back into methods that take it, such as Close, Run or Pump.
class SimVideoDevice final : public VideoCaptureDevice, private SimPacing {
 public:
  SimVideoDevice(SimVideoDeviceSpec spec, bool ownThread)
      : m_spec(std::move(spec)), m_ownThread(ownThread), m_stream(this, ownThread) {
    for (const SimCrossbarSpec& c : m_spec.crossbars) m_crossbars.push_back(std::make_unique<SimCrossbar>(c));
    // A second pass, so that each crossbar is linked to the finished list. The address stays good
    // because the list is a member of the device.
    for (auto& c : m_crossbars) c->Link(&m_crossbars);
    // The device starts with the first format listed. Formats given as type count only when there
    // are no capabilities.
    if (!m_spec.capabilities.empty()) {
      m_format = m_spec.capabilities.front();
    } else if (!m_spec.mediaTypes.empty()) {
      m_format = m_spec.mediaTypes.front();
    }
    // Comes last, because a PumpAll on another thread may call the device as soon as it is
    // registered.
    SimRegistry().Add(this);
  }
  ~SimVideoDevice() override {
    // The device's thread is stopped first, then Remove waits for pumps from outside. Both must be
    // over before the members are destroyed.
    Close();
    SimRegistry().Remove(this);
  }

  std::u16string FriendlyName() const override { return m_spec.name; }
  bool HasStreamConfig() const override { return m_spec.streamConfig; }
  std::vector<CaptureVideoCapability> Capabilities() const override {
    return m_spec.streamConfig ? m_spec.capabilities : std::vector<CaptureVideoCapability>();
  }
  std::vector<CaptureVideoCapability> MediaTypes() const override { return m_spec.mediaTypes; }
  // Takes only a format equal to a listed capability, and only while closed, as the source is
  // built for one format in Open.
  bool SetFormat(const CaptureVideoCapability& format) override {
    if (!m_spec.streamConfig || IsOpen()) return false;
    if (std::find(m_spec.capabilities.begin(), m_spec.capabilities.end(), format) == m_spec.capabilities.end())
      return false;
    m_format = format;
    return true;
  }
  CaptureVideoCapability Format() const override { return m_format; }
  /// Any size of a subtype and bit count the device lists (the file is scaled to it).
  bool AcceptFormat(const CaptureVideoCapability& format) override {
    // The rate test is written as a negation so that NaN, for which each comparison is false, is
    // refused too.
    if (IsOpen() || format.width < 1 || format.height < 1 || format.width > 8192 || format.height > 8192 ||
        !(format.frameRate > 0 && format.frameRate <= 1000))
      return false;
    for (const CaptureVideoCapability& t : m_spec.mediaTypes) {
      if (t.subtype == format.subtype && t.bitCount == format.bitCount) {
        m_format = format;
        return true;
      }
    }
    return false;
  }
  bool HasAnalogDecoder() const override { return m_spec.decoder; }
  bool SetStandard(uint32_t standard) override {
    // Exactly one standard must be chosen. Clearing the lowest bit leaves zero only for a single
    // bit: 4 & 3 is 0 and passes, 6 & 5 is 4 and is refused. The bit must also be among those the
    // description names.
    if (!m_spec.decoder || standard == 0 || (standard & (standard - 1)) != 0 || (m_spec.standards & standard) == 0)
      return false;
    m_standard = standard;
    return true;
  }
  uint32_t Standard() const override { return m_standard; }
  bool HasAnalogVideoInput() const override { return !m_crossbars.empty(); }
  CaptureCrossbarLink AnalogVideoInput() const override {
    CaptureCrossbarLink link;
    // Searched from the back, so of several crossbars with a feeds statement the last one counts.
    for (size_t i = m_crossbars.size(); i-- > 0;) {
      if (m_spec.crossbars[i].feeds >= 0) {
        link.kind = CaptureCrossbarLink::kCrossbar;
        link.crossbar = m_crossbars[i].get();
        link.output = m_spec.crossbars[i].feeds;
        break;
      }
    }
    return link;
  }
  bool HasDroppedFrameCounter() const override { return m_spec.droppedCounter; }
  int64_t FramesDropped() const override { return m_source ? m_source->GetStatistics().framesDropped : 0; }
  int64_t FramesNotDropped() const override {
    if (!m_source) return 0;
    const CaptureStatistics s = m_source->GetStatistics();
    return s.framesCaptured - s.framesDropped;
  }
  void SetTimecodeFeed(CaptureTimecodeFeed feed) override {
    std::lock_guard<std::mutex> lock(m_pumpLock);
    m_feed = std::move(feed);
  }
  bool HasTimecodeFeed() const override { return m_spec.timecodeFeed; }

  // Builds the source in a local variable and stores it only after every check has passed. As
  // Close runs first, a failed Open leaves the device closed, whatever it was before.
  bool Open(CaptureDeviceClock clock, std::string& error) override {
    Close();
    const uint32_t s = m_format.subtype;
    if (s != FourCC("UYVY") && s != FourCC("RGB3") && s != FourCC("RGB5")) {
      error = "the simulated device captures only UYVY, RGB24 and RGB555";
      return false;
    }
    if (m_format.width < 1 || m_format.height < 1 || !(m_format.frameRate > 0)) {
      error = "no capture format";
      return false;
    }
    m_clock = clock ? clock : CaptureDeviceClock(SteadyClockNs);
    SimCaptureOptions o;
    o.file = m_spec.file;
    o.clock = m_clock;
    // The source never paces itself; also with a thread of the device's own, each step goes
    // through PumpOnce and its lock.
    o.ownThread = false;
    o.sound = false;
    o.pictureSubtype = s;
    o.pictureWidth = m_format.width;
    o.pictureHeight = m_format.height;
    const int64_t lateNs = int64_t(m_spec.lateMs) * 1000000;
    const int64_t lateFrom = m_spec.lateFrom;
    // Frames from lateFrom on arrive late by a fixed time: 40 ms from frame 10 gives 40000000 ns
    // for frame 10 and later, and 0 before it.
    if (lateNs > 0) o.frameDelayNs = [lateNs, lateFrom](int64_t k) { return k >= lateFrom ? lateNs : int64_t(0); };
    if (!m_spec.dropped.empty()) {
      // Copied into a set for a quick lookup per frame; a number listed twice drops one frame.
      const std::set<int64_t> drop(m_spec.dropped.begin(), m_spec.dropped.end());
      o.dropFrame = [drop](int64_t k) { return drop.count(k) != 0; };
    }
    // The pair is kept in members because Deliver and FeedTimecode compute with the same rate that
    // the source is opened with.
    RateAsPair(m_format.frameRate, m_rateNumerator, m_rateDenominator);
    auto source = CreateSimCaptureSource(std::move(o));
    if (!source->Open(CaptureAudioFormat{}, m_rateNumerator, m_rateDenominator, error)) return false;
    if (source->GetVideoFormat().subtype == 0) {
      error = "the file " + m_spec.file + " has no pictures";
      return false;
    }
    source->SetCallbacks([this](uint8_t* bytes, int32_t length, int64_t time) { Deliver(bytes, length, time); }, {});
    std::lock_guard<std::mutex> lock(m_pumpLock);
    m_source = std::move(source);
    m_fieldsFed = 0;
    return true;
  }
  bool IsOpen() const override { return m_source != nullptr; }
  void Close() override {
    // Before the lock is taken, not after: the thread needs that lock to finish its step, and
    // joining it while holding the lock would never end.
    m_stream.Stop();
    std::lock_guard<std::mutex> lock(m_pumpLock);
    if (m_source) m_source->Run(false);
    m_source.reset();
  }
  void SetReceiver(CaptureSampleReceiver receiver) override {
    std::lock_guard<std::mutex> lock(m_pumpLock);
    m_receiver = std::move(receiver);
  }
  bool Run(bool run) override {
    if (!m_source) return false;
    if (!run) {
      m_stream.Stop();
      std::lock_guard<std::mutex> lock(m_pumpLock);
      return m_source->Run(false);
    }
    {
      std::lock_guard<std::mutex> lock(m_pumpLock);
      // The source has to run before the thread starts. Otherwise the first PumpOnce could find it
      // stopped and return false, and the thread would end at once.
      if (!m_source->Run(true)) return false;
    }
    m_stream.Start();
    return true;
  }
  /// A running stream has begun: its position is at least one unit, also at the
  /// instant it starts (when a simulated clock has not moved yet).
  int64_t Position() const override {
    if (!m_source || !m_source->IsRunning()) return 0;
    return std::max<int64_t>(m_source->GetClock(), 1);
  }
  bool Pump() override { return PumpOnce(); }

 private:
  bool PumpedByCaller() const override { return !m_ownThread; }
  bool PumpOnce() override {
    std::lock_guard<std::mutex> lock(m_pumpLock);
    if (!m_source || !m_source->IsRunning()) return false;
    // Timecode goes in before the pictures, so that a frame delivered by this step finds the
    // timecode due up to now already entered.
    FeedTimecode();
    return m_source->Pump();
  }
  /// Enters the timecode of every field whose time has come: frame k's even field at
  /// its capture time, its odd field half a frame later.
  void FeedTimecode() {
    if (!m_spec.timecodeFeed || !m_feed) return;
    // The source's clock counts units of 100 ns, the fields below are timed in nanoseconds.
    const int64_t positionNs = m_source->GetClock() * 100;
    const int64_t nowNs = m_clock();
    const double frameNs = 1e9 * double(m_rateDenominator) / double(m_rateNumerator);
    // Timecode counts whole frames per second, so 29.97 counts as 30 and no numbers are skipped.
    const int64_t fps = std::max<int64_t>(1, std::llround(m_format.frameRate));
    // The start as a number of frames since midnight: 01:00:00:00 at 25 frames a second is 90000.
    const int64_t start = ((int64_t(m_spec.timecodeStart[0]) * 60 + m_spec.timecodeStart[1]) * 60 +
                           m_spec.timecodeStart[2]) * fps + m_spec.timecodeStart[3];
    const int64_t day = 24 * 3600 * fps;
    // Catches up with every field that is due, as several can fall between two pumps, and stops at
    // the first that still lies ahead.
    for (;;) {
      const int64_t k = m_fieldsFed / 2;
      const bool even = m_fieldsFed % 2 == 0;
      // At 25 frames a second a frame lasts 40 ms. Field 5 is the odd field of frame 2 and falls
      // at 80 + 20 = 100 ms.
      const int64_t fieldNs = std::llround(double(k) * frameNs + (even ? 0.0 : frameNs / 2.0));
      if (fieldNs > positionNs) return;
      // Wraps at midnight, so the frame after 23:59:59:24 at 25 frames a second is 00:00:00:00.
      const int64_t f = (start + k) % day;
      // Hours sit in the lowest byte and frames in the highest: 01:02:03:04 becomes 0x04030201.
      const uint32_t tc = uint32_t(f / fps / 3600) | uint32_t(f / fps / 60 % 60) << 8 |
                          uint32_t(f / fps % 60) << 16 | uint32_t(f % fps) << 24;
      // Gives the time on the device's clock at which the field was due, not that of the pump:
      // with the stream at 100 ms and a field at 80 ms, it is 20 ms before now.
      m_feed(tc, even, nowNs - (positionNs - fieldNs));
      ++m_fieldsFed;
    }
  }
  void Deliver(uint8_t* bytes, int32_t length, int64_t time) {
    if (!m_receiver) return;
    CaptureDeviceSample sample;
    sample.data = bytes;
    sample.length = length;
    sample.streamStart = time;
    // Stream times are in units of 100 ns and media times in frames. At 25 frames a second a
    // sample at 400000 stops at 800000 and has mediaStart 1.
    sample.streamStop = time + std::llround(1e7 * double(m_rateDenominator) / double(m_rateNumerator));
    sample.mediaStart = std::llround(double(time) * double(m_rateNumerator) / (1e7 * double(m_rateDenominator)));
    m_receiver(sample);
  }

  SimVideoDeviceSpec m_spec;
  bool m_ownThread;
  std::vector<std::unique_ptr<SimCrossbar>> m_crossbars;
  CaptureVideoCapability m_format;
  uint32_t m_standard = 0;
  int32_t m_rateNumerator = 25;
  int32_t m_rateDenominator = 1;
  CaptureDeviceClock m_clock;
  std::mutex m_pumpLock;  // the source, the receiver and the feed, against the pumps
  std::unique_ptr<SimCaptureSource> m_source;
  CaptureSampleReceiver m_receiver;
  CaptureTimecodeFeed m_feed;
  int64_t m_fieldsFed = 0;
  SimStream m_stream;
};

// The sound counterpart of SimVideoDevice, with the same order of calls and the same rule for its
// receiver. Input switches and mix levels are kept and reported back, while the samples are
// delivered as the source gives them.
class SimAudioDevice final : public AudioCaptureDevice, private SimPacing {
 public:
  SimAudioDevice(SimAudioDeviceSpec spec, bool ownThread)
      : m_spec(std::move(spec)),
        m_ownThread(ownThread),
        m_enabled(m_spec.pins.size(), false),
        m_levels(m_spec.pins.size(), 1.0),
        m_stream(this, ownThread) {
    // The first pin starts switched on and the others off, all at full level.
    if (!m_enabled.empty()) m_enabled[0] = true;
    if (!m_spec.capabilities.empty()) m_format = m_spec.capabilities.front();
    SimRegistry().Add(this);
  }
  ~SimAudioDevice() override {
    Close();
    SimRegistry().Remove(this);
  }

  std::u16string FriendlyName() const override { return m_spec.name; }
  std::vector<std::u16string> InputPins() const override { return m_spec.pins; }
  bool HasStreamConfig() const override { return m_spec.streamConfig; }
  std::vector<CaptureAudioCapability> Capabilities() const override {
    return m_spec.streamConfig ? m_spec.capabilities : std::vector<CaptureAudioCapability>();
  }
  std::vector<CaptureAudioCapability> MediaTypes() const override { return m_spec.capabilities; }
  bool SetFormat(const CaptureAudioCapability& format) override {
    if (!m_spec.streamConfig || IsOpen()) return false;
    if (std::find(m_spec.capabilities.begin(), m_spec.capabilities.end(), format) == m_spec.capabilities.end())
      return false;
    m_format = format;
    return true;
  }
  CaptureAudioCapability Format() const override { return m_format; }
  // Also the range check for the other pin methods, which index their vectors only after it.
  bool HasInputMixer(int32_t pin) const override { return pin >= 0 && size_t(pin) < m_spec.pins.size(); }
  bool EnableInput(int32_t pin, bool on) override {
    if (!HasInputMixer(pin)) return false;
    m_enabled[size_t(pin)] = on;
    return true;
  }
  bool IsInputEnabled(int32_t pin) const override { return HasInputMixer(pin) && m_enabled[size_t(pin)]; }
  bool SetMixLevel(int32_t pin, double level) override {
    // The negated form refuses NaN as well.
    if (!HasInputMixer(pin) || !(level >= 0.0 && level <= 1.0)) return false;
    m_levels[size_t(pin)] = level;
    return true;
  }
  double MixLevel(int32_t pin) const override { return HasInputMixer(pin) ? m_levels[size_t(pin)] : 0.0; }
  void SetStreamOffset(int64_t offset) override { m_offset = offset; }

  bool Open(CaptureDeviceClock clock, std::string& error) override {
    Close();
    if (m_format.bits != 16) {
      error = "the simulated device captures only 16-bit sound";
      return false;
    }
    SimCaptureOptions o;
    o.file = m_spec.file;
    o.clock = clock ? clock : CaptureDeviceClock(SteadyClockNs);
    o.ownThread = false;
    o.pictures = false;
    auto source = CreateSimCaptureSource(std::move(o));
    CaptureAudioFormat format;
    format.channels = m_format.channels;
    format.rate = m_format.rate;
    format.bits = m_format.bits;
    // The source wants a frame rate even when pictures are turned off, so a plain 25/1 is passed.
    if (!source->Open(format, 25, 1, error)) return false;
    source->SetCallbacks({}, [this](const uint8_t* samples, int32_t length, int64_t time) {
      Deliver(samples, length, time);
    });
    std::lock_guard<std::mutex> lock(m_pumpLock);
    m_source = std::move(source);
    return true;
  }
  bool IsOpen() const override { return m_source != nullptr; }
  void Close() override {
    m_stream.Stop();
    std::lock_guard<std::mutex> lock(m_pumpLock);
    if (m_source) m_source->Run(false);
    m_source.reset();
  }
  void SetReceiver(CaptureSampleReceiver receiver) override {
    std::lock_guard<std::mutex> lock(m_pumpLock);
    m_receiver = std::move(receiver);
  }
  bool Run(bool run) override {
    if (!m_source) return false;
    if (!run) {
      m_stream.Stop();
      std::lock_guard<std::mutex> lock(m_pumpLock);
      return m_source->Run(false);
    }
    {
      std::lock_guard<std::mutex> lock(m_pumpLock);
      // As for video, the source must be running before the thread makes its first step.
      if (!m_source->Run(true)) return false;
    }
    m_stream.Start();
    return true;
  }
  bool Pump() override { return PumpOnce(); }

 private:
  bool PumpedByCaller() const override { return !m_ownThread; }
  bool PumpOnce() override {
    std::lock_guard<std::mutex> lock(m_pumpLock);
    return m_source && m_source->IsRunning() && m_source->Pump();
  }
  void Deliver(const uint8_t* samples, int32_t length, int64_t time) {
    if (!m_receiver) return;
    // The receiver gets a copy of the source's read-only bytes. The next block overwrites it, so a
    // receiver that needs the samples longer has to copy them.
    m_block.assign(samples, samples + length);
    const int32_t frameBytes = std::max(1, m_format.channels * 2);
    CaptureDeviceSample sample;
    sample.data = m_block.data();
    sample.length = length;
    // The offset is atomic because it may be set while another thread delivers; it takes effect
    // with the next block. It shifts the stream times alone, and mediaStart still counts from the
    // unshifted time.
    sample.streamStart = time + m_offset;
    // The length in bytes becomes a duration in units of 100 ns: 7680 bytes of 16-bit stereo are
    // 1920 frames, which at 48000 Hz last 400000 units or 40 ms.
    sample.streamStop = sample.streamStart + std::llround(double(length / frameBytes) * 1e7 / double(m_format.rate));
    sample.mediaStart = std::llround(double(time) * double(m_format.rate) / 1e7);
    m_receiver(sample);
  }

  SimAudioDeviceSpec m_spec;
  bool m_ownThread;
  std::vector<bool> m_enabled;
  std::vector<double> m_levels;
  CaptureAudioCapability m_format;
  std::atomic<int64_t> m_offset{0};
  std::mutex m_pumpLock;
  std::unique_ptr<SimCaptureSource> m_source;
  CaptureSampleReceiver m_receiver;
  std::vector<uint8_t> m_block;
  SimStream m_stream;
};

}  // namespace

// Reads the description line by line. A video or audio line opens a device, and the lines after it
// describe that device until the next one; crossbar statements likewise belong to the latest
// crossbar. For example, video Cam, then file clip.avi, then format UYVY 720 576 16 25 gives one
// device with one capability. spec is replaced only on success, and its ownThread is carried over,
// as no statement sets it.
bool ParseSimCaptureSpec(const std::string& text, const std::string& folder, SimCaptureSpec& spec, std::string& error) {
  SimCaptureSpec out;
  out.ownThread = spec.ownThread;
  if (text.size() > kMaxSpecBytes) {
    error = "the description is larger than 64 KiB";
    return false;
  }
  enum { kNone, kVideo, kAudio } current = kNone;
  // Points into the current device's list of crossbars. Adding to that list may move its elements,
  // so the pointer is set again after each addition and cleared when a new device starts.
  SimCrossbarSpec* crossbar = nullptr;
  std::istringstream lines(text);
  std::string line;
  std::vector<std::string> w;
  int number = 0;
  // Returns false so that a check can report and leave in one statement.
  auto fail = [&](const std::string& what) {
    error = "line " + std::to_string(number) + ": " + what;
    return false;
  };
  while (std::getline(lines, line)) {
    ++number;
    if (!SplitSpecLine(line, w)) return fail("a quote is not closed");
    if (w.empty()) continue;
    const std::string& key = w[0];
    int64_t a = 0, b = 0, c = 0;
    if (key == "video" || key == "audio") {
      if (w.size() != 2 || !ValidName(w[1])) return fail("a device needs one name of 1 to 255 bytes");
      if (out.video.size() + out.audio.size() >= kMaxDevices) return fail("too many devices");
      if (key == "video") {
        out.video.emplace_back().name = Utf8ToUtf16(w[1]);
        current = kVideo;
      } else {
        out.audio.emplace_back().name = Utf8ToUtf16(w[1]);
        current = kAudio;
      }
      crossbar = nullptr;
      continue;
    }
    if (current == kNone) return fail("'" + key + "' before any device");
    if (key == "file") {
      if (w.size() != 2 || w[1].empty() || w[1].size() > 4096) return fail("file needs one path");
      (current == kVideo ? out.video.back().file : out.audio.back().file) = JoinFolder(folder, w[1]);
      continue;
    }
    if (key == "no-stream-config") {
      if (w.size() != 1) return fail("no-stream-config takes nothing");
      (current == kVideo ? out.video.back().streamConfig : out.audio.back().streamConfig) = false;
      continue;
    }
    // The statements of an audio device end in this block; from below it, the current device is
    // known to be a video device.
    if (current == kAudio) {
      SimAudioDeviceSpec& d = out.audio.back();
      if (key == "pins") {
        if (w.size() < 2 || w.size() - 1 > kMaxPins) return fail("pins needs 1 to 64 names");
        // A second pins line replaces the first, whereas format lines add up.
        d.pins.clear();
        for (size_t i = 1; i < w.size(); ++i) {
          if (!ValidName(w[i])) return fail("a pin name of 1 to 255 bytes");
          d.pins.push_back(Utf8ToUtf16(w[i]));
        }
      } else if (key == "format") {
        if (w.size() != 4 || !ParseInt(w[1], 1, 32, a) || !ParseInt(w[2], 8000, 192000, b) ||
            !ParseInt(w[3], 8, 32, c) || c % 8 != 0)
          return fail("format needs CHANNELS (1-32) RATE (8000-192000) BITS (8, 16, 24 or 32)");
        if (d.capabilities.size() >= kMaxFormats) return fail("too many formats");
        d.capabilities.push_back({int32_t(a), int32_t(b), int32_t(c)});
      } else {
        return fail("'" + key + "' is not a statement of an audio device");
      }
      continue;
    }
    SimVideoDeviceSpec& d = out.video.back();
    if (key == "format" || key == "type") {
      CaptureVideoCapability f;
      double fps = 0;
      if (w.size() != 6 || !ParseSubtype(w[1], f.subtype) || !ParseInt(w[2], 1, 8192, a) ||
          !ParseInt(w[3], 1, 8192, b) || !ParseInt(w[4], 1, 64, c) || !ParseRate(w[5], fps))
        return fail(key + " needs SUBTYPE WIDTH HEIGHT BITS FPS (sizes 1-8192, bits 1-64, rate up to 1000)");
      f.width = int32_t(a);
      f.height = int32_t(b);
      f.bitCount = int32_t(c);
      f.frameRate = fps;
      if (d.mediaTypes.size() >= kMaxFormats) return fail("too many formats");
      // Both statements list a media type, but only format makes it a capability that SetFormat
      // accepts. The limit on media types therefore bounds the capabilities too.
      d.mediaTypes.push_back(f);
      if (key == "format") d.capabilities.push_back(f);
    } else if (key == "standards") {
      // The statement alone gives the device a decoder; without names it has one that accepts no
      // standard. A later line starts the set afresh.
      d.decoder = true;
      d.standards = 0;
      for (size_t i = 1; i < w.size(); ++i) {
        const auto* name = std::find_if(std::begin(kAnalogStandardNames), std::end(kAnalogStandardNames),
                                        [&](const char* n) { return w[i] == n; });
        if (name == std::end(kAnalogStandardNames)) return fail("unknown standard " + w[i]);
        // The names and the bits are parallel tables, so the position of the name picks the bit.
        d.standards |= kAnalogStandards[name - std::begin(kAnalogStandardNames)];
      }
    } else if (key == "timecode") {
      if (w.size() != 2 || !ParseTimecode(w[1], d.timecodeStart)) return fail("timecode needs HH:MM:SS:FF");
      d.timecodeFeed = true;
    } else if (key == "late") {
      if ((w.size() != 2 && !(w.size() == 4 && w[2] == "from")) || !ParseInt(w[1], 0, 10000, a) ||
          (w.size() == 4 && !ParseInt(w[3], 0, INT32_MAX, b)))
        return fail("late needs MS (0-10000) and optionally 'from FRAME'");
      d.lateMs = int32_t(a);
      // Without from, frame 0 stays on time and the delay starts at frame 1.
      d.lateFrom = w.size() == 4 ? b : 1;
    } else if (key == "drop") {
      // The word count includes the statement itself, so 1001 words are 1000 frames. The limit is
      // per line, and several lines add up.
      if (w.size() < 2 || w.size() > 1001) return fail("drop needs 1 to 1000 frame numbers");
      for (size_t i = 1; i < w.size(); ++i) {
        if (!ParseInt(w[i], 0, INT32_MAX, a)) return fail("a frame number");
        d.dropped.push_back(a);
      }
    } else if (key == "dropped-counter") {
      if (w.size() != 1) return fail("dropped-counter takes nothing");
      d.droppedCounter = true;
    } else if (key == "crossbar") {
      if (w.size() != 2 || !ValidName(w[1])) return fail("a crossbar needs one name of 1 to 255 bytes");
      if (d.crossbars.size() >= kMaxCrossbars) return fail("too many crossbars");
      d.crossbars.emplace_back().name = w[1];
      crossbar = &d.crossbars.back();
    } else if (key == "in" || key == "out") {
      if (crossbar == nullptr) return fail(key + " before any crossbar");
      if ((w.size() != 2 && w.size() != 3) || !ParseInt(w[1], 0, 0xFFFF, a) ||
          (w.size() == 3 && !ParseInt(w[2], -1, int64_t(kMaxPins) - 1, b)))
        return fail(key + " needs TYPE (0-65535) and optionally RELATED (-1-63)");
      auto& pins = key == "in" ? crossbar->inputs : crossbar->outputs;
      if (pins.size() >= kMaxPins) return fail("too many pins");
      SimCrossbarPin pin;
      pin.type = int32_t(a);
      // -1 stands for no related pin.
      pin.related = w.size() == 3 ? int32_t(b) : -1;
      pins.push_back(pin);
    } else if (key == "refuse") {
      if (crossbar == nullptr) return fail("refuse before any crossbar");
      // Pins must be listed before they are refused: with no outputs yet the upper bound is -1 and
      // no number is accepted.
      if (w.size() != 3 || !ParseInt(w[1], 0, int64_t(crossbar->outputs.size()) - 1, a) ||
          !ParseInt(w[2], 0, int64_t(crossbar->inputs.size()) - 1, b))
        return fail("refuse needs an output and an input of the crossbar");
      crossbar->refused.emplace_back(int32_t(a), int32_t(b));
    } else if (key == "link") {
      if (crossbar == nullptr) return fail("link before any crossbar");
      if (w.size() != 4 || !ParseInt(w[1], 0, int64_t(crossbar->inputs.size()) - 1, a))
        return fail("link needs an input of the crossbar, an earlier crossbar and its output");
      // The current crossbar is the last element, so stopping at end() - 1 leaves it out. A link
      // thus cannot lead to itself or form a loop. Of earlier crossbars with the same name the
      // first is taken.
      const auto upstream = std::find_if(d.crossbars.begin(), d.crossbars.end() - 1,
                                         [&](const SimCrossbarSpec& x) { return x.name == w[2]; });
      if (upstream == d.crossbars.end() - 1) return fail("no earlier crossbar " + w[2]);
      if (!ParseInt(w[3], 0, int64_t(upstream->outputs.size()) - 1, b)) return fail("no output " + w[3]);
      // Stored as an index and not as a pointer, so it stays right when the list grows or the
      // description is copied.
      crossbar->inputs[size_t(a)].upstreamCrossbar = int32_t(upstream - d.crossbars.begin());
      crossbar->inputs[size_t(a)].upstreamOutput = int32_t(b);
    } else if (key == "feeds") {
      if (crossbar == nullptr) return fail("feeds before any crossbar");
      if (w.size() != 2 || !ParseInt(w[1], 0, int64_t(crossbar->outputs.size()) - 1, a))
        return fail("feeds needs an output of the crossbar");
      crossbar->feeds = int32_t(a);
    } else {
      return fail("'" + key + "' is not a statement of a video device");
    }
  }
  // Tested after the last line, because file may stand anywhere among a device's statements. The
  // message names the device, as there is no single line to blame.
  for (const SimVideoDeviceSpec& d : out.video) {
    if (d.file.empty()) {
      error = "the video device \"" + Utf16ToUtf8(d.name) + "\" has no file";
      return false;
    }
  }
  for (const SimAudioDeviceSpec& d : out.audio) {
    if (d.file.empty()) {
      error = "the audio device \"" + Utf16ToUtf8(d.name) + "\" has no file";
      return false;
    }
  }
  spec = std::move(out);
  return true;
}

bool LoadSimCaptureSpec(const std::string& path, SimCaptureSpec& spec, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot open " + path;
    return false;
  }
  // One byte more than allowed is asked for, so a file that is too large shows itself without
  // being read whole.
  std::string text(kMaxSpecBytes + 1, '\0');
  in.read(text.data(), std::streamsize(text.size()));
  text.resize(size_t(in.gcount()));
  if (text.size() > kMaxSpecBytes) {
    error = path + " is larger than 64 KiB";
    return false;
  }
  const size_t slash = path.find_last_of('/');
  // The paths in the description are relative to its own folder: specs/two.txt with clip.avi means
  // specs/clip.avi.
  const std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
  if (!ParseSimCaptureSpec(text, folder, spec, error)) {
    error = path + ": " + error;
    return false;
  }
  return true;
}

// Affects the lists and the devices bound from now on; a device that is already bound works from
// its own copy. Installing an empty description brings the system's devices back.
void InstallSimulatedCaptureDevices(const SimCaptureSpec& spec) { SimRegistry().Install(spec); }

bool HasSimulatedCaptureDevices() {
  const SimCaptureSpec spec = SimRegistry().Spec();
  return !spec.video.empty() || !spec.audio.empty();
}

// True while at least one device pumped by the caller has more to give, so a test can call it in a
// loop.
bool PumpSimulatedCaptureDevices() { return SimRegistry().PumpAll(); }

// Implemented beside the system's devices.
std::vector<std::u16string> ListV4l2CaptureDevices();
std::unique_ptr<VideoCaptureDevice> BindV4l2CaptureDevice(int32_t index);
std::vector<std::u16string> ListAlsaCaptureDevices();
std::unique_ptr<AudioCaptureDevice> BindAlsaCaptureDevice(int32_t index);

std::vector<std::u16string> ListVideoCaptureDevices() {
  // Simulated and system devices are never mixed. A description with audio devices alone makes the
  // video list empty, not the system's.
  if (!HasSimulatedCaptureDevices()) return ListV4l2CaptureDevices();
  std::vector<std::u16string> names;
  // The loop binds to a member of the returned copy, which keeps the whole copy alive until the
  // loop ends.
  for (const SimVideoDeviceSpec& d : SimRegistry().Spec().video) names.push_back(d.name);
  return names;
}

std::vector<std::u16string> ListAudioCaptureDevices() {
  if (!HasSimulatedCaptureDevices()) return ListAlsaCaptureDevices();
  std::vector<std::u16string> names;
  for (const SimAudioDeviceSpec& d : SimRegistry().Spec().audio) names.push_back(d.name);
  return names;
}

std::unique_ptr<VideoCaptureDevice> BindVideoCaptureDevice(int32_t index) {
  if (!HasSimulatedCaptureDevices()) return BindV4l2CaptureDevice(index);
  // One copy serves both the range check and the lookup, so a description installed in between
  // cannot make the index wrong. An index outside the list gives null.
  const SimCaptureSpec spec = SimRegistry().Spec();
  if (index < 0 || size_t(index) >= spec.video.size()) return nullptr;
  return std::make_unique<SimVideoDevice>(spec.video[size_t(index)], spec.ownThread);
}

std::unique_ptr<AudioCaptureDevice> BindAudioCaptureDevice(int32_t index) {
  if (!HasSimulatedCaptureDevices()) return BindAlsaCaptureDevice(index);
  const SimCaptureSpec spec = SimRegistry().Spec();
  // The index counts the audio devices alone, in the order of ListAudioCaptureDevices.
  if (index < 0 || size_t(index) >= spec.audio.size()) return nullptr;
  return std::make_unique<SimAudioDevice>(spec.audio[size_t(index)], spec.ownThread);
}

}  // namespace plat
