#include "tools/ToolOutput.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/ReplaceFile.h"

ToolOutputFile::ToolOutputFile(const std::string& out) : m_out(out), m_partial(plat::PartialFileFor(out)) {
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
    ::unlink(m_partial.c_str());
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
    ::unlink(m_partial.c_str());
    return false;
  }
  return plat::ReplaceWithFile(m_partial, m_out, &m_error);
}
