#include "formats/project/MTProjectCommands.h"

#include <exception>

#include "base/DFile.h"
#include "base/Log.h"
#include "formats/project/EditEngineDataPushPull.h"
#include "formats/project/MTContext.h"
#include "platform/WinText.h"
#include "runtime/VUI.h"

namespace {

constexpr int kMtPathLength = 260;

/// The path given, or the one the user picks; empty when the dialog was cancelled.
std::u16string MtCommandPath(std::u16string path, const char16_t* title, bool open) {
  if (!path.empty()) return path;
  char16_t picked[kMtPathLength] = {};
  if (!UserFileDialog(title, picked, u".MT", u"MT Project|*.MT|All Files|*.*||", open)) return std::u16string();
  picked[kMtPathLength - 1] = 0;
  return picked;
}

/// Lets the context go of its file and of the seam (the seam holds no reference back).
void MtCommandRelease(MTContext& context) {
  context.Close();
  context.SetDataPushPull(Ptr<VObject>());
}

}  // namespace

bool ImportMtIntoProject(EditEngine& engine, std::u16string path, const ImportCompositionOptions* options) {
  path = MtCommandPath(std::move(path), u"Select MT project to open", true);
  if (path.empty()) return false;
  Ptr<EditEngineDataPushPull> seam(new EditEngineDataPushPull(&engine, true, 0));
  if (options != nullptr) seam->SetImportOptions(*options);
  Ptr<MTContext> context(new MTContext());
  context->SetDataPushPull(Ptr<VObject>(seam));
  bool ok = false;
  try {
    ok = context->OpenExisting(path.c_str()) && context->Load();
  } catch (const std::exception& e) {
    LogMessage("MT import of %s stopped: %s", plat::Utf16ToUtf8(path).c_str(), e.what());
    UserWarning(u"Cannot load %s", path.c_str());
  }
  MtCommandRelease(*context);
  if (!ok) LogMessage("The MT project %s was not imported", plat::Utf16ToUtf8(path).c_str());
  return ok;
}

bool ExportMtFromProject(EditEngine& engine, std::u16string path, bool kwl3) {
  path = MtCommandPath(std::move(path), u"Export MT Project", false);
  if (path.empty()) return false;
  Ptr<EditEngineDataPushPull> seam(new EditEngineDataPushPull(&engine, true, 0));
  Ptr<MTContext> context(new MTContext());
  context->SetDataPushPull(Ptr<VObject>(seam));
  context->SelectVariant(kwl3);
  const bool existed = DFile::Exists(path.c_str());
  bool ok = false;
  try {
    ok = context->SaveAs(path.c_str());
  } catch (const std::exception& e) {
    LogMessage("MT export to %s stopped: %s", plat::Utf16ToUtf8(path).c_str(), e.what());
    UserWarning(u"SaveAs Failed - Critical Error");
  }
  MtCommandRelease(*context);
  // A save that failed half way leaves no file that looks like a project: the file was
  // this export's own (an existing one is never written).
  if (!ok && !existed && DFile::Exists(path.c_str())) DFile::Delete(path.c_str());
  if (ok) {
    LogMessage("Project exported as MT to %s", plat::Utf16ToUtf8(path).c_str());
  } else {
    LogMessage("The project was not exported as MT to %s", plat::Utf16ToUtf8(path).c_str());
  }
  return ok;
}
