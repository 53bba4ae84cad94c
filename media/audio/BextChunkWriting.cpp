// The write side of the bext body: defaults, date, time, originator reference and
// description (declared in BextChunk.h).
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>

#include "base/Clock.h"
#include "base/Log.h"
#include "media/audio/BextChunk.h"
#include "platform/ProcessInfo.h"
#include "platform/UserLocale.h"
#include "platform/WinFormat.h"
#include "platform/WinText.h"
#include "runtime/AppFolders.h"

namespace {

/// Writes `text` into a NUL-padded field of `size` bytes, at most `limit` bytes of it,
/// never splitting a UTF-8 character.
void PutText(uint8_t* body, int offset, int size, const std::string& text, size_t limit) {
  // The whole field is cleared first, so a shorter text leaves no tail of an earlier one.
  std::memset(body + offset, 0, size_t(size));
  // A limit below the field size keeps a final NUL: 31 of 32 bytes leaves the last one zero.
  const size_t n = plat::Utf8BoundaryAtOrBefore(text, std::min(limit, size_t(size)));
  std::memcpy(body + offset, text.data(), n);
}

}  // namespace

void InitBextChunk(uint8_t* body) {
  // Wipes the entire body, so this has to run before the other setters; the version stays 0 from
  // here.
  std::memset(body, 0, kBextBodySize);
  PutText(body, bext::kDescription, bext::kDescriptionSize, "Bwf", bext::kDescriptionSize);
  const std::string company = plat::Utf16ToUtf8(plat::WideView(GetCompanyName()));
  PutText(body, bext::kOriginator, bext::kOriginatorSize, company, 31);
  PutText(body, bext::kOriginatorReference, bext::kOriginatorReferenceSize, company, 31);
  // Date and time fill their fields exactly (320 + 10 = 330, 330 + 8 = 338), without a NUL.
  std::memcpy(body + bext::kOriginationDate, "1999:04:31", 10);
  std::memcpy(body + bext::kOriginationTime, "10:30:02", 8);
  SetBextTimeReference(body, 0);
}

std::string MakeBextOriginatorReference(const std::string& country, const std::string& name, int hours, int minutes,
                                        int seconds, uint32_t serial) {
  // Starting from 32 zeros supplies the padding: country at 0, name at 2, the fixed text at 5 with
  // six zeros after it, time at 17, serial at 23. Each replacement keeps the length, which
  // SetBextDateTimeAndReference relies on when it copies 32 bytes.
  std::string reference(32, '0');
  if (country.size() >= 2) reference.replace(0, 2, country, 0, 2);
  if (name.size() < 3) {
    LogMessage("Require at least 3 characters for Apt name");
  } else {
    reference.replace(2, 3, name, 0, 3);
  }
  reference.replace(5, 6, "TARVEX");
  char digits[32];
  plat::Format(digits, sizeof digits, "%02d%02d%02d", hours % 100, minutes % 100, seconds % 100);
  reference.replace(17, 6, digits, 6);
  // The remainder keeps the serial within nine digits: 2147483647 becomes 147483647, and 42
  // becomes 000000042.
  plat::Format(digits, sizeof digits, "%9.9d", int(serial % 1000000000u));
  reference.replace(23, 9, digits, 9);
  return reference;
}

void SetBextDateTimeAndReference(uint8_t* body) {
  // The clock is read once, so date, time and reference agree even across midnight.
  const std::time_t now = std::time_t(CurrentClock().WallSeconds());
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  plat::Format(text, sizeof text, "%04d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  // Only the ten characters are copied; the NUL would land in the time field.
  std::memcpy(body + bext::kOriginationDate, text, bext::kOriginationDateSize);
  plat::Format(text, sizeof text, "%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
  std::memcpy(body + bext::kOriginationTime, text, bext::kOriginationTimeSize);
  std::string name = plat::GetExecutableBaseName();
  if (name.size() < 3) name = "ABC";
  const std::string reference = MakeBextOriginatorReference(plat::GetUserCountryAbbreviation(), name, local.tm_hour,
                                                            local.tm_min, local.tm_sec, uint32_t(std::rand()));
  std::memcpy(body + bext::kOriginatorReference, reference.data(), bext::kOriginatorReferenceSize);
}

void SetBextDescription(uint8_t* body, const char* text) {
  std::memset(body + bext::kDescription, 0, bext::kDescriptionSize);
  // A null text leaves the description empty, as it is already cleared.
  if (text == nullptr) return;
  // Never a split character: a cut UTF-8 sequence would make readers take the whole
  // text for Windows-1252.
  const std::string_view whole(text, strnlen(text, bext::kDescriptionSize + 4));
  // With 255 ASCII bytes followed by a two-byte character, n is 255 and the last byte stays zero.
  const size_t n = plat::Utf8BoundaryAtOrBefore(whole, bext::kDescriptionSize);
  std::memcpy(body + bext::kDescription, text, n);
}

void SetBextFieldRecorderOriginator(uint8_t* body) {
  // Replaces the originator set by InitBextChunk, so it must be called after it.
  PutText(body, bext::kOriginator, bext::kOriginatorSize, "Fostex PD6", bext::kOriginatorSize);
}
