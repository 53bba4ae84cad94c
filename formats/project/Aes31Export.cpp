#include "formats/project/Aes31Export.h"

#include "base/Log.h"
#include "formats/project/Aes31Context.h"
#include "formats/project/EditEngineDataPushPull.h"
#include "platform/WinText.h"
#include "runtime/VUI.h"

bool ExportAes31FromProject(EditEngine& engine, std::u16string path, bool copyMedia, bool convertRate, bool snap) {
  if (path.empty()) {
    char16_t picked[260] = {};
    if (!UserFileDialog(u"Export AES31 File", picked, u".adl", u"AES31 Files (*.adl)|*.adl||", false)) return false;
    picked[259] = 0;
    path = picked;
  }
  Ptr<EditEngineDataPushPull> seam(new EditEngineDataPushPull(&engine, true, 0));
  Ptr<Aes31Context> context(new Aes31Context());
  context->SetCopyMedia(copyMedia);
  context->SetConvertRate(convertRate);
  context->SetSnap(snap);
  context->SetDataPushPull(seam);
  bool ok = false;
  try {
    ok = context->SaveAs(path.c_str());
  } catch (const std::exception& e) {
    LogMessage("AES31 export to %s stopped: %s", plat::Utf16ToUtf8(path).c_str(), e.what());
  }
  if (!ok) UserMessage(u"Export failed. Check the logs for specific errors");
  return ok;
}
