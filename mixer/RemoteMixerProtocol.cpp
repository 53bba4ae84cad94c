/*
 * Packs and unpacks the payloads of the remote mixer's requests and replies; the frame length
 * around them is left to the caller. ArgumentCount and ResultOf are the tables both directions
 * share: the first fixes how long a request must be, the second which result a reply carries. A
 * new procedure therefore needs its entry in both, or the two ends disagree about sizes.
 */
#include "mixer/RemoteMixerProtocol.h"

#include <cstring>

namespace remote_mixer {
namespace {

// Shifts fix the byte order whatever the host's own is: 1783 (0x6F7) is written as F7 06 00 00.
void Put32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

uint32_t Get32(const uint8_t* p) {
  // Widened before shifting, since a byte of 0x80 or more shifted by 24 would not fit a signed
  // int.
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

void PutFloat(uint8_t* p, float f) {
  uint32_t v;
  std::memcpy(&v, &f, 4);
  Put32(p, v);
}

float GetFloat(const uint8_t* p) {
  const uint32_t v = Get32(p);
  float f;
  std::memcpy(&f, &v, 4);
  return f;
}

}  // namespace

int32_t ArgumentCount(int32_t procedure) {
  static constexpr int8_t kCounts[kProcedureCount] = {0, 0, 0, 0, 1, 2, 1, 3, 2, 2, 1,
                                                      3, 3, 3, 2, 3, 3, 1, 1, 2, 2};
  // Checked before the table is indexed, because the number comes straight from a peer.
  if (procedure < 0 || procedure >= kProcedureCount) return -1;
  return kCounts[procedure];
}

ResultKind ResultOf(int32_t procedure) {
  switch (procedure) {
    case 2: case 3: case 4: case 7: case 8: case 14: case 15: case 16:
      return ResultKind::kLong;
    case 6: case 10: case 17: case 18:
      return ResultKind::kFloat;
    case 19: case 20:
      return ResultKind::kLevels;
    default:
      return ResultKind::kNone;
  }
}

int32_t DecodeRequest(const uint8_t* payload, size_t size, Request* request) {
  *request = Request{};
  if (payload == nullptr || size < 4) return kStatusBadStubData;
  request->procedure = static_cast<int32_t>(Get32(payload));
  const int32_t count = ArgumentCount(request->procedure);
  // Tested before the size, as -1 must not reach the unsigned arithmetic below.
  if (count < 0) return kStatusUnknownProcedure;
  // Exact match: procedure 7 has three arguments, so only 4 + 3 * 4 = 16 bytes pass.
  if (size != 4 + static_cast<size_t>(count) * 4) return kStatusBadStubData;
  for (int32_t i = 0; i < count; ++i) request->args[i].l = static_cast<int32_t>(Get32(payload + 4 + i * 4));
  return kStatusOk;
}

size_t EncodeRequest(const Request& request, uint8_t* payload) {
  Put32(payload, static_cast<uint32_t>(request.procedure));
  int32_t count = ArgumentCount(request.procedure);
  // An unknown number goes out without arguments, as 4 bytes.
  if (count < 0) count = 0;
  for (int32_t i = 0; i < count; ++i) Put32(payload + 4 + i * 4, static_cast<uint32_t>(request.args[i].l));
  return 4 + static_cast<size_t>(count) * 4;
}

size_t EncodeReply(const Reply& reply, uint8_t* payload) {
  Put32(payload, static_cast<uint32_t>(reply.status));
  // A refused request carries its status alone, whatever kind is set.
  if (reply.status != kStatusOk) return 4;
  switch (reply.kind) {
    case ResultKind::kLong:
      Put32(payload + 4, static_cast<uint32_t>(reply.l));
      return 8;
    case ResultKind::kFloat:
      PutFloat(payload + 4, reply.f);
      return 8;
    case ResultKind::kLevels:
      for (int32_t i = 0; i < kLevelEntries; ++i) PutFloat(payload + 4 + i * 4, reply.levels[i]);
      return 4 + kLevelEntries * 4;
    case ResultKind::kNone:
      break;
  }
  return 4;
}

bool DecodeReply(int32_t procedure, const uint8_t* payload, size_t size, Reply* reply) {
  *reply = Reply{};
  if (size < 4) return false;
  reply->status = static_cast<int32_t>(Get32(payload));
  if (reply->status != kStatusOk) return size == 4;
  // The reply does not name its result type, so it follows from the procedure that was asked.
  reply->kind = ResultOf(procedure);
  switch (reply->kind) {
    case ResultKind::kLong:
      if (size != 8) return false;
      reply->l = static_cast<int32_t>(Get32(payload + 4));
      return true;
    case ResultKind::kFloat:
      if (size != 8) return false;
      reply->f = GetFloat(payload + 4);
      return true;
    case ResultKind::kLevels:
      if (size != 4 + kLevelEntries * 4) return false;
      for (int32_t i = 0; i < kLevelEntries; ++i) reply->levels[i] = GetFloat(payload + 4 + i * 4);
      return true;
    case ResultKind::kNone:
      return size == 4;
  }
  return false;
}

}  // namespace remote_mixer
