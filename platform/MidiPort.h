// MIDI ports of this computer. Two back ends carry the same bytes: raw MIDI on a file
// descriptor (a pty, a FIFO or a rawmidi device) and an ALSA sequencer client with a
// virtual port others connect to ("orvixzet:MIDI 1"). MidiPortList names the
// sequencer's ports; it is empty where there is no sequencer.
//
// A port is used by one thread at a time; Receive never blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace plat {

class MidiPort {
 public:
  virtual ~MidiPort() = default;
  virtual bool Send(const uint8_t* bytes, std::size_t count) = 0;
  /// Appends what has arrived; false when the port failed.
  virtual bool Receive(std::vector<uint8_t>& out) = 0;
  /// A descriptor to poll for input (-1 when there is none).
  virtual int GetPollDescriptor() const = 0;
};

/// Raw MIDI bytes on `path` (opened read-write, non-blocking); null with `error` set
/// when it cannot be opened.
std::unique_ptr<MidiPort> OpenRawMidiPort(const std::string& path, std::string* error);
/// Raw MIDI on a descriptor the port takes over.
std::unique_ptr<MidiPort> AdoptRawMidiPort(int fd);
/// The sequencer client "orvixzet" with a readable and writable port named `portName`
/// ("MIDI 1"); null with `error` set without a sequencer.
std::unique_ptr<MidiPort> OpenSequencerMidiPort(const std::string& portName, std::string* error);
/// Connects a sequencer port both ways with the sequencer port `address` ("20:0",
/// "USB MIDI:0", as aconnect names them); false with `error` set when `port` is not a
/// sequencer port or the address names none.
bool ConnectSequencerMidiPort(MidiPort* port, const std::string& address, std::string* error);

struct MidiPortInfo {
  std::string name;   // "client:port" names
  int client = 0, port = 0;
  bool open = false;  // subscribed
};

/// The sequencer's client ports: inputs (ports with read capability, in listing order)
/// and outputs (write capability, in reverse order). Empty without a sequencer.
class MidiPortList {
 public:
  static MidiPortList& Get();
  /// Appends every port (it does not empty the list first).
  void EnumerateMidiPorts();
  void CloseAllMidiPorts();
  const std::vector<MidiPortInfo>& GetInputs() const { return m_inputs; }
  const std::vector<MidiPortInfo>& GetOutputs() const { return m_outputs; }

 private:
  std::vector<MidiPortInfo> m_inputs, m_outputs;
};

}  // namespace plat
