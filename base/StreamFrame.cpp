/*
 * Moves whole frames over a stream socket by looping over partial sends and receives, with the
 * length coded byte by byte so that host byte order doesn't matter.
 */
#include "base/StreamFrame.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace stream_frame {

bool ReadExactly(int fd, uint8_t* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::recv(fd, data, size, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool WriteExactly(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    // MSG_NOSIGNAL makes a send to a closed peer fail with an error instead of raising SIGPIPE.
    const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

void PutLength(uint8_t* p, uint32_t v) {
  // Lowest byte first: 258 is stored as 2, 1, 0, 0.
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t GetLength(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

bool WriteFrame(int fd, const uint8_t* payload, size_t size) {
  if (size > UINT32_MAX) return false;
  uint8_t small[4 + 256];
  // A payload of up to 256 bytes is framed on the stack; one of 257 takes a heap buffer of 261.
  if (size <= 256) {
    PutLength(small, static_cast<uint32_t>(size));
    if (size > 0) std::memcpy(small + 4, payload, size);
    return WriteExactly(fd, small, 4 + size);
  }
  std::vector<uint8_t> frame(4 + size);
  PutLength(frame.data(), static_cast<uint32_t>(size));
  std::memcpy(frame.data() + 4, payload, size);
  return WriteExactly(fd, frame.data(), frame.size());
}

bool ReadFrame(int fd, uint32_t maxPayload, std::vector<uint8_t>* payload) {
  uint8_t header[4];
  if (!ReadExactly(fd, header, sizeof header)) return false;
  const uint32_t size = GetLength(header);
  if (size > maxPayload) return false;
  // Resized only after the limit check. If the read below then fails, the vector keeps this size
  // and may be partly filled, so its contents count only on true.
  payload->resize(size);
  return size == 0 || ReadExactly(fd, payload->data(), size);
}

}  // namespace stream_frame
