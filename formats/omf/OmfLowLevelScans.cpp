#include "formats/omf/OmfLowLevelScans.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "base/DebugFlags.h"
#include "base/Log.h"
#include "formats/omf/OmfMasterMobEmulator.h"
#include "formats/omf/OmfMobAccess.h"
#include "formats/omf/OmfPropertyNames.h"
#include "formats/omf/OmfToolkitAdditions.h"
#include "media/audio/SampleProcessing.h"
#include "timeline/model/ProjectRecords.h"

namespace {

thread_local Ptr<OmfTrack> t_lastTrack;

std::string ClassOf(OmfFile* file, omfObject_t object) {
  char cls[4];
  if (omfsReadClassID(file, object, cls) != OM_ERR_NONE) return "????";
  return std::string(cls, 4);
}

bool Is(const std::string& cls, const char* a) { return cls == a; }

// The longest component we take: 2^40 edit units (over a year of 48 kHz samples), so
// that positions summed over a track never overflow.
constexpr int64_t kMaxComponentLength = int64_t(1) << 40;

// The component-length reader: the length property of any component. A negative or
// absurd length counts as unreadable (length 0).
bool ComponentLength(OmfFile* file, omfObject_t object, int64_t* length) {
  *length = 0;
  // OMF 1.x names a clip's length and a track group's apart: the component reader knows both.
  if (omfiComponentGetInfo(file, object, nullptr, length) != OM_ERR_NONE) return false;
  if (*length < 0 || *length > kMaxComponentLength) {
    *length = 0;
    return false;
  }
  return true;
}

struct ClipRead {
  omfUID_t source;
  int32_t track = 0;
  int64_t start = 0;
  int64_t length = 0;
};

bool ReadClip(OmfFile* file, omfObject_t object, ClipRead* clip) {
  if (omfiSourceClipGetInfo(file, object, &clip->source, &clip->track, &clip->start) != OM_ERR_NONE) return false;
  if (clip->start < -kMaxComponentLength || clip->start > kMaxComponentLength) return false;
  return ComponentLength(file, object, &clip->length);
}

// An 8-byte rational value held in the table or in the file.
bool ReadRationalValue(OmfFile* file, omfObject_t object, const char* property, int32_t* num, int32_t* den) {
  std::vector<uint8_t> bytes;
  if (omfsReadRaw(file, object, property, nullptr, &bytes) != OM_ERR_NONE) {
    uint64_t length = 0, got = 0;
    if (omfsLengthDataValue(file, object, property, &length) != OM_ERR_NONE || length != 8) return false;
    bytes.resize(8);
    if (omfsReadDataValue(file, object, property, 0, bytes.data(), 8, &got) != OM_ERR_NONE || got != 8) return false;
  }
  if (bytes.size() != 8) return false;
  omfsExtractValue(file, bytes.data(), 4, num);
  omfsExtractValue(file, bytes.data() + 4, 4, den);
  return true;
}

std::string Prefix(int32_t depth) { return std::to_string(depth) + ":" + std::string(size_t(std::max(depth, 0)) * 2, ' ') + ":" + std::to_string(depth); }

void Trace(const char* format, const std::string& prefix, const char* text = "") {
  if (debugflags::Omf5.IsOn()) LogMessage(format, prefix.c_str(), text);
}

bool IsAComponent(const std::string& cls) {
  static const char* const kComponents[] = {"SEQU", "SCLP", "FILL", "TRAN", "TNFX", "NEST", "SREF", "SLCT",
                                            "EFFE", "EQMB", "ASPI", "TCCP", "TKFX", "PVOL", "CVAL", "VVAL"};
  for (const char* c : kComponents) {
    if (cls == c) return true;
  }
  return false;
}

int32_t SelectedCountdown(OmfFile* file, omfObject_t object, int32_t alternatives, bool atBase) {
  int16_t selected = 0;
  if (omfsReadInt16(file, object, "OMFI:SLCT:SelectedTrack", &selected) != OM_ERR_NONE) {
    selected = 0;
    omfObject_t ref = 0;
    if (atBase && omfsReadObjRef(file, object, "OMFI:SLCT:Selected", &ref) != OM_ERR_NONE) {
      LogMessage("Warning: Did not conclusively find selected slot, bentoid = %u", object);
    }
  }
  int32_t countdown = selected;
  if (countdown > alternatives || countdown < 0) countdown = 0;
  return countdown;
}

void AddClipAtPosition(OmfFile* file, omfObject_t object, OmfTrackParser& p, const ClipRead& c, const char* name,
                       const int32_t* gain) {
  p.position += p.AddSourceClip(file, object, p.position, c.length, c.source.prefix, c.source.major, c.source.minor,
                                int16_t(c.track), c.start, name, gain, 0);
}

void SetBaseDepth(OmfTrackParser& p, int32_t depth) {
  p.baseDepth = depth + 1;
  if (p.baseDepth > 3) LogMessage("BAD");
}

void EndOfEffect(OmfFile* file, omfObject_t object, OmfTrackParser& p) {
  LogMessage("Got to end of EQ/Plugin.. dropping back to normal level");
  p.state = OTP_BASE;
  OmfEffectCandidate& a = p.candidate1;
  OmfEffectCandidate& b = p.candidate2;
  if (p.video) {
    if (p.effectLength != 0) {
      if (a.present() && a.length == p.effectLength) b = OmfEffectCandidate{};
      else if (b.present() && b.length == p.effectLength) a = OmfEffectCandidate{};
    }
    if (a.present() && b.present()) {
      if (a.length > b.length) b = OmfEffectCandidate{};
      else if (b.length > a.length) a = OmfEffectCandidate{};
    }
  }
  if (p.options != nullptr && p.options->eqPreRender) {
    if (a.present()) b = OmfEffectCandidate{};
  } else if (b.present()) {
    a = OmfEffectCandidate{};
  }
  const OmfEffectCandidate* chosen = a.present() ? &a : b.present() ? &b : nullptr;
  if (chosen == nullptr) {
    LogMessage("SERIOUS ERROR:  No Source clip was found for the EQ/Plugin");
    return;
  }
  int64_t length = chosen->length;
  if (p.effectLength > 0) length = std::min(length, p.effectLength);
  if (length == 0) return;
  p.nestLengthLeft -= length;
  p.position += p.AddSourceClip(file, object, p.position, length, chosen->prefix, chosen->major, chosen->minor,
                                chosen->track, chosen->start, "Unknown", nullptr, 0);
}

void NestedSequence(OmfFile* file, omfObject_t object, OmfTrackParser& p) {
  if (debugflags::Omf6.IsOn()) LogMessage("found a nested SEQU ");
  OmfTrackParser inner;
  inner.options = p.options;
  inner.importer = p.importer;
  inner.masterMobs = p.masterMobs;
  inner.folderView = p.folderView;
  inner.sourceRateNumerator = p.sourceRateNumerator;
  inner.sourceRateDenominator = p.sourceRateDenominator;
  inner.destinationRateNumerator = p.destinationRateNumerator;
  inner.destinationRateDenominator = p.destinationRateDenominator;
  inner.trackNumber = p.trackNumber;
  inner.revision = p.revision;
  inner.video = p.video;
  inner.resolveMasterMobs = p.resolveMasterMobs;
  inner.track->trackNumber = p.trackNumber;
  inner.track->kind = p.video ? 1 : 0;
  inner.startPosition = 0;
  inner.Reset();
  inner.baseDepth = 1;
  inner.state = OTP_START;
  if (debugflags::Omf6.IsOn()) LogMessage("Read nested sequ");
  omfiMobMatchAndExecute(file, object, -1, MatchAnyObject, [&](OmfFile* f, omfObject_t o, int32_t level) {
    return omfErr_t(LowLevelScanTrackCallback(f, o, level + 1, inner));
  });
  if (debugflags::Omf1.IsOn()) LogMessage("nested. %d clips", inner.track->ClipCount());
  int64_t running = 0;
  const int64_t nestStart = p.nestStartPosition;
  bool any = false;
  for (const Ptr<OmfImportClip>& c : inner.track->clips) {
    any = true;
    if (debugflags::Omf1.IsOn()) LogMessage("Nested CLIP: %s", c->ToString().c_str());
    const int64_t start = p.TranslateDestToSourceRate(c->start);
    const int64_t length = p.TranslateDestToSourceRate(SAMPLE64(PTU(c->length)));
    if (start > running) {
      int64_t gap = start - running;
      if (p.pendingTransitionLength != 0) {
        LogMessage("Adding fill because of a pending dissolve;");
        const int64_t pending = p.pendingTransitionLength;
        p.position += p.AddFill(pending);
        gap -= pending;
      }
      if (gap > 0) p.position += p.AddFill(gap);
    }
    running = p.position + length - nestStart;
    if (c->fadeInLength != 0) {
      if (p.pendingTransitionLength != 0) LogMessage("Error: double transition");
      p.pendingTransitionLength = p.TranslateDestToSourceRate(SAMPLE64(PTU(c->fadeInLength)));
      p.pendingTransitionTrack = p.video ? p.trackNumber + kOmfPictureTrackOffset : p.trackNumber;
      if (c->dissolveSource.track != 0) {
        p.transitionClip = Ptr<OmfImportClip>(new OmfImportClip(
            SAMPLE64(PTU(0)), c->fadeInLength, c->dissolveSourceOffset, c->dissolveSource.mobPrefix,
            c->dissolveSource.mobMajor, c->dissolveSource.mobMinor, c->dissolveSource.track, 1));
      } else {
        p.transitionClip = Ptr<OmfImportClip>();
      }
    }
    const int32_t track = c->source.track == 0xFFFF ? -1 : c->source.track % kOmfPictureTrackOffset;
    const int32_t gain = c->gain;
    p.position += p.AddSourceClip(file, object, p.position, length, c->source.mobPrefix, c->source.mobMajor,
                                  c->source.mobMinor, int16_t(track),
                                  int32_t(p.TranslateDestToSourceRate(c->sourceOffset)), "NEST", &gain, 0);
  }
  if (!any) {
    LogMessage("Error - found no clips in the nest, adding fill instead");
    p.position += p.AddFill(p.nestLengthLeft - running);
  }
  p.state = OTP_WAIT;
}

void NestRules(OmfFile* file, omfObject_t object, int32_t depth, const std::string& cls, const std::string& prefix,
               OmfTrackParser& p) {
  if (depth == p.nestDepth + 1 && IsAComponent(cls)) --p.nestSlotsLeft;
  if (Is(cls, "SREF")) {
    int64_t length = 0, scope = 0;
    if (!ComponentLength(file, object, &length) ||
        omfsReadInteger(file, object, "OMFI:SREF:RelativeScope", &scope) != OM_ERR_NONE) {
      LogMessage("OMF: cannot get SREF info");
    } else {
      LogMessage("OMF: SREF:");
      if (scope != 0) {
        LogMessage("OMF: Cannot handle SREF unless relScope = 0");
      } else {
        LogMessage("OMF: SREF ignored");
        if (p.nestLengthLeft > 0) {
          p.nestLengthLeft -= length;
          p.position += p.AddFill(length);
        } else {
          LogMessage("Out of nest scope length - cannot add source reference");
        }
      }
    }
  } else if (Is(cls, "SCLP")) {
    if (p.nestLengthLeft > 0) {
      ClipRead c;
      if (!ReadClip(file, object, &c)) {
        LogMessage("OMF: cannot read the source clip %u - skipped", object);
      } else {
        Trace("%s adding source clip within nest%s", prefix);
        p.nestLengthLeft -= c.length;
        AddClipAtPosition(file, object, p, c, "Unknown", nullptr);
      }
    } else {
      LogMessage("Ran out of scope length - Media 100 ?");
    }
  } else if (Is(cls, "NEST")) {
    int64_t length = 0;
    ComponentLength(file, object, &length);
    if (debugflags::Omf5.IsOn()) LogMessage("%snest l: %" PRId64, prefix.c_str(), length);
  } else if (Is(cls, "SEQU")) {
    NestedSequence(file, object, p);
  } else if (Is(cls, "SLCT")) {
    const int32_t alternatives = omfsLengthObjRefArray(file, object, "OMFI:SLCT:Alternates");
    if (debugflags::Omf5.IsOn()) LogMessage("%s Selector found %d slots", prefix.c_str(), alternatives);
    p.selectCountdown = SelectedCountdown(file, object, alternatives, false);
    p.selectorDepth = depth;
    p.state = OTP_WAIT_FOR_SELECT_IN_NEST;
  } else if (Is(cls, "EFFE")) {
    omfObject_t def = 0;
    char id[64] = {};
    if (omfsReadObjRef(file, object, "OMFI:EFFE:EffectKind", &def) != OM_ERR_NONE ||
        omfsReadString(file, def, "OMFI:EDEF:EffectID", id, sizeof(id)) != OM_ERR_NONE) {
      LogMessage("Could not obtain effect info");
    }
    const std::string effect = id;
    if (effect == "omfi:effect:MonoAudioGain" || effect == "omfi:effect:StereoAudioGain") {
      // The level: the constant value among the effect's slots (argument id 1, the
      // amplitude multiplier; some writers put it in the input's slot, -1).
      bool found = false;
      int32_t num = 0, den = 0;
      const int32_t slots = omfsLengthObjRefArray(file, object, "OMFI:EFFE:EffectSlots");
      for (int32_t i = 1; i <= slots && !found; ++i) {
        omfObject_t slot = 0, value = 0;
        int64_t arg = 0;
        if (omfsGetNthObjRefArray(file, object, "OMFI:EFFE:EffectSlots", &slot, i) == OM_ERR_NONE &&
            omfsReadInteger(file, slot, "OMFI:ESLT:ArgID", &arg) == OM_ERR_NONE && (arg == -1 || arg == 1) &&
            omfsReadObjRef(file, slot, "OMFI:ESLT:ArgValue", &value) == OM_ERR_NONE && omfiIsA(file, value, "CVAL")) {
          found = ReadRationalValue(file, value, "OMFI:CVAL:Value", &num, &den) && den != 0;
        }
      }
      if (!found) {
        p.gainWaitDepth = depth;
        p.state = OTP_WAIT_FOR_CTLP;
        if (debugflags::Omf5.IsOn()) {
          LogMessage("Could not get gain info .. trying to search for a DIGITRANSLATOR style variable val");
        }
      } else {
        if (debugflags::Omf5.IsOn()) LogMessage("%s Mono Gain found %d/%d", prefix.c_str(), num, den);
        p.SetLastClipGain(GainToTenthsDb(double(num) / double(den)));
      }
    } else if (effect == "omfi:effect:MonoAudioPan") {
      static int s_pans = 0;
      if (s_pans++ % 100 == 0) LogMessage("Pan effect inside omf file ignored");
      s_pans %= 100;
    } else {
      Trace("%s Unknown effect %s", prefix, effect.c_str());
    }
  } else {
    Trace("%s within nest ignoring %s", prefix, cls.c_str());
  }
  if (p.nestSlotsLeft <= 0 && p.state == OTP_NEST) {
    p.state = OTP_WAIT;
    Trace("%s changed states to OTP_WAIT%s", prefix);
  }
}

omfErr_t BaseRules(OmfFile* file, omfObject_t object, int32_t depth, const std::string& cls, const std::string& prefix,
                   OmfTrackParser& p) {
  if (Is(cls, "FILL")) {
    int64_t length = 0;
    if (!ComponentLength(file, object, &length)) LogMessage("Error getting filler length, both methods failed...");
    if (debugflags::Omf5.IsOn()) LogMessage("%s adding fill @ %d", prefix.c_str(), int32_t(p.position));
    p.position += p.AddFill(length);
  } else if (Is(cls, "SCLP")) {
    ClipRead c;
    if (!ReadClip(file, object, &c)) {
      // Skipped, but its place on the track is kept: what follows stays in sync.
      LogMessage("OMF: cannot read the source clip %u - skipped", object);
      int64_t length = 0;
      if (ComponentLength(file, object, &length) && length > 0) p.position += p.AddFill(length);
    } else {
      if (debugflags::Omf5.IsOn()) {
        LogMessage("%ssource clip %d.%u.%u : T%d, @%d, l: %d", prefix.c_str(), c.source.prefix, c.source.major,
                   c.source.minor, c.track, int32_t(c.start), int32_t(c.length));
      }
      const int32_t gain = p.pendingClipGain;
      AddClipAtPosition(file, object, p, c, "Unknown", &gain);
      p.pendingClipGain = 0;
    }
  } else if (Is(cls, "SREF")) {
    int64_t length = 0;
    if (!ComponentLength(file, object, &length)) {
      LogMessage("OMF: cannot get SREF info");
      return OM_ERR_NONE;
    }
    if (debugflags::Omf5.IsOn()) LogMessage("%s adding fill @ %d", prefix.c_str(), int32_t(p.position));
    p.position += p.AddFill(length);
  } else if (Is(cls, "TCCP")) {
    OmfTimecode tc;
    if (ReadTimecodeClipDirect(file, object, &tc) == OM_ERR_NONE) {
      p.timecode = tc;
      p.timecodeFound = true;
    }
  } else if (Is(cls, "DDEF")) {
  } else if (Is(cls, "TRAN") || Is(cls, "TNFX")) {
    int64_t length = 0;
    if (!ComponentLength(file, object, &length)) LogMessage("Error getting transition length, both methods failed...");
    if (p.pendingTransitionLength != 0) {
      LogMessage("Error REceived a trans whilst previous pending transition not complete !");
    }
    p.pendingTransitionLength = length;
    p.pendingTransitionTrack = p.video ? p.trackNumber + kOmfPictureTrackOffset : p.trackNumber;
    p.state = OTP_WAIT;
  } else if (Is(cls, "TKFX")) {
    int64_t length = 0;
    if (!ComponentLength(file, object, &length)) LogMessage("Error component length failed...");
    p.positionAfterEffect = p.position + length;
    p.state = OTP_WAIT_TKFX;
  } else if (Is(cls, "PVOL")) {
    OmfIterator* it = nullptr;
    if (const omfErr_t s = omfiIteratorAlloc(file, &it); s != OM_ERR_NONE) {
      LogMessage("Could not create iterator");
      return s;
    }
    int32_t property = 0;
    for (;;) {
      if (omfiGetNextProperty(it, object, &property) != OM_ERR_NONE) {
        LogMessage("Could not get property");
        break;
      }
      char name[64], type[64];
      if (omfiGetPropertyName(file, object, property, sizeof(name), name) != OM_ERR_NONE ||
          omfiGetPropertyTypename(file, object, property, sizeof(type), type) != OM_ERR_NONE) {
        LogMessage("Could not get property name");
        break;
      }
      if (std::strcmp(name, "OMFI:PVOL:MC:Level") == 0) {
        int32_t level = 0;
        if ((std::strcmp(type, "omfi:Int32") == 0 || std::strcmp(type, "omfi:UInt32") == 0) &&
            omfsReadInt32(file, object, name, &level) == OM_ERR_NONE) {
          p.pendingClipGain = GainToTenthsDb(std::ldexp(double(level), -29));
        } else {
          LogMessage("Could not read gain level type %s", type);
        }
      } else if (std::strcmp(name, "OMFI:PVOL:MC:LevelSet") == 0) {
        int64_t set = 1;
        if (omfsReadInteger(file, object, name, &set) == OM_ERR_NONE && set == 0) p.pendingClipGain = 0;
      }
    }
    omfiIteratorDispose(file, it);
    p.state = OTP_CLIP_GAIN;
  } else if (Is(cls, "SLCT")) {
    const int32_t alternatives = omfsLengthObjRefArray(file, object, "OMFI:SLCT:Alternates");
    if (debugflags::Omf5.IsOn()) LogMessage("%s Selector found %d slots", prefix.c_str(), alternatives + 1);
    p.selectCountdown = SelectedCountdown(file, object, alternatives, true);
    p.selectorDepth = depth;
    p.state = OTP_SELECT;
  } else if (Is(cls, "EQMB") || Is(cls, "ASPI") || Is(cls, "EFFE")) {
    p.effectDepth = depth;
    p.candidate1 = OmfEffectCandidate{};
    p.candidate2 = OmfEffectCandidate{};
    if (!ComponentLength(file, object, &p.effectLength)) p.effectLength = 0;
    LogMessage("Found %s ... waiting to get clips out", cls.c_str());
    p.state = OTP_EQ_PLUGIN;
  } else if (Is(cls, "NEST")) {
    int64_t length = 0;
    ComponentLength(file, object, &length);
    p.nestSlotsLeft = omfsLengthObjRefArray(file, object, "OMFI:NEST:Slots");
    p.nestLengthLeft = length;
    p.nestDepth = depth;
    p.nestStartPosition = p.position;
    if (debugflags::Omf5.IsOn()) {
      LogMessage("%snest l: %" PRId64 ", Slots :%d", prefix.c_str(), length, p.nestSlotsLeft);
    }
    p.state = OTP_NEST;
  } else {
    Trace("%sUnknown %s", prefix, cls.c_str());
  }
  return OM_ERR_NONE;
}

}  // namespace

bool MatchAnyObject(OmfFile*, omfObject_t object) { return object != 0; }

void StripQuotes(char* name) {
  if (name == nullptr) return;
  size_t out = 0;
  for (size_t in = 0; in < 256 && name[in] != 0; ++in) {
    if (name[in] != '"') name[out++] = name[in];
  }
  if (out < 256) name[out] = 0;
}

omfErr_t ReadTimecodeClipDirect(OmfFile* file, omfObject_t clip, OmfTimecode* timecode) {
  OmfRevision rev;
  if (omfsFileGetRev(file, &rev) != OM_ERR_NONE) return OM_ERR_BAD_FHDL;
  if (clip == 0) return OM_ERR_NULLOBJECT;
  if (timecode == nullptr) return OM_ERR_NONE;
  int64_t start = 0, fps = 0, drop = 0;
  if (rev == kOmfRev2x) {
    if (const omfErr_t s = omfsReadInteger(file, clip, "OMFI:TCCP:Start", &start); s != OM_ERR_NONE) return s;
    if (const omfErr_t s = omfsReadInteger(file, clip, "OMFI:TCCP:FPS", &fps); s != OM_ERR_NONE) return s;
    if (const omfErr_t s = omfsReadInteger(file, clip, "OMFI:TCCP:Drop", &drop); s != OM_ERR_NONE) return s;
    fps &= 0xFFFF;
  } else {
    if (const omfErr_t s = omfsReadInteger(file, clip, "OMFI:TCCP:StartTC", &start); s != OM_ERR_NONE) return s;
    if (const omfErr_t s = omfsReadInteger(file, clip, "OMFI:TCCP:FPS", &fps); s != OM_ERR_NONE) return s;
    // The drop flag is stored as a 32-bit value, signed or not: both read alike.
    // 1.x keeps the drop flag in its flags (bit 0); earlier writers named it apart.
    if (omfsReadInteger(file, clip, "OMFI:TCCP:Flags", &drop) == OM_ERR_NONE) {
      drop &= 1;
    } else if (omfsReadInteger(file, clip, "OMFI:TCCP:Drop", &drop) != OM_ERR_NONE) {
      drop = 0;
    }
  }
  timecode->startFrame = int32_t(start);
  timecode->framesPerSecond = int16_t(fps);
  timecode->drop = drop != 0 ? 1 : 0;
  return OM_ERR_NONE;
}

int32_t LowLevelScanTrackCallback(OmfFile* file, omfObject_t object, int32_t depth, OmfTrackParser& p) {
  const std::string cls = ClassOf(file, object);
  // The trace prefix is only written while the low-level trace is on.
  const std::string prefix = debugflags::Omf5.IsOn() ? Prefix(depth) : std::string();
  if (p.state == OTP_START) {
    if (Is(cls, "SEQU") || Is(cls, "MSLT") || Is(cls, "TRAK") || Is(cls, "NEST")) {
      char name[65] = {};
      omfRational_t rate;
      if (omfiTrackGetInfo(file, 0, object, &rate, sizeof(name), name, nullptr, nullptr, nullptr) == OM_ERR_NONE ||
          name[0] != 0) {
        p.track->SetName(name);
      }
      p.Reset();
      SetBaseDepth(p, depth);
      p.state = OTP_BASE;
    }
    return 0;
  }
  if (p.state == OTP_WAIT_FOR_CTLP) {
    if (depth > p.gainWaitDepth) {
      if (Is(cls, "CTLP")) {
        if (depth <= p.gainWaitDepth + 3) {
          int32_t num = 0, den = 0;
          if (ReadRationalValue(file, object, "OMFI:CTLP:Value", &num, &den) && den != 0) {
            p.SetLastClipGain(GainToTenthsDb(double(num) / double(den)));
          }
          p.state = p.nestSlotsLeft > 0 ? OTP_NEST : OTP_WAIT;
        }
      } else {
        Trace("Ignoring %s because we are in WAIT FOR CTLP(audio gain)", cls);
      }
    } else {
      p.state = p.nestSlotsLeft > 0 ? OTP_NEST : OTP_WAIT;
    }
  }
  if (p.state == OTP_WAIT) {
    if (depth == p.baseDepth) {
      p.state = OTP_BASE;
      Trace("%s changing state to OTP_BASE%s", prefix);
    } else if (Is(cls, "SCLP") && p.video && !p.transitionClip) {
      ClipRead c;
      if (ReadClip(file, object, &c)) {
        p.transitionClip = Ptr<OmfImportClip>(new OmfImportClip(
            SAMPLE64(PTU(0)), p.TranslateToDestinationRate(c.length).GetPtu(), p.TranslateToDestinationRate(c.start),
            c.source.prefix, c.source.major, c.source.minor, c.track + kOmfPictureTrackOffset, 1));
      }
    } else {
      Trace("%sFound %s - ignoring", prefix, cls.c_str());
    }
  }
  if (p.state == OTP_WAIT_TKFX) {
    if (depth == p.baseDepth) {
      p.position = p.positionAfterEffect;
      p.state = OTP_BASE;
    } else if (Is(cls, "SCLP")) {
      ClipRead c;
      if (ReadClip(file, object, &c)) {
        p.AddSourceClip(file, object, p.position, c.length, c.source.prefix, c.source.major, c.source.minor,
                        int16_t(c.track), c.start, "", nullptr, 0);
      }
    } else {
      Trace("%sFound %s - ignoring", prefix, cls.c_str());
    }
  }
  if (p.state == OTP_EQ_PLUGIN) {
    if (depth > p.effectDepth) {
      if (Is(cls, "SCLP")) {
        ClipRead c;
        if (ReadClip(file, object, &c)) {
          OmfEffectCandidate& slot = p.candidate1.length == 0 ? p.candidate1 : p.candidate2;
          slot = OmfEffectCandidate{c.source.prefix, c.source.major, c.source.minor, int16_t(c.track), c.length, c.start};
        }
      } else {
        Trace("%sFound %s - ignoring.. because we're looking for clips in an EQ/Plugin", prefix, cls.c_str());
      }
    } else {
      EndOfEffect(file, object, p);
    }
  }
  if (p.state == OTP_SELECT || p.state == OTP_WAIT_FOR_SELECT_IN_NEST) {
    if (depth > p.selectorDepth) {
      if (Is(cls, "SCLP")) {
        ClipRead c;
        if (ReadClip(file, object, &c)) {
          if (p.selectCountdown == 0) {
            p.nestLengthLeft -= c.length;
            AddClipAtPosition(file, object, p, c, "Unknown", nullptr);
          }
        }
        --p.selectCountdown;
      } else {
        Trace("%sFound %s - ignoring.. because we're in Selector", prefix, cls.c_str());
      }
    } else if (p.state == OTP_SELECT) {
      p.state = OTP_BASE;
    } else {
      p.state = p.nestSlotsLeft > 0 ? OTP_NEST : OTP_WAIT;
    }
  }
  if (p.state == OTP_BASE && Is(cls, "SEQU")) {
    p.Reset();
    SetBaseDepth(p, depth);
    p.state = OTP_BASE;
  } else if (p.state == OTP_NEST) {
    NestRules(file, object, depth, cls, prefix, p);
  } else if (p.state == OTP_BASE || p.state == OTP_CLIP_GAIN) {
    if (BaseRules(file, object, depth, cls, prefix, p) != OM_ERR_NONE) return -1;
  }
  return 0;
}

int32_t LowLevelScanTrack(const OmfTrackScanArgs& a) {
  if (debugflags::Omf5.IsOn()) LogMessage("--------------LowLevelScanTrack-> %d", a.trackNumber);
  int32_t en = a.editRateNumerator, ed = a.editRateDenominator;
  int32_t tn = a.timecodeRateNumerator, td = a.timecodeRateDenominator;
  if (en == 2997 && ed == 100) en = 30000, ed = 1001;
  if (tn == 2997 && td == 100) tn = 30000, td = 1001;
  int32_t sn = a.sampleRateNumerator, sd = a.sampleRateDenominator;
  const int32_t g = std::gcd(sn, sd);
  if (g > 1) sn /= g, sd /= g;
  OmfTrackParser p;
  p.trackNumber = a.trackNumber;
  p.importer = a.importer;
  p.masterMobs = a.masterMobs;
  p.folderView = a.folderView;
  p.options = a.options;
  p.sourceRateNumerator = en;
  p.sourceRateDenominator = ed;
  p.destinationRateNumerator = sn;
  p.destinationRateDenominator = sd;
  p.revision = a.revision;
  p.video = a.picture;
  p.resolveMasterMobs = a.resolveMedia;
  p.track->trackNumber = a.trackNumber;
  p.track->kind = a.picture ? 1 : 0;
  const int64_t start = tn == en && td == ed ? a.startFrame : p.TranslateArbitraryToDestinationRate(a.startFrame, tn, td);
  p.startPosition = start;
  p.Reset();
  p.baseDepth = 1;
  p.state = OTP_START;
  // A track's clips are mostly the components of its sequence: room for that many at
  // once (a count of references the file's records already hold) spares the list its
  // growth steps.
  omfObject_t segment = 0;
  if (omfiTrackGetInfo(a.file, 0, a.track, nullptr, 0, nullptr, nullptr, nullptr, &segment) == OM_ERR_NONE &&
      omfiIsA(a.file, segment, "SEQU")) {
    p.track->clips.reserve(size_t(std::max(0, omfiSequenceGetNumCpnts(a.file, segment))));
  }
  omfiMobMatchAndExecute(a.file, a.track, -1, MatchAnyObject, [&](OmfFile* f, omfObject_t o, int32_t level) {
    return omfErr_t(LowLevelScanTrackCallback(f, o, level + 1, p));
  });
  if (a.clipCounter != nullptr) *a.clipCounter += p.track->ClipCount();
  if (debugflags::Omf1.IsOn()) {
    LogMessage("Finished. %d clips", p.track->ClipCount());
    for (const Ptr<OmfImportClip>& c : p.track->clips) {
      LogMessage("CLIP: %s", c->ToString().c_str());
    }
  }
  if (a.composition) a.composition->AddTrack(p.track);
  t_lastTrack = p.track;
  return 0;
}

Ptr<OmfTrack> LastScannedTrack() { return t_lastTrack; }

bool LowLevelScanTimecodeTrack(OmfFile* file, omfObject_t track, OmfImportOptions* options, int32_t* clipCounter,
                               int32_t revision, int32_t trackNumber, OmfTimecode& timecode) {
  LogMessage("--------------LowLevelScanTimecodeTrack-> %d", trackNumber);
  OmfTrackParser p;
  p.trackNumber = trackNumber;
  p.options = options;
  p.revision = revision;
  p.Reset();
  p.baseDepth = 1;
  p.state = OTP_BASE;
  p.timecode = timecode;
  omfiMobMatchAndExecute(file, track, -1, MatchAnyObject, [&](OmfFile* f, omfObject_t o, int32_t level) {
    const std::string cls = ClassOf(f, o);
    if (Is(cls, "SEQU") || Is(cls, "MSLT") || Is(cls, "TRAK")) {
      p.Reset();
      SetBaseDepth(p, level + 1);
      p.state = OTP_BASE;
    } else if (p.state == OTP_BASE && Is(cls, "TCCP")) {
      OmfTimecode tc;
      if (ReadTimecodeClipDirect(f, o, &tc) == OM_ERR_NONE) {
        p.timecode = tc;
        p.timecodeFound = true;
      }
    }
    return OM_ERR_NONE;
  });
  if (clipCounter != nullptr) *clipCounter += p.clipCount;
  timecode = p.timecode;
  return p.timecodeFound;
}

int32_t LowLevelScanMasterMobs(SortedMasterMobs& set, OmfImportOptions* options, OmfFile* file) {
  LogMessage("--------------LowLevelScanMasterMobs->");
  OmfRevision rev;
  if (const omfErr_t s = omfsFileGetRev(file, &rev); s != OM_ERR_NONE) {
    LogMessage("***ERROR: %d: %s\n", s, "not an open OMF file");
    return -1;
  }
  OmfTrackParser p;
  p.options = options;
  p.revision = rev;
  for (const omfObject_t mob : omfsAllMobObjects(file)) {
    omfMobKind_t kind;
    if (!omfsIsPropPresent(file, mob, kOmfMobId, nullptr) || omfiMobGetKind(file, mob, &kind) != OM_ERR_NONE ||
        kind != kMasterMob) {
      continue;
    }
    omfUID_t id;
    if (const omfErr_t s = omfiMobGetMobID(file, mob, &id); s != OM_ERR_NONE) {
      LogMessage("***ERROR: %d: %s\n", s, omfsGetErrorString(file).c_str());
      return -1;
    }
    char name[257] = {};
    omfsReadString(file, mob, rev == kOmfRev2x ? kOmfMobName : kOmf1Name, name, sizeof(name));
    StripQuotes(name);
    p.Reset();
    p.mob = mob;
    p.masterTrack = 0;
    p.masterRateKnown = false;
    const omfErr_t walked = omfiMobMatchAndExecute(file, mob, -1, MatchAnyObject, [&](OmfFile* f, omfObject_t o, int32_t) {
      const std::string cls = ClassOf(f, o);
      if (Is(cls, "PVOL")) {
        p.state = 5;
      } else if (Is(cls, "TRAK") || Is(cls, "MSLT")) {
        omfRational_t rate;
        int32_t trackId = 0;
        omfObject_t segment = 0;
        if (omfiTrackGetInfo(f, mob, o, &rate, 0, nullptr, nullptr, &trackId, &segment) == OM_ERR_NONE) {
          p.masterRateNumerator = rate.numerator;
          p.masterRateDenominator = rate.denominator;
          p.masterRateKnown = true;
        }
        if (rev != kOmfRev2x) {
          int16_t label = 0;
          if (p.state != 5 && omfiTrackGetLabelNumber(f, o, &label) == OM_ERR_NONE) p.masterTrack = label;
        } else {
          p.masterTrack = trackId;
        }
      } else if (Is(cls, "SCLP")) {
        std::string dataKind;
        omfiComponentGetInfo(f, o, &dataKind, nullptr);
        const bool picture = dataKind != kOmfDataKindSound;
        ClipRead c;
        if (!ReadClip(f, o, &c)) {
          LogMessage("OMF: cannot read a source clip of master mob \"%s\" - skipped", name);
          return OM_ERR_NONE;
        }
        const int32_t keyTrack = OmfTrackKey(p.masterTrack, picture);
        if (keyTrack == kOmfRefusedTrackKey) return OM_ERR_NONE;
        if (debugflags::Omf5.IsOn()) {
          LogMessage("  ::SCLP   id, %d.%u.%u #%d-> %d.%u.%u  %d %d", id.prefix, id.major, id.minor, keyTrack,
                     c.source.prefix, c.source.major, c.source.minor, c.track, int32_t(c.length));
        }
        Ptr<OmfMasterMobEmulator> emulator = FindMasterMobEmulator(set, id.prefix, id.major, id.minor, keyTrack);
        if (!emulator) {
          emulator = Ptr<OmfMasterMobEmulator>(new OmfMasterMobEmulator());
          emulator->key.mobPrefix = id.prefix;
          emulator->key.mobMajor = id.major;
          emulator->key.mobMinor = id.minor;
          emulator->key.track = uint16_t(keyTrack);
          std::strncpy(emulator->name, name, sizeof(emulator->name) - 1);
          emulator->kind = picture ? 1 : 0;
          set.GetMobs().Insert(Ptr<VObject>(emulator));
        }
        emulator->AddSourceChannel(int32_t(c.start), int32_t(c.length), c.source.prefix, c.source.major,
                                   c.source.minor, c.track + (picture ? kOmfPictureTrackOffset : 0),
                                   p.masterRateKnown ? p.masterRateNumerator : -1,
                                   p.masterRateKnown ? p.masterRateDenominator : 1);
        p.state = 1;
      }
      return OM_ERR_NONE;
    });
    if (walked != OM_ERR_NONE) {
      LogMessage("***ERROR: %d: %s\n", walked, omfsGetErrorString(file).c_str());
      return -1;
    }
  }
  return 0;
}
