#include "formats/qn4/Qn4Import.h"

#include <cstdio>
#include <cstring>

#include "base/Log.h"
#include "formats/project/EditEngineDataPushPull.h"
#include "formats/qn4/QN3BisonReader.h"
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

namespace {

void ReportStop(const std::u16string& path, const char* kind, int32_t line, const char* what) {
  LogMessage("%s import of %s stopped at line %d: %s", kind, plat::Utf16ToUtf8(path).c_str(), int(line), what);
  UserMessage(u"Failed to parse file %s\nline %d: %s", path.c_str(), int(line), plat::Utf8ToUtf16(what).c_str());
}

}  // namespace

bool ImportQnIntoProject(EditEngine& engine, std::u16string path) {
  if (path.empty()) {
    char16_t picked[QN4BisonReader::kPathLength] = {};
    if (!UserFileDialog(u"Import QN File", picked, u".qn", u"QN Files (*.qn)|*.qn||", true)) return false;
    picked[QN4BisonReader::kPathLength - 1] = 0;
    path = picked;
  }
  // A list whose first twelve bytes are "REVISION = 3" is a QN3 list; every other is
  // read as QN4 (which refuses other spellings at its first token).
  const bool qn3 = IsQn3List(path);
  const char* kind = qn3 ? "QN3" : "QN4";
  Ptr<EditEngineDataPushPull> seam(new EditEngineDataPushPull(&engine, true, 0));
  QN3BisonReader qn3Reader;
  QN4BisonReader qn4Reader;
  QN4BisonReader& reader = qn3 ? qn3Reader : qn4Reader;
  try {
    if (reader.Open(seam.get(), path.c_str())) return true;
    UserMessage(u"Failed to parse file %s", path.c_str());
  } catch (const QN4_ErrorStruct& e) {
    ReportStop(path, kind, e.line, e.what());
  } catch (const QN3_ErrorStruct& e) {
    ReportStop(path, kind, e.line, e.what());
  } catch (const std::exception& e) {
    LogMessage("%s import of %s stopped: %s", kind, plat::Utf16ToUtf8(path).c_str(), e.what());
    UserMessage(u"Failed to parse file %s", path.c_str());
  }
  return false;
}
