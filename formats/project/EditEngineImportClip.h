// One clip an import has collected and not yet placed: the clip, the media type and
// track number the reader gave it (offsets applied), and a sequence number that keeps
// clips of equal place in the order they arrived.
#pragma once

#include <cstdint>

#include "base/Ptr.h"
#include "base/VObject.h"
#include "timeline/model/VClip.h"

class EditEngineImportClip : public VObject {
 public:
  EditEngineImportClip(const Ptr<VClip>& clip, int32_t mediaType, int32_t track);
  const char* GetClassName() const override { return "EditEngineImportClip"; }

  Ptr<VClip> clip;
  int32_t mediaType = 0;
  int32_t track = 0;
  uint64_t sequence = 0;

  /// By media type, track number, layer, position, then sequence.
  static bool Less(const Ptr<EditEngineImportClip>& a, const Ptr<EditEngineImportClip>& b);
};
