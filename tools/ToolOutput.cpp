#include "tools/ToolOutput.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/ReplaceFile.h"

ToolOutputFile::ToolOutputFile(const std::string& out) : m_out(out), m_partial(plat::PartialFileFor(out)) {
  // A character device keeps nothing a partial output could spoil: it is written as the
  // bytes come, with no copy of them beside it (where there may be no right to write).
  struct stat st;
  const std::string destination = out == "-" ? out : plat::ReplaceDestination(out);
  if (out != "-" && ::stat(destination.c_str(), &st) == 0 && S_ISCHR(st.st_mode)) {
    m_partial.clear();
    // Opened without waiting (a serial line with no carrier would hold the open), then
    // written as a blocking file.
    const int device = ::open(destination.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (device >= 0) {
      const int flags = ::fcntl(device, F_GETFL);
      if (flags >= 0) (void)::fcntl(device, F_SETFL, flags & ~O_NONBLOCK);
      m_file = ::fdopen(device, "wb");
    }
    if (m_file == nullptr) {
      m_error = "cannot write " + out + ": " + std::strerror(errno);
      if (device >= 0) ::close(device);
    }
    return;
  }
  // A name of our own, made new (a link or anything else left at it is not followed).
  ::unlink(m_partial.c_str());
  const int fd = ::open(m_partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd >= 0) m_file = ::fdopen(fd, "wb");
  if (m_file == nullptr) {
    m_error = "cannot write beside " + out + ": " + std::strerror(errno);
    if (fd >= 0) ::close(fd);
    ::unlink(m_partial.c_str());
  }
}

ToolOutputFile::~ToolOutputFile() {
  if (m_file != nullptr) {
    std::fclose(m_file);
    if (!m_partial.empty()) ::unlink(m_partial.c_str());
  }
}

bool ToolOutputFile::Write(const void* bytes, std::size_t size) {
  if (m_file == nullptr) return false;
  if (size > 0 && std::fwrite(bytes, 1, size, m_file) != size) {
    if (m_ok) m_error = "cannot write " + m_out + ": " + std::strerror(errno);
    m_ok = false;
  }
  return m_ok;
}

bool ToolOutputFile::Commit() {
  if (m_file == nullptr) return false;
  const bool closed = std::fclose(m_file) == 0;
  m_file = nullptr;
  if (!m_ok || !closed) {
    if (m_ok) m_error = "cannot write " + m_out;
    if (!m_partial.empty()) ::unlink(m_partial.c_str());
    return false;
  }
  return m_partial.empty() || plat::ReplaceWithFile(m_partial, m_out, &m_error);
}
