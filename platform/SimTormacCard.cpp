#include "platform/SimTormacCard.h"

#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>

namespace plat {

namespace {

constexpr uint32_t kPlxInterruptControl = 0x4C;
constexpr uint32_t kIcsFirstPort = 0x0C;
constexpr uint32_t kRevisionRegister = 0x0A;

void Put16(std::array<uint8_t, 256>& c, uint32_t at, uint16_t v) {
  c[at] = uint8_t(v & 0xFF);
  c[at + 1] = uint8_t(v >> 8);
}

void Put32(std::array<uint8_t, 256>& c, uint32_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) c[at + uint32_t(i)] = uint8_t(v >> (8 * i));
}

/// The ICS registers whose accesses walk on to the next one.
bool IcsAdvances(uint8_t reg) { return (reg >= 0x80 && reg < 0x8F) || reg == 0xB6; }

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

SimTormacCard::SimTormacCard() {
  Put16(m_config, 0x00, kVendorId);
  Put16(m_config, 0x02, kDeviceId);
  Put16(m_config, 0x04, 0x0003);      // memory and I/O decoding on
  Put16(m_config, 0x06, 0x0280);      // medium device-select timing
  m_config[0x08] = 0x01;              // bridge revision
  m_config[0x0B] = 0x07;              // class: communication controller
  m_config[0x0A] = 0x80;              // sub-class: other
  Put32(m_config, 0x10, 0xFEB00000);  // local configuration registers, 128 bytes
  Put32(m_config, 0x14, 0x0000E401);  // the same as I/O
  Put32(m_config, 0x18, 0xFEB01000);  // local space 0: the register window
  Put16(m_config, 0x2C, kVendorId);
  Put16(m_config, 0x2E, 0xD022);
  m_config[0x3C] = 11;  // interrupt line
  m_config[0x3D] = 1;   // interrupt pin A
  CardResource irq;
  irq.kind = CardResource::Kind::kInterrupt;
  irq.level = 11;
  irq.vector = 0x3B;
  irq.affinity = 1;
  CardResource config;
  config.length = kPlxSize;
  CardResource window;
  window.length = kWindowSize;
  m_resources = {irq, config, window};
}

SimTormacCard::~SimTormacCard() { Stop(); }

void SimTormacCard::SetSubsystemId(uint16_t id) {
  std::lock_guard<std::mutex> lock(m_lock);
  Put16(m_config, 0x2E, id);
}

void SimTormacCard::SetPciLocation(uint32_t bus, uint32_t device, uint32_t function) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_bus = bus % kBuses;
  m_device = device & 31;
  m_function = function & 7;
}

void SimTormacCard::SetBoardRevisionRegister(uint8_t value) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_revisionRegister = value;
}

std::vector<CardResource> SimTormacCard::Resources() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_resources;
}

void SimTormacCard::SetResources(std::vector<CardResource> resources) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_resources = std::move(resources);
}

void SimTormacCard::SetScratchFault(int channel, bool on) {
  if (channel < 0 || channel >= kChannels) return;
  std::lock_guard<std::mutex> lock(m_lock);
  m_uarts[size_t(channel)].SetScratchFault(on);
}

uint32_t SimTormacCard::ReadPciConfig(uint32_t bus, uint32_t slotNumber, uint32_t offset, uint8_t* out,
                                      uint32_t length) {
  if (bus >= kBuses || out == nullptr) return 0;
  std::lock_guard<std::mutex> lock(m_lock);
  const uint32_t device = slotNumber & 31, function = (slotNumber >> 5) & 7;
  if (bus != m_bus || device != m_device || function != m_function) {
    // No device answers: the read gives the invalid vendor id only.
    const uint32_t n = length < 2 ? length : 2;
    std::memset(out, 0xFF, n);
    return n;
  }
  if (offset >= m_config.size()) return 0;
  const uint32_t n = std::min<uint32_t>(length, uint32_t(m_config.size()) - offset);
  std::memcpy(out, m_config.data() + offset, n);
  return n;
}

// --- The windows. ---

uint8_t SimTormacCard::ReadRegister(uint32_t offset) {
  uint8_t value = 0xFF;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    if (offset >= kWindowSize) return 0xFF;
    const uint32_t slot = offset / 16, reg = offset % 16;
    if (slot < uint32_t(kChannels) && reg < 8) {
      value = m_uarts[slot].Read(int(reg));
    } else if (offset == kRevisionRegister) {
      value = m_revisionRegister;
    } else if (offset >= kIcsFirstPort && offset < kIcsFirstPort + 4) {
      switch (offset - kIcsFirstPort) {
        case 0: value = 0; break;  // no interrupt cause of the timecode chip
        case 1: value = m_videoStatus; break;
        case 2: value = m_icsSelected; break;
        default:
          value = m_ics[m_icsSelected];
          if (IcsAdvances(m_icsSelected)) ++m_icsSelected;
          break;
      }
    } else {
      value = m_window[offset];
    }
  }
  return value;
}

void SimTormacCard::WriteRegister(uint32_t offset, uint8_t value) {
  bool sending = false;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    if (offset >= kWindowSize) return;
    const uint32_t slot = offset / 16, reg = offset % 16;
    if (slot < uint32_t(kChannels) && reg < 8) {
      const bool idle = !m_uarts[slot].HasOutput();
      m_uarts[slot].Write(int(reg), value);
      sending = idle && m_uarts[slot].HasOutput();
    } else if (offset == kRevisionRegister) {
      // read-only
    } else if (offset >= kIcsFirstPort && offset < kIcsFirstPort + 4) {
      switch (offset - kIcsFirstPort) {
        case 2: m_icsSelected = value; break;
        case 3:
          m_ics[m_icsSelected] = value;
          if (IcsAdvances(m_icsSelected)) ++m_icsSelected;
          break;
        default: m_window[offset] = value; break;  // video mode and set-up
      }
    } else {
      m_window[offset] = value;
    }
  }
  if (sending) Wake();  // the I/O thread hands the bytes to the line
  NotifyLine();
}

uint32_t SimTormacCard::ReadPlx(uint32_t offset) {
  std::lock_guard<std::mutex> lock(m_lock);
  if (offset + 4 > kPlxSize) return 0xFFFFFFFFu;
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= uint32_t(m_plx[offset + uint32_t(i)]) << (8 * i);
  if (offset == kPlxInterruptControl) {
    bool uart = false;
    for (const Uart16550& u : m_uarts) uart = uart || u.InterruptOutput();
    v = (v & ~0x04u) | (uart ? 0x04u : 0);  // local interrupt 1 status
  }
  return v;
}

void SimTormacCard::WritePlx(uint32_t offset, uint32_t value) {
  {
    std::lock_guard<std::mutex> lock(m_lock);
    if (offset + 4 > kPlxSize) return;
    for (int i = 0; i < 4; ++i) m_plx[offset + uint32_t(i)] = uint8_t(value >> (8 * i));
  }
  NotifyLine();
}

// --- The interrupt line. ---

bool SimTormacCard::AssertedLocked() const {
  const uint8_t control = m_plx[kPlxInterruptControl];
  if ((control & 0x40) == 0 || (control & 0x01) == 0) return false;
  for (const Uart16550& u : m_uarts) {
    if (u.InterruptOutput()) return true;
  }
  return false;
}

bool SimTormacCard::InterruptAsserted() {
  std::lock_guard<std::mutex> lock(m_lock);
  return AssertedLocked();
}

void SimTormacCard::SetInterruptListener(std::function<void()> listener) {
  std::lock_guard<std::mutex> lock(m_listenerLock);
  m_listener = std::move(listener);
}

void SimTormacCard::NotifyLine() {
  std::function<void()> listener;
  {
    std::lock_guard<std::mutex> lock(m_listenerLock);
    listener = m_listener;
  }
  if (listener) listener();
}

// --- Channels. ---

void SimTormacCard::AttachChannel(int channel, std::unique_ptr<UartBackEnd> backEnd) {
  if (channel < 0 || channel >= kChannels) return;
  if (backEnd) backEnd->SetArrivalNotifier([this] { Wake(); });
  std::unique_ptr<UartBackEnd> old;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    old = std::move(m_backEnds[size_t(channel)]);
    m_backEnds[size_t(channel)] = std::move(backEnd);
    m_uarts[size_t(channel)].Attach(m_backEnds[size_t(channel)].get());
  }
  if (old) old->SetArrivalNotifier(nullptr);
  Wake();
}

UartBackEnd* SimTormacCard::ChannelBackEnd(int channel) {
  if (channel < 0 || channel >= kChannels) return nullptr;
  std::lock_guard<std::mutex> lock(m_lock);
  return m_backEnds[size_t(channel)].get();
}

std::string SimTormacCard::ChannelPath(int channel) {
  if (channel < 0 || channel >= kChannels) return {};
  std::lock_guard<std::mutex> lock(m_lock);
  return m_backEnds[size_t(channel)] ? m_backEnds[size_t(channel)]->Path() : std::string();
}

std::string SimTormacCard::LineSettings(int channel) {
  if (channel < 0 || channel >= kChannels) return {};
  std::lock_guard<std::mutex> lock(m_lock);
  const Uart16550& u = m_uarts[size_t(channel)];
  const uint8_t lcr = u.LineControl();
  const char parity = (lcr & 0x08) == 0 ? 'N' : "OEMS"[(lcr >> 4) & 3];
  char text[48];
  std::snprintf(text, sizeof text, "%u %d%c%d", u.Divisor(), 5 + (lcr & 3), parity, (lcr & 0x04) ? 2 : 1);
  return text;
}

// --- The timecode chip. ---

void SimTormacCard::SetVideoStatus(uint8_t value) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_videoStatus = value;
}

uint8_t SimTormacCard::TimecodeRegister(uint8_t reg) {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_ics[reg];
}

// --- Serving the lines. ---

void SimTormacCard::Pump() {
  {
    std::lock_guard<std::mutex> lock(m_lock);
    for (Uart16550& u : m_uarts) u.Pump();
  }
  NotifyLine();
}

void SimTormacCard::Flush() {
  bool any = false;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    for (Uart16550& u : m_uarts) {
      if (!u.HasOutput()) continue;
      u.Flush();
      any = true;
    }
  }
  if (any) NotifyLine();
}

void SimTormacCard::Wake() {
  if (m_wake < 0) return;
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = ::write(m_wake, &one, sizeof one);
}

void SimTormacCard::Start() {
  if (m_running.exchange(true)) return;
  m_wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  m_io = std::thread([this] { IoThread(); });
}

void SimTormacCard::Stop() {
  if (!m_running.exchange(false)) return;
  Wake();
  if (m_io.joinable()) m_io.join();
  ::close(m_wake);
  m_wake = -1;
}

void SimTormacCard::IoThread() {
  sched_param priority{};
  priority.sched_priority = 85;
  (void)pthread_setschedparam(pthread_self(), SCHED_FIFO, &priority);  // normal priority when refused
  std::array<int64_t, kChannels> quietUntil{};  // a line that hung up is asked again later
  std::vector<pollfd> fds;
  std::vector<int> channelOf;
  while (m_running.load()) {
    fds.clear();
    channelOf.clear();
    fds.push_back({m_wake, POLLIN, 0});
    channelOf.push_back(-1);
    const int64_t now = NowMs();
    {
      std::lock_guard<std::mutex> lock(m_lock);
      for (int i = 0; i < kChannels; ++i) {
        const UartBackEnd* b = m_backEnds[size_t(i)].get();
        if (b == nullptr || quietUntil[size_t(i)] > now) continue;
        const Uart16550& u = m_uarts[size_t(i)];
        short events = 0;
        if (u.WantsInput() && b->ReadDescriptor() >= 0) events |= POLLIN;
        if (u.HasOutput() && b->WriteDescriptor() >= 0) events |= POLLOUT;
        if (events == 0) continue;
        fds.push_back({events & POLLIN ? b->ReadDescriptor() : b->WriteDescriptor(), events, 0});
        channelOf.push_back(i);
      }
    }
    const int ready = ::poll(fds.data(), fds.size(), 20);
    if (!m_running.load()) break;
    if (ready < 0) continue;
    if (fds[0].revents & POLLIN) {
      uint64_t value = 0;
      [[maybe_unused]] const ssize_t n = ::read(m_wake, &value, sizeof value);
    }
    for (std::size_t k = 1; k < fds.size(); ++k) {
      if (fds[k].revents & (POLLHUP | POLLERR | POLLNVAL)) quietUntil[size_t(channelOf[k])] = now + 50;
    }
    Pump();
  }
}

}  // namespace plat
