/*
 * Converts capture presets between a record in memory and its fixed byte layout, and finds, names,
 * writes and checks the files that hold them. Writing encodes the record behind an eight-byte
 * header and puts the finished file in place through a temporary one. Reading goes the other way
 * and hands the record over only after the header, the length and the field ranges have passed.
 * The data-rate estimate at the end stands apart and uses no preset.
 */
#include "formats/foreign/CapturePreset.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <unistd.h>

#include "base/FileSearcher.h"
#include "base/Log.h"
#include "platform/DriveTable.h"
#include "platform/ReplaceFile.h"
#include "platform/WinText.h"
#include "runtime/AppFolders.h"
#include "video/PixelConversion.h"

namespace {

// Storing byte by byte keeps the file little-endian on any processor: 552 (0x228) becomes 28 02 00
// 00.
void PresetPutLe32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

uint32_t PresetGetLe32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

int32_t PresetGetInt(const uint8_t* p) { return int32_t(PresetGetLe32(p)); }

// Both limits belong to the range.
bool PresetInRange(int32_t v, int32_t low, int32_t high) { return v >= low && v <= high; }

}  // namespace

bool CapturePresetRecord::operator==(const CapturePresetRecord& other) const {
  // Comparing the encoded bytes covers each stored field and no padding of the struct. Characters
  // behind the device name's terminator are stored too, so they count in the comparison.
  uint8_t a[kCapturePresetRecordSize], b[kCapturePresetRecordSize];
  EncodeCapturePreset(*this, a);
  EncodeCapturePreset(other, b);
  return std::memcmp(a, b, sizeof a) == 0;
}

// Eight integers fill bytes 0 to 31, the name 32 to 543 and two more integers 544 to 551.
// DecodeCapturePreset repeats these offsets, so a change has to be made in both, and existing
// files would no longer read correctly.
void EncodeCapturePreset(const CapturePresetRecord& r, uint8_t (&bytes)[kCapturePresetRecordSize]) {
  PresetPutLe32(bytes + 0, uint32_t(r.sizeIndex));
  PresetPutLe32(bytes + 4, uint32_t(r.rateNumerator));
  PresetPutLe32(bytes + 8, uint32_t(r.rateDenominator));
  PresetPutLe32(bytes + 12, uint32_t(r.rateDropFrame));
  PresetPutLe32(bytes + 16, uint32_t(r.recordFormat));
  PresetPutLe32(bytes + 20, uint32_t(r.field20));
  PresetPutLe32(bytes + 24, uint32_t(r.field24));
  PresetPutLe32(bytes + 28, uint32_t(r.deviceIndex));
  // Each character takes two bytes, low byte first; the last one, i = 255, lands in bytes 542 and
  // 543.
  for (int i = 0; i < 256; ++i) {
    bytes[32 + 2 * i] = uint8_t(r.deviceName[i]);
    bytes[33 + 2 * i] = uint8_t(r.deviceName[i] >> 8);
  }
  PresetPutLe32(bytes + 544, uint32_t(r.standardIndex));
  PresetPutLe32(bytes + 548, uint32_t(r.inputIndex));
}

// Accepts any bit pattern without a check; ReadCapturePreset runs IsCapturePresetValid on the
// result before using it.
void DecodeCapturePreset(const uint8_t (&bytes)[kCapturePresetRecordSize], CapturePresetRecord& r) {
  r.sizeIndex = PresetGetInt(bytes + 0);
  r.rateNumerator = PresetGetInt(bytes + 4);
  r.rateDenominator = PresetGetInt(bytes + 8);
  r.rateDropFrame = PresetGetInt(bytes + 12);
  r.recordFormat = PresetGetInt(bytes + 16);
  r.field20 = PresetGetInt(bytes + 20);
  r.field24 = PresetGetInt(bytes + 24);
  r.deviceIndex = PresetGetInt(bytes + 28);
  for (int i = 0; i < 256; ++i) r.deviceName[i] = char16_t(bytes[32 + 2 * i] | bytes[33 + 2 * i] << 8);
  r.standardIndex = PresetGetInt(bytes + 544);
  r.inputIndex = PresetGetInt(bytes + 548);
}

bool IsCapturePresetName(const std::u16string& name) {
  if (name.empty() || name.size() > 200 || name == u"." || name == u"..") return false;
  // Control characters, embedded zeros among them, are refused along with the separators.
  return std::none_of(name.begin(), name.end(), [](char16_t c) { return c == u'/' || c == u'\\' || c == u':' || c < 32; });
}

std::u16string GetCapturePresetPath(const std::u16string& name) {
  if (!IsCapturePresetName(name)) {
    LogMessage("GetCapturePresetPath - \"%s\" is not a preset name", plat::Utf16ToUtf8(name).c_str());
    return std::u16string();
  }
  std::u16string path = GetCapturePresetFolder(name.c_str());
  path += u".vcp";
  // The limit counts the terminating zero, so 259 characters is the longest path that passes.
  if (path.size() >= 260) {
    LogMessage("GetCapturePresetPath - the path of preset \"%s\" is longer than 259 characters",
               plat::Utf16ToUtf8(name).c_str());
    return std::u16string();
  }
  return path;
}

int32_t EnumerateCapturePresets(std::vector<std::u16string>& names) {
  names.clear();
  const std::u16string pattern = std::u16string(GetCapturePresetFolder()) + u"\\*.vcp";
  FileSearcher search;
  search.SetRecurse(true);
  search.SetFullPaths(true);
  search.SetReturnFolders(false);
  for (const char16_t* found = search.FindFirst(pattern.c_str()); found != nullptr; found = search.FindNext()) {
    std::u16string name = found;
    // The search returns full paths, and only the part after the last separator is kept. Files of
    // the same name in two sub-folders therefore both appear in the list.
    const size_t cut = name.find_last_of(u"\\/");
    if (cut != std::u16string::npos) name.erase(0, cut + 1);
    // Two passes at most: "News.vcp.vcp" becomes "News", while "News.vcp.vcp.vcp" keeps one and
    // becomes "News.vcp".
    for (int pass = 0; pass < 2; ++pass) {
      // The extension, then one ".vcp" more in any case.
      if (name.size() < 4) break;
      std::u16string tail = name.substr(name.size() - 4);
      for (char16_t& c : tail)
        if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
      if (tail != u".vcp") break;
      name.erase(name.size() - 4);
    }
    names.push_back(name);
  }
  return int32_t(names.size());
}

bool WriteCapturePreset(const CapturePresetRecord& record, const char16_t* path) {
  if (path == nullptr || *path == 0) return false;
  const std::string native = plat::DriveTable::Get().ToNative(std::u16string_view(path));
  if (native.empty()) return false;
  // Header and record go out as one block of 560 bytes.
  uint8_t bytes[8 + kCapturePresetRecordSize];
  PresetPutLe32(bytes, kCapturePresetMagic);
  PresetPutLe32(bytes + 4, uint32_t(kCapturePresetRecordSize));
  uint8_t body[kCapturePresetRecordSize];
  EncodeCapturePreset(record, body);
  std::memcpy(bytes + 8, body, sizeof body);
  const std::string temporary = plat::PartialFileFor(native);
  bool ok = false;
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (out) {
      out.write(reinterpret_cast<const char*>(bytes), sizeof bytes);
      // Closing before the test flushes the stream, so an error that only shows at the flush, such
      // as a full disk, still counts as a failed write.
      out.close();
      ok = !out.fail();
    }
  }
  std::string error;
  // The old file is touched only once the temporary one is complete. The unlink that follows
  // clears away a temporary file that a failure left behind.
  if (ok) ok = plat::ReplaceWithFile(temporary, native, &error);
  ::unlink(temporary.c_str());
  if (!ok) LogMessage("WriteCapturePreset - cannot write %s %s", native.c_str(), error.c_str());
  return ok;
}

bool IsCapturePresetValid(const CapturePresetRecord& r, std::string* error) {
  // The checks run as one chain, so the first field out of range is the one named. field20 and
  // field24 are not checked and may hold any value.
  const char* bad = nullptr;
  // -1 passes here and for the device, standard and input indexes.
  if (!PresetInRange(r.sizeIndex, -1, 9999)) bad = "size index";
  else if (!PresetInRange(r.rateNumerator, 0, 1000000) || !PresetInRange(r.rateDenominator, 0, 1000000)) bad = "frame rate";
  else if (!PresetInRange(r.rateDropFrame, 0, 1)) bad = "drop-frame flag";
  else if (!PresetInRange(r.recordFormat, 0, 3)) bad = "record format";
  else if (!PresetInRange(r.deviceIndex, -1, 9999)) bad = "device index";
  else if (std::find(std::begin(r.deviceName), std::end(r.deviceName), u'\0') == std::end(r.deviceName))
    bad = "device name";
  else if (!PresetInRange(r.standardIndex, -1, 18)) bad = "standard index";
  else if (!PresetInRange(r.inputIndex, -1, 9999)) bad = "input index";
  if (bad != nullptr && error != nullptr) *error = std::string("the ") + bad + " is out of range";
  return bad == nullptr;
}

bool ReadCapturePreset(CapturePresetRecord& record, const char16_t* path, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error != nullptr) *error = why;
    return false;
  };
  if (path == nullptr || *path == 0) return fail("no path");
  const std::string native = plat::DriveTable::Get().ToNative(std::u16string_view(path));
  std::ifstream in(native, std::ios::binary);
  if (native.empty() || !in) return fail("cannot open the file");
  uint8_t head[8];
  in.read(reinterpret_cast<char*>(head), sizeof head);
  if (in.gcount() != std::streamsize(sizeof head)) return fail("the file is shorter than its header");
  if (PresetGetLe32(head) != kCapturePresetMagic) return fail("the file is no capture preset");
  // The size is compared before the body is read, so a record of another length is never decoded
  // with these offsets.
  if (PresetGetInt(head + 4) != kCapturePresetRecordSize) return fail("the record size is not 552");
  uint8_t body[kCapturePresetRecordSize];
  in.read(reinterpret_cast<char*>(body), sizeof body);
  // Only a short record fails; bytes after it are not looked at.
  if (in.gcount() != std::streamsize(sizeof body)) return fail("the record is incomplete");
  // Decoding into a local record keeps the caller's one unchanged until the checks have passed.
  CapturePresetRecord read;
  DecodeCapturePreset(body, read);
  std::string why;
  if (!IsCapturePresetValid(read, &why)) return fail(why);
  record = read;
  return true;
}

int64_t EstimateVideoBytesPerSecond(const FrameRate& rate, int32_t width, int32_t height, int32_t bitCount,
                                    int32_t recordFormat, int32_t jpegQuality) {
  // A zero denominator counts as 0 frames per second, which makes the base 0 instead of dividing
  // by zero.
  const double fps = rate.GetDenominator() == 0 ? 0.0 : double(rate.GetNumerator()) / double(rate.GetDenominator());
  const int64_t pitch = CalculateYUV422Pitch(width, bitCount);
  const double product = fps * double(pitch) * double(height);
  // 25 frames per second, a pitch of 1440 and 576 lines give 20,736,000. Negative and NaN products
  // fail the test and become 0, and the upper limit keeps the conversion within int64_t.
  const int64_t base = product > 0 && product < 9.0e18 ? int64_t(product) : 0;
  switch (recordFormat) {
    case 0: return base;
    case 1: return 3600000;
    case 2:
      // The limits are tested from the highest down, so the first match decides. Doubling a base
      // near 9.0e18 would overflow 64 bits, hence the 128-bit step. A base of 20,736,000 gives
      // 8,294,400 at quality 90 and 5,924,571 at quality 80.
      if (jpegQuality >= 90) return int64_t(__int128(base) * 2 / 5);
      if (jpegQuality >= 80) return int64_t(__int128(base) * 2 / 7);
      if (jpegQuality >= 60) return int64_t(__int128(base) * 2 / 9);
      if (jpegQuality >= 50) return base / 5;
      return base / 6;
    case 3: return base / 2;
    default:
      LogMessage("Illegal video format");
      return base;
  }
}
