#include "runtime/StartUpSweep.h"

#include <algorithm>

#include "base/Log.h"
#include "platform/NativePath.h"
#include "platform/ReplaceFile.h"
#include "runtime/AppFolders.h"
#include "runtime/ConfigSection.h"

std::vector<std::string> StartUpSweepFolders(const std::vector<std::u16string>& more) {
  std::vector<std::u16string> folders;
  if (GetBaseFolder()[0] != 0) {
    const char16_t* const own[] = {
        GetBaseFolder(),          GetDebugFolder(),        GetProjectsFolder(),     GetMacrosFolder(),
        GetEQPresetsFolder(),     GetFadePresetsFolder(),  GetEdlConfigFolder(),    GetUndoFolder(),
        GetMediaFolder(),         GetDissolvesFolder(),    GetProfilesFolder(),     GetTempFolder(),
        GetPicturesFolder(),      GetMachinesFolder(),     GetCapturePresetFolder(), GetDeviceInfoFolder()};
    // (each folder function hands out a buffer of its own that the next call may reuse)
    for (const char16_t* folder : own) folders.emplace_back(folder);
  }
  // Where the user last exported to, as the settings remember it (read here, so that a
  // command without the program's settings loaded sweeps them too).
  {
    ConfigSection s(u"Export");
    folders.push_back(s.String(u"exportWaveFolder", u""));
    folders.push_back(s.String(u"exportProjectFolder", u""));
  }
  {
    ConfigSection s(u"DataSource");
    folders.push_back(s.String(u"ExportProjectToFolder", u""));
  }
  folders.insert(folders.end(), more.begin(), more.end());
  std::vector<std::string> native;
  for (const std::u16string& folder : folders) {
    if (folder.empty()) continue;
    std::string path = plat::ToNativePath(folder);
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    if (path.empty() || std::find(native.begin(), native.end(), path) != native.end()) continue;
    native.push_back(path);
  }
  return native;
}

int SweepEndedPartialFiles(const std::vector<std::u16string>& more) {
  int removed = 0;
  for (const std::string& folder : StartUpSweepFolders(more)) {
    const int here = plat::RemoveEndedPartialFiles(folder);
    if (here > 0) LogMessage("Start-up: removed %d partial file(s) of writes that did not finish in %s", here, folder.c_str());
    removed += here;
  }
  return removed;
}
