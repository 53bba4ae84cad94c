// What stands at the far end of a simulated UART's line: a memory loopback to another
// channel, a scripted peer that tests feed and read, a pty the card makes, or a serial
// device (a USB adapter, or one end of a socat pty pair).
//
// A back end hands the UART the bytes its far end sent (Receive) and takes the bytes
// the UART shifts out (Send). Back ends over a descriptor are non-blocking; the card's
// I/O thread waits on ReadDescriptor for arrivals and on WriteDescriptor for room.
// Back ends without a descriptor call their arrival notifier instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace plat {

class UartBackEnd {
 public:
  virtual ~UartBackEnd() = default;
  /// Up to `n` bytes the far end has sent; 0 when none are waiting.
  virtual std::size_t Receive(uint8_t* out, std::size_t n) = 0;
  /// Takes up to `n` bytes toward the far end; fewer when its buffer is full.
  virtual std::size_t Send(const uint8_t* bytes, std::size_t n) = 0;
  /// Readable when bytes may have arrived; -1 for a back end that notifies instead.
  virtual int ReadDescriptor() const { return -1; }
  /// Writable when there is room again after a short Send; -1 when Send never refuses.
  virtual int WriteDescriptor() const { return -1; }
  /// The path a peer opens ("" for memory back ends).
  virtual std::string Path() const { return {}; }
  /// What the back end is, for traces ("loopback", "pty /dev/pts/4", ...).
  virtual std::string Describe() const = 0;

  /// Called (from any thread, no lock of the card held) when bytes arrive at a back end
  /// without a read descriptor.
  void SetArrivalNotifier(std::function<void()> notify);

 protected:
  void NotifyArrival();

 private:
  std::mutex m_notifyLock;
  std::function<void()> m_notify;
};

/// Two ends of a memory line: bytes sent into one are received at the other.
std::pair<std::unique_ptr<UartBackEnd>, std::unique_ptr<UartBackEnd>> MakeLoopbackPair();

/// A peer a test scripts: it feeds bytes as the far end's, reads what the UART sent,
/// and may answer each batch of sent bytes at once through a responder.
class ScriptedUartPeer final : public UartBackEnd {
 public:
  using Responder = std::function<std::vector<uint8_t>(const std::vector<uint8_t>& sent)>;

  /// Bytes as the far end sends them.
  void Feed(const std::vector<uint8_t>& bytes);
  /// Everything the UART has sent since the last call.
  std::vector<uint8_t> TakeSent();
  /// How many bytes the UART has sent in all.
  std::size_t SentCount() const;
  /// Called with each batch the UART sends; what it returns is fed back.
  void SetResponder(Responder responder);
  /// The most bytes Send takes before it refuses (the far end's buffer); 0 for no limit.
  void SetSendRoom(std::size_t room);

  std::size_t Receive(uint8_t* out, std::size_t n) override;
  std::size_t Send(const uint8_t* bytes, std::size_t n) override;
  std::string Describe() const override { return "scripted"; }

 private:
  mutable std::mutex m_lock;
  std::deque<uint8_t> m_incoming;
  std::vector<uint8_t> m_sent;
  std::size_t m_sentTotal = 0;
  std::size_t m_room = 0;
  Responder m_responder;
};

/// A pty the card makes: the card holds the master; the path (mode 0600) is the peer's.
class PtyUartLine final : public UartBackEnd {
 public:
  /// Null (with `error` set) when the system gives no pty.
  static std::unique_ptr<PtyUartLine> Open(std::string* error);
  ~PtyUartLine() override;

  std::size_t Receive(uint8_t* out, std::size_t n) override;
  std::size_t Send(const uint8_t* bytes, std::size_t n) override;
  int ReadDescriptor() const override { return m_master; }
  int WriteDescriptor() const override { return m_master; }
  std::string Path() const override { return m_path; }
  std::string Describe() const override { return "pty " + m_path; }

 private:
  PtyUartLine(int master, int heldPeer, std::string path);
  int m_master;
  int m_heldPeer;  // the pty's own end, held so the master never sees a hang-up
  std::string m_path;
};

/// A serial device opened by path, raw, non-blocking.
class TtyUartLine final : public UartBackEnd {
 public:
  /// Null (with `error` set) when the path cannot be opened or is not a terminal.
  static std::unique_ptr<TtyUartLine> Open(const std::string& path, std::string* error);
  ~TtyUartLine() override;

  std::size_t Receive(uint8_t* out, std::size_t n) override;
  std::size_t Send(const uint8_t* bytes, std::size_t n) override;
  int ReadDescriptor() const override { return m_fd; }
  int WriteDescriptor() const override { return m_fd; }
  std::string Path() const override { return m_path; }
  std::string Describe() const override { return "tty " + m_path; }

 private:
  TtyUartLine(int fd, std::string path) : m_fd(fd), m_path(std::move(path)) {}
  int m_fd;
  std::string m_path;
};

}  // namespace plat
