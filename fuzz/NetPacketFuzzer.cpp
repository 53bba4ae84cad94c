// Fuzz target of the network packet framing and the transport-control packets: the
// input is a byte stream as a peer would send it on a connection. The first byte picks
// the protocol (even: transport control, through the server's own packet handler with
// no connection to answer on; odd: the 56-byte header framing); the rest is consumed
// in pieces as a connection would receive it, until a frame is bad.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "control/net/NetPackets.h"
#include "control/net/QuillonTcpTransportServer.h"
#include "control/net/RemoteCommandQueue.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static QuillonTcpTransportServer server;
  if (size == 0) return 0;
  const bool transport = (data[0] & 1) == 0;
  const std::size_t piece = 1 + (data[0] >> 1);  // bytes per receive, 1..128
  ++data;
  --size;
  std::vector<uint8_t> pending;
  for (std::size_t at = 0; at < size;) {
    const std::size_t n = std::min(piece, size - at);
    pending.insert(pending.end(), data + at, data + at + n);
    at += n;
    for (;;) {
      const netpkt::FrameCheck check =
          transport ? netpkt::CheckTcFrame(pending.data(), pending.size()) : netpkt::CheckNetFrame(pending.data(), pending.size());
      if (check.status == netpkt::Frame::Bad) return 0;
      if (check.status == netpkt::Frame::NeedMore) {
        // A frame never asks for more than its protocol's largest packet.
        if (check.length > sizeof(netpkt::FileRequest) + netpkt::kMaxFileCount) std::abort();
        break;
      }
      if (check.length == 0 || check.length > pending.size()) std::abort();
      if (transport) server.HandlePacket(pending.data(), check.length, nullptr);
      pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(check.length));
    }
  }
  int32_t code;
  while (RemoteCommandQueue::Instance().Take(&code)) {
  }
  return 0;
}
