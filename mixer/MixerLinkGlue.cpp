/*
 * Follows a remote console over MixerLinkLibrary and turns changes of its project state into
 * actions of this program. Setup runs connect, open and subscribe in that order, since each step
 * needs the one before it, and disconnecting undoes them in reverse. Once subscribed,
 * KelsoProjectCallback receives the state: zero may save the current project, any other value
 * fetches the console's project name, reduces it with ProjectNameOf and posts an open action. The
 * caller owns the `connected` flag, which is what DisconnectKelsoCommunication goes by.
 */
#include "mixer/MixerLinkGlue.h"

#include <cstring>

#include "actions/ActionArguments.h"
#include "actions/Actions.h"
#include "base/Log.h"
#include "mixer/MixerLinkLibrary.h"
#include "platform/WinText.h"
#include "runtime/RegistryConfig.h"
#include "runtime/VUI.h"

namespace {
constexpr int32_t kOpenProject = 11;
constexpr int32_t kSaveProject = 14;
}  // namespace

MixerLinkGlue::MixerLinkGlue(MixerLinkLibrary& library, Actions& actions) : m_library(library), m_actions(actions) {}

// `connected` is written only after all three steps succeed, so a false return leaves the caller's
// flag as it was.
bool MixerLinkGlue::SetupKelsoCommunication(const char* host, bool* connected) {
  if (host == nullptr || host[0] == '\0') return false;
  const std::u16string wideHost = plat::NarrowToUtf16(host);
  LogMessageW(u"Connecting to KELSO at %s", wideHost.c_str());
  UserMessage(u"Connecting to KELSO at %s", wideHost.c_str());
  if (m_library.Connect(host) != 0) {
    LogMessageW(u"CMainFrame::SetupKelsoCommunication - Unable to connect to: %s", wideHost.c_str());
    UserWarning(u"Unable to connect to KELSO server %s for communication", wideHost.c_str());
    return false;
  }
  LogMessageW(u"Connected to KELSO client: %s", wideHost.c_str());
  UserMessage(u"Connected to KELSO client: %s", wideHost.c_str());
  if (m_library.Open(kClientId) != 0) {
    const char16_t* message = u"Can not open communictaion with client.";
    LogMessageW(u"CMainFrame::SetupKelsoCommunication - %s", message);
    UserWarning(u"%s", message);
    return false;
  }
  // The callback captures `this`, so this object has to outlive the subscription.
  auto callback = [this](int32_t module, int32_t channel, int32_t parameter, double value) {
    KelsoProjectCallback(module, channel, parameter, value);
  };
  if (m_library.SubscribeParameter(kModule, kChannel, kParameter, 0, callback) != 0) {
    LogMessageW(u"CMainFrame::SetupKelsoCommunication - Can not subscribe to %d:%d:%d ", kModule, kChannel,
                kParameter);
    return false;
  }
  if (connected != nullptr) *connected = true;
  return true;
}

bool MixerLinkGlue::ConnectFromSettings(bool* connected) {
  if (!g_globalSetupSettings.useKelsoProtocol) return false;
  const std::string host = plat::Utf16ToUtf8(plat::WideView(g_globalSetupSettings.kelsoClientName));
  return SetupKelsoCommunication(host.c_str(), connected);
}

bool MixerLinkGlue::DisconnectKelsoCommunication(bool* connected) {
  if (connected == nullptr || !*connected) return true;
  try {
    // A refused unsubscription returns before Close, so link and flag stay as they were and the
    // call can be repeated.
    if (m_library.UnSubscribeParameter(kModule, kChannel, kParameter) != 0) {
      LogMessageW(u"CMainFrame::DisconnectKelsoCommunication - can not un-subscribe from %d:%d:%d", kModule, kChannel,
                  kParameter);
      return false;
    }
    m_library.Close();
    m_library.Disconnect();
  } catch (...) {
    // An exception counts as disconnected: control falls through to clear the flag and return
    // true.
    LogMessage("CMainFrame::DisconnectKelsoCommunication - Caught an exception closing down KELSO communication");
  }
  *connected = false;
  return true;
}

void MixerLinkGlue::KelsoProjectCallback(int32_t, int32_t, int32_t, double value) {
  LogMessageW(u"********* Recieved a message *********");
  const bool promptSave = g_globalSetupSettings.promptSaveWhenGetKelsoOpenCommand;
  if (value == 0.0) {
    // With the prompt setting on nothing is saved here; the next open carries the setting as its
    // save-old argument.
    if (!promptSave) m_actions.DoAction(kSaveProject);
    return;
  }
  // One byte more than the library may use: a library that writes its whole buffer
  // without a terminator still leaves one here.
  char buffer[kProjectNameBytes + 1] = {};
  if (m_library.GetProjectName(buffer, kProjectNameBytes) != 0) return;
  buffer[kProjectNameBytes] = '\0';
  // 127 bytes is the longest name accepted; one that fills all 128 may have been cut and could
  // name another project.
  if (std::strlen(buffer) >= kProjectNameBytes) {
    LogMessage("Project name from KELSO is too long; ignored");
    return;
  }
  LogMessage("Project opened: %s", buffer);
  const std::u16string name = ProjectNameOf(plat::NarrowToUtf16(buffer));
  if (name.empty()) {
    LogMessage("Project name from KELSO names no project; ignored");
    return;
  }
  OpenProjectFromKelso(promptSave, name);
}

bool MixerLinkGlue::OpenProjectFromKelso(bool saveOld, const std::u16string& name) {
  ActionArguments<kOpenProject> args(saveOld, true, name);
  return args.Post(m_actions);
}

// Example: "D:\shows\News.v2.prj" gives "News.v2", as only the last extension goes.
std::u16string MixerLinkGlue::ProjectNameOf(const std::u16string& remoteName) {
  const size_t slash = remoteName.find_last_of(u"\\/:");
  std::u16string name = slash == std::u16string::npos ? remoteName : remoteName.substr(slash + 1);
  const size_t dot = name.find_last_of(u'.');
  // A leading dot is kept, so ".prj" stays whole, while ".." shrinks to "." and is refused below.
  if (dot != std::u16string::npos && dot != 0) name.erase(dot);
  if (name.empty() || name == u"." || name == u"..") return std::u16string();
  for (char16_t c : name) {
    if (c < 0x20) return std::u16string();
  }
  return name;
}
