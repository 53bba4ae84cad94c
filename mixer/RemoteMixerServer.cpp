#include "mixer/RemoteMixerServer.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/Log.h"
#include "base/StreamFrame.h"
#include "mixer/Mixer.h"

using namespace remote_mixer;
using stream_frame::GetLength;
using stream_frame::PutLength;
using stream_frame::ReadExactly;
using stream_frame::WriteExactly;

namespace {

/// A gain or pan a mix can use: NaN or infinity would spread through the sum of every
/// track of the output.
bool Finite(float value) { return std::isfinite(value); }

bool InRange(int32_t value, int32_t end) { return value >= 0 && value < end; }

/// first .. first + count - 1 inside 0 .. end - 1, count 0..16.
bool SpanInRange(int32_t first, int32_t count, int32_t end) {
  if (count < 0 || count > kLevelEntries) return false;
  if (count == 0) return true;
  return first >= 0 && int64_t{first} + count <= end;
}

/// A folder only this user may enter: created when absent, refused when someone else
/// owns it or others may enter it.
bool PrivateFolder(const std::string& folder) {
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

}  // namespace

RemoteMixerServer::RemoteMixerServer(RemoteMixerHost& host) : m_host(host) {}

RemoteMixerServer::~RemoteMixerServer() { Stop(); }

std::string RemoteMixerServer::DefaultSocketPath() {
  std::string base;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && runtime[0] == '/') {
    base = std::string(runtime) + "/orvixzet";
  } else {
    base = "/tmp/orvixzet-" + std::to_string(::geteuid());
  }
  if (!PrivateFolder(base)) return std::string();
  return base + "/remote-mixer";
}

bool RemoteMixerServer::Start(const std::string& path, std::string* error) {
  int listenFd = -1;
  auto fail = [&](const std::string& why) {
    if (error != nullptr) *error = why;
    if (listenFd >= 0) ::close(listenFd);
    return false;
  };
  if (IsRunning()) return fail("the server is already running");
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof address.sun_path) return fail("invalid socket path");
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);

  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode) || st.st_uid != ::geteuid()) return fail("the socket path holds something else");
    ::unlink(path.c_str());
  }
  listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd < 0) return fail(std::strerror(errno));
  if (::bind(listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return fail(std::strerror(errno));
  ::chmod(path.c_str(), 0600);
  if (::listen(listenFd, kMaxConnections) != 0) {
    ::unlink(path.c_str());
    return fail(std::strerror(errno));
  }
  StreamAcceptor::Options options;
  options.maxConnections = kMaxConnections;
  options.sameUserOnly = true;
  const bool started = m_acceptor.Start(
      listenFd, options, [this](int fd) { Serve(fd); },
      [this](uid_t user) {
        ++m_refusedPeers;
        LogMessage("Remote mixer: refused a client of user %d", static_cast<int>(user));
      },
      error);
  if (!started) {
    ::unlink(path.c_str());
    return false;
  }
  m_path = path;
  return true;
}

void RemoteMixerServer::Stop() {
  if (!IsRunning()) return;
  m_acceptor.Stop();
  ::unlink(m_path.c_str());
}

void RemoteMixerServer::Serve(int fd) {
  uint8_t request[kMaxRequestPayload];
  uint8_t reply[4 + kMaxReplyPayload];
  for (;;) {
    uint8_t header[4];
    if (!ReadExactly(fd, header, 4)) break;
    const uint32_t size = GetLength(header);
    if (size > kMaxRequestPayload) {
      // Longer than any request: answer once and end the connection unread.
      PutLength(reply, 4);
      PutLength(reply + 4, static_cast<uint32_t>(kStatusBadStubData));
      WriteExactly(fd, reply, 8);
      break;
    }
    if (!ReadExactly(fd, request, size)) break;
    const size_t replySize = Handle(request, size, reply + 4);
    PutLength(reply, static_cast<uint32_t>(replySize));
    if (!WriteExactly(fd, reply, 4 + replySize)) break;
  }
}

size_t RemoteMixerServer::Handle(const uint8_t* payload, size_t size, uint8_t* replyPayload) {
  Request request;
  Reply reply;
  reply.status = DecodeRequest(payload, size, &request);
  if (reply.status == kStatusOk) reply = Execute(request);
  return EncodeReply(reply, replyPayload);
}

Reply RemoteMixerServer::Execute(const Request& request) {
  Reply reply;
  reply.kind = ResultOf(request.procedure);
  const int32_t a0 = request.args[0].l;
  const int32_t a1 = request.args[1].l;
  auto refuse = [&](int32_t status) {
    Reply refused;
    refused.status = status;
    return refused;
  };

  Ptr<Mixer> mixer;
  switch (request.procedure) {
    case 3: case 5: case 6: case 7: case 8: case 9: case 10: case 14: case 19:
      mixer = m_host.GetMixer();
      if (!mixer) return refuse(kStatusNoMixer);
      break;
    default:
      break;
  }

  switch (request.procedure) {
    case 0:
      LogMessage("Remote Mixer Client Logged On");
      break;
    case 1:
      LogMessage("Remote Mixer Client Logged Off");
      break;
    case 2:
      reply.l = Mixer::kMatrixOutputs;
      break;
    case 3:
      reply.l = mixer->GetNumPhysicalOutputs();
      break;
    case 4:
      reply.l = 0;
      break;
    case 5:
      if (!InRange(a0, Mixer::kMaxTracks) || !Finite(request.args[1].f)) return refuse(kStatusOutOfRange);
      mixer->SetTrackGain(a0, request.args[1].f);
      break;
    case 6:
      if (!InRange(a0, Mixer::kMaxTracks)) return refuse(kStatusOutOfRange);
      reply.f = mixer->GetTrackGain(a0);
      break;
    case 7:
      if (!Finite(request.args[2].f)) return refuse(kStatusOutOfRange);
      reply.l = mixer->SetMatrixGain(a1, a0, request.args[2].f) ? 1 : 0;
      break;
    case 8:
      if (!Finite(request.args[1].f)) return refuse(kStatusOutOfRange);
      reply.l = mixer->SetOutputGain(a0, request.args[1].f) ? 1 : 0;
      break;
    case 9:
      if (!InRange(a0, Mixer::kMaxTracks) || !Finite(request.args[1].f)) return refuse(kStatusOutOfRange);
      mixer->SetTrackPan(a0, request.args[1].f);
      break;
    case 10:
      if (!InRange(a0, Mixer::kMaxTracks)) return refuse(kStatusOutOfRange);
      reply.f = mixer->GetTrackPan(a0);
      break;
    case 11: case 12: case 13:
      break;
    case 14:
      reply.l = mixer->SetTrackInsertsEnabled(a0, a1 != 0) ? 1 : 0;
      break;
    case 15: case 16:
      reply.l = 1;
      break;
    case 17: case 18:
      if (!InRange(a0, Mixer::kMaxTracks)) return refuse(kStatusOutOfRange);
      reply.f = m_host.UpdateVUData(a0, 1);
      break;
    case 19: {
      if (!SpanInRange(a0, a1, Mixer::kMaxOutputs)) return refuse(kStatusOutOfRange);
      const SAMPLE64 now = m_host.GetCurrentTime();
      for (int32_t i = 0; i < a1; ++i) reply.levels[i] = Mixer::GetOutputLevel(*mixer, a0 + i, now);
      break;
    }
    case 20:
      if (!SpanInRange(a0, a1, Mixer::kMaxTracks)) return refuse(kStatusOutOfRange);
      for (int32_t i = 0; i < a1; ++i) reply.levels[i] = m_host.UpdateVUData(a0 + i, 1);
      break;
    default:
      return refuse(kStatusUnknownProcedure);
  }
  return reply;
}

RemoteMixerClient::~RemoteMixerClient() { Close(); }

bool RemoteMixerClient::Connect(const std::string& path) {
  Close();
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (m_fd < 0) return false;
  if (::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    Close();
    return false;
  }
  return true;
}

void RemoteMixerClient::Close() {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
}

bool RemoteMixerClient::CallRaw(const uint8_t* payload, uint32_t size, std::vector<uint8_t>* reply) {
  if (m_fd < 0) return false;
  uint8_t header[4];
  if (size <= kMaxRequestPayload) {
    // One write for the frame of a well-formed request.
    uint8_t frame[4 + kMaxRequestPayload];
    PutLength(frame, size);
    if (size != 0) std::memcpy(frame + 4, payload, size);
    if (!WriteExactly(m_fd, frame, 4 + size)) return false;
  } else {
    PutLength(header, size);
    if (!WriteExactly(m_fd, header, 4) || !WriteExactly(m_fd, payload, size)) return false;
  }
  if (!ReadExactly(m_fd, header, 4)) return false;
  const uint32_t length = GetLength(header);
  if (length > kMaxReplyPayload) return false;
  reply->resize(length);
  return ReadExactly(m_fd, reply->data(), length);
}

bool RemoteMixerClient::Call(const Request& request, Reply* reply) {
  uint8_t payload[kMaxRequestPayload];
  const size_t size = EncodeRequest(request, payload);
  std::vector<uint8_t> raw;
  if (!CallRaw(payload, static_cast<uint32_t>(size), &raw)) return false;
  return DecodeReply(request.procedure, raw.data(), raw.size(), reply);
}
