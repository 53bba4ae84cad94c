/*
 * Finds the cookie by which a media file is known, keeping nothing between queries but a read
 * buffer. The name gives a type, and the type picks the source: a project header, a container
 * header or a CRC over the first bytes. Success is returned apart from the value, so a type with
 * no cookie succeeds with 0.
 */
#include "formats/project/MTFileCookies.h"

#include <memory>
#include <string>
#include <vector>

#include "base/DFile.h"
#include "base/Log.h"
#include "formats/project/MTProject.h"
#include "media/audio/ZabFile.h"
#include "platform/WinText.h"

namespace {

constexpr uint32_t kCookieSpan = 65536;

std::string Narrow(const char16_t* text) { return plat::Utf16ToUtf8(text != nullptr ? text : u""); }

}  // namespace

bool GetCrcOf64KCookie(uint32_t& cookie, const char16_t* path) {
  DFile file;
  if (path == nullptr || !file.Open(path, 1, true)) {
    LogMessage("GetCrcOf64KCookie cannot open %s", Narrow(path).c_str());
    return false;
  }
  // One buffer a thread: cookies of many files in a row allocate nothing.
  thread_local std::unique_ptr<uint8_t[]> head(new uint8_t[kCookieSpan]);
  // A read may return less than asked, so the loop goes on until the span is full or a read gives
  // nothing; a file of 10,000 bytes ends with got = 10000.
  uint32_t got = 0;
  while (got < kCookieSpan) {
    const uint32_t n = file.Read(head.get() + got, kCookieSpan - got);
    if (n == 0) break;
    got += n;
  }
  if (got == 0) {
    LogMessage("GetCrcOf64KCookie read nothing from %s", Narrow(path).c_str());
    return false;
  }
  cookie = ComputeCookieCrc(head.get(), got);
  return true;
}

bool GetZabCookie(const char16_t* path, uint32_t& cookie) {
  // Read only: the cookie of a file that may not be written to.
  ZabFile container;
  // A container whose table of contents has size 0 still gives its cookie, as that table is read
  // only when present.
  if (path == nullptr || !container.Open(path, 1, true) || !container.ReadHeader() ||
      (container.GetTocDataSize() != 0 && !container.ReadToc())) {
    LogMessage("GetZabCookie cannot open %s", Narrow(path).c_str());
    return false;
  }
  cookie = container.GetCookie();
  const uint32_t folded = container.GetGuid().GetCookie();
  // A mismatch is logged only; the stored cookie is the answer.
  if (folded != cookie) LogMessage("GetZabCookie(): Cookies dont match %x %x", cookie, folded);
  return true;
}

bool ReadCookieOfFileType(const char16_t* path, int32_t type, uint32_t& cookie) {
  cookie = 0;
  switch (type) {
    case MTProject::kTypeMT: {
      DFile file;
      if (path == nullptr || !file.Open(path, 1, true)) return false;
      MTProject project(&file);
      if (!project.LoadProject(MTProject::kHeader)) return false;
      cookie = project.GetCookie();
      return cookie != 0;
    }
    case MTProject::kTypeS24:
      if (ZabFile::IsAZabFile(path, false, nullptr, nullptr)) return GetZabCookie(path, cookie);
      return GetCrcOf64KCookie(cookie, path);
    case MTProject::kTypeWAV:
      return GetCrcOf64KCookie(cookie, path);
    case MTProject::kTypeZAB:
      return GetZabCookie(path, cookie);
    default:
      return true;
  }
}

bool ReadFileCookieByType(const char16_t* path, uint32_t& cookie) {
  return ReadCookieOfFileType(path, MTProject::FileTypeOf(path != nullptr ? path : u""), cookie);
}
