// The container's built-in self-test ("-TMF"): structure sizes, TOC validation, a
// container created and reopened, every channel of a test WAV recorded through the
// container sink and written back as a 16-bit BWF file. It works in a private folder
// of its own under the system's temporary folder, removed at the end.
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "base/Log.h"
#include "base/TestRegistry.h"
#include "media/audio/AudioFile.h"
#include "media/audio/AudioWriteStream.h"
#include "media/audio/SampleFormats.h"
#include "media/audio/SegmentedAudioFile.h"
#include "media/audio/ZAB_AudioWriter.h"
#include "platform/WinText.h"

namespace {

std::u16string Wide(const std::filesystem::path& path) { return plat::Utf8ToUtf16(path.string()); }

// Runs the steps in order and stops with false at the first failure. Each step uses what the one
// before left in the folder: source.wav feeds the recording loop, test.zab collects the entries,
// and the last loop compares them with the ramp. The objects that write these two files sit in
// inner scopes, so they are destroyed before the file is opened for reading.
bool RunInFolder(const std::filesystem::path& folder) {
  LogMessage("Size of %d %d %d %d", ZabFile::kLeaderSize, ZabFile::kHeaderSize, ZabFile::kTocHeaderSize,
             ZabFile::kEntrySize);
  // The probe opens no file, so a newly constructed object must already carry a valid header and
  // TOC header.
  ZabFile probe;
  LogMessage("Verify %d %d", int(probe.IsHeaderValid()), int(probe.IsTocHeaderValid()));
  if (!probe.IsHeaderValid() || !probe.IsTocHeaderValid()) return false;

  // The test WAV: two channels of a ramp, one rising and one falling.
  const auto wav = folder / "source.wav";
  const int32_t frames = 48000;
  {
    std::vector<int16_t> samples(size_t(frames) * 2);
    for (int32_t i = 0; i < frames; ++i) {
      // The ramp is longer than 16 bits can count: with the usual modulo-65536 conversion, frame
      // 40000 stores -25536. The comparison at the end applies the same casts, so wrapped values
      // still match.
      samples[size_t(i) * 2] = int16_t(i);
      samples[size_t(i) * 2 + 1] = int16_t(-i);
    }
    AudioWriteStream stream;
    if (!stream.Open(AudioWriteStream::kWav, 2, 48000, Wide(wav).c_str(), 2) ||
        !stream.WriteSamples(samples.data(), uint64_t(frames)) || !stream.Close()) {
      LogMessage("Cant Writer::OpenFile");
      return false;
    }
  }
  const auto path = folder / "test.zab";
  {
    ZabFile created;
    // No audio is written between open and close, which leaves an entry without samples. The
    // recordings made below come after it.
    if (!created.CreateNew(Wide(path).c_str(), false) || !created.OpenNewAudioRecording(true, 48000, 2, 1, 1) ||
        !created.CloseRecording()) {
      return false;
    }
    LogMessage("After create:");
    created.DumpToc();
  }
  AudioFile source;
  if (!source.OpenFile(Wide(wav).c_str()) || !source.LoadHeader()) {
    LogMessage("Error fill buffer failed");
    return false;
  }
  const int32_t channels = source.GetNumChannels();
  for (int32_t channel = 0; channel < channels; ++channel) {
    Ptr<ZAB_AudioWriter> sink(new ZAB_AudioWriter());
    // Each channel reopens the container with its own sink, so this also tests adding to a file
    // that already has entries. Two channels bring the count from 1 to 3.
    if (!sink->GetZabFile().OpenExisting(Wide(path).c_str())) return false;
    const MediaGuid guid = AllocMediaGuid(MediaGuid::kKindMedia);
    if (!sink->Open(1, 48000, 2, &guid, 0, false, channel + 1, nullptr)) {
      LogMessage("Cant Writer::Open");
      return false;
    }
    std::vector<int16_t> block(1024 * size_t(channels)), mono(1024);
    int64_t written = 0;
    for (int32_t at = 0; at < frames; at += 1024) {
      // 48000 frames make 46 blocks of 1024 and a last one of 896.
      const int32_t n = std::min(1024, frames - at);
      if (source.ReadSamplesAt(at, block.data(), n) != n) {
        LogMessage("Error fill buffer failed");
        return false;
      }
      DeinterleaveChannelSameWidth(2, block.data(), mono.data(), n, channel, channels);
      if (!sink->WriteSamples(0, mono.data(), n, 2)) return false;
      written += n;
    }
    LogMessage("Samples written = %d", int(written));
    if (!sink->Close(nullptr, nullptr)) return false;
  }
  ZabFile zab;
  if (!zab.OpenExisting(Wide(path).c_str())) {
    LogMessage("Couldnt re-open file for read");
    return false;
  }
  zab.DumpToc();
  const int32_t count = zab.GetEntryCount();
  // The count is tested first because count - 2 is used as an index. Both takes should hold 48000
  // x 2 = 96000 bytes.
  if (count < 2 || zab.GetEntry(count - 1)->bytes != zab.GetEntry(count - 2)->bytes) {
    LogMessage("Channel size does not match");
    return false;
  }
  // Both readers work through zab's handle, so zab must stay open while they read.
  SegmentedAudioFile first, second;
  if (!zab.AttachEntry(count - 2, first)) {
    LogMessage("Err: couldnt attach SAF 1");
    return false;
  }
  if (!zab.AttachEntry(count - 1, second)) {
    LogMessage("Err: couldnt attach SAF 2");
    return false;
  }
  AudioWriteStream out;
  if (!out.Open(AudioWriteStream::kBwf, 2, 48000, Wide(folder / "back.wav").c_str(), 2)) return false;
  std::vector<int16_t> a(1024), b(1024), both(2048);
  for (int32_t at = 0; at < frames; at += 1024) {
    const int32_t n = std::min(1024, frames - at);
    if (first.ReadSamplesAt(at, a.data(), n) != n || second.ReadSamplesAt(at, b.data(), n) != n) return false;
    for (int32_t i = 0; i < n; ++i) {
      both[size_t(i) * 2] = a[size_t(i)];
      both[size_t(i) * 2 + 1] = b[size_t(i)];
      // Channel 0 was recorded first, so entry count - 2 has the rising ramp and the last entry
      // the falling one.
      if (a[size_t(i)] != int16_t(at + i) || b[size_t(i)] != int16_t(-(at + i))) return false;
    }
    if (!out.WriteSamples(both.data(), uint64_t(n))) return false;
  }
  return out.Close();
}

bool TarvexMediaFormatTest() {
  std::error_code ec;
  std::string pattern = (std::filesystem::temp_directory_path(ec) / "orvix-tmf-XXXXXX").string();
  // mkdtemp replaces the six X characters in the string itself, so folder is built from pattern
  // only after the call.
  if (mkdtemp(pattern.data()) == nullptr) return false;
  const std::filesystem::path folder(pattern);
  const bool ok = RunInFolder(folder);
  // RunInFolder has returned, so its local objects are gone before the folder is deleted. An error
  // here goes into ec and does not change the result.
  std::filesystem::remove_all(folder, ec);
  return ok;
}

TestRegistration tmfTest(TarvexMediaFormatTest, "Tarvex media format", "-TMF", 2);

}  // namespace
