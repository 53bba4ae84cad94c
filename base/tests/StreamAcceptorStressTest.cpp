// The shared accepting side of the stream servers: each client served on its own
// thread, the connection cap and the places finished clients give back, a stop that
// ends serves blocked on their sockets, and many clients coming and going at once
// (this file also runs under the thread sanitizer).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/StreamAcceptor.h"

namespace {

constexpr int kAcceptorDeadlineMs = 30000;

class StreamAcceptorTest : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/stream-acceptor-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    folder = pattern;
    path = folder + "/socket";
  }
  void TearDown() override {
    acceptor.Stop();
    ::unlink(path.c_str());
    ::rmdir(folder.c_str());
  }

  int Listen() {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
    EXPECT_EQ(::listen(fd, 64), 0);
    return fd;
  }

  int Connect() const {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      ::close(fd);
      return -1;
    }
    return fd;
  }

  std::string folder;
  std::string path;
  StreamAcceptor acceptor;
};

/// Echoes every byte until the client leaves.
void AcceptorEcho(int fd) {
  char byte = 0;
  while (::read(fd, &byte, 1) == 1) {
    if (::write(fd, &byte, 1) != 1) return;
  }
}

/// Sends one byte and waits for its echo: 1 echoed, 0 closed unserved, -1 no answer.
int AcceptorRoundTrip(int fd, char byte) {
  if (::send(fd, &byte, 1, MSG_NOSIGNAL) != 1) return 0;
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, kAcceptorDeadlineMs) != 1) return -1;
  char answer = 0;
  const ssize_t n = ::read(fd, &answer, 1);
  if (n <= 0) return 0;
  return answer == byte ? 1 : -1;
}

bool WaitForAcceptor(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAcceptorDeadlineMs);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

TEST_F(StreamAcceptorTest, ServesEachClientOnItsOwnThreadUpToTheCap) {
  StreamAcceptor::Options options;
  options.maxConnections = 3;
  options.sameUserOnly = true;
  std::atomic<int> refused{0};
  std::string error;
  ASSERT_TRUE(acceptor.Start(Listen(), options, AcceptorEcho, [&](uid_t) { ++refused; }, &error)) << error;
  ASSERT_TRUE(acceptor.IsRunning());

  // Three clients held open at once are each answered: none waits for another.
  std::vector<int> clients;
  for (int i = 0; i < 3; ++i) {
    clients.push_back(Connect());
    ASSERT_GE(clients.back(), 0);
    EXPECT_EQ(AcceptorRoundTrip(clients.back(), static_cast<char>('a' + i)), 1) << i;
  }
  for (int i = 0; i < 3; ++i) EXPECT_EQ(AcceptorRoundTrip(clients[i], static_cast<char>('A' + i)), 1) << i;
  EXPECT_EQ(acceptor.GetConnectionCount(), 3u);

  // A fourth is closed unserved while all three places are taken.
  const int extra = Connect();
  ASSERT_GE(extra, 0);
  EXPECT_EQ(AcceptorRoundTrip(extra, 'x'), 0);
  ::close(extra);

  // A client that leaves gives its place back to the next one.
  ::close(clients[0]);
  bool served = false;
  ASSERT_TRUE(WaitForAcceptor([&] {
    const int next = Connect();
    served = next >= 0 && AcceptorRoundTrip(next, 'n') == 1;
    if (next >= 0) ::close(next);
    return served;
  }));
  EXPECT_EQ(AcceptorRoundTrip(clients[1], 'b'), 1);
  EXPECT_EQ(refused.load(), 0);  // our own user's clients
  ::close(clients[1]);
  ::close(clients[2]);
}

TEST_F(StreamAcceptorTest, StopEndsServesBlockedOnTheirSockets) {
  std::atomic<int> ended{0};
  std::string error;
  ASSERT_TRUE(acceptor.Start(
      Listen(), StreamAcceptor::Options{},
      [&](int fd) {
        char byte = 0;
        while (::read(fd, &byte, 1) == 1) {
        }
        ++ended;
      },
      nullptr, &error))
      << error;
  std::vector<int> clients;
  for (int i = 0; i < 5; ++i) clients.push_back(Connect());
  ASSERT_TRUE(WaitForAcceptor([&] { return acceptor.GetConnectionCount() == 5u; }));
  acceptor.Stop();
  EXPECT_EQ(ended.load(), 5);
  EXPECT_FALSE(acceptor.IsRunning());
  EXPECT_EQ(acceptor.GetConnectionCount(), 0u);
  // Each client hears the end, and nobody listens any more.
  for (const int fd : clients) {
    char byte = 0;
    EXPECT_EQ(::read(fd, &byte, 1), 0);
    ::close(fd);
  }
  EXPECT_EQ(Connect(), -1);
  acceptor.Stop();  // again: nothing to do

  // It starts again on a new socket.
  ::unlink(path.c_str());
  ASSERT_TRUE(acceptor.Start(Listen(), StreamAcceptor::Options{}, AcceptorEcho, nullptr, &error)) << error;
  const int fd = Connect();
  EXPECT_EQ(AcceptorRoundTrip(fd, 'r'), 1);
  ::close(fd);
}

TEST_F(StreamAcceptorTest, ABadStartClosesTheSocketItWasGiven) {
  std::string error;
  const int first = Listen();
  EXPECT_FALSE(acceptor.Start(first, StreamAcceptor::Options{}, nullptr, nullptr, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(::fcntl(first, F_GETFD), -1);
  EXPECT_FALSE(acceptor.IsRunning());

  ::unlink(path.c_str());
  StreamAcceptor::Options none;
  none.maxConnections = 0;
  const int second = Listen();
  EXPECT_FALSE(acceptor.Start(second, none, AcceptorEcho, nullptr, &error));
  EXPECT_EQ(::fcntl(second, F_GETFD), -1);

  ::unlink(path.c_str());
  ASSERT_TRUE(acceptor.Start(Listen(), StreamAcceptor::Options{}, AcceptorEcho, nullptr, &error)) << error;
  const int third = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  error.clear();
  EXPECT_FALSE(acceptor.Start(third, StreamAcceptor::Options{}, AcceptorEcho, nullptr, &error));
  EXPECT_EQ(error, "already accepting");
  EXPECT_EQ(::fcntl(third, F_GETFD), -1);
  // The running one is untouched.
  const int fd = Connect();
  EXPECT_EQ(AcceptorRoundTrip(fd, 's'), 1);
  ::close(fd);
}

TEST_F(StreamAcceptorTest, ManyClientsComeAndGoWhileOthersAreServed) {
  StreamAcceptor::Options options;
  options.maxConnections = 4;
  std::string error;
  ASSERT_TRUE(acceptor.Start(Listen(), options, AcceptorEcho, nullptr, &error)) << error;
  constexpr int kThreads = 6;
  constexpr int kRounds = 40;
  std::atomic<int> served{0};
  std::atomic<int> lost{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        // More clients than places: one closed unserved tries again until it is served.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAcceptorDeadlineMs);
        for (;;) {
          const int fd = Connect();
          const int result = fd >= 0 ? AcceptorRoundTrip(fd, static_cast<char>('0' + t)) : 0;
          if (fd >= 0) ::close(fd);
          if (result == 1) {
            ++served;
            break;
          }
          if (result < 0 || std::chrono::steady_clock::now() > deadline) {
            ++lost;
            break;
          }
          std::this_thread::yield();
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(lost.load(), 0);
  EXPECT_EQ(served.load(), kThreads * kRounds);
  EXPECT_LE(acceptor.GetConnectionCount(), 4u);
  acceptor.Stop();
  EXPECT_EQ(acceptor.GetConnectionCount(), 0u);
}

}  // namespace
