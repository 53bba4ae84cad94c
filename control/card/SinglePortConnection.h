// SinglePortConnection: the connection of a machine to one channel of the comm card.
// Machines recognise it by its class name, "SinglePortConnection".
#pragma once

#include <cstdint>

#include "control/card/VConnection.h"
#include "platform/CommCardDevice.h"

class MultiPortCommProcessor;
class VMachine;

class SinglePortConnection : public VConnection {
 public:
  SinglePortConnection(MultiPortCommProcessor* processor, int channel);
  ~SinglePortConnection() override;

  bool SendByte(uint8_t byte) override;
  bool Send(const uint8_t* bytes, int count) override;
  bool IsComPort() override { return false; }
  int GetPendingOutput() override;
  int Read(uint8_t* buffer, int size) override;
  int Peak() override;
  /// Guarded by the processor's connection lock: once a null callback is set, the
  /// previous one is not running and is never called again.
  void SetReceiveCallback(ReceiveCallback callback, void* data) override;
  bool Close() override;
  std::u16string GetPortName() override;
  std::u16string GetPortDescription() override;
  const char* GetClassName() override { return "SinglePortConnection"; }

  int GetChannel() const { return m_channel; }
  /// Reply mode (4) or catch mode (7) for the channel; returns the drop flag written
  /// into the port block in catch mode.
  bool SetKernelReply(bool slaveReply, int arg);
  void WritePortSettings(const plat::CardReplyBlock& reply);
  plat::CardTimecodeBlock* GetKernelPortBlock();
  plat::CardChannelData* GetKernelChannelData();
  bool SetMidiSyncLocate(uint8_t a, uint8_t b, uint8_t c, uint8_t d);
  bool EnableMidiSyncMode();
  /// A MIDI machine's timecode handler for this channel, called on the receive thread
  /// with `data` after each complete run of received MIDI timecode; the channel's MIDI
  /// timecode capture is switched on.
  using TimecodeHandler = void (*)(void* data, int hours, int minutes, int seconds, int frames, bool running);
  void AttachMidiMachine(TimecodeHandler handler, void* data);
  /// Clears the handler: once this returns it is not running and never runs again.
  void DetachMidiMachine();

  /// Forgets the processor (it is going away before the machine).
  void Detach() { m_processor = nullptr; }

 private:
  MultiPortCommProcessor* m_processor;
  const int m_channel;
  ReceiveCallback m_callback = nullptr;
  void* m_callbackData = nullptr;
};
