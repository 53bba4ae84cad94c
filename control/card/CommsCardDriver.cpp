#include "control/card/CommsCardDriver.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <stdexcept>
#include <thread>

#include "base/Clock.h"
#include "base/Log.h"
#include "base/PerformanceTimer.h"
#include "platform/HostCommCard.h"
#include "platform/LtcAudio.h"
#include "platform/WinText.h"
#include "runtime/ConfigSection.h"
#include "runtime/TimeDomain.h"

namespace {

using plat::CardTransferBlock;

int64_t ClockMicroseconds() {
  ClockSource& clock = CurrentClock();
  const int64_t frequency = clock.CounterFrequency();
  if (frequency <= 0) return clock.TickCount() * 1000;
  const int64_t counter = clock.Counter();
  return counter / frequency * 1000000 + counter % frequency * 1000000 / frequency;
}

std::mutex& CardFactoryLock() {
  static std::mutex lock;
  return lock;
}

std::map<std::string, CommsCardDriver::CardFactory>& CardFactories() {
  static std::map<std::string, CommsCardDriver::CardFactory> factories;
  return factories;
}

/// The card the settings name, or null for "none".
std::unique_ptr<plat::CommCardDevice> MakeConfiguredCard() {
  ConfigSection section(u"Machine Control");
  const std::string kind = plat::Utf16ToUtf8(section.String(u"Card", u"host"));
  if (kind == "none") return nullptr;
  if (kind != "host") {
    CommsCardDriver::CardFactory factory;
    {
      std::lock_guard<std::mutex> lock(CardFactoryLock());
      const auto it = CardFactories().find(kind);
      if (it != CardFactories().end()) factory = it->second;
    }
    if (factory) {
      LogMessage("Machine Control: card \"%s\"", kind.c_str());
      return factory();
    }
    LogMessage("Machine Control: Card \"%s\" is not a card of this computer; the host card is used", kind.c_str());
  }
  auto card = std::make_unique<plat::HostCommCard>(&ClockMicroseconds, [](const char* text) {
    LogMessage("%s", text);
  });
  for (int i = 0; i < plat::kCardChannels; ++i) {
    const std::u16string key = u"Channel " + plat::Utf8ToUtf16(std::to_string(i));
    card->SetChannelPath(i, plat::Utf16ToUtf8(section.String(key.c_str(), u"")));
  }
  // The timecode chip's LTC input and output: "alsa:DEV", "jack:PORT" or a WAV file.
  const int ltcRate = std::clamp(section.Int(u"LTC Sample Rate", 48000), 8000, 192000);
  const std::string ltcIn = plat::Utf16ToUtf8(section.String(u"LTC In", u""));
  const std::string ltcOut = plat::Utf16ToUtf8(section.String(u"LTC Out", u""));
  std::string error;
  if (!ltcIn.empty()) {
    if (auto in = plat::OpenLtcInputByName(ltcIn, ltcRate, &error)) card->SetLtcInput(std::move(in));
    else LogMessage("Machine Control: LTC In \"%s\" not opened: %s", ltcIn.c_str(), error.c_str());
  }
  if (!ltcOut.empty()) {
    if (auto out = plat::OpenLtcOutputByName(ltcOut, ltcRate, &error)) card->SetLtcOutput(std::move(out));
    else LogMessage("Machine Control: LTC Out \"%s\" not opened: %s", ltcOut.c_str(), error.c_str());
  }
  card->SetFieldClock(plat::HostCommCard::FieldClock::kRealTime);
  const FrameRate rate = CurrentTimeDomain().GetFrameRate();
  card->SetFieldRate(rate.GetNumerator(), rate.GetDenominator());
  return card;
}

bool ValidChannel(int channel) { return channel >= 0 && channel < plat::kCardChannels; }

}  // namespace

CommsCardDriver& TheCommsCardDriver() {
  static CommsCardDriver driver;
  return driver;
}

CommsCardDriver::CommsCardDriver() = default;

void CommsCardDriver::RegisterCard(const std::string& kind, CardFactory factory) {
  std::lock_guard<std::mutex> lock(CardFactoryLock());
  CardFactories()[kind] = std::move(factory);
}

CommsCardDriver::~CommsCardDriver() { CloseDevice(); }

void CommsCardDriver::InstallDevice(std::unique_ptr<plat::CommCardDevice> device) {
  m_installed = std::move(device);
}

bool CommsCardDriver::OpenDevice() {
  if (m_present.load()) return true;
  if (!m_device) m_device = m_installed ? std::move(m_installed) : MakeConfiguredCard();
  if (!m_device) {
    LogMessage("Machine Control: no card (setting \"Card\" is \"none\")");
    return false;
  }
  bool opened = false;
  for (int attempt = 0; attempt < 2 && !opened; ++attempt) {
    opened = m_device->Open();
    if (!opened) {
      StartDriver();
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
  }
  if (!opened) return false;
  m_present.store(true);
  m_closed.store(false);
  CreateNotificationEvent();
  std::lock_guard<std::mutex> lock(m_eventLock);
  m_receiveEvent = m_device->OpenEvent("TmRxEvent");
  if (!m_receiveEvent) LogMessage("OpenEvent failed! Error code %d", plat::kCardInvalidHandle);
  m_timecodeEvent = m_device->OpenEvent("TcIoEvent");
  if (!m_timecodeEvent) LogMessage("Timecode OpenEvent failed! Error code %d", plat::kCardInvalidHandle);
  return true;
}

void CommsCardDriver::StartDriver() {
  if (m_device && m_device->StartService() == plat::kCardDone) return;
  LogMessage("The comm card has no service to start: the host card runs in the program");
}

void CommsCardDriver::CloseDevice() {
  if (!m_present.load() || m_closed.exchange(true)) return;
  CommsCardSetVsyncLine(1023, 0);
  StopMemorySharing();
  WriteTimecodePort(0, 0);
  if (m_vsyncEvent) CommsCardStartVsyncEvents(false, 0, false, 25.0);
  {
    std::lock_guard<std::mutex> lock(m_eventLock);
    m_receiveEvent.reset();
    m_timecodeEvent.reset();
    for (auto& e : m_portEvents) e.reset();
    for (auto& e : m_midiEvents) e.reset();
    m_vsyncEvent.reset();
  }
  m_present.store(false);
  if (m_device) m_device->Close();
  m_device.reset();
}

// --- Requests. ---

bool CommsCardDriver::RegRead(int channel, int reg, int count, uint8_t* out) {
  if (!m_present.load() || !ValidChannel(channel) || out == nullptr) return false;
  CardTransferBlock block;
  block.reg = uint32_t(reg);
  block.count = uint32_t(count);
  block.channel = uint32_t(channel);
  uint32_t returned = 0;
  const int result = m_device->RegisterRead(block, out, 184, &returned);
  if (result != plat::kCardDone) {
    LogMessage("RegRead DeviceIoControl failed! Error = %d", result);
    return false;
  }
  return true;
}

bool CommsCardDriver::RegWrite(uint8_t value, int channel, int reg) {
  if (!m_present.load() || !ValidChannel(channel)) return false;
  CardTransferBlock block;
  block.reg = uint32_t(reg);
  block.count = 1;
  block.channel = uint32_t(channel);
  block.data[0] = value;
  const int result = m_device->RegisterWrite(block);
  if (result != plat::kCardDone) {
    LogMessage("RegWrite DeviceIoControl failed! Error = %d", result);
    return false;
  }
  return true;
}

int CommsCardDriver::TxWrite(int count, const uint8_t* data, int channel) {
  if (count > int(plat::kCardTransferData)) throw std::length_error("Illegal tx buffer size");
  if (!m_present.load() || !ValidChannel(channel) || count < 0 || (count > 0 && data == nullptr)) return 0;
  thread_local CardTransferBlock block;  // no allocation on the machines' threads
  block.count = uint32_t(count);
  block.channel = uint32_t(channel);
  if (count > 0) std::memcpy(block.data, data, size_t(count));
  const int result = m_device->Transmit(block, sizeof(CardTransferBlock));
  if (result != plat::kCardDone && result != plat::kCardPending) {
    LogMessage("TxWrite DeviceIoControl failed! Error = %d", result);
    return 0;
  }
  return count;
}

int CommsCardDriver::RxRead(int size, int channel, uint8_t* out) {
  if (!m_present.load() || !ValidChannel(channel) || size <= 0 || out == nullptr) return 0;
  uint8_t in[16] = {};
  const uint32_t c = uint32_t(channel);
  std::memcpy(in + 12, &c, 4);
  uint32_t returned = 0;
  const int result = m_device->Receive(in, out, uint32_t(size), &returned);
  if (result != plat::kCardDone) {
    LogMessage("RxRead DeviceIoControl failed! Error = %d", result);
    return 0;
  }
  return int(returned);
}

bool CommsCardDriver::CreateNotificationEvent() {
  if (!m_present.load()) return false;
  const int result = m_device->CreateEvents();
  if (result != plat::kCardDone) {
    LogMessage("CreateNotificationEvent failed! Error = %d", result);
    return false;
  }
  return true;
}

bool CommsCardDriver::ReadVersion(int* version, int* revision) {
  if (!m_present.load()) return false;
  uint8_t out[6] = {};
  uint32_t returned = 0;
  const int result = m_device->GetVersion(out, sizeof out, &returned);
  if (result != plat::kCardDone) {
    LogMessage("ReadVersion DeviceIoControl failed! Error = %d", result);
    return false;
  }
  *version = out[0] | (returned > 2 ? out[2] << 8 : 0);
  *revision = out[1];
  return true;
}

bool CommsCardDriver::SetReadNotify(int channel, int mode) {
  if (!m_present.load() || !ValidChannel(channel)) return false;
  const int result = m_device->SetReadNotify(channel, mode);
  if (result != plat::kCardDone) {
    LogMessage("SetReadNotify failed! Error = %d", result);
    return false;
  }
  std::lock_guard<std::mutex> lock(m_eventLock);
  if (!m_portEvents[channel] && mode != 0 && mode != 1) {
    const std::string name = plat::CardPortEventName(channel);
    m_portEvents[channel] = m_device->OpenEvent(name);
    if (!m_portEvents[channel]) LogMessage("OpenEvent %s failed", name.c_str());
  }
  return true;
}

std::shared_ptr<plat::CardEvent> CommsCardDriver::GetPortEvent(int channel) {
  if (!ValidChannel(channel)) return nullptr;
  std::lock_guard<std::mutex> lock(m_eventLock);
  return m_portEvents[channel];
}

bool CommsCardDriver::StartMemorySharing(plat::CardSharedBlock* block) {
  if (!m_present.load()) {
    LogMessage("Cant share - driver not going");
    return false;
  }
  if (m_sharing.load()) LogMessage("WARNING - memshare_ already true");
  const int result = m_device->ShareMemory(block, plat::kSharedBlockSize);
  LogMessage("Mems %d", result);
  if (result != plat::kCardPending) {
    // Sharing lasts only while the request stays with the card: a request the card
    // completed (or refused) at once shares nothing.
    return false;
  }
  m_sharing.store(true);
  LogMessage("Memory sharing started");
  return true;
}

void CommsCardDriver::StopMemorySharing() {
  if (!m_sharing.load() || !m_device) return;
  m_device->CancelMemoryShare();
  m_device->WaitMemoryShareEnded(20000);
  m_sharing.store(false);
  LogMessage("Mems stopped");
}

bool CommsCardDriver::WriteTimecodePort(uint8_t port, uint8_t value) {
  if (!m_present.load()) return false;
  CardTransferBlock block;
  block.reg = port;
  block.count = 1;
  block.data[0] = value;
  uint32_t returned = 0;
  return m_device->TimecodeWrite(block, &returned) == plat::kCardDone && returned == 1;
}

bool CommsCardDriver::WriteLtc(const uint8_t* digits) {
  if (!m_present.load()) return false;
  uint8_t block[24] = {};
  std::memcpy(block, digits, 8);
  uint32_t returned = 0;
  return m_device->LtcWrite(block, &returned) == plat::kCardDone && returned == 24;
}

void CommsCardDriver::CommsCardSetDriverDebug(bool on, uint32_t mask) {
  if (m_present.load()) m_device->SetDebug(on, mask);
}

bool CommsCardDriver::SetEcho(int32_t mode, int from, int to) {
  if (!m_present.load() || !ValidChannel(from) || !ValidChannel(to)) return false;
  uint8_t io[20] = {};
  io[0] = uint8_t(from);
  io[1] = uint8_t(to);
  std::memcpy(io + 4, &mode, 4);
  int result = m_device->SetEcho(io);
  if (result != plat::kCardDone) {
    LogMessage("setecho %d -> %d [%d] failed! Error = %d", from, to, mode, result);
    return false;
  }
  std::memset(io, 0, sizeof io);
  io[0] = uint8_t(to);
  io[1] = uint8_t(from);
  std::memcpy(io + 4, &mode, 4);
  result = m_device->SetEcho(io);
  if (result != plat::kCardDone) {
    LogMessage("setecho %d -> %d [%d] failed! Error = %d", to, from, mode, result);
    std::memset(io, 0, sizeof io);
    io[0] = uint8_t(from);
    io[1] = uint8_t(to);
    m_device->SetEcho(io);
  }
  char text[128] = "Echoing ";
  for (int i = 0; i < plat::kCardChannels; ++i) {
    char part[8];
    std::snprintf(part, sizeof part, "%02d ", io[8 + i]);
    std::strncat(text, part, sizeof text - std::strlen(text) - 1);
  }
  LogMessage("%s", text);
  return result == plat::kCardDone;
}

// --- UARTs. ---

void CommsCardDriver::SetBaudRate(int channel, int rate) {
  static const int kRates[][2] = {{50, 2304},   {75, 1536},   {150, 768},   {300, 384},   {600, 192},
                                  {1200, 96},   {2400, 48},   {4800, 24},   {7200, 16},   {9600, 12},
                                  {19200, 6},   {38400, 3},   {57600, 2},   {115200, 1},  {31250, 4}};
  int divisor = 0;
  for (const auto& r : kRates) {
    if (r[0] == rate) divisor = r[1];
  }
  if (divisor == 0) {
    LogMessage("Invalid baud rate %d", rate);
    return;
  }
  uint8_t lcr = 0;
  if (!RegRead(channel, 3, 1, &lcr)) return;
  RegWrite(uint8_t(lcr | 0x80), channel, 3);
  RegWrite(uint8_t(divisor & 0xFF), channel, 0);
  RegWrite(uint8_t(divisor >> 8), channel, 1);
  RegWrite(lcr, channel, 3);
}

void CommsCardDriver::SetParity(int channel, int kind) {
  uint8_t lcr = 0;
  if (!RegRead(channel, 3, 1, &lcr)) return;
  if (kind == 0) {
    lcr = uint8_t(lcr & ~0x08);
  } else {
    lcr = uint8_t((lcr & ~0x30) | ((kind - 1) & 3) << 4 | 0x08);
  }
  RegWrite(lcr, channel, 3);
}

void CommsCardDriver::SetOneStopBit(int channel) {
  uint8_t lcr = 0;
  if (RegRead(channel, 3, 1, &lcr)) RegWrite(uint8_t(lcr & ~0x04), channel, 3);
}

void CommsCardDriver::SetWordLength8(int channel) {
  uint8_t lcr = 0;
  if (RegRead(channel, 3, 1, &lcr)) RegWrite(uint8_t(lcr | 0x03), channel, 3);
}

void CommsCardDriver::SetReceiveInterrupt(int channel) {
  uint8_t ier = 0;
  if (RegRead(channel, 1, 1, &ier)) RegWrite(uint8_t(ier | 0x01), channel, 1);
}

void CommsCardDriver::SetTransmitInterrupt(int channel) {
  uint8_t ier = 0;
  if (RegRead(channel, 1, 1, &ier)) RegWrite(uint8_t(ier | 0x02), channel, 1);
}

// --- Timecode chip and LTC. ---

bool CommsCardDriver::TimecodeRegister(uint8_t reg, uint8_t value) {
  return WriteTimecodePort(2, reg) && WriteTimecodePort(3, value);
}

uint8_t CommsCardDriver::LtcModeByte(int mode, uint8_t flag) {
  const uint8_t base = mode == 0 ? 0xF2 : mode == 2 ? 0xB0 : 0x90;
  return uint8_t(base | (flag ? 1 : 0));
}

void CommsCardDriver::InitLtc(int mode, double rate) {
  RegWrite(0x66, 0, 8);
  TimecodeRegister(50, rate == 25.0 ? 129 : 1);
  TimecodeRegister(52, LtcModeByte(mode, 0));
  if (mode == 0) TimecodeRegister(63, 0);
  SetLtcDivisor(rate);
  WriteTimecodePort(0, 24);
  m_ltcUserFlag = 0;
  m_ltcMode = mode;
  m_ltcRunning.store(true);
}

void CommsCardDriver::SetLtcDivisor(double rate) {
  LogMessage("LTC divisor set to %f", rate);
  int divisor;
  if (rate >= 23 && rate < 24) {
    divisor = 3731;
  } else if (rate == 24) {
    divisor = 3728;
  } else if (rate == 25) {
    divisor = 3579;
  } else if (rate == 30) {
    divisor = 2982;
  } else if (rate >= 29 && rate < 30) {
    divisor = 2985;
  } else {
    LogMessage("ERROR - Unknown frame rate for LTC");
    divisor = 2985;
  }
  WriteTimecodePort(2, 182);
  WriteTimecodePort(3, uint8_t(divisor & 0xFF));
  WriteTimecodePort(3, uint8_t(divisor >> 8));
}

void CommsCardDriver::StartLtc() {
  TimecodeRegister(52, LtcModeByte(m_ltcMode, m_ltcUserFlag));
  if (m_ltcMode == 0) {
    PerformanceTimer timer;
    while (timer.ElapsedMicroseconds() < 3 && CurrentClock().CounterFrequency() > 0) {
    }
    TimecodeRegister(63, 0);
  }
  m_ltcRunning.store(true);
  LogMessage("started ltc");
}

void CommsCardDriver::StopLtc() {
  TimecodeRegister(52, 0);
  m_ltcRunning.store(false);
  LogMessage("stopped ltc");
}

void CommsCardDriver::StopTimecodeChip() { WriteTimecodePort(0, 0); }

// --- Vsync. ---

bool CommsCardDriver::CommsCardSetVsyncLine(int line, uint8_t fieldFlag) {
  if (!m_present.load()) return false;
  m_vsyncFieldFlag = fieldFlag;
  const int l = line > 1 ? line - 1 : line;
  TimecodeRegister(60, uint8_t(l % 255));
  TimecodeRegister(61, fieldFlag + ((l % 768) >> 8) > 0 ? 128 : 0);
  return true;
}

bool CommsCardDriver::CommsCardStartVsyncEvents(bool enable, uint8_t fieldFlag, bool triLevel, double frameRate) {
  m_triLevel = triLevel;
  if (!m_present.load()) return false;
  {
    std::lock_guard<std::mutex> lock(m_eventLock);
    if (!m_vsyncEvent) m_vsyncEvent = m_device->OpenEvent("TmVideoLineIrq");
    if (!m_vsyncEvent) {
      LogMessage("RODEVARO could not create vsync event");
      return false;
    }
  }
  uint8_t io[8] = {};
  io[0] = enable ? 7 : 1;
  io[2] = uint8_t((fieldFlag ? 0x80 : 0) | (enable ? 0x38 : 0x18));
  io[4] = frameRate == 25.0 ? 129 : 1;
  io[5] = 50;
  if (m_customVsyncLine != -1) {
    io[5] = uint8_t(m_customVsyncLine);
    LogMessage("Using custom viline %d", m_customVsyncLine);
  }
  if (m_device->VideoModeExchange(io) != plat::kCardDone) {
    LogMessage("Could not set the ics 2008 mode for vsync");
    return false;
  }
  LogMessage("Value of line register is %d", io[5]);
  m_device->SetTriLevelSync(enable ? (triLevel ? 513 : 256) : 0);
  return true;
}

// --- MIDI timecode. ---

std::shared_ptr<plat::CardEvent> CommsCardDriver::OpenMidiSyncEvent(int channel) {
  if (!m_present.load()) return nullptr;
  const int unit = channel == 6 ? 0 : 1;
  std::lock_guard<std::mutex> lock(m_eventLock);
  if (!m_midiEvents[unit]) {
    m_midiEvents[unit] = m_device->OpenEvent(unit == 0 ? "TmMidiSyncRecv1" : "TmMidiSyncRecv2");
    if (!m_midiEvents[unit]) LogMessage("RODEVARO could not create midi TC event %d", channel);
  }
  return m_midiEvents[unit];
}

bool CommsCardDriver::EnableMidiSync(int channel) { return SetReadNotify(channel, channel == 6 ? 5 : 6); }

bool CommsCardDriver::MidiSyncRequest(uint8_t* block) {
  if (!m_present.load()) return false;
  const int result = m_device->MidiSync(block);
  if (result != plat::kCardDone) {
    LogMessage("MIDI sync mode set failed! Error = %d", result);
    return false;
  }
  return true;
}

bool CommsCardDriver::SetMidiSyncMode(int channel, bool on) {
  uint8_t io[16] = {};
  io[0] = channel == 6 ? 0 : 1;
  io[2] = 15;
  io[4] = uint8_t(on ? channel : 12);
  io[6] = 25;
  return MidiSyncRequest(io);
}

bool CommsCardDriver::SetMidiSyncLocate(uint8_t d, uint8_t c, int channel, uint8_t b, uint8_t a) {
  uint8_t io[16] = {};
  io[0] = channel == 6 ? 0 : 1;
  io[2] = 11;
  io[7] = d;
  io[8] = c;
  io[9] = b;
  io[10] = a;
  return MidiSyncRequest(io);
}

bool CommsCardDriver::GetMidiSyncData(int channel, MidiSyncData* data) {
  uint8_t io[16] = {};
  io[0] = channel == 6 ? 0 : 1;
  if (!MidiSyncRequest(io)) return false;
  data->hours = io[14] & 0x1F;
  data->minutes = io[13];
  data->seconds = io[12];
  data->frames = io[11];
  data->running = io[15] != 0;
  return true;
}
