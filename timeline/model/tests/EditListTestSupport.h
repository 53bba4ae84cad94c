// Clips for edit-list and playlist tests: a clip that renders one constant value,
// and text dumps of an edit list's layers and of a playlist's entries.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "base/DynamicNames.h"
#include "base/VArchive.h"
#include "platform/WinText.h"
#include "runtime/Sample64.h"
#include "timeline/model/EditList.h"
#include "timeline/model/SimplePlaylist.h"
#include "timeline/model/VClip.h"
#include "timeline/model/VClipFade.h"

/// A clip that renders `value` in every sample (floats, or 16-bit value × 10000).
class ConstantClip : public VClip {
 public:
  explicit ConstantClip(float v = 1.0f) : value(v) {}
  ConstantClip(const ConstantClip& other) = default;
  const char* GetClassName() const override { return "ConstantClip"; }
  int32_t GetMediaType() override { return mediaType; }
  int32_t GetClipType() override { return kClipTypeAudio; }
  Ptr<VClip> Clone() override { return Ptr<VClip>(new ConstantClip(*this)); }
  void Serialize(VArchive& archive) override {
    VClip::Serialize(archive);
    archive.Archive(value);
  }
  bool FillBufferWithSamples(void* buffer, const SAMPLE64&, int32_t count, int32_t bytesPerSample, bool, bool,
                             int32_t) override {
    ++fills;
    for (int32_t i = 0; i < count; ++i) {
      if (bytesPerSample == 4) static_cast<float*>(buffer)[i] = value;
      if (bytesPerSample == 2) static_cast<int16_t*>(buffer)[i] = static_cast<int16_t>(value * 10000.0f);
    }
    return true;
  }
  bool FillBufferWithProfiles(int16_t* buffer, const SAMPLE64&, int32_t count, double, int32_t*) override {
    for (int32_t i = 0; i < count; ++i) buffer[i] = static_cast<int16_t>(value * 10000.0f);
    return true;
  }

  float value;
  int32_t mediaType = 0;
  int32_t fills = 0;
};

inline SAMPLE64 S(int64_t samples) { return SAMPLE64(samples); }

inline std::string Narrow(const char16_t* text) {
  std::string out;
  for (; text != nullptr && *text != 0; ++text) out += static_cast<char>(*text);
  return out;
}

/// A clip named `name` over [start, start + length) samples.
inline Ptr<ConstantClip> MakeClip(const char* name, int64_t start, int64_t length, float value = 1.0f) {
  Ptr<ConstantClip> clip(new ConstantClip(value));
  std::u16string wide;
  for (const char* p = name; *p != 0; ++p) wide += char16_t(*p);
  clip->SetName(wide.c_str());
  clip->SetStart(S(start));
  clip->SetDuration(S(length));
  return clip;
}

inline int64_t Samples(const SAMPLE64& t) { return static_cast<int64_t>(t.GetSamples() + 0.5); }

/// "A:0 B:1 | C:0" style: layer by layer, each clip's name and layer number.
inline std::string DumpLayers(EditList& list) {
  std::string out;
  for (int32_t l = 0; l < list.GetLayerCount(); ++l) {
    if (l > 0) out += " |";
    Ptr<EditList::Layer> layer = list.GetLayer(l);
    SortedTreeBase::Position position;
    for (Ptr<VClip> clip = layer->GetFirst(position); position; clip = layer->GetNext(position)) {
      out += " " + Narrow(clip->GetName()) + ":" + std::to_string(clip->GetLayer());
    }
  }
  return out;
}

/// The name of an entry's clip; a fade clip shows as "fade(from>to)" with "-" for a
/// missing side.
inline std::string ClipLabel(const Ptr<VClip>& clip) {
  if (!clip) return "null";
  if (VClipFade* fade = AsFadeClip(clip.get())) {
    const Ptr<VClip> from = fade->GetFromClip(), to = fade->GetToClip();
    return std::string(clip->GetClipType() == kClipTypeDissolve ? "dis(" : "fade(") +
           (from ? ClipLabel(from) : "-") + ">" + (to ? ClipLabel(to) : "-") + ")";
  }
  return Narrow(clip->GetName());
}

/// "0-100 A, 100-150 fade(A>B)" in samples.
inline std::string DumpPlaylist(SimplePlaylist& playlist) {
  std::string out;
  VPlaylist::Position position;
  int32_t version = 0;
  const Ptr<PlaylistClip> first = playlist.GetFirst(nullptr, &position, &version);
  for (Ptr<PlaylistClip> entry = first; entry;) {
    if (!out.empty()) out += ", ";
    out += std::to_string(Samples(entry->GetStart())) + "-" + std::to_string(Samples(entry->GetEnd())) + " " +
           ClipLabel(entry->GetClip());
    entry = playlist.GetNextNoWrap(nullptr, &position, version);
  }
  return out;
}

inline std::string Calculate(EditList& list) {
  Ptr<SimplePlaylist> playlist(new SimplePlaylist());
  list.CalculatePlaylist(playlist);
  return DumpPlaylist(*playlist);
}
