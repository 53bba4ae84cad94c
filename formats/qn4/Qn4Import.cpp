#include "formats/qn4/Qn4Import.h"

#include <cstdio>
#include <cstring>

#include "base/Log.h"
#include "formats/project/EditEngineDataPushPull.h"
#include "formats/qn4/QN4BisonReader.h"
#include "platform/DriveTable.h"
#include "platform/WinText.h"
#include "runtime/VUI.h"

bool IsQn3List(const std::u16string& path) {
  const std::string native = plat::DriveTable::Get().ToNative(path);
  std::FILE* file = native.empty() ? nullptr : std::fopen(native.c_str(), "rb");
  if (file == nullptr) return false;
  char head[12] = {};
  const size_t n = std::fread(head, 1, sizeof head, file);
  std::fclose(file);
  return n == sizeof head && std::memcmp(head, "REVISION = 3", sizeof head) == 0;
}

bool ImportQnIntoProject(EditEngine& engine, std::u16string path) {
  if (path.empty()) {
    char16_t picked[QN4BisonReader::kPathLength] = {};
    if (!UserFileDialog(u"Import QN File", picked, u".qn", u"QN Files (*.qn)|*.qn||", true)) return false;
    picked[QN4BisonReader::kPathLength - 1] = 0;
    path = picked;
  }
  if (IsQn3List(path)) {
    LogMessage("%s is a QN3 list, which this program does not read", plat::Utf16ToUtf8(path).c_str());
    UserMessage(u"Failed to parse file %s\nQN3 edit lists cannot be read.", path.c_str());
    return false;
  }
  Ptr<EditEngineDataPushPull> seam(new EditEngineDataPushPull(&engine, true, 0));
  QN4BisonReader reader;
  try {
    if (reader.Open(seam.get(), path.c_str())) return true;
    UserMessage(u"Failed to parse file %s", path.c_str());
  } catch (const QN4_ErrorStruct& e) {
    LogMessage("QN4 import of %s stopped at line %d: %s", plat::Utf16ToUtf8(path).c_str(), int(e.line), e.what());
    UserMessage(u"Failed to parse file %s\nline %d: %s", path.c_str(), int(e.line),
                plat::Utf8ToUtf16(e.what()).c_str());
  } catch (const std::exception& e) {
    LogMessage("QN4 import of %s stopped: %s", plat::Utf16ToUtf8(path).c_str(), e.what());
    UserMessage(u"Failed to parse file %s", path.c_str());
  }
  return false;
}
