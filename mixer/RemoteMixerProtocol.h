// The remote-mixer wire format. Another process of the same user sets the gains and
// pans of the software mixer and reads its levels over a local stream socket. Every
// message is a frame: a 32-bit little-endian payload length, then the payload.
//
// Request payload: procedure number (int32), then the procedure's arguments, each 4
// bytes little-endian: a long is an int32, a float an IEEE single. Reply payload: a
// status (int32: 0 done, else the reason it was refused), then the result: a long or
// a float (4 bytes), or a level array of 16 floats (64 bytes), or nothing.
//
// Procedures (number: arguments -> result):
//   0 log on, 1 log off: - -> -
//   2 matrix output count: - -> long 8        3 physical output count: - -> long
//   4 (reserved): long -> long 0
//   5 set track gain: long track, float gain -> -     6 get track gain: long -> float
//   7 set matrix gain: long track, long output, float gain -> long 1 set / 0 refused
//   8 set output gain: long output, float gain -> long 1 / 0
//   9 set track pan: long track, float pan -> -       10 get track pan: long -> float
//   11..13 (reserved): long, long, float -> -
//   14 set track inserts enabled: long track, long flag -> long 1 / 0
//   15, 16 (reserved): long, long, long -> long 1
//   17, 18 channel level: long channel -> float
//   19 output levels: long first, long count (0..16) -> level array
//   20 channel levels: long first, long count (0..16) -> level array
#pragma once

#include <cstddef>
#include <cstdint>

namespace remote_mixer {

constexpr int32_t kProcedureCount = 21;
constexpr int32_t kLevelEntries = 16;
/// No request is longer than a procedure number and three arguments.
constexpr uint32_t kMaxRequestPayload = 16;
constexpr uint32_t kMaxReplyPayload = 4 + kLevelEntries * 4;

/// Reply statuses.
constexpr int32_t kStatusOk = 0;
/// The request is shorter or longer than its procedure's arguments.
constexpr int32_t kStatusBadStubData = 1783;
/// No such procedure.
constexpr int32_t kStatusUnknownProcedure = 1745;
/// A track, output, channel or count outside its range.
constexpr int32_t kStatusOutOfRange = 87;
/// The engine has no mixer.
constexpr int32_t kStatusNoMixer = 21;

/// One argument: the same 4 bytes read as a long or a float.
union Argument {
  int32_t l;
  float f;
};

struct Request {
  int32_t procedure = -1;
  Argument args[3]{};
};

enum class ResultKind { kNone, kLong, kFloat, kLevels };

struct Reply {
  int32_t status = kStatusOk;
  ResultKind kind = ResultKind::kNone;
  int32_t l = 0;
  float f = 0.0f;
  float levels[kLevelEntries]{};
};

/// The number of 4-byte arguments of a procedure, or -1 for a number outside 0..20.
int32_t ArgumentCount(int32_t procedure);
/// What a procedure returns (kNone for an unknown one).
ResultKind ResultOf(int32_t procedure);

/// Decodes a request payload of `size` bytes. kStatusOk, kStatusUnknownProcedure,
/// or kStatusBadStubData when the payload is not exactly the procedure's arguments.
int32_t DecodeRequest(const uint8_t* payload, size_t size, Request* request);
/// The payload of a request; returns its size (at most kMaxRequestPayload).
size_t EncodeRequest(const Request& request, uint8_t* payload);

/// The payload of a reply; returns its size (at most kMaxReplyPayload).
size_t EncodeReply(const Reply& reply, uint8_t* payload);
/// Decodes a reply payload to a request of `procedure`; false when it does not fit.
bool DecodeReply(int32_t procedure, const uint8_t* payload, size_t size, Reply* reply);

}  // namespace remote_mixer
