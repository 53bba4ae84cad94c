// One 16550-compatible UART of the simulated comm card: the eight registers in 16550
// order (data, interrupt enable, interrupt identification / FIFO control, line control,
// modem control, line status, modem status, scratch), the divisor latch, 16-byte
// receive and transmit FIFOs and the interrupt output.
//
// The line runs without a baud-rate clock: bytes written to the data register wait in
// the transmit FIFO until the next Pump hands them to the back end, and the FIFO is
// empty again (the holding-register-empty interrupt pending) as soon as the back end
// has taken them. A back end that refuses bytes keeps them in the FIFO meanwhile. Received
// bytes wait in the back end until Pump moves up to a FIFO's worth (16) in; at the end
// of every burst the FIFO reports a character time-out (identification 0x0C) below its trigger
// level and received data (0x04) at or above it. The interrupt output reaches the
// card's line only while modem-control bit 3 (OUT2) is set.
//
// Not thread-safe: the card calls it under its own lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

namespace plat {

class UartBackEnd;

class Uart16550 {
 public:
  static constexpr std::size_t kFifoSize = 16;

  /// Reads register 0-7, with the 16550's side effects (a data read takes a byte,
  /// an identification read that reports an empty transmitter clears that cause).
  uint8_t Read(int reg);
  void Write(int reg, uint8_t value);

  /// The interrupt output, gated by OUT2.
  bool InterruptOutput() const;
  /// A cause is pending (whatever OUT2 says).
  bool CausePending() const;

  /// The back end (not owned); null leaves the line unconnected (sent bytes vanish).
  void Attach(UartBackEnd* backEnd) { m_backEnd = backEnd; }
  UartBackEnd* BackEnd() const { return m_backEnd; }
  /// Moves bytes between the FIFOs and the back end; true when any moved.
  bool Pump();
  /// Hands the transmit FIFO to the back end only.
  void Flush() { Drain(); }
  /// The receive FIFO has room for bytes waiting at the back end.
  bool WantsInput() const { return m_rx.size() < kFifoSize; }
  /// Bytes wait in the transmit FIFO for room at the back end.
  bool HasOutput() const { return !m_tx.empty(); }

  /// A scratch register that does not hold what is written (a card that does not answer).
  void SetScratchFault(bool on) { m_scratchFault = on; }
  /// Back to the state after power-up.
  void Reset();

  uint16_t Divisor() const { return uint16_t(m_dlm << 8 | m_dll); }
  uint8_t LineControl() const { return m_lcr; }
  uint8_t FifoControl() const { return m_fcr; }
  std::size_t ReceiveLevel() const { return m_rx.size(); }

 private:
  uint8_t Identification() const;
  void Drain();
  bool Refill();
  std::size_t TriggerLevel() const;

  UartBackEnd* m_backEnd = nullptr;
  std::deque<uint8_t> m_rx, m_tx;
  uint8_t m_ier = 0, m_lcr = 0, m_mcr = 0, m_scr = 0, m_dll = 0, m_dlm = 0, m_fcr = 0, m_msr = 0;
  bool m_thrInterrupt = false;  // the transmitter became empty and no read took the cause yet
  bool m_scratchFault = false;
};

}  // namespace plat
