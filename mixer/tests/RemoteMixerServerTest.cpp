// The remote-mixer server: a client on its socket sets gains and pans and reads
// levels; every procedure's effect and result; indexes, counts and lengths outside
// their ranges are refused and change nothing; peers of other users, oversized
// frames, and a server stopped under open connections; a socket of each settings
// folder, a live socket never taken over, a stale one replaced, and a stop that leaves
// another program's socket.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/tests/LogCapture.h"
#include "mixer/RemoteMixerServer.h"
#include "mixer/tests/MixerTestSupport.h"
#include "platform/tests/ScopedTempFolder.h"
#include "runtime/tests/ConfigTestSupport.h"

using namespace remote_mixer;

namespace {

class FakeHost : public RemoteMixerHost {
 public:
  Ptr<Mixer> mixer{new Mixer()};
  SAMPLE64 now{int64_t(1000)};
  bool meters = true;
  Ptr<Mixer> GetMixer() override { return mixer; }
  SAMPLE64 GetCurrentTime() override { return now; }
  float UpdateVUData(int32_t channel, int32_t flag) override {
    if (!meters) return RemoteMixerHost::UpdateVUData(channel, flag);
    return flag == 1 ? -1.0f - float(channel) : 99.0f;
  }
};

Request Make(int32_t procedure, std::initializer_list<Argument> args = {}) {
  Request r;
  r.procedure = procedure;
  int i = 0;
  for (Argument a : args) r.args[i++] = a;
  return r;
}
Argument L(int32_t v) { Argument a; a.l = v; return a; }
Argument F(float v) { Argument a; a.f = v; return a; }

int RawConnect(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

struct ServerFixture : ::testing::Test {
  ScopedTempFolder folder{"orvix-rmx"};
  FakeHost host;
  RemoteMixerServer server{host};
  RemoteMixerClient client;
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(server.Start((folder / "remote-mixer").string(), &error)) << error;
    ASSERT_TRUE(client.Connect(server.GetPath()));
  }
  Reply Call(const Request& r) {
    Reply reply;
    EXPECT_TRUE(client.Call(r, &reply)) << r.procedure;
    return reply;
  }
};

TEST_F(ServerFixture, AClientSetsGainsAndPansAndReadsThemBack) {
  host.mixer->PhysicalOutputsChanged(0, 6);
  LogCapture log;
  EXPECT_EQ(Call(Make(0)).status, kStatusOk);
  EXPECT_TRUE(log.Contains("Remote Mixer Client Logged On"));
  EXPECT_EQ(Call(Make(5, {L(12), F(0.5f)})).status, kStatusOk);
  EXPECT_EQ(host.mixer->GetTrackGain(12), 0.5f);
  EXPECT_EQ(Call(Make(6, {L(12)})).f, 0.5f);
  EXPECT_EQ(Call(Make(9, {L(255), F(-0.75f)})).status, kStatusOk);
  EXPECT_EQ(host.mixer->GetTrackPan(255), -0.75f);
  EXPECT_EQ(Call(Make(10, {L(255)})).f, -0.75f);
  EXPECT_EQ(Call(Make(7, {L(3), L(7), F(0.25f)})).l, 1);
  EXPECT_EQ(host.mixer->GetMatrixGain(7, 3), 0.25f);
  EXPECT_EQ(Call(Make(8, {L(2), F(0.125f)})).l, 1);
  EXPECT_EQ(host.mixer->GetOutputGain(2), 0.125f);
  EXPECT_EQ(Call(Make(2)).l, 8);
  EXPECT_EQ(Call(Make(3)).l, 6);
  EXPECT_EQ(Call(Make(4, {L(5)})).l, 0);
  EXPECT_EQ(Call(Make(15, {L(1), L(2), L(3)})).l, 1);
  EXPECT_EQ(Call(Make(16, {L(1), L(2), L(3)})).l, 1);
  EXPECT_EQ(Call(Make(11, {L(1), L(2), F(3)})).status, kStatusOk);
  EXPECT_EQ(Call(Make(14, {L(4), L(2)})).l, 1);  // any non-zero flag enables
  EXPECT_EQ(Call(Make(1)).status, kStatusOk);
  EXPECT_TRUE(log.Contains("Remote Mixer Client Logged Off"));
}

TEST_F(ServerFixture, LevelsOfChannelsAndOfOutputs) {
  EXPECT_EQ(Call(Make(17, {L(3)})).f, -4.0f);
  EXPECT_EQ(Call(Make(18, {L(0)})).f, -1.0f);
  Reply levels = Call(Make(20, {L(10), L(3)}));
  ASSERT_EQ(levels.kind, ResultKind::kLevels);
  EXPECT_EQ((std::vector<float>(levels.levels, levels.levels + 4)), (std::vector<float>{-11, -12, -13, 0}));
  levels = Call(Make(20, {L(240), L(16)}));
  EXPECT_EQ(levels.levels[15], -256.0f);
  levels = Call(Make(20, {L(5), L(0)}));
  EXPECT_EQ(std::vector<float>(levels.levels, levels.levels + 16), std::vector<float>(16, 0.0f));

  // An engine without meters of its own reads 0.
  host.meters = false;
  EXPECT_EQ(Call(Make(17, {L(3)})).f, 0.0f);
  levels = Call(Make(20, {L(0), L(16)}));
  EXPECT_EQ(std::vector<float>(levels.levels, levels.levels + 16), std::vector<float>(16, 0.0f));

  // Output levels: the RMS of what output 0 played since the last reading, from the
  // meter its mixing keeps.
  host.mixer->PhysicalOutputsChanged(0, 2);
  Ptr<AudioTrack> a = FunctionTrack(0, [](int64_t t) { return t % 2 == 0 ? 0.5f : -0.5f; });
  a->SetRouting(0);
  host.mixer->AddTrack(AsTrack(a));
  host.now = SAMPLE64(int64_t(1000));
  EXPECT_EQ(Call(Make(19, {L(0), L(2)})).levels[0], 0.0f);  // first reading
  std::vector<float> block(250);
  for (int64_t at = 1000; at < 2000; at += 250) {
    ASSERT_TRUE(host.mixer->MixOutput(0, block.data(), SAMPLE64(at), 250, 4, false, nullptr, nullptr));
  }
  host.now = SAMPLE64(int64_t(2000));
  levels = Call(Make(19, {L(0), L(2)}));
  EXPECT_NEAR(levels.levels[0], 0.5f, 1e-6);
  EXPECT_EQ(levels.levels[1], 0.0f);
}

TEST_F(ServerFixture, RequestsOutsideTheRangesAreRefusedAndChangeNothing) {
  host.mixer->SetTrackGain(0, 0.75f);
  const float pan = host.mixer->GetTrackPan(0);
  const float outputGain = host.mixer->GetOutputGain(1);
  std::vector<float> matrix;
  for (int32_t output = 0; output < 8; ++output) matrix.push_back(host.mixer->GetMatrixGain(output, 0));
  struct Case {
    Request request;
    int32_t status;
    int32_t result;
  } cases[] = {
      {Make(5, {L(256), F(0.1f)}), kStatusOutOfRange, 0},
      {Make(5, {L(-1), F(0.1f)}), kStatusOutOfRange, 0},
      {Make(5, {L(INT32_MIN), F(0.1f)}), kStatusOutOfRange, 0},
      {Make(6, {L(1000000)}), kStatusOutOfRange, 0},
      {Make(9, {L(256), F(0.1f)}), kStatusOutOfRange, 0},
      {Make(10, {L(-5)}), kStatusOutOfRange, 0},
      {Make(7, {L(0), L(8), F(0.1f)}), kStatusOk, 0},
      {Make(7, {L(256), L(0), F(0.1f)}), kStatusOk, 0},
      {Make(7, {L(0), L(-1), F(0.1f)}), kStatusOk, 0},
      {Make(8, {L(8), F(0.1f)}), kStatusOk, 0},
      {Make(14, {L(256), L(1)}), kStatusOk, 0},
      {Make(17, {L(256)}), kStatusOutOfRange, 0},
      {Make(18, {L(-1)}), kStatusOutOfRange, 0},
      {Make(19, {L(0), L(17)}), kStatusOutOfRange, 0},
      {Make(19, {L(0), L(-1)}), kStatusOutOfRange, 0},
      {Make(19, {L(250), L(7)}), kStatusOutOfRange, 0},
      {Make(19, {L(INT32_MAX), L(2)}), kStatusOutOfRange, 0},
      {Make(20, {L(-1), L(2)}), kStatusOutOfRange, 0},
      {Make(20, {L(241), L(16)}), kStatusOutOfRange, 0},
      {Make(20, {L(0), L(INT32_MAX)}), kStatusOutOfRange, 0},
      {Make(5, {L(0), F(std::nanf(""))}), kStatusOutOfRange, 0},
      {Make(9, {L(0), F(INFINITY)}), kStatusOutOfRange, 0},
      {Make(7, {L(0), L(1), F(-INFINITY)}), kStatusOutOfRange, 0},
      {Make(8, {L(1), F(std::nanf(""))}), kStatusOutOfRange, 0},
  };
  for (const Case& c : cases) {
    const Reply reply = Call(c.request);
    EXPECT_EQ(reply.status, c.status) << c.request.procedure << " " << c.request.args[0].l;
    if (c.status == kStatusOk) {
      EXPECT_EQ(reply.l, c.result) << c.request.procedure;
    }
  }
  EXPECT_EQ(host.mixer->GetTrackGain(0), 0.75f);
  EXPECT_EQ(host.mixer->GetTrackPan(0), pan);
  EXPECT_EQ(host.mixer->GetOutputGain(1), outputGain);
  for (int32_t output = 0; output < 8; ++output) EXPECT_EQ(host.mixer->GetMatrixGain(output, 0), matrix[size_t(output)]);

  // The engine without a mixer refuses what needs one; the rest still answers.
  host.mixer = Ptr<Mixer>();
  EXPECT_EQ(Call(Make(5, {L(1), F(0.1f)})).status, kStatusNoMixer);
  EXPECT_EQ(Call(Make(19, {L(0), L(1)})).status, kStatusNoMixer);
  EXPECT_EQ(Call(Make(2)).l, 8);
}

TEST_F(ServerFixture, MalformedFramesAreRefused) {
  struct Case {
    std::vector<uint8_t> payload;
    int32_t status;
  } cases[] = {
      {{}, kStatusBadStubData},
      {{5, 0, 0}, kStatusBadStubData},
      {{5, 0, 0, 0, 12, 0, 0, 0}, kStatusBadStubData},                    // gain missing
      {{2, 0, 0, 0, 1, 0, 0, 0}, kStatusBadStubData},                     // argument too many
      {{21, 0, 0, 0}, kStatusUnknownProcedure},
      {{0xFF, 0xFF, 0xFF, 0xFF}, kStatusUnknownProcedure},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> raw;
    ASSERT_TRUE(client.CallRaw(c.payload.data(), uint32_t(c.payload.size()), &raw));
    Reply reply;
    ASSERT_TRUE(DecodeReply(-1, raw.data(), raw.size(), &reply));
    EXPECT_EQ(reply.status, c.status) << c.payload.size();
  }
  // A frame claiming 4 GB is answered once and the connection ends, nothing read.
  {
    const int fd = RawConnect(server.GetPath());
    ASSERT_GE(fd, 0);
    const uint8_t header[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    ASSERT_EQ(::send(fd, header, 4, MSG_NOSIGNAL), 4);
    uint8_t answer[16];
    size_t got = 0;
    for (ssize_t n; (n = ::recv(fd, answer + got, sizeof answer - got, 0)) > 0;) got += size_t(n);
    EXPECT_EQ(got, 8u);  // then end of stream
    EXPECT_EQ(answer[4] | answer[5] << 8, kStatusBadStubData);
    ::close(fd);
  }
  Reply reply;
  ASSERT_TRUE(client.Connect(server.GetPath()));
  EXPECT_TRUE(client.Call(Make(2), &reply));
  EXPECT_EQ(reply.l, 8);
}

TEST(RemoteMixerServer, TheSocketIsPrivateAndStoppingEndsEveryConnection) {
  ScopedTempFolder folder("orvix-rmx");
  FakeHost host;
  const std::string path = (folder / "remote-mixer").string();
  {
    // Something other than a socket at the path is left alone.
    std::FILE* f = std::fopen(path.c_str(), "w");
    std::fclose(f);
    RemoteMixerServer server(host);
    std::string error;
    EXPECT_FALSE(server.Start(path, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(std::filesystem::exists(path));
    std::filesystem::remove(path);
    EXPECT_FALSE(server.Start(std::string(200, 'x'), &error));
  }
  RemoteMixerServer server(host);
  ASSERT_TRUE(server.Start(path));
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 077, 0u);
  std::vector<std::unique_ptr<RemoteMixerClient>> clients;
  for (int i = 0; i < 5; ++i) {
    clients.push_back(std::make_unique<RemoteMixerClient>());
    ASSERT_TRUE(clients.back()->Connect(path));
    Reply reply;
    EXPECT_TRUE(clients.back()->Call(Make(2), &reply));
  }
  server.Stop();
  EXPECT_FALSE(std::filesystem::exists(path));
  Reply reply;
  EXPECT_FALSE(clients[0]->Call(Make(2), &reply));
  // A stale socket left by a server that died is replaced.
  {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
  }
  EXPECT_TRUE(server.Start(path));
  RemoteMixerClient again;
  ASSERT_TRUE(again.Connect(path));
  EXPECT_TRUE(again.Call(Make(3), &reply));
}

// A peer of another user (possible only where the socket was opened up by hand) is
// closed before it is read; the server goes on serving its own user.
TEST_F(ServerFixture, APeerOfAnotherUserIsClosedUnheard) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
  ::chmod(folder.Path().c_str(), 0755);
  ::chmod(server.GetPath().c_str(), 0666);
  const std::string name = std::filesystem::path(server.GetPath()).filename().string();
  const pid_t child = ::fork();
  if (child == 0) {
    // The socket is reached from inside its folder: the folders above it (the test's
    // private temporary folder) are closed to the other user.
    if (::chdir(folder.Path().c_str()) != 0) ::_exit(9);
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(10);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, name.c_str(), sizeof address.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) ::_exit(11);
    const uint8_t request[12] = {8, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0};  // gain request
    (void)!::send(fd, request, sizeof request, MSG_NOSIGNAL);
    uint8_t answer[8];
    ::_exit(::recv(fd, answer, sizeof answer, 0) > 0 ? 12 : 0);
  }
  int status = -1;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(server.GetRefusedPeers(), 1u);
  Reply reply;
  EXPECT_TRUE(client.Call(Make(2), &reply));
}

/// Sets an environment variable for a test's scope (unset: null) and puts it back after.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const char* value) : m_name(name) {
    const char* old = std::getenv(name);
    m_had = old != nullptr;
    if (m_had) m_old = old;
    if (value != nullptr) ::setenv(name, value, 1); else ::unsetenv(name);
  }
  ~ScopedVariable() {
    if (m_had) ::setenv(m_name.c_str(), m_old.c_str(), 1); else ::unsetenv(m_name.c_str());
  }

 private:
  std::string m_name;
  bool m_had = false;
  std::string m_old;
};

TEST(RemoteMixerServer, EachSettingsFolderHasASocketOfItsOwnInAPrivateFolder) {
  ScopedTempFolder folder("orvix-rmx");
  ScopedVariable runtime("XDG_RUNTIME_DIR", folder.Path().c_str());
  std::string a, b;
  {
    ScopedConfigFolder settings;
    a = RemoteMixerServer::DefaultSocketPath();
    EXPECT_EQ(RemoteMixerServer::DefaultSocketPath(), a);  // a client of the same settings finds it
  }
  {
    ScopedConfigFolder settings;
    b = RemoteMixerServer::DefaultSocketPath();
  }
  EXPECT_NE(a, b);
  for (const std::string& path : {a, b}) {
    EXPECT_EQ(std::filesystem::path(path).parent_path(), folder / "orvixzet");
    EXPECT_EQ(std::filesystem::path(path).filename().string().rfind("remote-mixer-", 0), 0u) << path;
  }
  struct stat st {};
  ASSERT_EQ(::stat((folder / "orvixzet").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // A folder others may enter is refused.
  ::chmod((folder / "orvixzet").c_str(), 0777);
  EXPECT_EQ(RemoteMixerServer::DefaultSocketPath(), "");

  // Without a runtime folder the private folder lies in the temporary folder in force,
  // nowhere else.
  ScopedTempFolder temp("orvix-rmx-tmp");
  ScopedVariable noRuntime("XDG_RUNTIME_DIR", nullptr);
  ScopedVariable tmpdir("TMPDIR", temp.Path().c_str());
  const std::string fallback = RemoteMixerServer::DefaultSocketPath();
  EXPECT_EQ(std::filesystem::path(fallback).parent_path(), temp / ("orvixzet-" + std::to_string(::geteuid())));
}

/// Binds a plain socket at `path` that listens with a queue of `backlog` (or, with -1,
/// does not listen: a socket whose program ended). Its descriptor, or -1.
int RawListener(const std::string& path, int backlog) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      (backlog >= 0 && ::listen(fd, backlog) != 0)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

std::pair<dev_t, ino_t> NodeOf(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return {0, 0};
  return {st.st_dev, st.st_ino};
}

bool Answers(const std::string& path) {
  RemoteMixerClient client;
  Reply reply;
  return client.Connect(path) && client.Call(Make(2), &reply) && reply.l == 8;
}

// A second program of the same socket path never takes a live socket: neither one a
// server of ours listens on, nor another listener's, nor one whose queue is full (found
// live without waiting). A socket no one listens on is replaced.
TEST(RemoteMixerServer, ALiveSocketIsKeptAndAStaleOneReplaced) {
  ScopedTempFolder folder("orvix-rmx");
  const std::string path = (folder / "remote-mixer").string();
  FakeHost host;
  {
    RemoteMixerServer first(host), second(host);
    ASSERT_TRUE(first.Start(path));
    const auto node = NodeOf(path);
    std::string error;
    EXPECT_FALSE(second.Start(path, &error));
    EXPECT_NE(error.find("another program serves the remote mixer at " + path), std::string::npos) << error;
    EXPECT_FALSE(second.IsRunning());
    EXPECT_EQ(NodeOf(path), node);
    EXPECT_TRUE(Answers(path));
    // The refused one's stop touches nothing.
    second.Stop();
    EXPECT_EQ(NodeOf(path), node);
    EXPECT_TRUE(Answers(path));
  }
  EXPECT_FALSE(std::filesystem::exists(path));

  struct Case {
    const char* what;
    int backlog;  // of the listener found at the path; -1: none listens
    int fill;     // connections waiting in its queue
    bool replaced;
  };
  for (const Case& c : {Case{"another program's listener", 8, 0, false},
                        Case{"a listener whose queue is full", 0, 8, false},
                        Case{"a socket no one listens on", -1, 0, true}}) {
    SCOPED_TRACE(c.what);
    const int listener = RawListener(path, c.backlog);
    ASSERT_GE(listener, 0);
    std::vector<int> waiting;
    for (int i = 0; i < c.fill; ++i) {
      const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
      if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        break;
      }
      waiting.push_back(fd);
    }
    if (c.backlog < 0) ::close(listener);
    // (The replaced socket's inode, freed, may be given to the new one at once.)
    const auto node = NodeOf(path);
    RemoteMixerServer server(host);
    std::string error;
    EXPECT_EQ(server.Start(path, &error), c.replaced) << error;
    if (c.replaced) {
      EXPECT_TRUE(Answers(path));
      server.Stop();
      EXPECT_FALSE(std::filesystem::exists(path));
    } else {
      EXPECT_EQ(NodeOf(path), node);
      ::close(listener);
      std::filesystem::remove(path);
    }
    for (int fd : waiting) ::close(fd);
  }
}

// A server stops without removing a socket that is no longer the one it bound: one
// removed under it and bound again by another program stays with that program.
TEST(RemoteMixerServer, StoppingLeavesAnotherProgramsSocket) {
  ScopedTempFolder folder("orvix-rmx");
  const std::string path = (folder / "remote-mixer").string();
  FakeHost host;
  RemoteMixerServer first(host), second(host);
  ASSERT_TRUE(first.Start(path));
  ASSERT_TRUE(std::filesystem::remove(path));
  ASSERT_TRUE(second.Start(path));
  const auto node = NodeOf(path);
  LogCapture log;
  first.Stop();
  EXPECT_EQ(NodeOf(path), node);
  EXPECT_TRUE(Answers(path));
  EXPECT_TRUE(log.Contains(path + " is no longer this program's socket and is left in place"));
  second.Stop();
  EXPECT_FALSE(std::filesystem::exists(path));
}

// Programs that start at once over a stale socket: one of them serves it, the others
// are refused, and the socket at the path is the one that serves.
TEST(RemoteMixerServer, ProgramsStartingAtOnceNeverBothTakeThePath) {
  ScopedTempFolder folder("orvix-rmx");
  const std::string path = (folder / "remote-mixer").string();
  FakeHost host;
  for (int round = 0; round < 20; ++round) {
    const int stale = RawListener(path, -1);
    ASSERT_GE(stale, 0);
    ::close(stale);
    constexpr int kPrograms = 4;
    std::vector<std::unique_ptr<RemoteMixerServer>> servers;
    for (int i = 0; i < kPrograms; ++i) servers.push_back(std::make_unique<RemoteMixerServer>(host));
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kPrograms; ++i) {
      threads.emplace_back([&, i] {
        ++ready;
        while (ready.load() < kPrograms) {
        }
        servers[i]->Start(path);
      });
    }
    for (std::thread& t : threads) t.join();
    int running = 0;
    for (const auto& server : servers) running += server->IsRunning() ? 1 : 0;
    ASSERT_EQ(running, 1) << "round " << round;
    EXPECT_TRUE(Answers(path));
    servers.clear();
    ASSERT_FALSE(std::filesystem::exists(path)) << "round " << round;
  }
}

}  // namespace
