// orvix-tool media startup: the data source manager's start-up as the program runs it
// (rescan of the mapped drives, "InstalledDevices.dsm" in the base folder, the media
// folder list, the Dsm thread loading the folder databases), then its state, and
// optionally the media of files looked up through it.
//
//   media startup --map M=/folder[,N=/folder] --base /folder [--answers yes,no]
//                 [--machine N] [--nothread] [--switches "-NEVERSCAN -DOSCAN"]
//                 [--dump] [--guid ID[,ID]] [FILE...]
//
// FILE is a program path ("M:\TarvexAU\Media\take.wav"); each is associated with an
// identity when needed (the folder database is written at once) and opened. "--dump"
// writes the manager's state report to "Debugs.log" in the base folder and prints it.
// Each ID of "--guid" (a media identity text) is looked up by identity and its media
// printed with its sample count and file.
//
// orvix-tool media export: the same start-up, then the back-up of a project file and
// the media of FILEs onto the device at --to, as the project back-up command runs it.
//
//   media export --map M=/folder,N=/folder --base /folder --to N: --project PATH
//                [--answers yes,no] [--machine N] [--nothread] [--dump] [FILE...]
//
// It prints what the copy takes, then "export ok" or "export failed"; questions are
// answered from --answers (else no). It exits with 1 when anything failed, the save of
// the folder databases included.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/Log.h"
#include "media/store/DataSourceDevices.h"
#include "media/store/DataSourceManager.h"
#include "media/store/MediaGuid.h"
#include "media/store/VMedia.h"
#include "media/store/VSound.h"
#include "media/store/WindowsDevice.h"
#include "media/store/WindowsDeviceFolder.h"
#include "platform/DriveTable.h"
#include "platform/NativePath.h"
#include "platform/WinText.h"
#include "runtime/AppFolders.h"
#include "runtime/HeadlessUI.h"
#include "runtime/RegistryConfig.h"
#include "runtime/VUI.h"
#include "tools/ToolCommand.h"

namespace {

std::string N(const std::u16string& text) { return plat::Utf16ToUtf8(text); }

class StartupUI : public HeadlessUI {
 public:
  bool UserYesNo(const char16_t* text, bool defaultYes) override {
    std::fprintf(stderr, "question: %s\n", N(text).c_str());
    return HeadlessUI::UserYesNo(text, defaultYes);
  }
  void UserWarning(const char16_t* text) override {
    std::fprintf(stderr, "warning: %s\n", N(text).c_str());
    HeadlessUI::UserWarning(text);
  }
};

std::vector<std::string> SplitComma(const std::string& text) {
  std::vector<std::string> parts;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    parts.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

void PrintDevices(const char* label, const Ptr<DataSourceDeviceList>& devices) {
  if (!devices) return;
  DataSourceDeviceList::Position position;
  for (Ptr<VDataSourceDevice> d = devices->GetFirst(position); position; d = devices->GetNext(position)) {
    const std::string guid = d->GetDeviceGuid() ? N(DeviceGuidToMediaGuid(*d->GetDeviceGuid()).ToString()) : "-";
    std::printf("%s %s|%s|%s|priority %d|online %d|permanent %d\n", label, N(d->GetRootPath()).c_str(),
                N(d->GetDeviceName()).c_str(), guid.c_str(), d->GetRecordingPriority(), d->IsOnline() ? 1 : 0,
                d->IsPermanent() ? 1 : 0);
  }
}

/// Copies the latest state report of the debug log to the standard output.
void PrintStateReport() {
  std::ifstream in(plat::ToNativePath(GetBaseFolder(u"Debugs.log")), std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t start = text.rfind("DSM: ");
  if (start == std::string::npos) return;
  const std::size_t line = text.rfind('\n', start);
  std::string report = text.substr(line == std::string::npos ? 0 : line + 1);
  report.erase(std::remove(report.begin(), report.end(), '\r'), report.end());
  std::fputs(report.c_str(), stdout);
}

/// Maps the drives, sets the base folder and starts a process-wide manager as the
/// options say; 0, or the exit status of a bad option.
int StartManager(const ToolArgs& a, Ptr<DataSourceManager>& manager) {
  static StartupUI ui;
  SetCompanyName();
  SetGlobalUI(&ui);
  for (const std::string& answer : SplitComma(a.Get("answers"))) ui.PushAnswer(plat::Utf8ToUtf16(answer));
  for (const std::string& one : SplitComma(a.Get("map"))) {
    if (one.size() < 3 || one[1] != '=' || !plat::DriveTable::Get().SetMapping(one[0], one.substr(2))) {
      std::fprintf(stderr, "bad drive mapping \"%s\" (expected L=/absolute/folder)\n", one.c_str());
      return 2;
    }
  }
  const std::u16string base = plat::DriveTable::Get().ToProgramPath(a.Get("base"));
  if (base.empty()) {
    std::fprintf(stderr, "the base folder %s cannot be reached through a drive letter\n", a.Get("base").c_str());
    return 2;
  }
  SetBaseDirectory(base.c_str());
  if (a.Has("dump")) OpenDebugLog(GetBaseFolder(u"Debugs.log"), 0);
  std::string switches = a.Get("switches");
  if (a.Has("nothread")) switches += " -NOMEDIATHREAD";
  SetConfigCommandLine(plat::Utf8ToUtf16(switches).c_str());
  if (a.Has("machine")) SetWorkstationMachineNumber(static_cast<uint16_t>(std::stoul(a.Get("machine"))));

  manager = new DataSourceManager();
  SetDataSourceManager(manager);
  manager->Startup(Ptr<VProgressDisplay>());
  // Wait for the Dsm thread to load every folder database, as opening a project does.
  manager->WaitForUrgentScan(Ptr<VProgressDisplay>());
  return 0;
}

void StopManager(const Ptr<DataSourceManager>& manager) {
  manager->StopScanThread();
  SetDataSourceManager(Ptr<DataSourceManager>());
  SetGlobalUI(nullptr);
}

int RunStartup(const std::vector<std::string>& argv) {
  const ToolArgs a = ToolArgs::Parse(argv, {"nothread", "dump"});
  if (!a.Has("base")) return ToolUsage("media startup");
  Ptr<DataSourceManager> manager;
  if (const int bad = StartManager(a, manager)) return bad;

  std::printf("database %s\n", N(DataSourceManager::GetDeviceDatabasePath()).c_str());
  PrintDevices("device", manager->GetDeviceList());
  PrintDevices("nonmedia", manager->GetNonMediaDrives());
  Ptr<VDataSourceDevice> defaultDevice = manager->GetDefaultProjectDevice();
  std::printf("default project device %s\n", defaultDevice ? N(defaultDevice->GetDeviceName()).c_str() : "-");
  if (Ptr<MediaFolderList> folders = manager->GetMediaFolders()) {
    MediaFolderList::Position position;
    for (Ptr<DeviceFolder> f = folders->GetFirst(position); position; f = folders->GetNext(position)) {
      if (!f->HasClassName("DFolder")) continue;
      auto* folder = static_cast<WindowsDeviceFolder*>(f.get());
      std::printf("folder %s|load state %d|records %d\n", N(folder->GetFullPath()).c_str(), folder->GetLoadState(),
                  folder->GetRecordCount());
    }
  }
  std::printf("media dir %s\n", N(manager->GetMediaDir()).c_str());
  std::printf("scan thread %s|pass complete %d|visited %d of %d\n",
              manager->IsScanThreadRunning() ? "running" : "stopped", manager->IsScanPassComplete() ? 1 : 0,
              manager->GetScanVisitedCount(), manager->GetScanFolderCount());

  int status = 0;
  for (const std::string& file : a.positional) {
    MediaFileIdentity any;
    Ptr<VMedia> media = manager->GetMediaForFile(plat::Utf8ToUtf16(file).c_str(), any, nullptr, 1, true);
    if (!media) {
      std::printf("file %s|no media\n", file.c_str());
      status = 1;
      continue;
    }
    const bool same = manager->GetMediaFromGuid(media->GetGuid(), nullptr, true).get() == media.get();
    std::printf("file %s|%s|%s|online %d|same object %d\n", file.c_str(), N(media->GetGuid().ToString()).c_str(),
                media->GetClassName(), media->IsOnline() ? 1 : 0, same ? 1 : 0);
  }
  for (const std::string& text : SplitComma(a.Get("guid"))) {
    const MediaGuid guid = MediaGuid::FromString(plat::Utf8ToUtf16(text).c_str());
    Ptr<VMedia> media = guid.IsValid() ? manager->GetMediaFromGuid(guid, nullptr, true) : Ptr<VMedia>();
    if (!media) {
      std::printf("guid %s|no media\n", text.c_str());
      status = 1;
      continue;
    }
    char16_t path[DataSourceManager::kPathLength] = {};
    media->GetFilename(path);
    const long long samples = media->IsAudio() ? static_cast<long long>(PtrCast<VSound>(media)->GetNumSamples()) : 0;
    std::printf("guid %s|%s|%s|online %d|samples %lld|%s\n", text.c_str(), N(media->GetGuid().ToString()).c_str(),
                media->GetClassName(), media->IsOnline() ? 1 : 0, samples, N(path).c_str());
  }
  std::printf("media in tree %d\n", manager->CountMediaOfType(-1));
  if (a.Has("dump")) {
    manager->DumpState();
    PrintStateReport();
  }
  StopManager(manager);
  return status;
}

int RunExport(const std::vector<std::string>& argv) {
  const ToolArgs a = ToolArgs::Parse(argv, {"nothread", "dump"});
  if (!a.Has("base") || !a.Has("to") || !a.Has("project")) return ToolUsage("media export");
  Ptr<DataSourceManager> manager;
  if (const int bad = StartManager(a, manager)) return bad;

  // The target: the listed device whose root is --to.
  std::u16string root = plat::Utf8ToUtf16(a.Get("to"));
  AppendBackslash(root);
  Ptr<VDataSourceDevice> target;
  if (Ptr<DataSourceDeviceList> devices = manager->GetDeviceList()) {
    DataSourceDeviceList::Position position;
    for (Ptr<VDataSourceDevice> d = devices->GetFirst(position); position; d = devices->GetNext(position)) {
      if (plat::WideCompareNoCase(d->GetRootPath(), root) == 0) target = d;
    }
  }
  int status = 0;
  if (!target) {
    std::fprintf(stderr, "no media device at %s\n", a.Get("to").c_str());
    status = 2;
  } else {
    // The project's media are the FILEs given.
    Ptr<MediaGuidTree> identities(new MediaGuidTree());
    for (const std::string& file : a.positional) {
      MediaFileIdentity any;
      Ptr<VMedia> media = manager->GetMediaForFile(plat::Utf8ToUtf16(file).c_str(), any, nullptr, 1, true);
      if (!media) {
        std::printf("file %s|no media\n", file.c_str());
        status = 1;
        continue;
      }
      Ptr<MediaGuidContainer> entry(new MediaGuidContainer(media->GetGuid()));
      MediaGuidTree::Position position;
      if (!identities->Find(entry, position)) identities->Insert(entry);
    }
    Ptr<DeviceProjectInfo> project(new DeviceProjectInfo(plat::Utf8ToUtf16(a.Get("project")), u""));
    MediaCopyTotals totals;
    manager->GetMediaCopyTotals(identities, &totals, target, false);
    std::printf("to copy %lld media|%lld bytes|offline %lld\n", static_cast<long long>(totals.mediaToCopy),
                static_cast<long long>(totals.bytesToCopy), static_cast<long long>(totals.offlineMedia));
    const bool done = manager->ExportProjectToDevice(project, target, identities);
    std::printf("export %s\n", done ? "ok" : "failed");
    if (!done) status = 1;
    // The records of copied files go into the target's folder database now; a
    // database that could not be saved fails the export.
    if (!manager->SaveFolderDatabases()) {
      std::fprintf(stderr, "the folder databases could not all be saved\n");
      status = 1;
    }
  }
  if (a.Has("dump")) manager->DumpState();
  StopManager(manager);
  return status;
}

ToolCommand startupCommand("media startup",
                           "--base DIR [--map L=/folder,...] [--answers ...] [--machine N] [--nothread] "
                           "[--switches \"-NEVERSCAN -DOSCAN\"] [--dump] [--guid ID,...] [FILE...]",
                           "starts the data source manager and prints its devices, folders and the media of FILEs",
                           RunStartup);
ToolCommand exportCommand("media export",
                          "--base DIR --to L: --project PATH [--map L=/folder,...] [--answers ...] [--machine N] "
                          "[--nothread] [--dump] [FILE...]",
                          "backs the project file and the media of FILEs up onto the media device at L:",
                          RunExport);

}  // namespace
