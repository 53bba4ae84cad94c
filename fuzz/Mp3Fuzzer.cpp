// Fuzz target of the MP3 reader: each input is written to a file of its own and opened
// by the MP3 component (as an MP3 file, then as any MPEG audio layer); an opened reader
// is read whole in blocks, seeked to its middle and end and read again, and an MP3
// source on the file is filled at its start, middle and end in every sample width.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "formats/foreign/MP3AudioSource.h"
#include "formats/foreign/MP3READER_IMPL.h"
#include "formats/foreign/MP3RW_IMPL.h"
#include "fuzz/FuzzInputFile.h"
#include "platform/WinText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = fuzz_input::WriteInput("orvix-mp3-fuzz", data, size);
  static const std::u16string widePath = plat::Utf8ToUtf16(path);
  static MP3RW_IMPL* component = CreateMp3ReaderWriter();
  for (bool anyLayer : {false, true}) {
    std::unique_ptr<MP3READER_IMPL> reader(anyLayer ? component->OpenAnyLayerReader(widePath.c_str())
                                                    : component->OpenReader(widePath.c_str()));
    if (!reader) continue;
    std::vector<int16_t> block(8192);
    // A file of a few kilobytes cannot decode to more than a few million samples.
    int64_t total = 0;
    for (int32_t n; (n = reader->Read(int32_t(block.size()), block.data(), int32_t(block.size() * 2))) > 0;) {
      total += n;
      if (total > reader->GetLengthInSamples() + int64_t(block.size())) __builtin_trap();
    }
    const int64_t frames = reader->GetLengthInSamples() / std::max(1, reader->GetChannels());
    for (int64_t at : {frames / 2, frames, frames + 1}) {
      if (reader->Seek(at)) reader->Read(int32_t(block.size()), block.data(), int32_t(block.size() * 2));
    }
    reader->Close();
  }
  Ptr<MP3AudioSource> source(new MP3AudioSource());
  if (source->SetFilename(widePath.c_str())) {
    const int64_t frames = source->GetNumSamples();
    std::vector<uint8_t> out(1024 * 4);
    for (int64_t at : {int64_t(0), frames / 2, frames - 10, frames + 5})
      for (int32_t bytes : {2, 3, 4})
        source->FillBufferWithSamples(out.data(), SAMPLE64(at < 0 ? int64_t(0) : at), 1024, 0, bytes);
  }
  return 0;
}
