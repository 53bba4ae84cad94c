// The functions of DFile that work on paths rather than on an open file.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "base/AlignedDynamicBuffer.h"
#include "base/DFile.h"
#include "base/Log.h"
#include "platform/DriveTable.h"
#include "platform/NativePath.h"
#include "platform/WinText.h"

namespace {

std::string Native(const char16_t* path) { return plat::ToNativePath(plat::WideView(path)); }

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

/// The drive and folder part of a path (up to and including its last separator).
std::u16string DriveAndFolder(std::u16string_view path) {
  std::size_t i = path.size();
  while (i > 0 && !IsSeparator(path[i - 1])) --i;
  if (i == 0 && plat::HasDriveLetter(path)) return std::u16string(path.substr(0, 2));
  return std::u16string(path.substr(0, i));
}

/// A probe name that no file of a user bears.
constexpr char16_t kFolderProbeName[] = u"~orvix-folder-write-probe-5c1e2a9b.tmp";

bool IsRemoteType(long type) {
  switch (static_cast<unsigned long>(type)) {
    case 0x6969:       // NFS
    case 0x517B:       // SMB
    case 0xFF534D42:   // CIFS
    case 0xFE534D42:   // SMB2
    case 0x5346414F:   // AFS
    case 0x00C36400:   // Ceph
    case 0x01021997:   // 9P
    case 0x73757245:   // Coda
    case 0x564C:       // NCP
    case 0x47504653:   // GPFS
    case 0x0BD00BD0:   // Lustre
      return true;
    default:
      return false;
  }
}

/// The nearest existing folder at or above `native`.
std::string ExistingAncestor(std::string native) {
  struct stat st;
  while (!native.empty() && ::stat(native.c_str(), &st) != 0) {
    const std::size_t slash = native.find_last_of('/');
    if (slash == std::string::npos) return {};
    native = slash == 0 ? "/" : native.substr(0, slash);
    if (native == "/") break;
  }
  return native;
}

uint32_t ReadSectorSize(const std::string& sysfsQueueDir) {
  std::ifstream in(sysfsQueueDir + "/logical_block_size");
  uint32_t size = 0;
  if (in >> size) return size;
  return 0;
}

bool ReadTimes(const char16_t* path, FILETIME* lastWrite, FILETIME* lastAccess) {
  DFile file;
  if (!file.Open(path, 1, false)) return false;
  struct stat st;
  if (::fstat(file.GetHandle(), &st) != 0) return false;
  if (lastWrite != nullptr) *lastWrite = plat::TimespecToFileTime(st.st_mtim);
  if (lastAccess != nullptr) *lastAccess = plat::TimespecToFileTime(st.st_atim);
  return true;
}

SYSTEMTIME AllOnesSystemTime() {
  SYSTEMTIME t;
  t.wYear = t.wMonth = t.wDayOfWeek = t.wDay = t.wHour = t.wMinute = t.wSecond = t.wMilliseconds = 0xFFFF;
  return t;
}

}  // namespace

bool DFile::Exists(const char16_t* path) {
  const std::string native = Native(path);
  return !native.empty() && ::access(native.c_str(), F_OK) == 0;
}

bool DFile::FolderExists(const char16_t* path) {
  const std::string native = Native(path);
  struct stat st;
  return !native.empty() && ::stat(native.c_str(), &st) == 0;
}

bool DFile::IsReadOnly(const char16_t* path) {
  const std::string native = Native(path);
  struct stat st;
  if (native.empty() || ::stat(native.c_str(), &st) != 0) return true;  // invalid attributes: every bit set
  return (st.st_mode & S_IWUSR) == 0;
}

bool DFile::IsUNCPath(const char16_t* path) {
  return path != nullptr && path[0] == u'\\' && path[1] == u'\\';
}

bool DFile::IsRemoteDrive(const char16_t* rootPath) {
  const std::string native = ExistingAncestor(Native(rootPath));
  struct statfs fs;
  return !native.empty() && ::statfs(native.c_str(), &fs) == 0 && IsRemoteType(fs.f_type);
}

int64_t DFile::GetFileLength(const char16_t* path) {
  DFile file;
  if (!file.Open(path, 1, false)) return 0;
  return file.GetLength();
}

uint32_t DFile::GetDosDateTime(const char16_t* path) {
  FILETIME t;
  if (!ReadTimes(path, &t, nullptr)) return 0;
  return plat::FileTimeToDosDateTime(t);
}

bool DFile::GetLastWriteTime(const char16_t* path, FILETIME* time) {
  FILETIME t;
  if (time == nullptr || !ReadTimes(path, &t, nullptr)) return false;
  *time = t;
  return true;
}

bool DFile::GetLastWriteTime(const char16_t* path, SYSTEMTIME* time) {
  if (time == nullptr) return false;
  *time = AllOnesSystemTime();
  FILETIME t;
  if (!ReadTimes(path, &t, nullptr)) return false;
  return plat::FileTimeToSystemTime(t, time);
}

bool DFile::GetLastAccessTime(const char16_t* path, FILETIME* time) {
  if (time == nullptr) return false;
  time->dwLowDateTime = time->dwHighDateTime = 0xFFFFFFFFu;
  return ReadTimes(path, nullptr, time);
}

bool DFile::GetLastAccessTime(const char16_t* path, SYSTEMTIME* time) {
  if (time == nullptr) return false;
  *time = AllOnesSystemTime();
  FILETIME t;
  if (!ReadTimes(path, nullptr, &t)) return false;
  return plat::FileTimeToSystemTime(t, time);
}

bool DFile::Delete(const char16_t* path) {
  const std::string native = Native(path);
  if (!native.empty() && ::unlink(native.c_str()) == 0) return true;
  const int error = native.empty() ? plat::kErrorPathNotFound : plat::WinErrorFromErrno(errno);
  LogMessageW(u"DFile::Delete - Failed to delete file %s. Error: %d", path != nullptr ? path : u"", error);
  return false;
}

bool DFile::CreateFolderTree(const char16_t* path) {
  const std::string full = Native(path);
  if (full.empty()) return false;
  std::string target = full;
  while (target.size() > 1 && target.back() == '/') target.pop_back();
  std::string work = target;  // the part being created; grows back to `target`
  for (int round = 0; round < 50; ++round) {
    if (::mkdir(work.c_str(), 0777) == 0 || errno == EEXIST) {
      if (work.size() >= target.size()) {
        struct stat st;
        return ::stat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
      }
      const std::size_t next = target.find('/', work.size() + 1);
      work = target.substr(0, next == std::string::npos ? target.size() : next);
      continue;
    }
    if (errno != ENOENT) return false;
    const std::size_t slash = work.find_last_of('/');
    if (slash == std::string::npos || slash == 0) return false;
    work.resize(slash);
  }
  return false;
}

bool DFile::CreateFolder(const char16_t* path) { return CreateFolderTree(path); }

bool DFile::CanOpenForAppend(const char16_t* path) {
  DFile file;
  return file.Open(path, 4, false);
}

bool DFile::IsFolderReadOnly(const char16_t* path) {
  const std::u16string probe = DriveAndFolder(plat::WideView(path)) + kFolderProbeName;
  const bool existed = Exists(probe.c_str());
  DFile file;
  if (!file.Open(probe.c_str(), existed ? 4 : 2, false)) return true;
  file.Close();
  if (!existed) Delete(probe.c_str());
  return false;
}

bool DFile::CheckWritePermissionForFolder(const char16_t* folder) {
  std::u16string base(plat::WideView(folder));
  if (base.empty()) {
    LogMessage("DFile::CheckWritePermissionForFolderNo folder given");
    return false;
  }
  if (!IsSeparator(base.back())) base += u'\\';
  // The probe file is created new: a file of that name that is already there (the
  // user's) is never opened, truncated or deleted; another name is taken instead.
  std::u16string probe = base + u"_tFile.xyz";
  int fd = -1;
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (attempt > 0) {
      probe = base + u"_tFile" + plat::Utf8ToUtf16(std::to_string(::getpid()) + "-" + std::to_string(attempt)) +
              u".xyz";
    }
    const std::string native = Native(probe.c_str());
    if (native.empty()) break;
    fd = ::open(native.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) break;
  }
  if (fd < 0) {
    LogMessageW(u"DFile::CheckWritePermissionForFolder: Could not open %s", probe.c_str());
    return false;
  }
  DFile file;
  file.m_handle = fd;
  file.m_mode = 2;
  static const uint8_t zeros[4] = {0, 0, 0, 0};
  const bool answer = file.Write(zeros, 4);
  file.Close();
  Delete(probe.c_str());
  return answer;
}

int64_t DFile::SpaceAvailableInFolder(const char16_t* path) {
  std::u16string_view view = plat::WideView(path);
  std::u16string drive = plat::HasDriveLetter(view) ? std::u16string(view.substr(0, 2)) + u"\\" : std::u16string(view);
  const std::string native = ExistingAncestor(Native(drive.c_str()));
  struct statvfs vfs;
  if (!native.empty() && ::statvfs(native.c_str(), &vfs) == 0) {
    return static_cast<int64_t>(vfs.f_bavail) * static_cast<int64_t>(vfs.f_frsize);
  }
  const int error = native.empty() ? plat::kErrorPathNotFound : plat::WinErrorFromErrno(errno);
  LogMessage("DFile::SpaceAvailableInFolder: Could not retrieve free drive space. Error = %d", error);
  LogMessageW(u"DFile::SpaceAvailableInFolder: Path was %s", path != nullptr ? path : u"");
  return 0;
}

bool DFile::IsLegalFileNameChar(char16_t c) {
  static const char16_t kIllegal[] = {u'\\', u'/', u':', u'*', u'?', u'"', u'<', u'>', u'|'};
  if (c < 32) return false;
  for (char16_t bad : kIllegal) {
    if (c == bad) return false;
  }
  return true;
}

int32_t DFile::MakeLegalFileName(char16_t* name) {
  if (name == nullptr) return 0;
  int32_t length = 0;
  bool onlyDots = true;
  for (; name[length] != 0; ++length) {
    if (!IsLegalFileNameChar(name[length])) name[length] = u'_';
    if (name[length] != u'.') onlyDots = false;
  }
  if (onlyDots) {
    for (int32_t i = 0; i < length; ++i) name[i] = u'_';
  }
  return length;
}

int32_t DFile::RemoveTrailingSlashes(char16_t* text) {
  if (text == nullptr) return 0;
  int32_t length = static_cast<int32_t>(plat::WideLength(text));
  while (length > 0 && IsSeparator(text[length - 1])) text[--length] = 0;
  return length;
}

bool DFile::GetLastFolderName(const char16_t* path, char16_t* name) {
  if (name == nullptr) return false;
  name[0] = 0;
  std::u16string_view view = plat::WideView(path);
  if (plat::HasDriveLetter(view)) view.remove_prefix(2);
  std::size_t end = view.size();
  while (end > 0 && !IsSeparator(view[end - 1])) --end;  // drop the file name
  std::u16string_view folder = view.substr(0, end);
  if (!folder.empty()) folder.remove_suffix(1);  // its trailing separator
  if (folder.size() < 3) return false;
  std::size_t start = folder.size();
  while (start > 0 && !IsSeparator(folder[start - 1])) --start;
  if (start == 0) return false;
  const std::u16string last(folder.substr(start));
  plat::WideCopy(name, 260, last.c_str());
  return true;
}

bool DFile::MapNetworkPath(const char16_t* path, char16_t* mapped) {
  if (mapped == nullptr) return false;
  const std::string native = Native(path);
  if (native.empty()) return false;
  for (const auto& [letter, dir] : plat::DriveTable::Get().GetMappings()) {
    if (dir == "/" || dir.size() >= 260 || native.size() < dir.size()) continue;
    if (plat::WideCompareNoCase(plat::Utf8ToUtf16(native.substr(0, dir.size())), plat::Utf8ToUtf16(dir)) != 0) {
      continue;
    }
    if (native.size() > dir.size() && native[dir.size()] != '/') continue;
    struct statfs fs;
    if (::statfs(dir.c_str(), &fs) != 0 || !IsRemoteType(fs.f_type)) continue;
    std::string out;
    out += letter;
    out += ':';
    for (char c : native.substr(dir.size())) out += c == '/' ? '\\' : c;
    plat::WideCopy(mapped, 260, plat::Utf8ToUtf16(out).c_str());
    return true;
  }
  return false;
}

uint32_t DFile::GetDriveSectorSize(int32_t driveNumberOrLetter, bool volume) {
  std::string queue;
  if (volume) {
    const auto dir = plat::DriveTable::Get().GetMapping(static_cast<char>(driveNumberOrLetter));
    struct stat st;
    if (dir && ::stat(dir->c_str(), &st) == 0) {
      const std::string dev =
          "/sys/dev/block/" + std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev));
      if (ReadSectorSize(dev + "/queue") != 0) queue = dev + "/queue";
      else if (ReadSectorSize(dev + "/../queue") != 0) queue = dev + "/../queue";  // a partition
    }
  } else if (driveNumberOrLetter >= 0) {
    std::vector<std::string> disks;
    if (DIR* d = ::opendir("/sys/block")) {
      while (dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == ".." || name.rfind("loop", 0) == 0 || name.rfind("ram", 0) == 0) continue;
        disks.push_back(name);
      }
      ::closedir(d);
    }
    std::sort(disks.begin(), disks.end());
    if (driveNumberOrLetter < static_cast<int32_t>(disks.size())) {
      queue = "/sys/block/" + disks[static_cast<std::size_t>(driveNumberOrLetter)] + "/queue";
    }
  }
  if (queue.empty()) {
    LogMessage("Could not open drive");
    return 0;
  }
  return ReadSectorSize(queue);
}

bool DFile::CompareFiles(const char16_t* path1, const char16_t* path2) {
  constexpr int32_t kChunk = 128 * 1024;
  AlignedDynamicBuffer buffer1(4096), buffer2(4096);
  uint8_t* b1 = buffer1.GetBuffer(kChunk);
  uint8_t* b2 = buffer2.GetBuffer(kChunk);
  if (b1 == nullptr || b2 == nullptr) return false;
  DFile f1, f2;
  if (!f1.Open(path1, 1, false)) {
    LogMessageW(u"Could not open file %s", path1 != nullptr ? path1 : u"");
    return false;
  }
  if (!f2.Open(path2, 1, false)) {
    LogMessageW(u"Could not open file %s", path2 != nullptr ? path2 : u"");
    return false;
  }
  for (;;) {
    const uint32_t n1 = f1.Read(b1, kChunk);
    const uint32_t n2 = f2.Read(b2, kChunk);
    if (n1 == 0 && n2 == 0) {
      LogMessage("Files are identical");
      return true;
    }
    const uint32_t common = n1 < n2 ? n1 : n2;
    if (std::memcmp(b1, b2, common) != 0) {
      LogMessage("A difference !");
      return false;
    }
    // Files of different lengths are different, however much of them matches.
    if (n1 < n2) {
      LogMessage("File 1 is shorter than file 2");
      return false;
    }
    if (n2 < n1) {
      LogMessage("File 2 is shorter than file 1");
      return false;
    }
  }
}
