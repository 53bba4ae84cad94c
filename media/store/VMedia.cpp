#include "media/store/VMedia.h"

#include <cstdio>

#include "base/DFile.h"
#include "base/DebugFlags.h"
#include "base/Log.h"
#include "platform/WinFile.h"
#include "platform/WinText.h"

std::string MobNTrackSource::ToString() const {
  char text[64];
  std::snprintf(text, sizeof text, "%d.%u.%u #%d", mobPrefix, mobMajor, mobMinor, int(track));
  return text;
}

VMedia::VMedia() = default;

VMedia::~VMedia() = default;

const char* VMedia::GetClassName() const { return "VMedia"; }

void VMedia::DeleteSourceFileIfRequired() {
  if (m_deleteSource != kDeleteSourceMark) return;
  char16_t path[260] = {};
  if (!GetFilename(path)) return;
  debugflags::DeleteFilesVmedia.DebugW(u"DeleteSourceFileIfRequired(): - file to delete is %s", path);
  if (!DFile::Delete(path)) LogPermanentMessage("Failed to delete %s", plat::Utf16ToUtf8(path).c_str());
}

void VMedia::SetDeleteSourceFile(bool remove) { m_deleteSource = remove ? kDeleteSourceMark : 0; }

int32_t VMedia::GetMediaType() { return 0; }

const char* VMedia::GetImporterName() { return nullptr; }

bool VMedia::GetFilename(char16_t* path) {
  if (path != nullptr) path[0] = 0;
  return true;
}

bool VMedia::IsWavFile() {
  char16_t path[260] = {};
  if (!GetFilename(path)) return false;
  const size_t length = std::char_traits<char16_t>::length(path);
  if (length < 4) return false;
  auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
  return lower(path[length - 3]) == u'w' && lower(path[length - 2]) == u'a' && lower(path[length - 1]) == u'v';
}

bool VMedia::OpenRemote(Ptr<VObject> client, const char16_t*, const char16_t*) {
  client.Release();
  return false;
}

SAMPLE64 VMedia::GetDuration() { return SAMPLE64(int64_t(0)); }

bool VMedia::GetSoundFileInfo(SoundFileInfo&) { return false; }

void VMedia::GetRate(int32_t& numerator, int32_t& denominator) {
  numerator = 1;
  denominator = 1;
}

int32_t VMedia::GetNumChannels() { return 1; }

bool VMedia::HasStartTime() { return false; }

SAMPLE64 VMedia::GetStartTime() { return SAMPLE64(int64_t(0)); }

bool VMedia::IsAudio() { return false; }

uint64_t VMedia::GetLastWriteTime() {
  char16_t path[260] = {};
  if (!GetFilename(path) || path[0] == 0 || !DFile::Exists(path)) return 0;
  FILETIME time{};
  if (!DFile::GetLastWriteTime(path, &time)) return 0;
  return (uint64_t(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

int64_t VMedia::GetFileLength() {
  char16_t path[260] = {};
  if (!GetFilename(path) || path[0] == 0 || !DFile::Exists(path)) return 0;
  return DFile::GetFileLength(path);
}

Ptr<VObject> VMedia::GetParentMedia() { return Ptr<VObject>(); }
