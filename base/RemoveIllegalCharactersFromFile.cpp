#include "base/RemoveIllegalCharactersFromFile.h"

#include <cstdio>
#include <string>

#include "base/BufferedFileReader.h"
#include "base/BufferedFileWriter.h"
#include "base/DynamicBuffer.h"
#include "base/FunctionTimer.h"
#include "base/Log.h"
#include "platform/NativePath.h"
#include "platform/ReplaceFile.h"
#include "platform/WinText.h"

bool RemoveIllegalCharactersFromFile(const char16_t* input, const char16_t* output) {
  FunctionTimer timer("RemoveIllegalCharactersFromFile");
  constexpr int32_t kBufferSize = 64 * 1024;
  DynamicBuffer readBuffer(kBufferSize);
  DynamicBuffer writeBuffer(kBufferSize);
  if (readBuffer.GetData() == nullptr || writeBuffer.GetData() == nullptr) return false;

  const std::u16string temporary = plat::WideView(output).empty() ? std::u16string()
                                                                  : std::u16string(plat::WideView(output)) + u".cleaning~";
  BufferedFileReader reader;
  if (!reader.Open(input, readBuffer.GetData(), kBufferSize)) return false;
  BufferedFileWriter writer;
  // A plain (buffered) writer: an aligned one would pad the text with zero bytes.
  if (!writer.Open(temporary.c_str(), writeBuffer.GetData(), kBufferSize, 0)) {
    reader.Close();
    return false;
  }
  const std::string temporaryNative = plat::ToNativePath(std::u16string_view(temporary));
  bool ok = true;
  uint8_t byte = 0;
  while (reader.Read(&byte, 1) == 1) {
    const bool keep = byte == '\r' || byte == '\n' || (byte >= 0x20 && byte <= 0x7E);
    const uint8_t out = keep ? byte : static_cast<uint8_t>('_');
    if (!writer.Write(&out, 1)) {
      ok = false;
      break;
    }
  }
  reader.Close();
  if (!ok) {
    writer.Discard();
    std::remove(temporaryNative.c_str());
    return false;
  }
  writer.Close();
  if (!writer.Succeeded()) {
    std::remove(temporaryNative.c_str());
    return false;
  }
  const std::string outputNative = plat::ToNativePath(plat::WideView(output));
  if (!plat::ReplaceWithFile(temporaryNative, outputNative)) {
    LogMessage("RemoveIllegalCharactersFromFile - could not put the cleaned file in place");
    std::remove(temporaryNative.c_str());
    return false;
  }
  return true;
}
