/*
 * Takes one OMF file from its path into an open project and tells the user when that fails.
 * ImportOmfIntoProject settles the path and the options and wraps the engine in an importer.
 * RunOmfImport then checks the file on disk, has OmfImportIntoEdls read it into a list of
 * compositions, and pushes their clips last. NewProject comes before the read because the read
 * itself already sends rates and media to the importer.
 */
#include "formats/omf/OmfImport.h"

#include <sys/stat.h>

#include "base/Log.h"
#include "formats/omf/OmfClipPush.h"
#include "formats/omf/OmfCompositionMob.h"
#include "formats/omf/OmfFileMedia.h"
#include "formats/omf/OmfImportDriver.h"
#include "formats/project/EditEngineDataPushPull.h"
#include "platform/DriveTable.h"
#include "platform/WinText.h"
#include "runtime/VUI.h"
#include "timeline/model/VClip.h"

bool RunOmfImport(VDataPush* importer, const std::u16string& path, OmfImportOptions options,
                  const std::vector<std::u16string>& searchFolders) {
  if (importer == nullptr) return false;
  InstallOmfImportServices();
  // The driver scans master mobs and tracks only in this mode, so the mode the caller passed is
  // overridden.
  options.importMode = OmfImportOptions::kImportMode;
  const std::string native = plat::DriveTable::Get().ToNative(std::u16string_view(path));
  struct stat st {};
  if (native.empty() || ::stat(native.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    LogMessage("%s: Cannot read FILE %s", "ImportOMF", plat::Utf16ToUtf8(path).c_str());
    const std::u16string text = u"The OMF file " + path + u" cannot be opened.";
    UserWarning(u"%s", text.c_str());
    return false;
  }
  // The limit is 2^31 bytes: 2147483647 passes and 2147483648 is refused, before the importer is
  // touched.
  if (st.st_size >= (int64_t(1) << 31)) {
    UserWarning(u"Sorry file too large.  Files must be under 2.0 gigabytes.");
    return false;
  }
  importer->BeginProgress(1000, u"Import OMF", false);
  importer->NewProject(path.c_str(), 0, 0, nullptr);
  ContainerOfOmfEdls allEdls;
  std::string failure;
  const int32_t result = OmfImportIntoEdls(native, options, searchFolders, allEdls, importer, nullptr, &failure);
  const bool cancelled = importer->IsProgressCancelled();
  // Nothing to import is no import: the user is told why (a cancel they know of).
  const Ptr<SortedMasterMobs> masters = importer->GetSortedMasterMobs();
  if (result == 1 && allEdls.empty() && (!masters || masters->GetMobs().GetCount() == 0)) {
    failure = "it holds no composition and no master mob";
  }
  // A failure text counts even beside a result of 1, which is how an empty file is turned away.
  const bool imported = result == 1 && failure.empty() && !cancelled;
  if (!imported && !cancelled) {
    if (failure.empty()) failure = "it cannot be read";
    const std::u16string text = u"The OMF file " + path + u" was not imported: " + plat::Utf8ToUtf16(failure) + u".";
    UserWarning(u"%s", text.c_str());
  }
  if (imported) OmfImportPushClips(allEdls, importer, options);
  // Runs after a failure or a cancel too, since the progress and the project were begun above.
  importer->EndOfImport();
  return imported;
}

bool ImportOmfIntoProject(EditEngine& engine, std::u16string path) {
  if (path.empty()) {
    char16_t picked[260] = {};
    if (!UserFileDialog(u"Import OMF File", picked, u".omf", u"OMF Files (*.omf)|*.omf||", true)) return false;
    picked[259] = 0;
    path = picked;
  }
  Ptr<EditEngineDataPushPull> seam(new EditEngineDataPushPull(&engine, true, 0));
  OmfImportOptions options = ProcessOmfImportOptions();
  return RunOmfImport(seam.get(), path, options, {});
}
