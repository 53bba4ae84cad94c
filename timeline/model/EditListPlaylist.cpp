// The playlist calculation of the edit list: a sweep over the event list that follows
// the clip on top, with the material beneath every fade calculated and joined to the
// fade clips.
#include <algorithm>
#include <vector>

#include "base/AutoLockCS.h"
#include "base/Log.h"
#include "runtime/RegistryConfig.h"
#include "timeline/model/CrossFadeAudioClip.h"
#include "timeline/model/EditList.h"
#include "timeline/model/LinearDissolve.h"
#include "timeline/model/SimpleClip.h"
#include "timeline/model/SimplePlaylist.h"

namespace {

// Splits the 64-bit length over two 32-bit slots, the low half in cache[1] and the high half in
// cache[2]: 0x100000005 is stored as 5 and 1.
void StoreCachedLength(FadeRecord* record, const SAMPLE64& length) {
  const uint64_t raw = static_cast<uint64_t>(length.GetPtu());
  record->cache[1] = static_cast<int32_t>(raw & 0xFFFFFFFFu);
  record->cache[2] = static_cast<int32_t>(raw >> 32);
}

bool IsTransparent(const Ptr<VClip>& clip) { return clip->IsTransparent(); }

/// Whether the clip plays somewhere inside the open span (from, to).
bool PlaysInside(VClip& clip, const SAMPLE64& from, const SAMPLE64& to) {
  // The comparisons are strict, so touching is not playing: for the span 100 to 200 a clip 50–100
  // does not count but one 199–300 does.
  return from < to && clip.GetStart() < to && from < clip.GetEnd();
}

/// Whether a clip of `layer` for which `counts` holds plays inside (from, to). The walk
/// starts at the clip starting at or before `from` and stops at the first clip that
/// starts at or after `to`, so it visits only the clips near the span. `key` is a clip
/// to search with, made on first use and kept by the caller for the next layers.
template <typename Counts>
bool LayerPlaysInside(const EditList::Layer& layer, const SAMPLE64& from, const SAMPLE64& to, Ptr<VClip>& key,
                      Counts counts) {
  if (layer.IsEmpty() || !(from < to)) return false;
  if (!key) key = new SimpleClip();
  key->SetStart(from);
  EditList::Layer::Position position;
  layer.Find(key, position);
  Ptr<VClip> clip = EditList::Layer::GetAt(position);
  for (int32_t left = layer.GetCount(); clip && left > 0; --left) {
    if (PlaysInside(*clip, from, to) && counts(clip)) return true;
    clip = layer.GetNextCircular(position);
    // The walk is circular: past the layer's last clip it comes round to an earlier one, whose
    // start before `from` ends it just as a start past `to` does. The count in the loop head
    // bounds it when all the clips start inside the span.
    if (!clip || !clip->GetStart().IsInRange(from, to)) break;
  }
  return false;
}

}  // namespace

// Finds a start event at which no layer still plays a clip that began earlier, so the sweep can
// begin there with nothing active. Take A 0–100, B 50–200 in a layer above it, and a remembered
// time of 150: B is the first candidate, but A is already running at 50, so the walk steps back to
// A, whose start at 0 is uncovered. The time found stays in m_logicalStartTime as the first guess
// of the next call.
EditList::EventPosition EditList::GetEventListLogicalStart() {
  AutoLockCS lock(m_lock);
  SettleLoaded();
  EventPosition position;
  if (m_layers.GetCount() == 0) {
    m_logicalStartTime = SAMPLE64();
    m_events.GetHead(position);
    return position;
  }
  const Ptr<VClip> atZero = GetTopLayeredClip(SAMPLE64());
  if (!atZero) {
    m_logicalStartTime = SAMPLE64();
    m_events.GetHead(position);
    return position;
  }
  Ptr<VClip> candidate = GetTopLayeredClip(m_logicalStartTime);
  if (!candidate) candidate = atZero;
  const Ptr<VClip> firstCandidate = candidate;
  // Each step moves the candidate to an earlier event, so the walk is bounded by the
  // number of events.
  for (int32_t guard = m_events.GetCount() + 2; guard > 0; --guard) {
    const SAMPLE64 start = candidate->GetStart();
    bool covered = false;
    LayerList::Position layerPosition;
    for (Ptr<Layer> layer = m_layers.GetFirst(layerPosition); layerPosition && !covered;
         layer = m_layers.GetNext(layerPosition)) {
      const Ptr<VClip> clip = ClipOfLayerAt(layer, start, nullptr);
      if (clip && clip.get() != candidate.get() && clip->GetStart() < start) covered = true;
    }
    if (!covered) break;
    Ptr<VClip> previous;
    GetPreviousEventTime(start, false, &previous);
    // Coming back to the first candidate means that the walk went round without finding an
    // uncovered start; the first candidate is then used so that the sweep still has a beginning.
    if (!previous || previous.get() == firstCandidate.get()) {
      LogMessage("EditList::GetEventListLogicalStart - Unable to find a good start position");
      candidate = firstCandidate;
      break;
    }
    candidate = previous;
  }
  m_logicalStartTime = candidate->GetStart();
  Ptr<VEvent> key(new VEvent(candidate, VEvent::kStart));
  if (!m_events.Find(key, position)) {
    m_events.GetHead(position);
    return position;
  }
  // Back over earlier starts at the same time, so the sweep meets every one of them.
  for (;;) {
    EventPosition before = position;
    const Ptr<VEvent> previous = m_events.GetPrev(before);
    if (!previous || !previous->IsStart() || previous->GetTime() != m_logicalStartTime) break;
    position = before;
  }
  return position;
}

bool EditList::CalculatePlaylist(const Ptr<SimplePlaylist>& playlist) {
  AutoLockCS lock(m_lock);
  SettleLoaded();
  if (m_events.IsEmpty()) GenerateEventList();
  // The playlist is calculated privately and handed over whole.
  Ptr<SimplePlaylist> fresh(new SimplePlaylist());
  // The top call has no range: the end test checks IsDefined, and the start is read only when a
  // parent hands down running clips, which this call does not.
  const SAMPLE64 undefined = SAMPLE64::Undefined();
  CalculatePlaylistX(Ptr<VPlaylist>(fresh), nullptr, &undefined, &undefined, m_layers.GetCount() - 1,
                     GetEventListLogicalStart(), 0);
  playlist->TakeEntriesFrom(*fresh);
  // GroupClip::EnsurePlaylist compares with this to see that a playlist shared by several copies
  // was already calculated from this list.
  m_lastPlaylist = playlist;
  m_extentDirty = true;
  return true;
}

Ptr<SimplePlaylist> EditList::GetLastPlaylist() {
  AutoLockCS lock(m_lock);
  SettleLoaded();
  return m_lastPlaylist;
}

// Keeps one open entry, `current`, for the highest audible clip of layers 0 to maxLayer, and in
// `active` the clip running in each layer. With A 0–100 in layer 0 and B 40–60 in layer 1, both
// without fades, it commits A 0–40, B 40–60 and A 60–100. For the material under a fade it calls
// itself on the layers below. The output is cleared first, so a call that is turned away leaves it
// empty.
void EditList::CalculatePlaylistX(const Ptr<VPlaylist>& output, const Ptr<VClip>* parentActive,
                                  const SAMPLE64* rangeStart, const SAMPLE64* rangeEnd, int32_t maxLayer,
                                  EventPosition position, int32_t depth) {
  output->Clear();
  if (depth >= kMaxSweepDepth) {
    LogMessage("EditList::CalculatePlaylistX: Maximum recursion reached");
    return;
  }
  // An edit list without layers arrives here with maxLayer -1. A position that belongs to another
  // event set is refused, since it cannot be walked in m_events.
  if (maxLayer < 0 || !position.valid || position.set != &m_events) return;
  const int32_t layerCount = m_layers.GetCount();
  std::vector<Ptr<VClip>> active(std::size_t(std::max(layerCount, maxLayer + 1)));
  if (parentActive != nullptr) {
    for (int32_t i = 0; i <= maxLayer && i < layerCount; ++i) active[std::size_t(i)] = parentActive[i];
  }
  // Grows the table for a layer beyond its end and takes a negative layer as 0. Growing moves the
  // elements, so the returned reference must be used at once.
  const auto activeAt = [&](int32_t layer) -> Ptr<VClip>& {
    if (layer < 0 || layer >= int32_t(active.size())) active.resize(std::size_t(std::max(layer, 0)) + 1);
    return active[std::size_t(std::max(layer, 0))];
  };
  // One underlay serves the fades of this sweep in turn, so an entry must be committed before the
  // material for the next one is calculated.
  Ptr<SimplePlaylist> underlay(new SimplePlaylist());
  bool jrvStyle = false;
  Ptr<PlaylistClip> current;
  bool justBegun = false;
  SAMPLE64 fadeOutStart;
  // A nested sweep begins while clips are already running: the highest audible one handed down by
  // the parent opens an entry at the start of the range.
  for (int32_t i = maxLayer; i >= 0; --i) {
    const Ptr<VClip>& clip = active[std::size_t(i)];
    if (clip && !IsTransparent(clip)) {
      current = new PlaylistClip(clip, *rangeStart);
      justBegun = true;
      break;
    }
  }

  // The material under [fadeStart, fadeEnd] of the current entry's clip, into underlay.
  const auto materialUnder = [&](const SAMPLE64& fadeStart, const SAMPLE64& fadeEnd, bool fadeIn,
                                 const EventPosition& at) {
    const int32_t below = current->GetClip()->GetLayer() - 1;
    // The short way is tried first: one clip, or nothing, beneath the whole fade. Otherwise a
    // nested sweep goes on from the same event with a copy of the running clips, limited to the
    // layers under the fading clip.
    if (JrvStyleCalculatePlaylistForFade(below, Ptr<VPlaylist>(underlay), &fadeStart, &fadeEnd, fadeIn)) {
      jrvStyle = true;
    } else {
      jrvStyle = false;
      CalculatePlaylistX(Ptr<VPlaylist>(underlay), active.data(), &fadeStart, &fadeEnd, below, at, depth + 1);
    }
  };
  const auto commit = [&](const Ptr<PlaylistClip>& entry) {
    CommitPlaylistEntry(entry, output, underlay, jrvStyle);
  };

  const EventPosition startPosition = position;
  Ptr<VEvent> event = m_events.GetAt(position);
  while (event) {
    const SAMPLE64 time = event->GetTime();
    const Ptr<VClip>& eventClip = event->GetClip();
    // New entry: the material under its fade.
    if (current && justBegun) {
      // This step waits for the event after the one that opened the entry: by then `active` holds
      // the opening event's clip, and `position` is where a nested sweep has to take up.
      const Ptr<VClip>& c = current->GetClip();
      fadeOutStart = c->GetEnd() - c->GetPlayFadeOutLength();
      const SAMPLE64 fadeInEnd = c->GetStart() + c->GetFadeInLength();
      // The entry's own start decides, since a clip may be uncovered partway. For a clip 0–100
      // with a fade-in of 20 and a fade-out of 30, an entry from 15 gets material for 15–20, one
      // from 80 for 80–100, and one from 50 gets none.
      if (current->GetStart() < fadeInEnd) {
        materialUnder(current->GetStart(), fadeInEnd, true, position);
      } else if (current->GetStart() >= fadeOutStart) {
        materialUnder(current->GetStart(), current->GetEnd(), false, position);
        // The entry already lies in its fade-out; moving the mark to its end keeps the split below
        // from cutting it again.
        fadeOutStart = current->GetEnd();
      } else {
        underlay->Clear();
      }
      justBegun = false;
    }
    // Fade-out split.
    if (current && time > fadeOutStart) {
      // For a clip 0–100 that fades out from 70, the stop at 100 first commits the part up to 70
      // and then opens 70–100 with its own material. An event exactly at 70 does not cause the
      // cut, so it is already noted in `active` when that material is calculated.
      const Ptr<VClip> c = current->GetClip();
      current->SetEnd(fadeOutStart);
      commit(current);
      Ptr<VClip> owner = c;
      if (fadeOutStart >= c->GetEnd() && event->IsStop() && eventClip.get() != c.get()) owner = eventClip;
      current = new PlaylistClip(owner, fadeOutStart);
      materialUnder(fadeOutStart, current->GetEnd(), false, position);
      fadeOutStart = current->GetEnd();
    }
    // End of range.
    if ((rangeEnd->IsDefined() && time > *rangeEnd) || eventClip->GetLayer() > maxLayer) {
      // The closing entry may end beyond the range; CommitPlaylistEntry cuts the pieces to the
      // fade's span.
      if (current) {
        current->SetEnd(time);
        commit(current);
      }
      return;
    }
    const int32_t layer = eventClip->GetLayer();
    if (!current) {
      if (event->IsStop()) {
        LogMessage("there must be a mute present!!");
      } else if (event->IsStart()) {
        if (!IsTransparent(eventClip)) {
          current = new PlaylistClip(eventClip);
          justBegun = true;
        }
        activeAt(layer) = eventClip;
      }
    } else if (event->IsStart()) {
      const Ptr<VClip> c = current->GetClip();
      // A clip may start just where this one ends and be met before the stop event. The entry is
      // then closed here, and one without length is dropped.
      if (current->GetEnd() <= eventClip->GetStart()) {
        if (current->GetStart() != current->GetEnd()) commit(current);
        current.Release();
        if (!IsTransparent(eventClip)) {
          current = new PlaylistClip(eventClip);
          justBegun = true;
        }
        activeAt(layer) = eventClip;
      } else if (IsTransparent(eventClip) || layer < c->GetLayer()) {
        // What is heard stays the same, but the clip is noted so that it can take over when those
        // above it stop.
        activeAt(layer) = eventClip;
      } else if (layer > c->GetLayer()) {
        // A higher audible clip cuts the entry at its start. The covered clip keeps its slot in
        // `active`, from which the stop branch brings it back.
        current->SetEnd(eventClip->GetStart());
        if (current->GetStart() != current->GetEnd()) commit(current);
        current = new PlaylistClip(eventClip);
        justBegun = true;
        activeAt(layer) = eventClip;
      } else {
        activeAt(layer) = eventClip;
      }
    } else if (event->IsStop()) {
      const Ptr<VClip> c = current->GetClip();
      if (layer == c->GetLayer()) {
        current->SetEnd(time);
        commit(current);
        // The slot is emptied before the search downwards, or the clip that has just stopped would
        // be found again.
        activeAt(layer).Release();
        current.Release();
        for (int32_t i = std::min(layer, int32_t(active.size()) - 1); i >= 0; --i) {
          const Ptr<VClip>& below = active[std::size_t(i)];
          if (below && !IsTransparent(below)) {
            current = new PlaylistClip(below, time);
            justBegun = true;
            break;
          }
        }
      } else {
        activeAt(layer).Release();
      }
    }
    event = m_events.GetNextWrap(position);
    // GetNextWrap goes on from the last event to the first, so a sweep begun in the middle of the
    // list still meets the earlier events; being back at the starting position ends it.
    if (position.it == startPosition.it) break;
  }
}

// Tries to serve the whole span with a single clip. True means the output is complete: one entry,
// or none where nothing plays or the span has no length. False leaves it empty for the caller's
// nested sweep.
bool EditList::JrvStyleCalculatePlaylistForFade(int32_t layer, const Ptr<VPlaylist>& output, const SAMPLE64* fadeStart,
                                                const SAMPLE64* fadeEnd, bool fadeIn) {
  output->Clear();
  // The look-up is made at the outer edge of the fade: the start of a fade-in, the end of a
  // fade-out.
  const SAMPLE64 t = fadeIn ? *fadeStart : *fadeEnd;
  const double autoFade = g_globalSetupSettings.autoFadeDuration.GetSamples();
  std::vector<const VClip*> passedOver;
  // One clip (or nothing) serves the span only when nothing else below would be heard in
  // it: a clip that begins or ends inside the span, where the look-up at t does not see
  // it, leaves the span to the sweep of the layers below.
  const auto aloneUnder = [&](const Ptr<VClip>& single, int32_t singleLayer) {
    const auto counts = [&](const Ptr<VClip>& clip) {
      return clip.get() != single.get() && !IsTransparent(clip) &&
             std::find(passedOver.begin(), passedOver.end(), clip.get()) == passedOver.end();
    };
    Ptr<VClip> key;
    LayerList::Position at;
    int32_t l = 0;
    for (Ptr<Layer> tree = m_layers.GetFirst(at); at && l <= layer; tree = m_layers.GetNext(at), ++l) {
      if (!tree) continue;
      // A clip above the single one disqualifies it anywhere in the span. When there is no single
      // clip singleLayer is -1, so each layer is handled here and the null `single` is not
      // touched.
      if (l > singleLayer) {
        if (LayerPlaysInside(*tree, *fadeStart, *fadeEnd, key, counts)) return false;
        continue;
      }
      // Beneath the single clip only the parts of the span it leaves uncovered count.
      if (*fadeStart < single->GetStart() &&
          LayerPlaysInside(*tree, *fadeStart, std::min(single->GetStart(), *fadeEnd), key, counts)) {
        return false;
      }
      // For a span 100–200 and a single clip 50–180, only 180–200 is searched in its own layer and
      // those below.
      if (single->GetEnd() < *fadeEnd &&
          LayerPlaysInside(*tree, std::max(single->GetEnd(), *fadeStart), *fadeEnd, key, counts)) {
        return false;
      }
    }
    return true;
  };
  for (int32_t l = layer; l >= 0; --l) {
    const Ptr<VClip> d = GetClipAtTime(l, t);
    if (!d) continue;
    // A clip that merely touches t is not taken; if it reaches into the span, aloneUnder still
    // finds it and refuses.
    if (!(d->GetStart() < t && t < d->GetEnd())) continue;
    const bool fadeInRunning = d->GetStart() + d->GetFadeInLength() > t;
    const bool fadeOutBegun = d->GetEnd() - d->GetFadeOutLength() < t;
    if (fadeIn) {
      if (fadeInRunning) {
        // With a limit of 480 samples, a clip still fading in that began 200 before t is passed
        // over and the next layer down is tried. Had it begun 1000 before, the answer is false and
        // the nested sweep handles the fade within the fade.
        if ((t - d->GetStart()).GetSamples() < autoFade) {
          LogMessage("EditList::JrvStyleCalculatePlaylistForFade: ignoring very short playclip");
          passedOver.push_back(d.get());
          continue;
        }
        return false;
      }
      if (fadeOutBegun) return false;
    } else {
      if (fadeInRunning) return false;
      if (fadeOutBegun) {
        if ((d->GetEnd() - t).GetSamples() < autoFade) {
          LogMessage("EditList::JrvStyleCalculatePlaylistForFade: ignoring very short playclip");
          passedOver.push_back(d.get());
          continue;
        }
        return false;
      }
    }
    if (!aloneUnder(d, l)) return false;
    if (*fadeStart != *fadeEnd) {
      Ptr<PlaylistClip> entry(new PlaylistClip(d, *fadeStart));
      entry->SetEnd(*fadeEnd);
      output->AddClip(*fadeStart, entry);
    }
    return true;
  }
  return aloneUnder(Ptr<VClip>(), -1);
}

// Turns one entry into playable pieces: the part inside a fade becomes clones of the fade clip
// joined to the underlay's entries, the rest stays the plain clip. An entry 100–200 with a fade-in
// to 140 over material 100–120 gives a joined piece 100–120, a fade over silence 120–140 and the
// plain clip 140–200. One call handles one fade at most, which is why the sweep splits entries at
// the fade-out.
void EditList::CommitPlaylistEntry(const Ptr<PlaylistClip>& entry, const Ptr<VPlaylist>& output,
                                   const Ptr<SimplePlaylist>& underlay, bool jrvStyle) {
  const Ptr<VClip> c = entry->GetClip();
  c->SetHeardInPlaylist(true);
  const SAMPLE64 entryStart = entry->GetStart();
  const SAMPLE64 fadeInEnd = c->GetStart() + c->GetFadeInLength();
  SAMPLE64 spanEnd = entryStart;
  Ptr<VClip> fadeClip;
  FadeRecord* record = nullptr;
  bool fadeInSide = false;
  if (entryStart < fadeInEnd) {
    spanEnd = entry->GetEnd() < fadeInEnd ? entry->GetEnd() : fadeInEnd;
    fadeClip = c->GetFadeInClip(true);
    record = c->GetFadeIn();
    fadeInSide = true;
  } else if (entryStart >= c->GetEnd() - c->GetFadeOutLength()) {
    spanEnd = entry->GetEnd();
    fadeClip = c->GetFadeOutClip(true);
    record = c->GetFadeOut();
  }
  const auto addPiece = [&](const SAMPLE64& from, const SAMPLE64& to, const Ptr<VClip>& clip) {
    Ptr<PlaylistClip> piece(new PlaylistClip(clip, from));
    piece->SetEnd(to);
    output->AddClip(from, piece);
    m_lastEntry = piece;
  };
  const auto overSilence = [&](const SAMPLE64& from, const SAMPLE64& to) {
    // Each piece carries its own clone, since the pieces of one fade can be joined to different
    // material.
    addPiece(from, to, fadeClip->Clone());
    record->cacheKey = -1;
    StoreCachedLength(record, SAMPLE64());
  };
  if (fadeClip && entryStart < spanEnd) {
    SAMPLE64 cursor = entryStart;
    VPlaylist::Position xPosition;
    int32_t version = 0;
    Ptr<PlaylistClip> x = underlay->GetFirst(nullptr, &xPosition, &version);
    const Ptr<PlaylistClip> firstX = x;
    // Stands in for the start of a missing underlay entry, so that an empty underlay still enters
    // the loop and fades over silence.
    SAMPLE64 noneStart = entryStart;
    while (true) {
      const SAMPLE64 xStart = x ? x->GetStart() : noneStart;
      if (!(xStart < spanEnd && cursor < spanEnd)) break;
      if (!x) {
        overSilence(cursor, spanEnd);
        cursor = spanEnd;
        break;
      }
      const bool whollyBefore = x->GetStart() < entryStart && x->GetEnd() <= entryStart;
      if (!whollyBefore) {
        if (x->GetStart() > cursor) {
          overSilence(cursor, x->GetStart());
          cursor = x->GetStart();
        }
        if (x->GetStart() < spanEnd) {
          const SAMPLE64 pieceEnd = x->GetEnd() < spanEnd ? x->GetEnd() : spanEnd;
          if (cursor < pieceEnd) {
            const Ptr<VClip> joined = fadeClip->Clone();
            const Ptr<VClip>& material = x->GetClip();
            if (CrossFadeAudioClip* fade = dynamic_cast<CrossFadeAudioClip*>(joined.get())) {
              // In a fade-in the material below is what the sound comes from; in a fade-out it is
              // what the sound goes to.
              fadeInSide ? fade->SetFromClip(material) : fade->SetToClip(material);
              fade->SetJrvStyle(jrvStyle);
            } else if (LinearDissolve* dissolve = dynamic_cast<LinearDissolve*>(joined.get())) {
              fadeInSide ? dissolve->SetFromClip(material) : dissolve->SetToClip(material);
            }
            addPiece(cursor, pieceEnd, joined);
            const bool whole = cursor == fadeClip->GetStart() && pieceEnd == fadeClip->GetEnd();
            // The layer is kept as key only when one piece found the short way covers the entire
            // fade clip; otherwise the key is -1.
            record->cacheKey = (jrvStyle && whole) ? material->GetLayer() : -1;
            StoreCachedLength(record, record->length);
            if (fadeInSide && material->GetEnd() < spanEnd) {
              // Material that ends inside a fade-in shortens the stored length: with the cursor at
              // 100 and material ending at 120 it is 20. This has to be worked out before the
              // cursor moves on.
              const SAMPLE64 induced = material->GetEnd() - cursor;
              StoreCachedLength(record, induced);
              LogMessageW(u"Induced duration = %s ---]...", induced.ToString());
            } else if (!fadeInSide && material->GetStart() > cursor) {
              const SAMPLE64 induced = spanEnd - material->GetStart();
              StoreCachedLength(record, induced);
              LogMessageW(u"Induced duration = %s ...[---", induced.ToString());
            }
            cursor = pieceEnd;
          }
        }
      }
      x = underlay->GetNext(nullptr, &xPosition, -1);
      // GetNext can come round to the first entry, which counts as the end; x becomes null and the
      // rest of the span goes over silence.
      if (!x || x.get() == firstX.get()) {
        noneStart = firstX ? firstX->GetStart() : entryStart;
        x.Release();
      }
    }
    // A rest of the span that nothing below reaches fades over silence.
    if (cursor < spanEnd) overSilence(cursor, spanEnd);
  } else {
    // Also reached when there is no fade clip although spanEnd was already moved. Setting it back
    // keeps the whole entry as a plain clip instead of dropping the fade's part.
    spanEnd = entryStart;
  }
  entry->SetStart(spanEnd);
  if (entry->GetStart() < entry->GetEnd()) {
    output->AddClip(entry->GetStart(), entry);
    m_lastEntry = entry;
  }
}
