// What the machine-window tests share: the built machine skins on a 1920 x 1080 desktop,
// a headless service that records warnings and answers questions, a private machine
// database, skin files and pictures written into a test folder, and the requests a
// machine posts.
#pragma once

#include <QCoreApplication>
#include <QImage>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "control/machines/MachineControlApi.h"
#include "control/machines/MachineDatabase.h"
#include "engines/VMachine.h"
#include "gui/dialogs/CMFCGuixDialog.h"
#include "gui/dialogs/tests/DialogsTestSupport.h"
#include "gui/draw/Assets.h"
#include "platform/tests/ScopedTempFolder.h"
#include "runtime/AppFolders.h"
#include "runtime/FrameRate.h"
#include "runtime/TimeDomain.h"

class MachineWindowsEnvironment {
 public:
  MachineWindowsEnvironment() {
    CMFCGuixDialog::SetDesktopRect(QRect(0, 0, 1920, 1080));
    HalvanApiInitialise();
    HalvanApiSetPicturesFolder(
        NativeToProgramPath((std::filesystem::path(BuiltAssetFolder()) / "HalvanPics").string()));
    SetMachineDatabaseFolder(m_machines.Path().string());
    ClearMachineDatabase();
    SetSystemFrameRate(FrameRate(25, 1, false));
  }
  ~MachineWindowsEnvironment() {
    ClearMachineDatabase();
    HalvanApiInitialise();
    CMFCGuixDialog::SetDesktopRect(QRect(0, 0, 1920, 1080));
  }
  WarningsSeen& Seen() { return m_seen; }
  const std::filesystem::path& MachinesFolder() const { return m_machines.Path(); }

 private:
  WarningsSeen m_seen;
  ScopedTempFolder m_machines{"orvix-machines"};
};

/// A skin file (UTF-16 with its mark) of `body` after the header; its program path.
inline std::u16string WriteMachineSkin(const std::filesystem::path& folder, const std::string& name,
                                       const std::u16string& body) {
  const std::u16string text = u"<PROJECT>\r\n{\r\n\t(VERSION)\t[1.1]\r\n}\r\n" + body;
  std::filesystem::create_directories(folder);
  std::ofstream out(folder / name, std::ios::binary);
  out.put(char(0xFF)).put(char(0xFE));
  for (const char16_t c : text) out.put(char(c & 0xFF)).put(char(c >> 8));
  return NativeToProgramPath((folder / name).string());
}

/// The requests a machine posts through its state callback.
struct PostedRequests {
  std::vector<MachineRequest> requests;
  static void Take(void* data, const MachineRequest& r) { static_cast<PostedRequests*>(data)->requests.push_back(r); }
  void Watch(VMachine& m) { m.SetStateCallback(&Take, this); }
};

/// Lets queued calls (the face plates' messages) run.
inline void DeliverPosted() {
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
}
