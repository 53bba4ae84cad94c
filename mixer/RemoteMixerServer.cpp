/*
 * Serves the software mixer to other processes of the same user over a Unix stream socket, and
 * holds the client that talks to it. Start probes, binds and listens under a lock on the socket's
 * folder, then hands the descriptor to the acceptor, whose callback runs Serve on a connection.
 * Serve reads a frame, Handle decodes it, Execute acts on the host or its mixer, and the encoded
 * reply goes back on the same connection. Stop removes the socket file first and ends the acceptor
 * afterwards.
 */
#include "mixer/RemoteMixerServer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>

#include "base/Log.h"
#include "base/StreamFrame.h"
#include "mixer/Mixer.h"
#include "platform/RuntimeFolder.h"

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
  // An empty span passes whatever `first` is, since the loops over it touch nothing.
  if (count == 0) return true;
  // Summed in 64 bits, so a `first` near the int32 maximum cannot wrap to a negative sum. With end
  // 256 and count 16, first 240 passes (256 <= 256) and 241 does not.
  return first >= 0 && int64_t{first} + count <= end;
}

// The folder part of a path, for locking: "/a/b" gives "/a", "/b" gives "/", and a bare "b" gives
// ".".
std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

/// An exclusive lock on a folder (a flock of the folder itself) while it lives. The
/// servers of other programs hold it only for a check and a bind or a removal; one held
/// longer than a moment (a program stopped there) is given up on rather than waited for.
class FolderLock {
 public:
  explicit FolderLock(const std::string& folder) {
    // Close-on-exec matters here: a child program that inherited the descriptor would keep the
    // lock after this object is gone.
    m_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_fd < 0) {
      m_error = folder + ": " + std::strerror(errno);
      return;
    }
    // The steady clock keeps the two-second limit right when the system time is changed. Attempts
    // are 5 ms apart.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
      const int e = errno;
      if ((e != EWOULDBLOCK && e != EINTR) || std::chrono::steady_clock::now() >= deadline) {
        m_error = e == EWOULDBLOCK ? folder + " stays locked by another program" : folder + ": " + std::strerror(e);
        ::close(m_fd);
        // Marks the lock as not held, which Held() reports and which keeps the destructor from
        // closing the descriptor twice.
        m_fd = -1;
        return;
      }
      ::poll(nullptr, 0, 5);
    }
  }
  ~FolderLock() {
    if (m_fd >= 0) ::close(m_fd);  // the lock goes with the descriptor
  }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  bool Held() const { return m_fd >= 0; }
  const std::string& Error() const { return m_error; }

 private:
  int m_fd = -1;
  std::string m_error;
};

enum class SocketFound { Live, Stale, Gone, Unknown };

/// What listens on the socket at `address`: a connect that is taken (or waits in a full
/// queue) finds a live server, a refused one a socket no one listens on any more. The
/// connect never waits.
SocketFound ProbeSocket(const sockaddr_un& address, int* error) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    *error = errno;
    return SocketFound::Unknown;
  }
  const int rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  // Saved before the close, which may overwrite errno.
  const int e = rc == 0 ? 0 : errno;
  ::close(fd);
  // On a non-blocking Unix socket EAGAIN means the listener's queue is full, so someone is still
  // listening.
  if (rc == 0 || e == EAGAIN || e == EINPROGRESS) return SocketFound::Live;
  if (e == ECONNREFUSED) return SocketFound::Stale;
  if (e == ENOENT) return SocketFound::Gone;
  *error = e;
  return SocketFound::Unknown;
}

}  // namespace

RemoteMixerServer::RemoteMixerServer(RemoteMixerHost& host) : m_host(host) {}

// The acceptor's callbacks capture `this`, so its threads must have ended before the members are
// destroyed.
RemoteMixerServer::~RemoteMixerServer() { Stop(); }

std::string RemoteMixerServer::DefaultSocketPath() {
  const std::string folder = plat::PrivateRuntimeFolder();
  // Start refuses an empty path, so the result can be passed on unchecked and fails there.
  if (folder.empty()) return std::string();
  return folder + "/remote-mixer-" + plat::SettingsFolderTag();
}

bool RemoteMixerServer::Start(const std::string& path, std::string* error) {
  int listenFd = -1;
  bool bound = false;
  // Undoes only what has been done so far. When the server is already running, nothing has been
  // opened or bound by this call, so the running server's socket file stays.
  auto fail = [&](const std::string& why) {
    if (error != nullptr) *error = why;
    if (listenFd >= 0) ::close(listenFd);
    if (bound) ::unlink(path.c_str());  // the socket just bound, under the folder's lock
    return false;
  };
  if (IsRunning()) return fail("the server is already running");
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path must leave room for its terminating zero, which the copy below includes: an array of
  // 108 bytes takes at most 107 characters.
  if (path.empty() || path.size() >= sizeof address.sun_path) return fail("invalid socket path");
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);

  // Held until Start returns, so it covers the probe, the removal of a stale socket, the bind and
  // the listen, as well as the clean-up in `fail`.
  const FolderLock lock(FolderOf(path));
  if (!lock.Held()) return fail(lock.Error());
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) {
    // lstat does not follow links, so a symbolic link at the path is refused too, even one that
    // leads to a socket of this user.
    if (!S_ISSOCK(st.st_mode) || st.st_uid != ::geteuid()) return fail("the socket path holds something else");
    int probeError = 0;
    switch (ProbeSocket(address, &probeError)) {
      case SocketFound::Live:
        return fail("another program serves the remote mixer at " + path);
      case SocketFound::Stale:
        // Left by a program that ended without removing it.
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) return fail(path + ": " + std::strerror(errno));
        break;
      // The file vanished between the lstat and the connect, which leaves the path free to bind.
      case SocketFound::Gone:
        break;
      case SocketFound::Unknown:
        return fail("the socket at " + path + " cannot be checked: " + std::strerror(probeError));
    }
  }
  listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd < 0) return fail(std::strerror(errno));
  if (::bind(listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return fail(std::strerror(errno));
  bound = true;
  ::chmod(path.c_str(), 0600);
  // Reads the identity of the file just bound, while the lock is still held. The device and inode
  // are kept below for Stop to compare.
  if (::lstat(path.c_str(), &st) != 0) return fail(path + ": " + std::strerror(errno));
  // Between the bind and this call a connect is refused, so ProbeSocket in another program would
  // take the socket for a stale one. The folder lock keeps other servers from probing in that gap.
  if (::listen(listenFd, kMaxConnections) != 0) return fail(std::strerror(errno));
  StreamAcceptor::Options options;
  options.maxConnections = kMaxConnections;
  options.sameUserOnly = true;
  const int acceptedFd = listenFd;
  listenFd = -1;  // the acceptor's from here on, closed by it even when it cannot start
  const bool started = m_acceptor.Start(
      acceptedFd, options, [this](int fd) { Serve(fd); },
      [this](uid_t user) {
        ++m_refusedPeers;
        LogMessage("Remote mixer: refused a client of user %d", static_cast<int>(user));
      },
      error);
  // Does not go through `fail`, which would overwrite the reason the acceptor was given `error` to
  // report. The descriptor is already the acceptor's, so only the file is left to remove.
  if (!started) {
    ::unlink(path.c_str());
    return false;
  }
  m_path = path;
  m_device = st.st_dev;
  m_inode = st.st_ino;
  return true;
}

void RemoteMixerServer::Stop() {
  if (!IsRunning()) return;
  {
    // Removed while this server still listens: a program that starts meanwhile finds the
    // socket live and leaves it, then finds none and binds its own.
    const FolderLock lock(FolderOf(m_path));
    struct stat st {};
    if (::lstat(m_path.c_str(), &st) == 0) {
      if (S_ISSOCK(st.st_mode) && st.st_dev == m_device && st.st_ino == m_inode) {
        ::unlink(m_path.c_str());
      } else {
        LogMessage("Remote mixer: %s is no longer this program's socket and is left in place", m_path.c_str());
      }
    }
  }
  // Outside the block above, so the folder is unlocked before this waits for the connection
  // threads. Other programs give up on the lock after two seconds.
  m_acceptor.Stop();
}

// Answers requests strictly in order, one reply per frame. A payload that is short or names an
// unknown procedure still gets a status and the connection goes on; an oversized frame or a failed
// read or write ends it.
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
    // The payload is written 4 bytes into the buffer, so the length can be put in front of it and
    // the whole frame sent in one write.
    const size_t replySize = Handle(request, size, reply + 4);
    PutLength(reply, static_cast<uint32_t>(replySize));
    if (!WriteExactly(fd, reply, 4 + replySize)) break;
  }
}

// Needs room for kMaxReplyPayload bytes at `replyPayload`. A request that does not decode never
// reaches Execute; its status alone is encoded, as 4 bytes.
size_t RemoteMixerServer::Handle(const uint8_t* payload, size_t size, uint8_t* replyPayload) {
  Request request;
  Reply reply;
  reply.status = DecodeRequest(payload, size, &request);
  if (reply.status == kStatusOk) reply = Execute(request);
  return EncodeReply(reply, replyPayload);
}

// The arguments are untrusted even after decoding, which checks only their number. A refusal is a
// fresh Reply with nothing but its status, so no half-filled result goes out.
Reply RemoteMixerServer::Execute(const Request& request) {
  Reply reply;
  reply.kind = ResultOf(request.procedure);
  // Read as longs up front; a float argument is taken from the same 4 bytes through `.f` where it
  // is used.
  const int32_t a0 = request.args[0].l;
  const int32_t a1 = request.args[1].l;
  auto refuse = [&](int32_t status) {
    Reply refused;
    refused.status = status;
    return refused;
  };

  Ptr<Mixer> mixer;
  switch (request.procedure) {
    // The procedures that use `mixer` below. One added there must be listed here too, or it would
    // work on a null pointer. The others also answer when the engine has no mixer, and a missing
    // mixer is reported before a bad argument.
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
      if (!InRange(a0, kTracks) || !Finite(request.args[1].f)) return refuse(kStatusOutOfRange);
      mixer->SetTrackGain(a0, request.args[1].f);
      break;
    case 6:
      if (!InRange(a0, kTracks)) return refuse(kStatusOutOfRange);
      reply.f = mixer->GetTrackGain(a0);
      break;
    case 7:
      if (!Finite(request.args[2].f)) return refuse(kStatusOutOfRange);
      // The peer sends track, then output, while the mixer takes the output first. A track outside
      // the range gives result 0 with an ok status here, unlike the gain, whose NaN or infinity is
      // refused by status.
      reply.l = InRange(a0, kTracks) && mixer->SetMatrixGain(a1, a0, request.args[2].f) ? 1 : 0;
      break;
    case 8:
      if (!Finite(request.args[1].f)) return refuse(kStatusOutOfRange);
      reply.l = mixer->SetOutputGain(a0, request.args[1].f) ? 1 : 0;
      break;
    case 9:
      if (!InRange(a0, kTracks) || !Finite(request.args[1].f)) return refuse(kStatusOutOfRange);
      mixer->SetTrackPan(a0, request.args[1].f);
      break;
    case 10:
      if (!InRange(a0, kTracks)) return refuse(kStatusOutOfRange);
      reply.f = mixer->GetTrackPan(a0);
      break;
    case 11: case 12: case 13:
      break;
    case 14:
      reply.l = InRange(a0, kTracks) && mixer->SetTrackInsertsEnabled(a0, a1 != 0) ? 1 : 0;
      break;
    case 15: case 16:
      reply.l = 1;
      break;
    case 17: case 18:
      if (!InRange(a0, kTracks)) return refuse(kStatusOutOfRange);
      reply.f = m_host.UpdateVUData(a0, 1);
      break;
    case 19: {
      if (!SpanInRange(a0, a1, Mixer::kMaxOutputs)) return refuse(kStatusOutOfRange);
      // Taken once, so the levels of one reply all refer to the same moment.
      const SAMPLE64 now = m_host.GetCurrentTime();
      // Entries are packed from 0: first 4 and count 2 put outputs 4 and 5 in levels[0] and
      // levels[1]. The rest keep their initial 0, and all 16 are sent.
      for (int32_t i = 0; i < a1; ++i) reply.levels[i] = Mixer::GetOutputLevel(*mixer, a0 + i, now);
      break;
    }
    case 20:
      if (!SpanInRange(a0, a1, kTracks)) return refuse(kStatusOutOfRange);
      for (int32_t i = 0; i < a1; ++i) reply.levels[i] = m_host.UpdateVUData(a0 + i, 1);
      break;
    default:
      return refuse(kStatusUnknownProcedure);
  }
  return reply;
}

RemoteMixerClient::~RemoteMixerClient() { Close(); }

bool RemoteMixerClient::Connect(const std::string& path) {
  // Drops an earlier connection first, so reconnecting does not leak its descriptor. After a
  // failure the client is left unconnected.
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
  // Makes a second Close harmless and lets CallRaw see that there is no connection.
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
  // Checked before the resize, so the length a peer claims cannot make the buffer grow past
  // kMaxReplyPayload, 68 bytes.
  if (length > kMaxReplyPayload) return false;
  reply->resize(length);
  return ReadExactly(m_fd, reply->data(), length);
}

bool RemoteMixerClient::Call(const Request& request, Reply* reply) {
  uint8_t payload[kMaxRequestPayload];
  const size_t size = EncodeRequest(request, payload);
  std::vector<uint8_t> raw;
  if (!CallRaw(payload, static_cast<uint32_t>(size), &raw)) return false;
  // The reply does not repeat the procedure number, so the request's own is needed to read the
  // result.
  return DecodeReply(request.procedure, raw.data(), raw.size(), reply);
}
