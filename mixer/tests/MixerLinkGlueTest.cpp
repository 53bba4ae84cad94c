// The mixer-link glue against a scripted link library: connecting step by step, the
// console opening and closing its project, names cut to their file-name part and names
// that are too long or lead nowhere refused, and disconnecting.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "actions/ActionArguments.h"
#include "actions/Actions.h"
#include "base/tests/LogCapture.h"
#include "mixer/MixerLinkGlue.h"
#include "mixer/MixerLinkLibrary.h"
#include "runtime/HeadlessUI.h"
#include "runtime/RegistryConfig.h"

namespace {

// Each call is written to `calls` before its scripted result is returned, so a test can check both
// which steps ran and in what order. Zero means success, and the result fields start at zero, so
// an untouched script lets every step succeed.
class ScriptedLibrary : public MixerLinkLibrary {
 public:
  int32_t connectResult = 0, openResult = 0, subscribeResult = 0, unsubscribeResult = 0;
  bool throwOnClose = false;
  std::string projectName;
  std::vector<std::string> calls;
  ParameterCallback callback;

  int32_t Connect(const char* host) override {
    calls.push_back(std::string("connect ") + host);
    return connectResult;
  }
  int32_t Disconnect() override {
    calls.push_back("disconnect");
    return 0;
  }
  int32_t Open(uint32_t clientId) override {
    calls.push_back("open " + std::to_string(clientId));
    return openResult;
  }
  int32_t Close() override {
    calls.push_back("close");
    // Thrown after the call is recorded, so "close" still shows up in `calls` when closing fails.
    if (throwOnClose) throw std::runtime_error("gone");
    return 0;
  }
  int32_t SubscribeParameter(int32_t module, int32_t channel, int32_t parameter, int32_t,
                             ParameterCallback cb) override {
    calls.push_back("subscribe " + std::to_string(module) + ":" + std::to_string(channel) + ":" +
                    std::to_string(parameter));
    // Kept even when the scripted result is a failure. Tests call it to play the console's side,
    // so it is empty until a subscription has been made.
    callback = std::move(cb);
    return subscribeResult;
  }
  int32_t UnSubscribeParameter(int32_t, int32_t, int32_t) override {
    calls.push_back("unsubscribe");
    return unsubscribeResult;
  }
  int32_t GetProjectName(char* buffer, size_t capacity) override {
    // The terminator counts: a name of 128 bytes needs a capacity of 129. On refusal the buffer is
    // left untouched.
    if (projectName.size() + 1 > capacity) return 1;
    std::memcpy(buffer, projectName.c_str(), projectName.size() + 1);
    return 0;
  }
};

class RecordingHandler : public ActionHandler {
 public:
  bool HandleAction(Ptr<Action> action) override {
    // Holding the Ptr keeps the action alive, so its arguments can still be read after dispatch
    // has returned.
    actions.push_back(action);
    return true;
  }
  std::vector<Ptr<Action>> actions;
};

// The glue is built on `library` and `actions`, so both are declared before it and outlive it.
struct GlueFixture : ::testing::Test {
  ScriptedLibrary library;
  Actions actions;
  RecordingHandler open, save;
  MixerLinkGlue glue{library, actions};
  // Read while the fixture is constructed, before SetUp overwrites the setting, so TearDown can
  // put the old value back.
  bool saved = g_globalSetupSettings.promptSaveWhenGetKelsoOpenCommand;
  void SetUp() override {
    actions.RegisterHandler(11, &open);
    actions.RegisterHandler(14, &save);
    g_globalSetupSettings.promptSaveWhenGetKelsoOpenCommand = false;
  }
  void TearDown() override { g_globalSetupSettings.promptSaveWhenGetKelsoOpenCommand = saved; }
};

TEST_F(GlueFixture, ConnectingStopsAtTheFirstStepThatFails) {
  LogCapture log;
  bool connected = false;
  // An empty or null host is turned down before the library is called or anything is logged.
  EXPECT_FALSE(glue.SetupKelsoCommunication("", &connected));
  EXPECT_FALSE(glue.SetupKelsoCommunication(nullptr, &connected));
  EXPECT_TRUE(library.calls.empty());
  EXPECT_FALSE(log.Contains("Connecting"));

  struct Case {
    int failing;  // 0 connect, 1 open, 2 subscribe, 3 none
    // An exact count, so it also shows that no further library call follows the step that failed:
    // a failing open gives connect and open, 2 calls.
    size_t calls;
    // Looked for as written, so the spelling and the trailing space are part of the expectation.
    const char* logLine;
  } cases[] = {
      {0, 1, "CMainFrame::SetupKelsoCommunication - Unable to connect to: desk"},
      {1, 2, "CMainFrame::SetupKelsoCommunication - Can not open communictaion with client."},
      {2, 3, "CMainFrame::SetupKelsoCommunication - Can not subscribe to 21:0:305 "},
      {3, 3, "Connected to KELSO client: desk"},
  };
  for (const Case& c : cases) {
    library.calls.clear();
    // At most one step fails per case; the others are set back to 0 so that nothing carries over
    // from the case before.
    library.connectResult = c.failing == 0 ? 5 : 0;
    library.openResult = c.failing == 1 ? 5 : 0;
    library.subscribeResult = c.failing == 2 ? 5 : 0;
    connected = false;
    EXPECT_EQ(glue.SetupKelsoCommunication("desk", &connected), c.failing == 3);
    EXPECT_EQ(connected, c.failing == 3);
    EXPECT_EQ(library.calls.size(), c.calls) << c.failing;
    EXPECT_TRUE(log.Contains(c.logLine)) << c.logLine;
  }
  // `calls` is cleared at the start of each pass, so this sees the last, successful one.
  EXPECT_EQ(library.calls.back(), "subscribe 21:0:305");
  EXPECT_TRUE(log.Contains("Connecting to KELSO at desk"));
}

TEST_F(GlueFixture, TheConsoleOpeningAndClosingItsProject) {
  bool connected = false;
  ASSERT_TRUE(glue.SetupKelsoCommunication("desk", &connected));
  library.projectName = "D:\\Mixes\\Reel 3.prj";
  // A value other than 0 means the console opened a project. The name is fetched from the library,
  // then loses its folders and extension: "D:\Mixes\Reel 3.prj" becomes "Reel 3".
  library.callback(21, 0, 305, 1.0);
  ASSERT_EQ(open.actions.size(), 1u);
  const auto& args = GetActionArguments<11>(*open.actions[0]);
  EXPECT_EQ(args.GetParam3(), u"Reel 3");
  EXPECT_FALSE(args.GetParam1());
  EXPECT_TRUE(args.GetParam2());
  // A value of 0 means the project was closed; with the prompt setting off this sends the save
  // action.
  library.callback(21, 0, 305, 0.0);
  EXPECT_EQ(save.actions.size(), 1u);

  // With the prompt setting: closing saves nothing, opening carries save-old.
  g_globalSetupSettings.promptSaveWhenGetKelsoOpenCommand = true;
  library.callback(21, 0, 305, 0.0);
  EXPECT_EQ(save.actions.size(), 1u);
  library.projectName = "E:/takes/Cue 12";
  // Negative and fractional values also count as opening. This name has forward slashes and no
  // extension, so only the folders are cut.
  library.callback(21, 0, 305, -2.5);
  ASSERT_EQ(open.actions.size(), 2u);
  EXPECT_EQ(GetActionArguments<11>(*open.actions[1]).GetParam3(), u"Cue 12");
  EXPECT_TRUE(GetActionArguments<11>(*open.actions[1]).GetParam1());
}

TEST_F(GlueFixture, NamesThatDoNotFitOrLeadNowhereAreRefused) {
  // The name is what follows the last slash or backslash, less its last extension only: "Reel
  // 5.final.prj" gives "Reel 5.final". Leading ".." folders vanish with the cut, but a name that
  // is itself "..", or is empty after a trailing separator, opens nothing.
  struct Case {
    std::string remote;
    const char16_t* opened;  // null: refused
  } cases[] = {
      {std::string(127, 'a'), nullptr},  // fits: 127 bytes and the terminator
      {std::string(128, 'a'), nullptr},
      {std::string(5000, 'b'), nullptr},
      {"..", nullptr},
      {"C:\\Mixes\\..", nullptr},
      {"..\\..\\etc\\passwd", u"passwd"},
      {"/home/x/../../Reel.prj", u"Reel"},
      {"Mixes\\", nullptr},
      {"Reel 4", u"Reel 4"},
      {"Reel 5.final.prj", u"Reel 5.final"},
  };
  // Null would mean refused, so an empty string, which no other case expects, stands for the long
  // name and is expanded in the loop.
  cases[0].opened = u"";  // marker: the 127-byte name is opened whole
  for (const Case& c : cases) {
    open.actions.clear();
    library.projectName = c.remote;
    // Called directly, so no connection has to be set up first.
    glue.KelsoProjectCallback(21, 0, 305, 1.0);
    if (c.opened == nullptr) {
      EXPECT_TRUE(open.actions.empty()) << c.remote.substr(0, 40);
      continue;
    }
    ASSERT_EQ(open.actions.size(), 1u) << c.remote.substr(0, 40);
    const std::u16string expected = c.opened[0] == 0 ? std::u16string(127, u'a') : std::u16string(c.opened);
    EXPECT_EQ(GetActionArguments<11>(*open.actions[0]).GetParam3(), expected);
  }
}

TEST_F(GlueFixture, TheSettingsDecideWhetherToConnectAndWhere) {
  // TearDown restores only the prompt setting, so this test saves and restores the whole structure
  // itself.
  const GlobalSetupSettings before = g_globalSetupSettings;
  bool connected = false;
  g_globalSetupSettings.useKelsoProtocol = false;
  // Four letters and the terminator. With a valid name in place, only the switch can be what
  // prevents connecting.
  std::memcpy(g_globalSetupSettings.kelsoClientName, u"desk", 5 * sizeof(char16_t));
  EXPECT_FALSE(glue.ConnectFromSettings(&connected));
  EXPECT_TRUE(library.calls.empty());
  g_globalSetupSettings.useKelsoProtocol = true;
  // Ending the string at its first character makes the name empty, though the later letters remain
  // in the array.
  g_globalSetupSettings.kelsoClientName[0] = 0;
  EXPECT_FALSE(glue.ConnectFromSettings(&connected));
  EXPECT_TRUE(library.calls.empty());
  std::memcpy(g_globalSetupSettings.kelsoClientName, u"desk", 5 * sizeof(char16_t));
  EXPECT_TRUE(glue.ConnectFromSettings(&connected));
  EXPECT_EQ(library.calls.front(), "connect desk");
  g_globalSetupSettings = before;
}

TEST_F(GlueFixture, Disconnecting) {
  bool connected = false;
  // With the flag false there is nothing to undo: it succeeds without touching the library.
  EXPECT_TRUE(glue.DisconnectKelsoCommunication(&connected));
  EXPECT_TRUE(library.calls.empty());
  ASSERT_TRUE(glue.SetupKelsoCommunication("desk", &connected));
  library.calls.clear();
  library.unsubscribeResult = 3;
  // A failed unsubscribe ends the sequence before close and disconnect, and the flag stays true,
  // so the caller can try again, as happens below.
  EXPECT_FALSE(glue.DisconnectKelsoCommunication(&connected));
  EXPECT_TRUE(connected);
  EXPECT_EQ(library.calls, (std::vector<std::string>{"unsubscribe"}));
  library.unsubscribeResult = 0;
  library.throwOnClose = true;
  LogCapture log;
  // An exception from close is caught and logged, and the link still counts as disconnected.
  EXPECT_TRUE(glue.DisconnectKelsoCommunication(&connected));
  EXPECT_FALSE(connected);
  EXPECT_TRUE(log.Contains("Caught an exception closing down KELSO communication"));
  library.throwOnClose = false;
  // Setting the flag by hand, without a new setup, is enough for the full sequence to run again,
  // here without failures.
  connected = true;
  library.calls.clear();
  EXPECT_TRUE(glue.DisconnectKelsoCommunication(&connected));
  EXPECT_EQ(library.calls, (std::vector<std::string>{"unsubscribe", "close", "disconnect"}));
}

}  // namespace
