// The program's side of the link: the shared library loaded by name, a project name
// that does not fit refused rather than cut; and a broker that answers with hostile
// lengths, which the library survives with a failure.
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "base/StreamFrame.h"
#include "mixerlink/BrokerProtocol.h"
#include "mixerlink/KelsoApi.h"
#include "mixerlink/MixerLinkLoader.h"
#include "mixerlink/SimulatedBroker.h"
#include "platform/tests/ScopedTempFolder.h"

using namespace broker_protocol;

namespace {

// mkdtemp writes the chosen name into the pattern's own characters, so the string returned is the
// folder just made. An empty string tells that none could be made.
std::string MakeLoaderFolder() {
  std::string pattern = TempFolderPattern("kelso-loader");
  return ::mkdtemp(pattern.data()) == nullptr ? std::string() : std::string(pattern);
}

}  // namespace

TEST(MixerLinkLoaderTest, FollowsProjectsThroughTheSharedLibrary) {
  const std::string folder = MakeLoaderFolder();
  const std::string host = "unix:" + folder + "/broker";
  SimulatedBroker broker;
  std::string error;
  ASSERT_TRUE(broker.Start(host, "", &error)) << error;
  MixerLinkLoader loader;
  // Asked before Load, the loader answers with its own kNotLoaded instead of passing the call on.
  EXPECT_EQ(loader.Connect(host.c_str()), MixerLinkLoader::kNotLoaded);
  ASSERT_TRUE(loader.Load(ORVIX_MIXERLINK_LIBRARY, &error)) << error;
  ASSERT_EQ(loader.Connect(host.c_str()), 0);
  ASSERT_EQ(loader.Open(0x4F525658), 0);
  std::vector<std::string> seen;
  ASSERT_EQ(loader.SubscribeParameter(21, 0, 305, 0,
                                      [&](int32_t, int32_t, int32_t, double value) {
                                        // The test counts on this callback running inside
                                        // DispatchEvents on the test's thread, since seen has no
                                        // lock. GetProjectName is therefore called in the middle
                                        // of a dispatch.
                                        char name[128];
                                        const int32_t rc = loader.GetProjectName(name, sizeof name);
                                        // A value of 0.0 is taken as a closed project before rc is
                                        // looked at. Otherwise the entry is the name, or the
                                        // result code as text when the name was refused.
                                        seen.push_back(value == 0.0 ? "closed" : rc == 0 ? name : std::to_string(rc));
                                      }),
            0);
  // The name is asked for when the event is handled: each step waits for the last.
  auto dispatchUntil = [&](size_t count) {
    // The deadline only bounds the wait for an event that never comes. Running out of time is not
    // reported here: seen stays short and the comparison at the end fails.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (seen.size() < count && std::chrono::steady_clock::now() < deadline) {
      pollfd p{loader.EventFd(), POLLIN, 0};
      ::poll(&p, 1, 100);
      loader.DispatchEvents();
    }
  };
  broker.OpenProject("/p/Reel 2.prj");
  dispatchUntil(1);
  broker.OpenProject(std::string(200, 'q'));
  dispatchUntil(2);
  broker.CloseProject();
  dispatchUntil(3);
  // The first name fits the 128-byte buffer and comes back whole, the 200 letters do not fit and
  // give 234, and the close arrives as value 0.0.
  EXPECT_EQ(seen, (std::vector<std::string>{"/p/Reel 2.prj", "234", "closed"}));
  EXPECT_EQ(loader.UnSubscribeParameter(21, 0, 305), 0);
  EXPECT_EQ(loader.Close(), 0);
  // The client leaves before the broker stops, and the folder goes last because rmdir removes only
  // an empty one.
  loader.Disconnect();
  broker.Stop();
  ::rmdir(folder.c_str());
}

TEST(MixerLinkLoaderTest, TheLibrarysWarningsGoToTheSinkAndItsDescriptorOutlivesConnections) {
  const std::string folder = MakeLoaderFolder();
  const std::string absent = "unix:" + folder + "/nobody-listens";
  MixerLinkLoader loader;
  std::string error;
  ASSERT_TRUE(loader.Load(ORVIX_MIXERLINK_LIBRARY, &error)) << error;
  std::vector<std::string> warnings;
  loader.SetWarningSink([&](const std::string& title, const std::string& text) {
    warnings.push_back(title + "|" + text);
  });
  // Taken after Load but before the first connection, to be compared once a broker has been
  // reached.
  const int fd = loader.EventFd();
  ASSERT_GE(fd, 0);
  EXPECT_EQ(loader.Connect(absent.c_str()), 1722);
  ASSERT_EQ(warnings.size(), 2u);
  // rfind with position 0 is a prefix test, so the reason that follows "cannot connect: " may
  // differ between systems.
  EXPECT_EQ(warnings[0].rfind("CHWQRemoteBroker::Init|cannot connect: ", 0), 0u) << warnings[0];
  EXPECT_EQ(warnings[1], "KelsoConnect|Unable to initialise broker.");  // without its line end

  // A broker that comes later is reached through the same descriptor.
  SimulatedBroker broker;
  const std::string host = "unix:" + folder + "/broker";
  ASSERT_TRUE(broker.Start(host, "", &error)) << error;
  ASSERT_EQ(loader.Connect(host.c_str()), 0);
  ASSERT_EQ(loader.Open(0x4F525658), 0);
  EXPECT_EQ(loader.EventFd(), fd);
  int events = 0;
  ASSERT_EQ(loader.SubscribeParameter(21, 0, 305, 0, [&](int32_t, int32_t, int32_t, double) { ++events; }), 0);
  broker.CloseProject();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (events == 0 && std::chrono::steady_clock::now() < deadline) {
    // Polls the descriptor obtained before either connect, so the loop shows that events of the
    // later connection wake it.
    pollfd p{fd, POLLIN, 0};
    ::poll(&p, 1, 100);
    loader.DispatchEvents();
  }
  EXPECT_EQ(events, 1);
  EXPECT_EQ(warnings.size(), 2u);
  // The sink refers to warnings, which is declared after loader and so destroyed before it.
  // Clearing the sink keeps the disconnect and the loader's destructor from writing into a vector
  // that is gone.
  loader.SetWarningSink(nullptr);
  loader.Disconnect();
  broker.Stop();
  ::rmdir(folder.c_str());
}

TEST(MixerLinkLoaderTest, HostileRepliesEndTheConnectionWithAFailure) {
  const std::string folder = MakeLoaderFolder();
  const std::string path = folder + "/hostile";
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, path.c_str());
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // The socket listens before the thread starts, so the client's first connect is queued even if
  // accept has not been reached yet.
  ASSERT_EQ(::listen(listener, 4), 0);
  // Each connection: a proper greeting, then one hostile answer to the first request.
  std::thread hostile([listener] {
    for (int round = 0; round < 3; ++round) {
      const int fd = ::accept(listener, nullptr, nullptr);
      if (fd < 0) return;
      std::vector<uint8_t> payload;
      // The client speaks first. What its frames say is not looked at; each read only keeps the
      // two sides in step before the next answer.
      stream_frame::ReadFrame(fd, kMaxFrame, &payload);
      Writer challenge(kChallenge);
      challenge.Int(kVersion);
      const uint8_t nonce[kNonceBytes] = {};
      challenge.Bytes(nonce, sizeof nonce);
      challenge.Int(0);
      stream_frame::WriteFrame(fd, challenge.Data().data(), challenge.Data().size());
      stream_frame::ReadFrame(fd, kMaxFrame, &payload);
      Writer welcome(kWelcome);
      welcome.Int(0);
      stream_frame::WriteFrame(fd, welcome.Data().data(), welcome.Data().size());
      // This third frame is the first request after the greeting, the one KelsoGetProjectName
      // sends below.
      stream_frame::ReadFrame(fd, kMaxFrame, &payload);
      if (round == 0) {
        const uint8_t huge[4] = {0xFF, 0xFF, 0xFF, 0x7F};  // a 2 GiB frame
        // Sent without WriteFrame, so only the length goes out and no payload follows. Read as
        // little-endian, the four bytes are 0x7FFFFFFF, or 2147483647.
        stream_frame::WriteExactly(fd, huge, sizeof huge);
      } else if (round == 1) {
        Writer reply(kReply);  // a text that claims more bytes than the frame holds
        reply.Int(75);
        reply.Int(0);
        reply.Int(0);
        // The frame ends right after this count, so not one of the million bytes is there to be
        // copied.
        reply.Int(1000000);
        stream_frame::WriteFrame(fd, reply.Data().data(), reply.Data().size());
      } else {
        Writer reply(kReply);  // the answer to another method
        // The 8 stands where the round before has 75. The rest of this reply is well formed, so
        // the mismatch alone has to be noticed.
        reply.Int(8);
        reply.Int(0);
        reply.Int(0);
        stream_frame::WriteFrame(fd, reply.Data().data(), reply.Data().size());
      }
      char drain[64];
      // Keeps the connection open until the client drops it. Closing straight after the answer
      // would let the client fail on the end of the stream instead of on the hostile reply.
      while (::read(fd, drain, sizeof drain) > 0) {
      }
      ::close(fd);
    }
  });
  const std::string host = "unix:" + path;
  // A known content, to show that a failed call leaves the caller's buffer as it was.
  char name[128] = "untouched";
  for (int round = 0; round < 3; ++round) {
    ASSERT_EQ(KelsoConnect(host.c_str()), 0) << round;
    EXPECT_LT(KelsoGetProjectName(name), 0) << round;
    EXPECT_STREQ(name, "untouched");
    // The broker answers only the first request, so this call and the dispatch after it must fail
    // on the broken connection without waiting for a reply.
    EXPECT_LT(KelsoSetParameter(1, 1, 1, 1.0), 0) << round;
    EXPECT_LT(KelsoDispatchEvents(), 0) << round;
    KelsoDisconnect();
  }
  // The thread accepts on listener until its third round, so it is joined before the socket is
  // closed.
  hostile.join();
  ::close(listener);
  ::unlink(path.c_str());
  ::rmdir(folder.c_str());
}
