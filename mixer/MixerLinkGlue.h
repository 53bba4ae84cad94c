// MixerLinkGlue: the main program following a remote mixing console. When the console
// opens a project, the program opens its own project of the same name; when the
// console closes it, the program saves its own (unless the "Global Setup" setting
// "promptSaveWhenGetKelsoOpenCommand" is on, which instead carries save-old into the
// next open).
//
// The console's project state is its parameter 21:0:305: 0 without an open project,
// anything else with one. Its project name is cut to its file-name part (no folder,
// no extension); a name that does not fit the 128-byte buffer, or whose file-name
// part is empty, "." or "..", is refused, so a name from the link never leads out of
// the projects folder.
#pragma once

#include <cstdint>
#include <string>

class Actions;
class MixerLinkLibrary;

class MixerLinkGlue {
 public:
  static constexpr int32_t kModule = 21;
  static constexpr int32_t kChannel = 0;
  static constexpr int32_t kParameter = 305;
  static constexpr uint32_t kClientId = 0x4F525658;  // this program, as the broker knows it
  static constexpr size_t kProjectNameBytes = 128;

  MixerLinkGlue(MixerLinkLibrary& library, Actions& actions);

  /// Connects to the broker on `host`, opens the client link and subscribes to the
  /// console's project state; true (and `connected` set) when all three succeeded.
  bool SetupKelsoCommunication(const char* host, bool* connected);
  /// At start-up and after the mixer-link setup is confirmed: connects to the host of
  /// "kelsoClientName" when "useKelsoProtocol" is on; false (nothing tried) when off.
  bool ConnectFromSettings(bool* connected);
  /// True unless the unsubscription was refused (then `connected` stays true).
  bool DisconnectKelsoCommunication(bool* connected);
  /// The library's callback for the project-state parameter.
  void KelsoProjectCallback(int32_t module, int32_t channel, int32_t parameter, double value);
  /// Dispatches OpenProject (save old, create when not found, the name) at once.
  bool OpenProjectFromKelso(bool saveOld, const std::u16string& name);

  /// The file-name part of a console project name (folder and extension dropped);
  /// empty when it is refused.
  static std::u16string ProjectNameOf(const std::u16string& remoteName);

 private:
  MixerLinkLibrary& m_library;
  Actions& m_actions;
};
