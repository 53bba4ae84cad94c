#include "platform/Uart16550.h"

#include "platform/UartBackEnd.h"

namespace plat {

namespace {
constexpr uint8_t kDlab = 0x80;
constexpr uint8_t kOut2 = 0x08;
}  // namespace

void Uart16550::Reset() {
  m_rx.clear();
  m_tx.clear();
  m_ier = m_lcr = m_mcr = m_scr = m_dll = m_dlm = m_fcr = 0;
  m_thrInterrupt = false;
}

std::size_t Uart16550::TriggerLevel() const {
  if ((m_fcr & 0x01) == 0) return 1;
  static const std::size_t kLevels[4] = {1, 4, 8, 14};
  return kLevels[m_fcr >> 6];
}

uint8_t Uart16550::Identification() const {
  if ((m_ier & 0x01) && !m_rx.empty()) return m_rx.size() >= TriggerLevel() ? 0x04 : 0x0C;
  if ((m_ier & 0x02) && m_thrInterrupt) return 0x02;
  return 0x01;
}

bool Uart16550::CausePending() const { return Identification() != 0x01; }

bool Uart16550::InterruptOutput() const { return (m_mcr & kOut2) != 0 && CausePending(); }

uint8_t Uart16550::Read(int reg) {
  switch (reg & 7) {
    case 0: {
      if (m_lcr & kDlab) return m_dll;
      if (m_rx.empty()) return 0;
      const uint8_t b = m_rx.front();
      m_rx.pop_front();
      return b;
    }
    case 1:
      return (m_lcr & kDlab) ? m_dlm : m_ier;
    case 2: {
      const uint8_t id = Identification();
      if (id == 0x02) m_thrInterrupt = false;
      return uint8_t(id | ((m_fcr & 0x01) ? 0xC0 : 0));
    }
    case 3:
      return m_lcr;
    case 4:
      return m_mcr;
    case 5:
      return uint8_t((m_rx.empty() ? 0 : 0x01) | (m_tx.empty() ? 0x60 : 0));
    case 6:
      return 0xB0;  // clear to send, data set ready and carrier always present
    default:
      return m_scratchFault ? uint8_t(~m_scr) : m_scr;
  }
}

void Uart16550::Write(int reg, uint8_t value) {
  switch (reg & 7) {
    case 0:
      if (m_lcr & kDlab) {
        m_dll = value;
        return;
      }
      if (m_tx.size() < kFifoSize) m_tx.push_back(value);  // a full FIFO loses the byte, as the chip does
      m_thrInterrupt = false;
      return;
    case 1:
      if (m_lcr & kDlab) {
        m_dlm = value;
        return;
      }
      m_ier = value & 0x0F;
      if ((m_ier & 0x02) && m_tx.empty()) m_thrInterrupt = true;
      return;
    case 2:
      m_fcr = value & 0xC9;
      if (value & 0x02) m_rx.clear();
      if (value & 0x04) {
        m_tx.clear();
        if (m_ier & 0x02) m_thrInterrupt = true;
      }
      return;
    case 3:
      m_lcr = value;
      return;
    case 4:
      m_mcr = value & 0x1F;
      return;
    case 7:
      m_scr = value;
      return;
    default:
      return;  // line and modem status are read-only
  }
}

void Uart16550::Drain() {
  if (m_tx.empty()) return;
  if (m_backEnd == nullptr) {
    m_tx.clear();  // an unconnected line: the bytes leave into nothing
  } else {
    uint8_t bytes[kFifoSize];
    std::size_t n = 0;
    for (uint8_t b : m_tx) bytes[n++] = b;
    const std::size_t taken = m_backEnd->Send(bytes, n);
    for (std::size_t i = 0; i < taken; ++i) m_tx.pop_front();
  }
  if (m_tx.empty()) m_thrInterrupt = true;
}

bool Uart16550::Refill() {
  if (m_backEnd == nullptr || m_rx.size() >= kFifoSize) return false;
  uint8_t bytes[kFifoSize];
  const std::size_t got = m_backEnd->Receive(bytes, kFifoSize - m_rx.size());
  for (std::size_t i = 0; i < got; ++i) m_rx.push_back(bytes[i]);
  return got > 0;
}

bool Uart16550::Pump() {
  const std::size_t before = m_tx.size();
  Drain();
  const bool sent = m_tx.size() != before;
  return Refill() || sent;
}

}  // namespace plat
