/*
 * Copies a file block by block into a partial file beside the destination, which takes the
 * destination's name only after its data is flushed and its length checked. Failures before that
 * step delete the partial file once it has been opened, and leave the destination untouched. The
 * user can stop the copy between blocks, and `cancelled` tells that apart from an error, as both
 * return false.
 */
#include "media/store/CopyFileWithProgress.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "base/DFile.h"
#include "base/Log.h"
#include "platform/NativePath.h"
#include "platform/ReplaceFile.h"
#include "platform/WinText.h"
#include "runtime/VUI.h"

namespace {
constexpr uint32_t kBlockBytes = 0x80000;
}  // namespace

bool CopyFileWithProgress(const char16_t* source, const char16_t* destination, const char16_t* cancelQuestion,
                          Ptr<VProgressDisplay> progress, uint8_t* cancelled, bool copyFileTimes) {
  uint8_t ignored = 0;
  // Lets the rest of the function write the flag without testing for null.
  if (cancelled == nullptr) cancelled = &ignored;
  *cancelled = 0;
  if (source == nullptr || destination == nullptr) return false;
  const std::string sourceText = plat::Utf16ToUtf8(source);
  const std::string destinationText = plat::Utf16ToUtf8(destination);
  DFile in;
  if (!in.Open(source, 1)) {
    LogMessage("CopyFileWithProgress error open source %s failed", sourceText.c_str());
    return false;
  }
  // Written beside the destination, renamed over it once whole.
  const std::u16string partial = plat::PartialFileFor(std::u16string(destination), u".part");
  DFile out;
  // The length limit applies to the partial name, not to the destination's own.
  if (partial.size() > 259 || !out.Open(partial.c_str(), 2)) {
    LogMessage("CopyFileWithProgress error open dest %s failed", destinationText.c_str());
    return false;
  }
  // Closes before deleting, and serves only the exits where `out` is still open; later ones delete
  // directly.
  auto abandon = [&]() {
    out.Close();
    DFile::Delete(partial.c_str());
  };
  // The source's length when it was opened is what is copied: a read that stops short
  // of it is a failure, never the end of the file.
  const int64_t length = in.GetLength();
  std::vector<uint8_t> block(kBlockBytes);
  for (int64_t copied = 0; copied < length;) {
    // The minimum is taken in 64 bits before narrowing, so lengths beyond 32 bits work. A file of
    // 1200000 bytes goes as 524288, 524288 and 151424; an empty one skips the loop.
    const uint32_t want = uint32_t(std::min<int64_t>(kBlockBytes, length - copied));
    const uint32_t got = in.Read(block.data(), want);
    if (got != want) {
      LogMessage("CopyFileWithProgress error reading %s", sourceText.c_str());
      abandon();
      return false;
    }
    if (!out.Write(block.data(), got)) {
      LogMessage("CopyFileWithProgress error writing to %s", destinationText.c_str());
      abandon();
      return false;
    }
    copied += got;
    if (progress) {
      progress->AdvanceStepProgress(got);
      // The question is passed as an argument, so a percent sign in it is not read as a format.
      // Answering no carries on with the next block.
      if (progress->IsCancelRequested() && UserYesNo(u"%s", cancelQuestion != nullptr ? cancelQuestion : u"")) {
        *cancelled = 1;
        abandon();
        return false;
      }
    }
  }
  // Done after the last write, which would otherwise change the modification time again, and while
  // both files are open. A failure here is only logged.
  if (copyFileTimes) {
    const FileInformation* info = in.GetFileInformation();
    if (info == nullptr) {
      LogMessage("CopyFileWithProgress: Could not get byhandle information");
    } else if (!out.CopyFileTimes(info)) {
      LogMessage("CopyFileWithProgress: Could not set byhandle information");
    }
  }
  in.Close();
  // The copy reaches the disk before it takes the destination's place, so that a full
  // disk or a crash never leaves a short file where a whole one was.
  const bool flushed = ::fsync(out.GetHandle()) == 0;
  out.Close();
  // Measured by path after closing, so the check sees the finished file.
  if (!flushed || DFile::GetFileLength(partial.c_str()) != length) {
    LogMessage("CopyFileWithProgress error writing to %s", destinationText.c_str());
    DFile::Delete(partial.c_str());
    return false;
  }
  if (!plat::ReplaceWithFile(plat::ToNativePath(std::u16string_view(partial)),
                             plat::ToNativePath(std::u16string_view(destination)))) {
    LogMessage("CopyFileWithProgress error writing to %s", destinationText.c_str());
    DFile::Delete(partial.c_str());
    return false;
  }
  // The destination is already replaced here, so a source whose length changed during the copy
  // gives false with the new file left in place.
  if (DFile::GetFileLength(source) != DFile::GetFileLength(destination)) {
    LogMessage("CopyFileWithProgress error: final size of dest %s does not match source %s", destinationText.c_str(),
               sourceText.c_str());
    return false;
  }
  return true;
}
