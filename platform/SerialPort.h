// SerialPort: one serial device opened for raw bytes, the counterpart here of a COM
// port: a built-in UART, a USB serial adapter or one end of a pty pair.
//
// Open takes the device for this process alone (TIOCEXCL and an exclusive flock, as
// serial tools do), refuses what is not a terminal, and sets raw bytes at the rate
// asked for with 8 data bits, no parity, one stop bit, no flow control and DTR and RTS
// off. Reads never block: WaitReadable waits for bytes (or for Wake from another
// thread, or a time-out) and Read takes what is there. Writes wait at most the time
// they are given for room in the driver's queue.
//
// ListDevices gives the serial devices of the computer in the order COM ports are
// numbered: built-in UARTs (ttyS, only those with a UART behind them), then USB
// adapters (ttyUSB, ttyACM). A device that carries the system console is never listed.
//
// Threads: one thread opens, reads, writes and closes; Wake may be called from any
// thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace plat {

class SerialPort {
 public:
  SerialPort();
  ~SerialPort();
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;

  /// The rates the devices take here: 1200, 9600, 19200, 38400.
  static bool IsSupportedBaud(int baud);

  /// Opens `path` at `baud` (see above); false with the reason in `error`.
  bool Open(const std::string& path, int baud, std::string* error);
  void Close();
  bool IsOpen() const { return m_fd >= 0; }
  const std::string& Path() const { return m_path; }
  int Baud() const { return m_baud; }

  enum class WaitResult { kReadable, kWoken, kTimedOut, kHungUp };
  /// Waits up to `ms` for bytes to read, a hang-up or a Wake (a Wake that came before
  /// the call ends it at once).
  WaitResult WaitReadable(int ms);
  /// The bytes waiting, at most `size`: 0 when none, -1 when the device failed or hung up.
  int Read(uint8_t* buffer, int size);
  /// Writes `count` bytes, waiting at most `ms` in all for room; the count written.
  int Write(const uint8_t* bytes, int count, int ms);
  /// Bytes still in the driver's output queue; -1 when the device cannot say.
  int PendingOutput() const;
  /// Ends a WaitReadable on another thread. Safe from any thread.
  void Wake();

  /// The serial devices in COM order (see above). The folders are parameters for tests.
  static std::vector<std::string> ListDevices(const std::string& sysClassTty = "/sys/class/tty",
                                              const std::string& devFolder = "/dev",
                                              const std::string& consoles = "/proc/consoles");

 private:
  int m_fd = -1;
  int m_wake = -1;
  int m_baud = 0;
  std::string m_path;
};

}  // namespace plat
