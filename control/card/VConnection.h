// VConnection: the byte stream between a machine and its device. A connection to a
// channel of the comm card, a COM port of the legacy console or a test stream derive
// from it. Received bytes are handed one by one to the receive callback.
#pragma once

#include <cstdint>
#include <string>

class VConnection {
 public:
  using ReceiveCallback = void (*)(void* data, uint8_t byte);

  virtual ~VConnection() = default;
  virtual bool SendByte(uint8_t byte) = 0;
  virtual bool Send(const uint8_t* bytes, int count) = 0;
  virtual bool IsComPort() { return true; }
  /// Bytes still waiting to be sent.
  virtual int GetPendingOutput() = 0;
  virtual int Read(uint8_t* buffer, int size) = 0;
  virtual int Peak() = 0;
  virtual void SetReceiveCallback(ReceiveCallback callback, void* data) = 0;
  virtual bool Close() { return false; }
  virtual std::u16string GetPortName() { return u"COM1"; }
  virtual std::u16string GetPortDescription() { return u"Generic Connection"; }
  virtual const char* GetClassName() { return "Unknown connection"; }
};
