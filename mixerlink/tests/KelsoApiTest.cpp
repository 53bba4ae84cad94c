// The exported functions against the simulated broker in this process: results before
// and after a failed connection, events reaching callbacks only inside the dispatch on
// the connecting thread, subscription handles, text cuts, refusals, the time-code
// format the console announces, and the token of a TCP broker.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "mixerlink/KelsoApi.h"
#include "mixerlink/SimulatedBroker.h"
#include "platform/tests/ScopedTempFolder.h"

namespace {

struct KelsoCalls {
  int count = 0;
  std::thread::id thread;
  int32_t component = 0, channel = 0, parameter = 0;
  double value = -1;
  std::string projectName;
  int32_t projectResult = -1;
};
KelsoCalls g_kelsoCalls;

int32_t KelsoProjectCallbackForTest(int32_t component, int32_t channel, int32_t parameter, double value) {
  ++g_kelsoCalls.count;
  g_kelsoCalls.thread = std::this_thread::get_id();
  g_kelsoCalls.component = component;
  g_kelsoCalls.channel = channel;
  g_kelsoCalls.parameter = parameter;
  g_kelsoCalls.value = value;
  if (value != 0.0) {
    char name[128];
    std::memset(name, 'x', sizeof name);
    g_kelsoCalls.projectResult = KelsoGetProjectName(name);
    g_kelsoCalls.projectName.assign(name, strnlen(name, sizeof name));
  }
  return 0;
}

std::vector<std::string> g_kelsoWarnings;  // "title|text"

void RecordKelsoWarning(const char* title, const char* text) {
  g_kelsoWarnings.push_back(std::string(title) + "|" + text);
}

/// Dispatches until `count` callbacks have run or thirty seconds passed.
bool DispatchUntil(int count) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (g_kelsoCalls.count < count && std::chrono::steady_clock::now() < deadline) {
    pollfd p{KelsoGetEventFd(), POLLIN, 0};
    ::poll(&p, 1, 100);
    KelsoDispatchEvents();
  }
  return g_kelsoCalls.count >= count;
}

class KelsoApiTest : public testing::Test {
 protected:
  void SetUp() override {
    g_kelsoCalls = KelsoCalls{};
    g_kelsoWarnings.clear();
    std::string pattern = TempFolderPattern("kelso-api");
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder = pattern;
    host = "unix:" + folder + "/broker";
  }
  void TearDown() override {
    KelsoDisconnect();
    broker.Stop();
    KelsoSetTokenFile(nullptr);
    KelsoSetWarningCallback(nullptr);
    std::remove((folder + "/token").c_str());
    std::remove((folder + "/wrong").c_str());
    ::rmdir(folder.c_str());
  }
  void StartAndOpen() {
    std::string error;
    ASSERT_TRUE(broker.Start(host, "", &error)) << error;
    ASSERT_EQ(KelsoConnect(host.c_str()), 0);
    ASSERT_EQ(KelsoOpen(0x4F525658), 0);
  }

  std::string folder, host;
  SimulatedBroker broker;
};

}  // namespace

TEST_F(KelsoApiTest, SharedLibraryExportsEveryName) {
  void* library = ::dlopen(ORVIX_MIXERLINK_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << ::dlerror();
  std::ifstream names(ORVIX_TEST_DATA_DIR "/kelso-exports.txt");
  std::string name;
  int count = 0;
  while (std::getline(names, name)) {
    if (name.empty()) continue;
    ++count;
    EXPECT_NE(::dlsym(library, name.c_str()), nullptr) << name;
  }
  EXPECT_EQ(count, 80);
  using Test = int32_t (*)(int32_t);
  EXPECT_EQ(reinterpret_cast<Test>(::dlsym(library, "DllTest"))(41), 42);
  // The library's own classes stay inside it.
  EXPECT_EQ(::dlsym(library, "_ZN12RemoteBroker4CallEiRKSt6vectorISt7variantIJidNSt7__cxx1112basic_stringIcSt11char_"
                             "traitsIcESaIcEEESt5arrayIhLm128EEEESaIS9_EEPSB_Pi"),
            nullptr);
  ::dlclose(library);
}

TEST_F(KelsoApiTest, ResultsWithoutAndAfterAFailedConnection) {
  double value = 0;
  int32_t count = 0;
  EXPECT_EQ(KelsoSetParameter(1, 2, 3, 0.5), 2250);
  EXPECT_EQ(KelsoGetParameter(1, 2, 3, &value), 2250);
  EXPECT_EQ(KelsoOpen(1), 2250);
  EXPECT_EQ(KelsoClose(), 2250);
  EXPECT_EQ(KelsoTest(1), 2250);
  EXPECT_EQ(KelsoGetMixFileCount(&count), 2250);
  EXPECT_EQ(KelsoMessageSend(1, 0, 0, 0, 0, 0, 0, 0, nullptr, nullptr), 2250);
  EXPECT_EQ(DllTest(41), 42);
  EXPECT_EQ(DllTestCallback([](int32_t n) { return n * 2; }, 4), 10);

  EXPECT_EQ(KelsoConnect(("unix:" + folder + "/nobody-listens").c_str()), 1722);
  EXPECT_EQ(KelsoOpen(1), 110);
  EXPECT_EQ(KelsoTest(1), 31);
  EXPECT_EQ(KelsoClose(), 31);
  EXPECT_EQ(KelsoMessageSend(1, 0, 0, 0, 0, 0, 0, 0, nullptr, nullptr), 31);
  EXPECT_EQ(KelsoSetParameter(1, 2, 3, 0.5), 87);
  EXPECT_EQ(KelsoJrvStop(), 87);
  EXPECT_EQ(KelsoGetMixFileCount(&count), 87);
  EXPECT_EQ(KelsoConnect("localhost:1"), 1722);  // no token file for a remote broker
}

TEST_F(KelsoApiTest, ProjectEventsReachTheCallbackOnlyInsideTheDispatch) {
  StartAndOpen();
  ASSERT_EQ(KelsoSubscribeParameter(21, 0, 305, 0, KelsoProjectCallbackForTest), 0);
  std::thread console([this] { broker.OpenProject("/projects/Reel 1.prj"); });
  console.join();
  // The event waits for the dispatch; meanwhile a call of the library reads past it.
  EXPECT_EQ(KelsoSetParameter(1, 1, 1, 2.0), 0);
  EXPECT_EQ(g_kelsoCalls.count, 0);
  std::thread other([] { EXPECT_EQ(KelsoDispatchEvents(), -1); });
  other.join();
  EXPECT_EQ(g_kelsoCalls.count, 0);
  ASSERT_TRUE(DispatchUntil(1));
  EXPECT_EQ(g_kelsoCalls.thread, std::this_thread::get_id());
  EXPECT_EQ(g_kelsoCalls.parameter, 305);
  EXPECT_EQ(g_kelsoCalls.value, 1.0);
  EXPECT_EQ(g_kelsoCalls.projectResult, 0);
  EXPECT_EQ(g_kelsoCalls.projectName, "/projects/Reel 1.prj");

  // An event naming a handle nobody subscribed, a short one and a test event without a
  // test callback call nothing; the project closing does.
  broker.SendEvent(2, {int32_t{21}, int32_t{0}, int32_t{305}, int32_t{999}, 1.0});
  broker.SendEvent(2, {int32_t{21}, int32_t{0}, int32_t{305}});
  broker.SendEvent(1, {int32_t{7}});
  broker.SendEvent(3, {int32_t{1}, int32_t{2}, int32_t{3}, int32_t{4}, int32_t{5}});
  broker.CloseProject();
  ASSERT_TRUE(DispatchUntil(2));
  EXPECT_EQ(g_kelsoCalls.count, 2);
  EXPECT_EQ(g_kelsoCalls.value, 0.0);

  // A name longer than the 128-byte buffer arrives cut and terminated.
  broker.OpenProject(std::string(300, 'n'));
  ASSERT_TRUE(DispatchUntil(3));
  EXPECT_EQ(g_kelsoCalls.projectName, std::string(127, 'n'));
  char wide[400];
  EXPECT_EQ(KelsoGetProjectNameEx(wide, sizeof wide), 0);
  EXPECT_EQ(std::strlen(wide), 300u);

  EXPECT_EQ(KelsoUnSubscribeParameter(21, 0, 305), 0);
  EXPECT_EQ(KelsoClose(), 0);
}

TEST_F(KelsoApiTest, TheConsoleAnnouncesItsTimeCodeFormat) {
  StartAndOpen();
  ASSERT_TRUE(broker.WaitSubscribed(21, 0, 302, 60000));
  broker.SetTimeCodeFormat(1);
  uint32_t tu = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  do {
    pollfd p{KelsoGetEventFd(), POLLIN, 0};
    ::poll(&p, 1, 50);
    KelsoDispatchEvents();
    KelsoTCtoTU(0, 0, 1, 1, 0, &tu);
  } while (tu != 48000u + 1920u && std::chrono::steady_clock::now() < deadline);
  EXPECT_EQ(tu, 48000u + 1920u);
  broker.SetTimeCodeFormat(5);  // no such format: kept
  broker.SetTimeCodeFormat(0);
  EXPECT_EQ(KelsoClose(), 0);
  // After the close the format events are no longer wanted; the library's state holds.
  KelsoDispatchEvents();
}

TEST_F(KelsoApiTest, CallsTextsAndRefusals) {
  StartAndOpen();
  EXPECT_EQ(KelsoSetParameter(4, 5, 6, 0.25), 0);
  double value = 0;
  EXPECT_EQ(KelsoGetParameter(4, 5, 6, &value), 0);
  EXPECT_EQ(value, 0.25);
  char text[5];
  std::memset(text, 'x', sizeof text);
  EXPECT_EQ(KelsoGetParameterText(4, 5, 6, 0, text, 4), 0);  // "0.25" does not fit in 4
  EXPECT_STREQ(text, "0.2");
  EXPECT_EQ(text[4], 'x');
  EXPECT_EQ(KelsoSetModuleName(1, 2, 3, "Dialogue"), 0);
  char module[64];
  EXPECT_EQ(KelsoGetModuleName(1, 2, 3, module, sizeof module), 0);
  EXPECT_STREQ(module, "Dialogue");
  int32_t a = 0, b = 0, c = 0, sum = 0, five = 5;
  EXPECT_EQ(KelsoDecodeAudioHandle(0x010203, &a, &b, &c), 0);
  EXPECT_EQ(a * 100 + b * 10 + c, 123);
  EXPECT_EQ(KelsoJrvTestSum(37, &five, &sum), 0);
  EXPECT_EQ(sum, 42);

  uint8_t data[200];
  for (int i = 0; i < 200; ++i) data[i] = static_cast<uint8_t>(i);
  int32_t reply = 0;
  EXPECT_EQ(KelsoMessageSend(2100, 0, 0, 0, 0, 0, 0, 500, data, &reply), 0);
  EXPECT_EQ(reply, 2100);
  EXPECT_EQ(data[127], 127);
  EXPECT_EQ(data[128], 128);  // never past 128 bytes
  EXPECT_EQ(KelsoMessageSend(2100, 0, 0, 0, 0, 0, 0, -1, data, &reply), 0);
  EXPECT_EQ(KelsoLinkFeeds(1, 2, 3), 0);

  ASSERT_TRUE(broker.Refuse("SetParameter"));
  EXPECT_EQ(KelsoSetParameter(4, 5, 6, 0.5), 87);
  ASSERT_TRUE(broker.Refuse("MessageSend"));
  EXPECT_EQ(KelsoLinkFeeds(1, 2, 3), 87);
  EXPECT_EQ(KelsoMessageSend(2100, 0, 0, 0, 0, 0, 0, 4, data, &reply), 0);  // the flag is not examined
  ASSERT_TRUE(broker.Refuse("Open"));
  EXPECT_EQ(KelsoOpen(1), 110);
  EXPECT_EQ(KelsoGetProjectName(text), 87);  // no project open

  // The broker going away turns calls into failures, not hangs.
  broker.Stop();
  EXPECT_LT(KelsoSetParameter(4, 5, 6, 0.5), 0);
  EXPECT_LT(KelsoSetParameter(4, 5, 6, 0.5), 0);
}

TEST_F(KelsoApiTest, ATcpBrokerAndTheClientProveTheSharedToken) {
  std::ofstream(folder + "/token") << "correct horse\n";
  std::ofstream(folder + "/wrong") << "battery staple\n";
  ::chmod((folder + "/wrong").c_str(), 0600);
  std::string error;
  ASSERT_TRUE(broker.Start("127.0.0.1:0", "correct horse", &error)) << error;
  const std::string tcp = "127.0.0.1:" + std::to_string(broker.Port());
  KelsoSetWarningCallback(RecordKelsoWarning);
  EXPECT_EQ(KelsoConnect(tcp.c_str()), 1722);  // no token file
  KelsoSetTokenFile((folder + "/wrong").c_str());
  EXPECT_EQ(KelsoConnect(tcp.c_str()), 1722);
  EXPECT_EQ(broker.GetRefusedPeers(), 1u);
  // A token file others may read, or of any mode but the owner's alone, is no secret:
  // refused before anything is sent, and its text is told nowhere.
  KelsoSetTokenFile((folder + "/token").c_str());
  for (const mode_t mode : {0644, 0640, 0604, 0620, 0602}) {
    ASSERT_EQ(::chmod((folder + "/token").c_str(), mode), 0);
    g_kelsoWarnings.clear();
    EXPECT_EQ(KelsoConnect(tcp.c_str()), 1722) << std::oct << mode;
    ASSERT_FALSE(g_kelsoWarnings.empty());
    EXPECT_NE(g_kelsoWarnings[0].find("others may read"), std::string::npos) << g_kelsoWarnings[0];
    for (const std::string& warning : g_kelsoWarnings) EXPECT_EQ(warning.find("horse"), std::string::npos);
  }
  EXPECT_EQ(broker.GetRefusedPeers(), 1u);
  KelsoSetWarningCallback(nullptr);
  ASSERT_EQ(::chmod((folder + "/token").c_str(), 0600), 0);
  ASSERT_EQ(KelsoConnect(tcp.c_str()), 0);
  EXPECT_EQ(KelsoOpen(7), 0);
  EXPECT_EQ(KelsoSetParameter(1, 1, 1, 1.0), 0);
  EXPECT_EQ(KelsoClose(), 0);
}

TEST_F(KelsoApiTest, AFailedConnectWarnsThroughTheCallbackOrOnStandardError) {
  KelsoSetWarningCallback(RecordKelsoWarning);
  const std::string absent = "unix:" + folder + "/nobody-listens";
  EXPECT_EQ(KelsoConnect(absent.c_str()), 1722);
  ASSERT_EQ(g_kelsoWarnings.size(), 2u);
  EXPECT_EQ(g_kelsoWarnings[0].rfind("CHWQRemoteBroker::Init|cannot connect: ", 0), 0u) << g_kelsoWarnings[0];
  EXPECT_EQ(g_kelsoWarnings[1], "KelsoConnect|Unable to initialise broker.\n");
  KelsoSetWarningCallback(nullptr);
  testing::internal::CaptureStderr();
  EXPECT_EQ(KelsoConnect(absent.c_str()), 1722);
  const std::string printed = testing::internal::GetCapturedStderr();
  EXPECT_EQ(g_kelsoWarnings.size(), 2u);
  EXPECT_NE(printed.find("KelsoConnect: Unable to initialise broker."), std::string::npos) << printed;
}

TEST_F(KelsoApiTest, OneEventDescriptorServesEveryConnection) {
  // The descriptor exists before the first connection and stays the same through a
  // failed connection, a disconnection and a new broker: a loop watches it once.
  const int fd = KelsoGetEventFd();
  ASSERT_GE(fd, 0);
  EXPECT_EQ(KelsoConnect(("unix:" + folder + "/nobody-listens").c_str()), 1722);
  EXPECT_EQ(KelsoGetEventFd(), fd);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    StartAndOpen();
    EXPECT_EQ(KelsoGetEventFd(), fd);
    ASSERT_EQ(KelsoSubscribeParameter(21, 0, 305, 0, KelsoProjectCallbackForTest), 0);
    broker.OpenProject("/projects/Round " + std::to_string(round) + ".prj");
    // Readable for this connection's event, seen by a wait on the one descriptor.
    pollfd p{fd, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 30000), 1);
    ASSERT_TRUE(DispatchUntil(round + 1));
    EXPECT_EQ(g_kelsoCalls.projectName, "/projects/Round " + std::to_string(round) + ".prj");
    // Nothing waits once the events are handled.
    EXPECT_EQ(::poll(&p, 1, 0), 0);
    KelsoDisconnect();
    broker.Stop();
    EXPECT_EQ(KelsoGetEventFd(), fd);
    EXPECT_EQ(::poll(&p, 1, 0), 0);
  }
}
