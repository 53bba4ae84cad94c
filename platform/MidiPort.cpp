/*
 * Carries MIDI bytes over either a file descriptor or an ALSA sequencer port, both behind the same
 * interface. The raw port moves bytes unchanged, while the sequencer port converts between bytes
 * and events with one ALSA coder for each direction. The open functions return a port that is
 * ready to use, or null. The port list is separate from both: it asks the sequencer through a
 * brief connection of its own and keeps only names and numbers.
 */
#include "platform/MidiPort.h"

#include <alsa/asoundlib.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace plat {

namespace {

// Owns the descriptor and closes it on destruction. The descriptor must be non-blocking, which
// AdoptRawMidiPort sees to.
class RawMidiPort : public MidiPort {
 public:
  explicit RawMidiPort(int fd) : m_fd(fd) {}
  ~RawMidiPort() override {
    if (m_fd >= 0) ::close(m_fd);
  }
  // Continues after partial writes until all bytes are out. On false, some of them may already
  // have been sent.
  bool Send(const uint8_t* bytes, std::size_t count) override {
    while (count > 0) {
      const ssize_t n = ::write(m_fd, bytes, count);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) {
        // The far side is full: waits up to 100 ms for room, then gives up. The limit starts anew
        // at each wait, so a slow but moving reader can hold the caller longer.
        pollfd p{m_fd, POLLOUT, 0};
        if (::poll(&p, 1, 100) <= 0) return false;
        continue;
      }
      if (n <= 0) return false;
      bytes += n;
      count -= size_t(n);
    }
    return true;
  }
  bool Receive(std::vector<uint8_t>& out) override {
    uint8_t buffer[512];
    // Reads until the descriptor has no more, so a burst larger than the buffer arrives in one
    // call. On a blocking descriptor the last read would hang.
    for (;;) {
      const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
      if (n > 0) {
        out.insert(out.end(), buffer, buffer + n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      // No data now, or the far end of a FIFO or pty has gone (it may come back).
      return n == 0 || errno == EAGAIN || errno == EIO;
    }
  }
  int GetPollDescriptor() const override { return m_fd; }

 private:
  int m_fd;
};

// The coders keep their state between calls, so a message may be split over several Send calls.
class SequencerMidiPort : public MidiPort {
 public:
  ~SequencerMidiPort() override {
    if (m_encoder) snd_midi_event_free(m_encoder);
    if (m_decoder) snd_midi_event_free(m_decoder);
    if (m_seq) snd_seq_close(m_seq);
  }
  bool Open(const std::string& portName, std::string* error) {
    int err = snd_seq_open(&m_seq, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK);
    if (err < 0) {
      // Keeps the destructor from closing a handle that was never opened.
      m_seq = nullptr;
      if (error) *error = std::string("no ALSA sequencer: ") + snd_strerror(err);
      return false;
    }
    snd_seq_set_client_name(m_seq, "orvixzet");
    m_port = snd_seq_create_simple_port(
        m_seq, portName.c_str(),
        SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ | SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE,
        SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    // Whatever was made before a failure here is released by the destructor, when
    // OpenSequencerMidiPort drops the port.
    if (m_port < 0 || snd_midi_event_new(256, &m_encoder) < 0 || snd_midi_event_new(256, &m_decoder) < 0) {
      if (error) *error = "the sequencer port could not be made";
      return false;
    }
    // Turns running status off, so each decoded message carries its own status byte and can be
    // read without the one before.
    snd_midi_event_no_status(m_decoder, 1);
    return true;
  }
  bool Send(const uint8_t* bytes, std::size_t count) override {
    for (std::size_t i = 0; i < count; ++i) {
      snd_seq_event_t ev;
      snd_seq_ev_clear(&ev);
      // An event is complete only when this gives 1: of the note bytes 90 3C 40, the first two
      // give 0 and the third yields the event.
      if (snd_midi_event_encode_byte(m_encoder, bytes[i], &ev) != 1) continue;
      snd_seq_ev_set_source(&ev, m_port);
      // Addressed to whoever is subscribed and delivered at once, without a queue. A long system
      // exclusive event points into the encoder's buffer, so it has to go out before the next byte
      // is encoded.
      snd_seq_ev_set_subs(&ev);
      snd_seq_ev_set_direct(&ev);
      if (snd_seq_event_output_direct(m_seq, &ev) < 0) return false;
    }
    return true;
  }
  bool Receive(std::vector<uint8_t>& out) override {
    snd_seq_event_t* ev = nullptr;
    int err;
    while ((err = snd_seq_event_input(m_seq, &ev)) >= 0 && ev != nullptr) {
      uint8_t buffer[256];
      const long n = snd_midi_event_decode(m_decoder, buffer, sizeof buffer, ev);
      // Events with no MIDI byte form, such as subscription notices, decode to an error and are
      // skipped.
      if (n > 0) out.insert(out.end(), buffer, buffer + n);
    }
    // -ENOSPC: the input overran and events were lost; the port goes on.
    return err == -EAGAIN || err == -ENOSPC || err >= 0;
  }
  int GetPollDescriptor() const override {
    pollfd p{};
    return snd_seq_poll_descriptors(m_seq, &p, 1, POLLIN) == 1 ? p.fd : -1;
  }
  bool Connect(const std::string& address, std::string* error) {
    snd_seq_addr_t far{};
    if (address.empty() || snd_seq_parse_address(m_seq, &far, address.c_str()) < 0) {
      if (error) *error = "no sequencer port " + address;
      return false;
    }
    // Each direction is a subscription of its own; one that succeeds is enough, and it stays when
    // the other fails.
    const int in = snd_seq_connect_from(m_seq, m_port, far.client, far.port);
    const int out = snd_seq_connect_to(m_seq, m_port, far.client, far.port);
    // A port that only reads or only writes takes the one direction it has.
    if (in < 0 && out < 0) {
      if (error) *error = "cannot connect with sequencer port " + address + ": " + snd_strerror(in);
      return false;
    }
    return true;
  }

 private:
  snd_seq_t* m_seq = nullptr;
  int m_port = -1;
  snd_midi_event_t* m_encoder = nullptr;
  snd_midi_event_t* m_decoder = nullptr;
};

}  // namespace

std::unique_ptr<MidiPort> OpenRawMidiPort(const std::string& path, std::string* error) {
  // O_NOCTTY keeps a terminal device from becoming the controlling terminal, and O_CLOEXEC keeps
  // the descriptor out of programs started later.
  const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    if (error) *error = "cannot open " + path + ": " + std::strerror(errno);
    return nullptr;
  }
  return AdoptRawMidiPort(fd);
}

// Ownership passes with the call: the caller must not close `fd` afterwards. A negative one gives
// null.
std::unique_ptr<MidiPort> AdoptRawMidiPort(int fd) {
  if (fd < 0) return nullptr;
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  return std::make_unique<RawMidiPort>(fd);
}

std::unique_ptr<MidiPort> OpenSequencerMidiPort(const std::string& portName, std::string* error) {
  auto port = std::make_unique<SequencerMidiPort>();
  if (!port->Open(portName, error)) return nullptr;
  return port;
}

bool ConnectSequencerMidiPort(MidiPort* port, const std::string& address, std::string* error) {
  // The cast gives null for a null port as well as for a raw one, so both end in the same error.
  auto* sequencer = dynamic_cast<SequencerMidiPort*>(port);
  if (sequencer == nullptr) {
    if (error) *error = "not a sequencer port";
    return false;
  }
  return sequencer->Connect(address, error);
}

// One list for the whole process. Its vectors have no lock, so threads that share it must take
// turns.
MidiPortList& MidiPortList::Get() {
  static MidiPortList list;
  return list;
}

void MidiPortList::EnumerateMidiPorts() {
  // Without the sequencer's device there is nothing to list (and ALSA would say so on
  // the standard error).
  if (access("/dev/snd/seq", F_OK) != 0) return;
  snd_seq_t* seq = nullptr;
  // This client makes no port, so it adds nothing to the listing. When it cannot be opened, the
  // lists stay as they were.
  if (snd_seq_open(&seq, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK) < 0) return;
  snd_seq_client_info_t* client;
  snd_seq_port_info_t* port;
  snd_seq_client_info_alloca(&client);
  snd_seq_port_info_alloca(&port);
  // Gathered apart so that only this pass is reversed: writable ports A, B, C are appended as C,
  // B, A behind what m_outputs already holds.
  std::vector<MidiPortInfo> outputs;
  // The queries look for the next higher number, so -1 starts before client 0; the port loop does
  // the same for each client.
  snd_seq_client_info_set_client(client, -1);
  while (snd_seq_query_next_client(seq, client) >= 0) {
    const int c = snd_seq_client_info_get_client(client);
    snd_seq_port_info_set_client(port, c);
    snd_seq_port_info_set_port(port, -1);
    while (snd_seq_query_next_port(seq, port) >= 0) {
      const unsigned caps = snd_seq_port_info_get_capability(port);
      if (caps & SND_SEQ_PORT_CAP_NO_EXPORT) continue;
      MidiPortInfo info;
      info.client = c;
      info.port = snd_seq_port_info_get_port(port);
      info.name = std::string(snd_seq_client_info_get_name(client)) + ":" + snd_seq_port_info_get_name(port);
      // "open": someone is subscribed to the port.
      snd_seq_query_subscribe_t* subs;
      snd_seq_query_subscribe_alloca(&subs);
      snd_seq_addr_t addr{uint8_t(c), uint8_t(info.port)};
      snd_seq_query_subscribe_set_root(subs, &addr);
      snd_seq_query_subscribe_set_type(subs, SND_SEQ_QUERY_SUBS_READ);
      snd_seq_query_subscribe_set_index(subs, 0);
      // Asks for the first subscriber only; the query fails when there is none.
      info.open = snd_seq_query_port_subscribers(seq, subs) >= 0;
      // A port with both capabilities goes into both lists.
      if (caps & SND_SEQ_PORT_CAP_READ) m_inputs.push_back(info);
      if (caps & SND_SEQ_PORT_CAP_WRITE) outputs.push_back(info);
    }
  }
  m_outputs.insert(m_outputs.end(), outputs.rbegin(), outputs.rend());
  snd_seq_close(seq);
}

// Only empties the lists; MidiPort objects in use stay open. Call it before listing again, or the
// ports appear twice.
void MidiPortList::CloseAllMidiPorts() {
  m_inputs.clear();
  m_outputs.clear();
}

}  // namespace plat
