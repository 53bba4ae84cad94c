#include "formats/adl/AdlImport.h"

#include "base/Log.h"
#include "formats/adl/AES31BisonReader.h"
#include "formats/project/EditEngineDataPushPull.h"
#include "media/store/PluginHolder.h"
#include "platform/WinText.h"
#include "runtime/VUI.h"

bool ImportAes31List(VDataPush* importer, const std::u16string& path, const Ptr<PluginHolder>& plugin,
                     int32_t pluginId) {
  AES31BisonReader reader;
  if (plugin) reader.SetEmbeddedMediaPlugin(plugin, pluginId);
  bool ok = false;
  try {
    ok = reader.Open(importer, path.c_str());
  } catch (const AES31_ErrorStruct& e) {
    LogMessage("AES31 import of %s stopped at line %d: %s", plat::Utf16ToUtf8(path).c_str(), int(e.line), e.what());
  } catch (const std::exception& e) {
    LogMessage("AES31 import of %s stopped: %s", plat::Utf16ToUtf8(path).c_str(), e.what());
  }
  if (!ok) UserMessage(u"Error reading file %s.\nFile could be corrupt, or invalid AES31 file.", path.c_str());
  return ok;
}

bool ImportAes31IntoProject(EditEngine& engine, std::u16string path) {
  if (path.empty()) {
    char16_t picked[AES31BisonReader::kPathLength] = {};
    if (!UserFileDialog(u"Import AES31 File", picked, u".adl", u"AES31 Files (*.adl)|*.adl||", true)) return false;
    picked[AES31BisonReader::kPathLength - 1] = 0;
    path = picked;
  }
  Ptr<EditEngineDataPushPull> seam(new EditEngineDataPushPull(&engine, true, 0));
  return ImportAes31List(seam.get(), path, Ptr<PluginHolder>(), 0);
}
