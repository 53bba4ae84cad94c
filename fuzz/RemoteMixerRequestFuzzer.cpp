// Fuzz target of the remote-mixer request decoder: each input is a stream of frames as
// a peer would send them (32-bit little-endian length, then the payload), each decoded
// and performed against a mixer with two outputs, as the server's connection loop
// does. A frame longer than any request ends the stream, as it ends a connection.
#include <cstdint>
#include <cstdlib>

#include "mixer/Mixer.h"
#include "mixer/RemoteMixerProtocol.h"
#include "mixer/RemoteMixerServer.h"

namespace {

class FuzzHost : public RemoteMixerHost {
 public:
  FuzzHost() { mixer->PhysicalOutputsChanged(2, 2); }
  Ptr<Mixer> mixer{new Mixer()};
  int64_t now = 0;
  Ptr<Mixer> GetMixer() override { return mixer; }
  SAMPLE64 GetCurrentTime() override { return SAMPLE64(now += 480); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FuzzHost host;
  static RemoteMixerServer server(host);
  uint8_t reply[4 + remote_mixer::kMaxReplyPayload];
  while (size >= 4) {
    const uint32_t length = uint32_t{data[0]} | uint32_t{data[1]} << 8 | uint32_t{data[2]} << 16 |
                            uint32_t{data[3]} << 24;
    data += 4;
    size -= 4;
    if (length > remote_mixer::kMaxRequestPayload || length > size) break;
    const size_t replySize = server.Handle(data, length, reply);
    if (replySize > remote_mixer::kMaxReplyPayload) std::abort();
    remote_mixer::Request request;
    if (remote_mixer::DecodeRequest(data, length, &request) == remote_mixer::kStatusOk) {
      remote_mixer::Reply decoded;
      if (!remote_mixer::DecodeReply(request.procedure, reply, replySize, &decoded)) std::abort();
    }
    data += length;
    size -= length;
  }
  return 0;
}
