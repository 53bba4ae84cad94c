// orvix-tool media devices, media format, media associate and media lock: media
// devices on mapped drive letters and the shared folder database, seen from outside.
//
// Drive letters are mapped with "--map L=/folder[,L=/folder...]". Questions are
// answered from "--answers yes,no,..." (then the headless setting) and each is printed
// to stderr as "question: ..." when it is asked. "--machine N" sets the workstation's
// machine number (several simulated workstations on one machine); QUILLON_HOST_NAME
// sets the host name that the folder database records.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "base/Log.h"
#include "media/store/DeviceFolder.h"
#include "media/store/FolderLock.h"
#include "media/store/MediaGuid.h"
#include "media/store/WindowsDevice.h"
#include "media/store/WindowsDeviceFolder.h"
#include "platform/DriveTable.h"
#include "platform/WinText.h"
#include "runtime/AppFolders.h"
#include "runtime/HeadlessUI.h"
#include "tools/ToolCommand.h"

namespace {

std::string N(const std::u16string& text) { return plat::Utf16ToUtf8(text); }

// The headless service, telling each question and warning on stderr as it happens.
class ToolUI : public HeadlessUI {
 public:
  bool UserYesNo(const char16_t* text, bool defaultYes) override {
    std::fprintf(stderr, "question: %s\n", N(text).c_str());
    std::fflush(stderr);
    const bool answer = HeadlessUI::UserYesNo(text, defaultYes);
    std::fprintf(stderr, "answer: %s\n", answer ? "yes" : "no");
    std::fflush(stderr);
    return answer;
  }
  void UserWarning(const char16_t* text) override {
    std::fprintf(stderr, "warning: %s\n", N(text).c_str());
    std::fflush(stderr);
    HeadlessUI::UserWarning(text);
  }
};

ToolUI& GetToolUI() {
  static ToolUI ui;
  return ui;
}

bool Setup(const ToolArgs& a) {
  SetCompanyName();
  SetGlobalUI(&GetToolUI());
  const std::string answers = a.Get("answers");
  for (std::size_t start = 0; start < answers.size();) {
    std::size_t end = answers.find(',', start);
    if (end == std::string::npos) end = answers.size();
    GetToolUI().PushAnswer(plat::Utf8ToUtf16(answers.substr(start, end - start)));
    start = end + 1;
  }
  const std::string maps = a.Get("map");
  for (std::size_t start = 0; start < maps.size();) {
    std::size_t end = maps.find(',', start);
    if (end == std::string::npos) end = maps.size();
    const std::string one = maps.substr(start, end - start);
    if (one.size() < 3 || one[1] != '=' || !plat::DriveTable::Get().SetMapping(one[0], one.substr(2))) {
      std::fprintf(stderr, "bad drive mapping \"%s\" (expected L=/absolute/folder)\n", one.c_str());
      return false;
    }
    start = end + 1;
  }
  if (a.Has("machine")) SetWorkstationMachineNumber(static_cast<uint16_t>(std::stoul(a.Get("machine"))));
  LoadMediaGuidCounter();
  return true;
}

std::u16string RootOf(const std::string& text) {
  if (text.size() < 2 || text[1] != ':') return std::u16string();
  std::u16string root = plat::Utf8ToUtf16(text.substr(0, 2));
  root[0] = static_cast<char16_t>(std::toupper(root[0]));
  return root + u"\\";
}

// Probes a device and takes it into use as the start-up rescan would.
Ptr<WindowsDevice> ProbedDevice(const std::u16string& root) {
  Ptr<WindowsDevice> device(new WindowsDevice(root.c_str()));
  if (device->ProbeDevice() && device->IsInitialised()) device->SetOnline(true);
  return device;
}

void PrintDevice(WindowsDevice& device) {
  const Ptr<DeviceGuid>& guid = device.GetDeviceGuid();
  std::printf("%s %s|%s|%s|%s|%s|%lld\n", N(device.GetRootPath()).c_str(), N(device.GetStatusText()).c_str(),
              N(device.GetDeviceName()).c_str(), guid ? N(DeviceGuidToMediaGuid(*guid).ToString()).c_str() : "-",
              device.GetRootWord().empty() ? "-" : N(device.GetRootWord()).c_str(),
              N(device.GetMediaKindName()).c_str(), static_cast<long long>(device.GetFreeDeviceSpace()));
  if (Ptr<DeviceFolderList> folders = device.GetFolders()) {
    DeviceFolderList::Position position;
    for (Ptr<DeviceFolder> f = folders->GetFirst(position); position; f = folders->GetNext(position)) {
      std::printf("  folder %s\n", N(static_cast<WindowsDeviceFolder*>(f.get())->GetFullPath()).c_str());
    }
  }
}

// media devices: every mapped letter (Z: only when mapped by hand) probed and listed.
int RunDevices(const std::vector<std::string>& argv) {
  const ToolArgs a = ToolArgs::Parse(argv);
  if (!Setup(a)) return 2;
  for (const auto& [letter, folder] : plat::DriveTable::Get().GetMappings()) {
    if (letter == 'Z' && folder == "/") continue;
    const std::u16string root = std::u16string(1, static_cast<char16_t>(letter)) + u":\\";
    Ptr<WindowsDevice> device = ProbedDevice(root);
    PrintDevice(*device);
  }
  return 0;
}

// media format L: -- formats the drive and lists it as a re-probe sees it.
int RunFormat(const std::vector<std::string>& argv) {
  const ToolArgs a = ToolArgs::Parse(argv);
  if (a.positional.size() != 1 || !Setup(a)) return ToolUsage("media format");
  const std::u16string root = RootOf(a.positional[0]);
  if (root.empty()) return ToolUsage("media format");
  Ptr<WindowsDevice> device(new WindowsDevice(root.c_str()));
  device->ProbeDevice();
  if (!device->Format()) {
    std::fprintf(stderr, "format failed\n");
    return 1;
  }
  PrintDevice(*ProbedDevice(root));
  return 0;
}

// media associate FILE...: the identity of each file through its drive's device, saved
// at once; prints "IDENTITY NAME" per file. Status 1 when a record could not be saved.
int RunAssociate(const std::vector<std::string>& argv) {
  const ToolArgs a = ToolArgs::Parse(argv);
  if (a.positional.empty() || !Setup(a)) return ToolUsage("media associate");
  int status = 0;
  for (const std::string& file : a.positional) {
    const std::u16string path = plat::Utf8ToUtf16(file);
    const std::u16string root = RootOf(file);
    Ptr<WindowsDevice> device = ProbedDevice(root);
    if (!device->IsInitialised()) {
      std::fprintf(stderr, "%s: not a media device\n", N(root).c_str());
      status = 1;
      continue;
    }
    const uint32_t fields[6] = {};
    const MediaGuid guid = device->AssociateFileToGuid(path.c_str(), fields, nullptr, 1, true);
    Ptr<DeviceFolder> folder = device->FindOrMakeFolder(path.c_str());
    const bool saved = folder && !static_cast<WindowsDeviceFolder*>(folder.get())->IsDirty();
    std::printf("%s %s%s\n", N(guid.ToString()).c_str(), file.c_str(), saved ? "" : " (not saved)");
    if (guid.IsNull() || !saved) status = 1;
  }
  return status;
}

// media lock FOLDER [--hold S]: takes the folder's lock file, prints "locked" and holds
// it for S seconds (default 60).
int RunLock(const std::vector<std::string>& argv) {
  const ToolArgs a = ToolArgs::Parse(argv);
  if (a.positional.size() != 1 || !Setup(a)) return ToolUsage("media lock");
  FolderLock lock;
  std::u16string folder = plat::Utf8ToUtf16(a.positional[0]);
  while (!folder.empty() && folder.back() == u'\\') folder.pop_back();
  if (lock.Acquire(folder) != FolderLock::Result::kAcquired) {
    std::printf("not locked\n");
    return 1;
  }
  std::printf("locked\n");
  std::fflush(stdout);
  std::this_thread::sleep_for(std::chrono::seconds(std::stoi(a.Get("hold", "60"))));
  lock.Release();
  return 0;
}

const char* const kCommon = "[--map L=/folder,...] [--answers yes,no,...] [--machine N]";

ToolCommand devicesCommand("media devices", kCommon,
                           "probes every mapped drive letter as a media device and lists it: root, status, name, "
                           "identity, root folder, media kind, free bytes, then its media folders",
                           RunDevices);
ToolCommand formatCommand("media format", "L: [--map ...] [--answers ...]",
                          "formats a mapped drive as a media device and lists it as a new probe sees it", RunFormat);
ToolCommand associateCommand("media associate", "FILE... [--map ...] [--answers ...] [--machine N]",
                             "the identity of each file from its folder's database (making and saving a record "
                             "when needed); status 1 when a record could not be saved",
                             RunAssociate);
ToolCommand lockCommand("media lock", "FOLDER [--hold SECONDS] [--map ...]",
                        "holds a media folder's database lock file, printing \"locked\" once it is held", RunLock);

}  // namespace
