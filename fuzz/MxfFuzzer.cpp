// Fuzz target of the MXF reader: each input is written to a file of its own, opened by
// MxfFileReader, and every track is walked: edit-unit offsets, edit units read as the
// players read them (sound with its WAV header, AES3 unpacked), the MPEG pattern, the
// index database of picture tracks, and sample fills of sound tracks.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "formats/foreign/MxfFileReader.h"
#include "formats/foreign/MxfSound.h"
#include "fuzz/FuzzInputFile.h"
#include "platform/WinText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = fuzz_input::WriteInput("orvix-mxf-fuzz", data, size);
  static const std::u16string widePath = plat::Utf8ToUtf16(path);
  Ptr<MxfFileReader> reader = MxfFileReader::Create();
  if (!reader->Open(widePath.c_str())) return 0;
  const auto& essences = reader->GetEssences();
  for (int32_t e = 0; e < int32_t(essences.size()); ++e) {
    for (int32_t t = 0; t < int32_t(essences[std::size_t(e)].tracks.size()); ++t) {
      const int64_t units = reader->GetEditUnitCount(t, e);
      for (int64_t u : {int64_t(0), int64_t(1), units / 2, units - 1, units}) {
        int64_t offset = 0, length = 0;
        reader->GetOffsetOfEditUnit(t, e, u, &offset, &length);
        std::lock_guard<std::recursive_mutex> lock(reader->GetLock());
        const uint8_t* bytes = nullptr;
        int32_t n = 0;
        if (reader->ReadAnEditUnit(e, t, u, &bytes, &n, u == 0) && n > 0) {
          volatile uint8_t sink = bytes[0] ^ bytes[n - 1];
          (void)sink;
        }
      }
      reader->GetMpegPattern(t, e);
      reader->IsTrackContiguous(e, t);
      if (reader->GetTrackKind(e, t) == 1 && units <= 100000) {
        MpegIndexDatabase db;
        bool stopped = false;
        reader->GenerateIndexDatabase(t, e, db, &stopped);
      }
      if (reader->GetTrackKind(e, t) == 0) {
        Ptr<MxfSound> sound(new MxfSound(reader, e, t));
        std::vector<uint8_t> out(4 * 3000);
        for (int32_t bytes : {2, 3, 4})
          sound->FillBufferWithSamples(out.data(), SAMPLE64(int64_t(1000)), 3000, 0, bytes);
      }
    }
  }
  return 0;
}
