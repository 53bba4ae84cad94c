// StreamFrame: length-prefixed messages over a stream socket, shared by the local
// servers and clients of the program. A frame is a 32-bit little-endian payload length,
// then the payload. The reader refuses a length above the caller's limit before it reads
// any of the payload, so a hostile length costs no memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace stream_frame {

/// Sends or receives exactly `size` bytes (EINTR retried); false when the peer closed,
/// the socket failed or its time-out passed.
bool ReadExactly(int fd, uint8_t* data, size_t size);
bool WriteExactly(int fd, const uint8_t* data, size_t size);

void PutLength(uint8_t* p, uint32_t v);
uint32_t GetLength(const uint8_t* p);

/// Writes one frame: the length and the payload in one send where it fits.
bool WriteFrame(int fd, const uint8_t* payload, size_t size);
/// Reads one frame of at most `maxPayload` bytes into `payload`; false on a closed or
/// failed socket or a longer length (nothing of the payload is read then).
bool ReadFrame(int fd, uint32_t maxPayload, std::vector<uint8_t>* payload);

}  // namespace stream_frame
