/*
 * Moves a finished file onto its target and clears away partial files left by ended processes.
 * ReplaceWithFile resolves the target through ReplaceDestination, then takes one of four ways: a
 * copy to standard output, a write into a special file, a plain rename, or a copy beside the
 * target followed by a rename. The copying ways share CopyInto, which leaves the output descriptor
 * open for its caller. PartialFileFor builds the hidden names that RemoveEndedPartialFiles takes
 * apart again, so the two must agree on the layout.
 */
#include "platform/ReplaceFile.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/ProcessInfo.h"

namespace plat {

namespace {

void SetError(std::string* error, const std::string& text) {
  if (error != nullptr) *error = text;
}

std::string Reason(int code) { return std::strerror(code); }

/// Copies the whole of `from` to the open descriptor `to`.
bool CopyInto(const std::string& from, int to, std::string* error, const std::string& target) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    SetError(error, "cannot read " + from + ": " + Reason(errno));
    return false;
  }
  char buffer[65536];
  bool ok = true;
  for (;;) {
    const ssize_t got = ::read(in, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      SetError(error, "cannot read " + from + ": " + Reason(errno));
      ok = false;
      break;
    }
    if (got == 0) break;
    // write may take fewer bytes than asked: if 4096 of 65536 go out, the next turn offers the
    // remaining 61440.
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = ::write(to, buffer + done, static_cast<size_t>(got - done));
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) {
        // A write that returns 0 sets no errno, so a full device is reported instead.
        SetError(error, "cannot write " + target + ": " + Reason(put < 0 ? errno : ENOSPC));
        ok = false;
        break;
      }
      done += put;
    }
    if (!ok) break;
  }
  ::close(in);
  return ok;
}

// Gives "a" for "a/b", "/" for "/b" and "." for a bare "b".
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

/// Writes `written` in place into the existing special file `target`.
bool WriteInPlace(const std::string& written, const std::string& target, const struct stat& st, std::string* error) {
  if (!S_ISCHR(st.st_mode) && !S_ISFIFO(st.st_mode)) {
    SetError(error, target + " is not a regular file; it was not replaced");
    return false;
  }
  // A FIFO nobody reads would hold the writer for ever: it is refused instead.
  const int out = ::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (out < 0) {
    SetError(error, target + " is not a regular file and cannot be written (" + Reason(errno) + ")");
    return false;
  }
  // O_NONBLOCK was needed for the open alone. Left on, a slow reader would make write fail with
  // EAGAIN, which CopyInto treats as an error.
  const int flags = ::fcntl(out, F_GETFL);
  if (flags >= 0) (void)::fcntl(out, F_SETFL, flags & ~O_NONBLOCK);
  const bool ok = CopyInto(written, out, error, target);
  ::close(out);
  return ok;
}

}  // namespace

std::string ReplaceDestination(const std::string& target) {
  if (target == "-") return target;
  std::string path = target;
  // The limit ends a circle of links such as a to b to a, which would otherwise loop for ever.
  for (int links = 0; links < 40; ++links) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    char buffer[PATH_MAX];
    const ssize_t length = ::readlink(path.c_str(), buffer, sizeof buffer - 1);
    if (length <= 0) return path;
    // readlink adds no terminating zero, so the returned length has to bound the string.
    const std::string link(buffer, static_cast<std::size_t>(length));
    // A link /etc/a that holds "b/c" leads to /etc/b/c, whatever the current folder is.
    path = link[0] == '/' ? link : FolderOf(path) + "/" + link;
  }
  return path;
}

bool ReplaceWithFile(const std::string& written, const std::string& target, std::string* error) {
  bool ok = false;
  if (target == "-") {
    // Text still in the stdio buffer must go out first, because CopyInto writes straight to the
    // descriptor and would overtake it.
    std::fflush(stdout);
    ok = CopyInto(written, STDOUT_FILENO, error, "standard output");
    ::unlink(written.c_str());
    return ok;
  }
  const std::string destination = ReplaceDestination(target);
  struct stat st;
  const bool exists = ::stat(destination.c_str(), &st) == 0;
  if (exists && !S_ISREG(st.st_mode)) {
    ok = WriteInPlace(written, destination, st, error);
    ::unlink(written.c_str());
    return ok;
  }
  // The old file's permission bits go to the new one.
  if (exists) (void)::chmod(written.c_str(), st.st_mode & 07777);
  if (::rename(written.c_str(), destination.c_str()) == 0) return true;
  if (errno != EXDEV) {
    SetError(error, "cannot put " + written + " in place of " + destination + ": " + Reason(errno));
    ::unlink(written.c_str());
    return false;
  }
  // Another file system: the bytes are copied beside the destination first, so that
  // the destination still changes by one rename.
  std::string beside = destination + ".XXXXXX";
  // mkstemp fills in the X's inside `beside`, so the rename and unlink below use the real name.
  // The file starts out open to its owner only, hence the fchmod.
  const int out = ::mkstemp(beside.data());
  if (out < 0) {
    SetError(error, "cannot write beside " + destination + ": " + Reason(errno));
    ::unlink(written.c_str());
    return false;
  }
  // Synced before the rename, so that a crash does not leave the destination name on a file whose
  // data never reached the disk.
  ok = CopyInto(written, out, error, beside) && ::fsync(out) == 0;
  if (ok) {
    struct stat source;
    const mode_t mode = exists ? (st.st_mode & 07777) : (::stat(written.c_str(), &source) == 0 ? source.st_mode & 07777 : 0644);
    (void)::fchmod(out, mode);
  }
  ::close(out);
  if (ok && ::rename(beside.c_str(), destination.c_str()) != 0) {
    SetError(error, "cannot put the new file in place of " + destination + ": " + Reason(errno));
    ok = false;
  }
  if (!ok) ::unlink(beside.c_str());
  ::unlink(written.c_str());
  return ok;
}

std::u16string PartialFileFor(const std::u16string& target, const std::u16string& suffix) {
  const std::size_t slash = target.find_last_of(u"\\/");
  const std::size_t start = slash == std::u16string::npos ? 0 : slash + 1;
  const std::string pid = std::to_string(::getpid());
  return target.substr(0, start) + u"." + target.substr(start) + u"." + std::u16string(pid.begin(), pid.end()) + suffix;
}

// For "out/a.wav", process 1234 and ".part" the result is "out/.a.wav.1234.part". Staying in the
// target's folder normally keeps the final rename within one file system.
std::string PartialFileFor(const std::string& target, const char* suffix) {
  const std::size_t slash = target.find_last_of('/');
  const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
  return target.substr(0, start) + "." + target.substr(start) + "." + std::to_string(::getpid()) + suffix;
}

int RemoveEndedPartialFiles(const std::string& folder) {
  int removed = 0;
  // No file matches both suffixes: a name ending in ".export-part" ends in "-part", not ".part".
  for (const char* suffix : kPartialFileSuffixes) removed += RemoveEndedPartialFiles(folder, suffix);
  return removed;
}

int RemoveEndedPartialFiles(const std::string& folder, const std::string& suffix) {
  int removed = 0;
  std::error_code ec;
  std::filesystem::directory_iterator it(folder.empty() ? "." : folder, ec);
  for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // Four characters is the least that can precede the suffix: a dot, one character of name, a
    // dot and one digit, as in ".a.1".
    if (name.size() < suffix.size() + 4 || name[0] != '.' ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
      continue;
    }
    const std::string stem = name.substr(0, name.size() - suffix.size());
    const std::size_t dot = stem.rfind('.');
    if (dot == std::string::npos || dot == 0) continue;
    const std::string digits = stem.substr(dot + 1);
    // Nine digits at most keep the number within int, so stoi cannot throw.
    if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) continue;
    if (IsProcessRunning(std::stoi(digits))) continue;
    // The entry itself, not what a link of that name points at: only our own regular
    // files go.
    std::error_code gone;
    if (it->symlink_status(gone).type() == std::filesystem::file_type::regular &&
        std::filesystem::remove(it->path(), gone)) {
      ++removed;
    }
  }
  return removed;
}

}  // namespace plat
