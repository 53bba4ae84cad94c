// The system's capture devices: V4L2 video devices ("/dev/video0" ... "/dev/video63"
// that can capture) and ALSA capture devices. A V4L2 device's inputs become the inputs
// of one crossbar whose one output feeds the device (VIDIOC_ENUMINPUT lists them,
// VIDIOC_S_INPUT routes one); its standards are those VIDIOC_ENUMSTD lists; it streams
// through memory-mapped buffers on a thread of its own. ALSA devices capture 16-bit
// interleaved sound through the ALSA capture source.
//
// None of these can be tried on a machine without capture hardware; the simulated
// devices stand in for them in the tests.
#include <alsa/asoundlib.h>
#include <fcntl.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/CaptureDevices.h"
#include "platform/CaptureSource.h"
#include "platform/WinText.h"

namespace plat {
namespace {

// Repeats the request while a signal interrupts it, so callers see just real results. errno is
// left as the last ioctl set it, which Stream() relies on to tell EAGAIN from a lasting failure.
int Ioctl(int fd, unsigned long request, void* argument) {
  int r;
  do {
    r = ::ioctl(fd, request, argument);
  } while (r < 0 && errno == EINTR);
  return r;
}

// Steady time in nanoseconds, used when Open() is given no clock. It does not jump when the wall
// clock is set, so differences taken from it stay valid as stream times.
int64_t V4l2SteadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

/// The capture devices among /dev/video*: (path, card name).
std::vector<std::pair<std::string, std::string>> V4l2Devices() {
  std::vector<std::pair<std::string, std::string>> out;
  for (int i = 0; i < 64; ++i) {
    const std::string path = "/dev/video" + std::to_string(i);
    // Nodes that are missing or cannot be opened are skipped, so a position in the result is not
    // the node number: with just /dev/video0 and /dev/video2 capturing, entry 1 is /dev/video2.
    const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    v4l2_capability cap{};
    if (Ioctl(fd, VIDIOC_QUERYCAP, &cap) == 0) {
      // `capabilities` covers the whole physical device, while `device_caps` covers this node
      // alone. Without the choice, a node of a camera that carries no video could pass for a
      // capture node because its sibling captures.
      const uint32_t caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) != 0 ? cap.device_caps : cap.capabilities;
      if ((caps & V4L2_CAP_VIDEO_CAPTURE) != 0 && (caps & V4L2_CAP_STREAMING) != 0) {
        // The length is bounded by the array, so a card name that fills it without a terminating
        // zero is not read past its end.
        std::string name(reinterpret_cast<const char*>(cap.card), strnlen(reinterpret_cast<const char*>(cap.card),
                                                                            sizeof cap.card));
        if (!IsValidUtf8(name) || name.empty()) name = path;
        out.emplace_back(path, name);
      }
    }
    ::close(fd);
  }
  return out;
}

/// The V4L2 standard ids of the analogue standards, in the order of kAnalogStandards.
constexpr v4l2_std_id kV4l2Standards[19] = {
    V4L2_STD_NTSC_M,  V4L2_STD_NTSC_M_JP, V4L2_STD_NTSC_443, V4L2_STD_PAL_B,   V4L2_STD_PAL_D,
    V4L2_STD_PAL_H,   V4L2_STD_PAL_I,     V4L2_STD_PAL_M,    V4L2_STD_PAL_N,   V4L2_STD_PAL_60,
    V4L2_STD_SECAM_B, V4L2_STD_SECAM_D,   V4L2_STD_SECAM_G,  V4L2_STD_SECAM_H, V4L2_STD_SECAM_K,
    V4L2_STD_SECAM_K1, V4L2_STD_SECAM_L,  V4L2_STD_SECAM_LC, V4L2_STD_PAL_Nc};

/// The inputs of a V4L2 device as one crossbar with one output.
class V4l2Crossbar final : public CaptureCrossbar {
 public:
  // The descriptor is borrowed: V4l2Device owns it and drops the crossbar before closing it.
  // `types` holds one connector type per input, in VIDIOC_ENUMINPUT order, so a crossbar input
  // index is also the V4L2 input index.
  V4l2Crossbar(int fd, std::vector<int32_t> types) : m_fd(fd), m_types(std::move(types)) {}
  std::string Name() const override { return "Video inputs"; }
  int32_t InputCount() const override { return int32_t(m_types.size()); }
  int32_t OutputCount() const override { return 1; }
  // Input pins are checked against the type list, and the single output is pin 0. `related` is set
  // to -1, no related pin, even when the call returns false.
  bool PinInfo(bool input, int32_t index, int32_t& related, int32_t& type) const override {
    related = -1;
    if (!input) {
      if (index != 0) return false;
      type = 12;  // the video decoder
      return true;
    }
    if (index < 0 || index >= InputCount()) return false;
    type = m_types[size_t(index)];
    return true;
  }
  bool CanRoute(int32_t output, int32_t input) const override {
    return output == 0 && input >= 0 && input < InputCount();
  }
  bool Route(int32_t output, int32_t input) override {
    if (!CanRoute(output, input)) return false;
    int i = input;
    // m_routed changes after the driver has accepted the input, so a refused switch leaves
    // RoutedTo() at the earlier value. It is -1 until the first successful Route(), whatever input
    // the driver itself had selected.
    if (Ioctl(m_fd, VIDIOC_S_INPUT, &i) != 0) return false;
    m_routed = input;
    return true;
  }
  int32_t RoutedTo(int32_t output) const override { return output == 0 ? m_routed : -1; }
  CaptureCrossbarLink Upstream(int32_t) const override { return {}; }

 private:
  int m_fd;
  std::vector<int32_t> m_types;
  int32_t m_routed = -1;
};

// Owns the descriptor, the mapped buffers and the streaming thread. The order of use is SetFormat
// or AcceptFormat, Open, Run(true), Run(false), Close. The receiver is called on the streaming
// thread, so it must not call Run(false) or Close(), which join that thread.
class V4l2Device final : public VideoCaptureDevice {
 public:
  V4l2Device(int fd, std::u16string name) : m_fd(fd), m_name(std::move(name)) {
    ReadFormats();
    std::vector<int32_t> types;
    for (uint32_t i = 0; i < 64; ++i) {
      v4l2_input input{};
      input.index = i;
      if (Ioctl(m_fd, VIDIOC_ENUMINPUT, &input) != 0) break;
      const std::string label(reinterpret_cast<const char*>(input.name),
                              strnlen(reinterpret_cast<const char*>(input.name), sizeof input.name));
      int32_t type = 2;  // composite
      // V4L2 reports composite, S-Video and SDI inputs under the same type, so the label decides.
      // The first match wins and case counts: "USB SDI" gives 6, not 11, and a label without any
      // of these words stays composite.
      if (input.type == V4L2_INPUT_TYPE_TUNER) type = 1;
      else if (label.find("S-Video") != std::string::npos || label.find("SVideo") != std::string::npos) type = 3;
      else if (label.find("SDI") != std::string::npos) type = 6;
      else if (label.find("USB") != std::string::npos) type = 11;
      types.push_back(type);
      // The union over all inputs: a standard counts as supported when at least one input has it.
      // The driver still decides in SetStandard() whether the current input takes it.
      m_standards |= input.std;
    }
    if (!types.empty()) m_crossbar = std::make_unique<V4l2Crossbar>(m_fd, std::move(types));
    if (!m_formats.empty()) m_format = m_formats.front();
  }
  // Close() comes first because it joins the thread and releases the buffers through m_fd. The
  // crossbar goes next, as it holds the same descriptor, and the descriptor is closed last.
  ~V4l2Device() override {
    Close();
    m_crossbar.reset();
    ::close(m_fd);
  }

  std::u16string FriendlyName() const override { return m_name; }
  bool HasStreamConfig() const override { return !m_formats.empty(); }
  std::vector<CaptureVideoCapability> Capabilities() const override { return m_formats; }
  std::vector<CaptureVideoCapability> MediaTypes() const override { return m_formats; }
  bool SetFormat(const CaptureVideoCapability& format) override {
    // The buffers were requested for the current format, so it must not change between Open() and
    // Close().
    if (IsOpen()) return false;
    for (const CaptureVideoCapability& f : m_formats) {
      if (f == format) {
        m_format = format;
        return true;
      }
    }
    return false;
  }
  CaptureVideoCapability Format() const override { return m_format; }
  // Matches like SetFormat() but leaves out the frame rate, so a rate the device did not list is
  // kept. With 640x480 listed at 30, a request for 640x480 at 24 is taken, and Open() then asks
  // the driver for 24.
  bool AcceptFormat(const CaptureVideoCapability& format) override {
    if (IsOpen()) return false;
    for (const CaptureVideoCapability& f : m_formats) {
      if (f.subtype == format.subtype && f.width == format.width && f.height == format.height &&
          f.bitCount == format.bitCount) {
        m_format = format;
        return true;
      }
    }
    return false;
  }
  bool HasAnalogDecoder() const override { return m_standards != 0; }
  bool SetStandard(uint32_t standard) override {
    for (int i = 0; i < 19; ++i) {
      if (kAnalogStandards[i] != standard) continue;
      // kAnalogStandards and kV4l2Standards are parallel tables: entry i of both must mean the
      // same standard, so a change to one needs the same change in the other.
      v4l2_std_id id = kV4l2Standards[i];
      if ((id & m_standards) == 0 || Ioctl(m_fd, VIDIOC_S_STD, &id) != 0) return false;
      m_standard = standard;
      return true;
    }
    return false;
  }
  uint32_t Standard() const override { return m_standard; }
  bool HasAnalogVideoInput() const override { return m_crossbar != nullptr; }
  CaptureCrossbarLink AnalogVideoInput() const override {
    CaptureCrossbarLink link;
    if (!m_crossbar) return link;
    link.kind = CaptureCrossbarLink::kCrossbar;
    link.crossbar = m_crossbar.get();
    link.output = 0;
    return link;
  }
  bool HasDroppedFrameCounter() const override { return true; }
  int64_t FramesDropped() const override { return m_dropped.load(); }
  int64_t FramesNotDropped() const override { return m_delivered.load(); }
  void SetTimecodeFeed(CaptureTimecodeFeed) override {}
  bool HasTimecodeFeed() const override { return false; }

  bool Open(CaptureDeviceClock clock, std::string& error) override {
    // Must come before m_clock is replaced: stopping a running stream computes the elapsed time,
    // and that needs the clock its start time was taken from.
    Close();
    m_clock = clock ? clock : CaptureDeviceClock(V4l2SteadyNs);
    v4l2_format f{};
    f.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    f.fmt.pix.width = uint32_t(m_format.width);
    f.fmt.pix.height = uint32_t(m_format.height);
    // Two cases are enough, since ReadFormats() lists just YUY2 and UYVY.
    f.fmt.pix.pixelformat = m_format.subtype == FourCC("YUY2") ? V4L2_PIX_FMT_YUYV : V4L2_PIX_FMT_UYVY;
    f.fmt.pix.field = V4L2_FIELD_ANY;
    if (m_format.width < 1 || Ioctl(m_fd, VIDIOC_S_FMT, &f) != 0) {
      error = std::string("cannot set the capture format: ") + std::strerror(errno);
      return false;
    }
    // VIDIOC_S_FMT may succeed with a nearby size written back. Frames would then not have the
    // width and height that Format() promises, so a changed size counts as a failure.
    if (int32_t(f.fmt.pix.width) != m_format.width || int32_t(f.fmt.pix.height) != m_format.height) {
      error = "the device refused the capture size";
      return false;
    }
    if (m_format.frameRate > 0) {
      v4l2_streamparm parm{};
      parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      parm.parm.capture.timeperframe.numerator = 1000;
      // The interval is the inverse of the rate, scaled by 1000 to keep fractions: 29.97 gives
      // 1000/29970 of a second. Adding 0.5 rounds to the nearest integer.
      parm.parm.capture.timeperframe.denominator = uint32_t(m_format.frameRate * 1000.0 + 0.5);
      Ioctl(m_fd, VIDIOC_S_PARM, &parm);  // a device with one rate refuses: it keeps its own
    }
    v4l2_requestbuffers request{};
    request.count = 8;
    request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    request.memory = V4L2_MEMORY_MMAP;
    // The driver may change the count. At least two buffers are needed, so that one can be filled
    // while the receiver reads another.
    if (Ioctl(m_fd, VIDIOC_REQBUFS, &request) != 0 || request.count < 2) {
      error = "the device gives no capture buffers";
      return false;
    }
    for (uint32_t i = 0; i < request.count; ++i) {
      v4l2_buffer b{};
      b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      b.memory = V4L2_MEMORY_MMAP;
      b.index = i;
      if (Ioctl(m_fd, VIDIOC_QUERYBUF, &b) != 0) break;
      // The offset is the driver's token for buffer i, from VIDIOC_QUERYBUF. Buffers are appended
      // in index order, so m_buffers[i] is the driver's buffer i, which Stream() depends on when
      // it looks up a dequeued frame.
      void* p = ::mmap(nullptr, b.length, PROT_READ | PROT_WRITE, MAP_SHARED, m_fd, b.m.offset);
      if (p == MAP_FAILED) break;
      m_buffers.push_back({static_cast<uint8_t*>(p), b.length});
    }
    if (m_buffers.size() != request.count) {
      error = "cannot map the capture buffers";
      Close();
      return false;
    }
    m_frameBytes = int32_t(f.fmt.pix.sizeimage);
    m_open = true;
    return true;
  }
  bool IsOpen() const override { return m_open; }
  void Close() override {
    // The thread has to be joined before the buffers are unmapped, because the receiver may be
    // reading one of them.
    Run(false);
    for (const auto& b : m_buffers) ::munmap(b.first, b.second);
    m_buffers.clear();
    if (m_open) {
      // A count of zero asks the driver to free its buffers. This follows the unmapping, since a
      // driver may refuse to free buffers that are still mapped.
      v4l2_requestbuffers request{};
      request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      request.memory = V4L2_MEMORY_MMAP;
      Ioctl(m_fd, VIDIOC_REQBUFS, &request);
    }
    m_open = false;
  }
  void SetReceiver(CaptureSampleReceiver receiver) override {
    // Stream() holds this lock while it calls the receiver, so on return the old receiver is no
    // longer running and will not be called again. For the same reason a receiver must not call
    // SetReceiver() itself: the lock is not recursive.
    std::lock_guard<std::mutex> lock(m_receiverLock);
    m_receiver = std::move(receiver);
  }
  bool Run(bool run) override {
    if (!run) {
      // The exchange lets one caller do the stopping; a stop when nothing runs succeeds at once.
      // The join then waits for the current callback, or for at most one poll timeout of 100 ms.
      if (!m_running.exchange(false)) return true;
      if (m_thread.joinable()) m_thread.join();
      v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      // Done after the join, so the thread does not dequeue from a stopped stream. It also takes
      // every buffer out of the driver's queues, which is why a start queues all of them again.
      Ioctl(m_fd, VIDIOC_STREAMOFF, &type);
      m_elapsedNs = m_clock() - m_startNs;
      return true;
    }
    if (!m_open) return false;
    if (m_running) return true;
    for (uint32_t i = 0; i < m_buffers.size(); ++i) {
      v4l2_buffer b{};
      b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      b.memory = V4L2_MEMORY_MMAP;
      b.index = i;
      if (Ioctl(m_fd, VIDIOC_QBUF, &b) != 0) return false;
    }
    v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (Ioctl(m_fd, VIDIOC_STREAMON, &type) != 0) return false;
    // Moves the start back by the time already run, so a restart continues: after 2 s of capture
    // and a pause, the next frame times begin near 2 s, not at 0.
    m_startNs = m_clock() - m_elapsedNs;
    // Set before the thread exists, because Stream() leaves its loop as soon as it sees false.
    m_running = true;
    m_thread = std::thread([this] { Stream(); });
    return true;
  }
  // In units of 100 ns, like the sample times; 0 while stopped.
  int64_t Position() const override { return m_running.load() ? (m_clock() - m_startNs) / 100 : 0; }

 private:
  // Builds one capability for each combination of pixel format, size and frame interval. Other
  // pixel formats are passed over, and a size or interval given as a range instead of discrete
  // values adds no entry.
  void ReadFormats() {
    for (uint32_t i = 0; i < 64; ++i) {
      v4l2_fmtdesc d{};
      d.index = i;
      d.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      if (Ioctl(m_fd, VIDIOC_ENUM_FMT, &d) != 0) break;
      uint32_t subtype = 0;
      if (d.pixelformat == V4L2_PIX_FMT_UYVY) subtype = FourCC("UYVY");
      else if (d.pixelformat == V4L2_PIX_FMT_YUYV) subtype = FourCC("YUY2");
      else continue;
      for (uint32_t s = 0; s < 64; ++s) {
        v4l2_frmsizeenum size{};
        size.index = s;
        size.pixel_format = d.pixelformat;
        if (Ioctl(m_fd, VIDIOC_ENUM_FRAMESIZES, &size) != 0 || size.type != V4L2_FRMSIZE_TYPE_DISCRETE) break;
        for (uint32_t r = 0; r < 16; ++r) {
          v4l2_frmivalenum interval{};
          interval.index = r;
          interval.pixel_format = d.pixelformat;
          interval.width = size.discrete.width;
          interval.height = size.discrete.height;
          if (Ioctl(m_fd, VIDIOC_ENUM_FRAMEINTERVALS, &interval) != 0 ||
              interval.type != V4L2_FRMIVAL_TYPE_DISCRETE || interval.discrete.numerator == 0)
            break;
          CaptureVideoCapability c;
          c.subtype = subtype;
          c.width = int32_t(size.discrete.width);
          c.height = int32_t(size.discrete.height);
          c.bitCount = 16;
          // The rate is the inverse of the interval: 1001/30000 s gives about 29.97. A zero
          // numerator was rejected above, so the division is defined.
          c.frameRate = double(interval.discrete.denominator) / double(interval.discrete.numerator);
          m_formats.push_back(c);
        }
      }
    }
  }
  void Stream() {
    uint32_t lastSequence = 0;
    bool first = true;
    while (m_running.load()) {
      pollfd p{m_fd, POLLIN, 0};
      // The timeout lets the loop look at m_running again even when the device delivers nothing.
      if (::poll(&p, 1, 100) <= 0) continue;
      v4l2_buffer b{};
      b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      b.memory = V4L2_MEMORY_MMAP;
      if (Ioctl(m_fd, VIDIOC_DQBUF, &b) != 0) {
        if (errno == EAGAIN) continue;
        // The thread ends but m_running stays set, so a later Run(false) still joins it and
        // switches the stream off.
        break;
      }
      // The driver numbers its frames, and a gap means lost ones: 10 after 7 adds 2, for frames 8
      // and 9. The first frame of a run has no predecessor, so it is not compared.
      if (!first && b.sequence > lastSequence + 1) m_dropped.fetch_add(b.sequence - lastSequence - 1);
      first = false;
      lastSequence = b.sequence;
      const int64_t time = (m_clock() - m_startNs) / 100;
      // Used just for the sample's end time, with 25 as the fallback when no rate is known. At 25
      // a frame lasts 1e7 / 25 = 400000 units of 100 ns, which is 40 ms.
      const double rate = m_format.frameRate > 0 ? m_format.frameRate : 25.0;
      if (b.index < m_buffers.size()) {
        std::lock_guard<std::mutex> lock(m_receiverLock);
        if (m_receiver) {
          CaptureDeviceSample s;
          // Points straight into the mapped buffer, without a copy. The buffer is queued again
          // below, so a receiver that needs the picture after it returns must copy it.
          s.data = m_buffers[b.index].first;
          s.length = int32_t(std::min<uint32_t>(b.bytesused, uint32_t(m_buffers[b.index].second)));
          s.streamStart = time;
          s.streamStop = time + int64_t(1e7 / rate);
          s.mediaStart = b.sequence;
          m_receiver(s);
        }
        // Counts frames taken from the driver, also when no receiver is set.
        m_delivered.fetch_add(1);
      }
      // Gives the buffer back for filling. Without this the driver would run out of buffers after
      // one round.
      Ioctl(m_fd, VIDIOC_QBUF, &b);
    }
  }

  int m_fd;
  std::u16string m_name;
  std::vector<CaptureVideoCapability> m_formats;
  CaptureVideoCapability m_format;
  v4l2_std_id m_standards = 0;
  uint32_t m_standard = 0;
  std::unique_ptr<V4l2Crossbar> m_crossbar;
  CaptureDeviceClock m_clock = V4l2SteadyNs;
  // Address and mapped length of each buffer, at the driver's buffer index.
  std::vector<std::pair<uint8_t*, size_t>> m_buffers;
  int32_t m_frameBytes = 0;
  bool m_open = false;
  std::atomic<bool> m_running{false};
  int64_t m_startNs = 0;
  int64_t m_elapsedNs = 0;
  std::atomic<int64_t> m_dropped{0};
  std::atomic<int64_t> m_delivered{0};
  std::mutex m_receiverLock;
  CaptureSampleReceiver m_receiver;
  std::thread m_thread;
};

/// The ALSA capture devices: (name, description).
std::vector<std::pair<std::string, std::string>> AlsaCaptureDevices() {
  std::vector<std::pair<std::string, std::string>> out;
  void** hints = nullptr;
  if (snd_device_name_hint(-1, "pcm", &hints) < 0 || hints == nullptr) return out;
  for (void** h = hints; *h != nullptr; ++h) {
    char* name = snd_device_name_get_hint(*h, "NAME");
    char* io = snd_device_name_get_hint(*h, "IOID");
    // A hint without an IOID serves both directions, so it counts as a capture device too. The
    // "null" device is left out, as it has no real sound to capture.
    if (name != nullptr && (io == nullptr || std::strcmp(io, "Input") == 0) && std::strcmp(name, "null") != 0) {
      std::string n = name;
      if (IsValidUtf8(n)) out.emplace_back(n, n);
    }
    // The hint strings are allocated for the caller, who must free them; free accepts null, so
    // absent hints need no test.
    std::free(name);
    std::free(io);
  }
  snd_device_name_free_hint(hints);
  return out;
}

/// An ALSA capture device: one input pin, 16-bit formats.
class AlsaAudioDevice final : public AudioCaptureDevice {
 public:
  explicit AlsaAudioDevice(std::string name) : m_name(std::move(name)) {}
  // The explicit Close() matters: members are destroyed in reverse order, so m_source would
  // otherwise outlive the lock, receiver and block that its callback uses.
  ~AlsaAudioDevice() override { Close(); }
  std::u16string FriendlyName() const override { return Utf8ToUtf16(m_name); }
  std::vector<std::u16string> InputPins() const override { return {u"Capture"}; }
  bool HasStreamConfig() const override { return true; }
  std::vector<CaptureAudioCapability> Capabilities() const override {
    return {{2, 48000, 16}, {1, 48000, 16}, {2, 44100, 16}, {1, 44100, 16}, {2, 96000, 16}};
  }
  std::vector<CaptureAudioCapability> MediaTypes() const override { return Capabilities(); }
  bool SetFormat(const CaptureAudioCapability& format) override {
    if (format.bits != 16 || format.channels < 1 || format.channels > 32) return false;
    m_format = format;
    return true;
  }
  CaptureAudioCapability Format() const override { return m_format; }
  bool HasInputMixer(int32_t) const override { return false; }
  bool EnableInput(int32_t, bool) override { return false; }
  bool IsInputEnabled(int32_t pin) const override { return pin == 0; }
  bool SetMixLevel(int32_t, double) override { return false; }
  double MixLevel(int32_t) const override { return 1.0; }
  void SetStreamOffset(int64_t offset) override { m_offset = offset; }
  // The clock is not used: sample times come from the capture source. If the source cannot open,
  // it is dropped again, so IsOpen(), which tests the pointer, stays false.
  bool Open(CaptureDeviceClock, std::string& error) override {
    Close();
    m_source = CreateAlsaCaptureSource(m_name);
    CaptureAudioFormat f;
    f.channels = m_format.channels;
    f.rate = m_format.rate;
    f.bits = m_format.bits;
    if (!m_source->Open(f, 25, 1, error)) {
      m_source.reset();
      return false;
    }
    m_source->SetCallbacks({}, [this](const uint8_t* samples, int32_t length, int64_t time) {
      std::lock_guard<std::mutex> lock(m_receiverLock);
      if (!m_receiver) return;
      // The receiver gets this copy, not the source's memory. It is overwritten by the next block,
      // so its contents must be used or copied during the call.
      m_block.assign(samples, samples + length);
      CaptureDeviceSample s;
      s.data = m_block.data();
      s.length = length;
      s.streamStart = time + m_offset.load();
      // Bytes become sample frames, then units of 100 ns. For 1920 bytes of stereo at 48000: 1920
      // / 4 = 480 frames, and 480 * 1e7 / 48000 = 100000, or 10 ms.
      s.streamStop = s.streamStart + int64_t(double(length / std::max(1, m_format.channels * 2)) * 1e7 / m_format.rate);
      // The same moment counted in sample frames, without the stream offset: a time of 100000 at
      // 48000 gives 480.
      s.mediaStart = int64_t(double(time) * m_format.rate / 1e7);
      m_receiver(s);
    });
    return true;
  }
  bool IsOpen() const override { return m_source != nullptr; }
  void Close() override {
    if (m_source) m_source->Close();
    m_source.reset();
  }
  void SetReceiver(CaptureSampleReceiver receiver) override {
    std::lock_guard<std::mutex> lock(m_receiverLock);
    m_receiver = std::move(receiver);
  }
  bool Run(bool run) override { return m_source && m_source->Run(run); }

 private:
  std::string m_name;
  CaptureAudioCapability m_format{2, 48000, 16};
  // Atomic because SetStreamOffset() may run while the callback reads it. The unit is that of the
  // sample times, 100 ns.
  std::atomic<int64_t> m_offset{0};
  std::unique_ptr<CaptureSource> m_source;
  std::mutex m_receiverLock;
  CaptureSampleReceiver m_receiver;
  std::vector<uint8_t> m_block;
};

}  // namespace

std::vector<std::u16string> ListV4l2CaptureDevices() {
  std::vector<std::u16string> names;
  for (const auto& d : V4l2Devices()) names.push_back(Utf8ToUtf16(d.second));
  return names;
}

// The index refers to a fresh enumeration, so it matches ListV4l2CaptureDevices() as long as the
// same devices are present. A device that has gone or cannot be opened gives null. The new object
// takes over the descriptor.
std::unique_ptr<VideoCaptureDevice> BindV4l2CaptureDevice(int32_t index) {
  const auto devices = V4l2Devices();
  if (index < 0 || size_t(index) >= devices.size()) return nullptr;
  const int fd = ::open(devices[size_t(index)].first.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  return std::make_unique<V4l2Device>(fd, Utf8ToUtf16(devices[size_t(index)].second));
}

std::vector<std::u16string> ListAlsaCaptureDevices() {
  std::vector<std::u16string> names;
  for (const auto& d : AlsaCaptureDevices()) names.push_back(Utf8ToUtf16(d.second));
  return names;
}

// Binds by position like the video version, but opens nothing yet: a busy or unusable device shows
// up as a failure of Open(), not as null here.
std::unique_ptr<AudioCaptureDevice> BindAlsaCaptureDevice(int32_t index) {
  const auto devices = AlsaCaptureDevices();
  if (index < 0 || size_t(index) >= devices.size()) return nullptr;
  return std::make_unique<AlsaAudioDevice>(devices[size_t(index)].first);
}

}  // namespace plat
