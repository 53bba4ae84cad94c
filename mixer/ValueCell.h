// The storage of one studio-model value (one module, channel and parameter) and its
// subscriber lists.
//
// Int cells keep four properties, each with its own subscriber list; 64-bit and text
// cells one value and list 0. Values are atomic words, read without a lock; a text is
// copied in and out under the text's own small lock, so it is never seen half-written.
//
// A subscriber list is a chain of nodes that only grows at its head; an unsubscribe
// empties a node but never unlinks it while the store runs, so a notifier walks the
// chain without a lock. The handle in a node is read and changed only under the
// store's subscriber lock, so a notifier never copies a handle that is being released.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "base/Ptr.h"
#include "mixer/StudioModelSubscriber.h"

struct SubscriberNode {
  Ptr<StudioModelSubscriber> subscriber;  // under the subscriber lock
  SubscriberNode* next = nullptr;         // fixed before the node is published
};

struct TextCell {
  /// 15 characters and a terminating zero.
  static constexpr int kUnits = 16;
  std::mutex lock;
  char16_t text[kUnits] = {};
};

struct ValueCell {
  // Always inlined: the store's start-up constructs some 236,000 cells in one loop, and an
  // out-of-line copy is whichever one the linker keeps (in the sanitizer build, where the
  // store is compiled at -O1 and most sources at -O0, an unoptimised one).
  [[gnu::always_inline]] ValueCell() = default;
  ValueCell(const ValueCell&) = delete;
  ValueCell& operator=(const ValueCell&) = delete;
  /// Frees the nodes of the four lists; returns how many there were.
  int FreeLists();
  ~ValueCell() { FreeLists(); }

  std::atomic<int32_t> ints[4] = {};
  std::atomic<int64_t> ptu{0};
  std::atomic<SubscriberNode*> lists[4] = {};
  TextCell* text = nullptr;  // text cells only; owned by the store
};
