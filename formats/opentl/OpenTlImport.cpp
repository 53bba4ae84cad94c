/*
 * Takes a path, or a file picked by the user, runs it through an OpenTLBisonReader into a seam
 * over the edit engine, and turns each failed read into a user message and a false result.
 */
#include "formats/opentl/OpenTlImport.h"

#include "base/Log.h"
#include "formats/opentl/OpenTLBisonReader.h"
#include "formats/project/EditEngineDataPushPull.h"
#include "platform/WinText.h"
#include "runtime/VUI.h"

bool ImportOpenTlIntoProject(EditEngine& engine, std::u16string path) {
  if (path.empty()) {
    char16_t picked[OpenTLBisonReader::kPathLength] = {};
    if (!UserFileDialog(u"Import OpenTL File", picked, u".tl", u"OpenTL Files (*.tl)|*.tl||", true)) return false;
    picked[OpenTLBisonReader::kPathLength - 1] = 0;
    path = picked;
  }
  Ptr<EditEngineDataPushPull> seam(new EditEngineDataPushPull(&engine, true, 0));
  OpenTLBisonReader reader;
  try {
    // Open can also give false without throwing, as it does when a track file is not found.
    if (reader.Open(path.c_str(), seam.get())) return true;
    UserMessage(u"Failed to import the OpenTL project %s", path.c_str());
  } catch (const TL_ErrorStruct& e) {
    // TL_ErrorStruct derives from std::exception, so its handler has to come first or the line
    // number would be lost.
    LogMessage("OpenTL import of %s stopped at line %d: %s", plat::Utf16ToUtf8(path).c_str(), int(e.line), e.what());
    UserMessage(u"Failed to import the OpenTL project %s\nline %d: %s", path.c_str(), int(e.line),
                plat::Utf8ToUtf16(e.what()).c_str());
  } catch (const std::exception& e) {
    LogMessage("OpenTL import of %s stopped: %s", plat::Utf16ToUtf8(path).c_str(), e.what());
    UserMessage(u"Failed to import the OpenTL project %s", path.c_str());
  }
  return false;
}
