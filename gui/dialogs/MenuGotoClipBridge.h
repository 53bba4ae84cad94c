// The clip-search bridge: how the clip details window and other clip-search front ends
// (a control surface's menu) keep three states in step: 0 the search box's focus (1:
// focused), 1 Under Playhead, 2 Only Offline Clips. A broadcast goes to every subscriber
// but its sender whose state of that kind differs from the value.
//
// Threads: the subscriber set is guarded by the bridge's own lock; subscribers' set
// state only posts work to their own thread, so no window code runs under the lock.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "runtime/Sample64.h"

class TUI_BridgeSubscriber {
 public:
  virtual ~TUI_BridgeSubscriber() = default;
  virtual void SetBridgeState(int32_t kind, int32_t value) = 0;
  virtual int32_t GetBridgeState(int32_t kind) = 0;
};

class TUI_Bridge {
 public:
  virtual ~TUI_Bridge() = default;
  virtual void SetState(int32_t kind, int32_t value) { (void)kind, (void)value; }
  virtual void Operation(int32_t a, int32_t b, int32_t c) { (void)a, (void)b, (void)c; }
  virtual SAMPLE64 TimeQuery() { return SAMPLE64(int64_t(0)); }
  virtual int32_t GetState(int32_t kind) { return (void)kind, 0; }
};

class MenuGotoClipBridge : public TUI_Bridge, public TUI_BridgeSubscriber {
 public:
  static constexpr int32_t kSearchFocus = 0, kUnderPlayhead = 1, kOnlyOffline = 2;

  /// The process's bridge, made on first use (its first subscriber is itself).
  static MenuGotoClipBridge& Instance();

  void Subscribe(TUI_BridgeSubscriber* subscriber);
  void Unsubscribe(TUI_BridgeSubscriber* subscriber);
  /// Sets the state on every other subscriber whose state of `kind` is not `value`.
  void Broadcast(int32_t kind, int32_t value, TUI_BridgeSubscriber* sender);
  std::size_t SubscriberCount() const;

  void SetBridgeState(int32_t kind, int32_t value) override { (void)kind, (void)value; }
  int32_t GetBridgeState(int32_t kind) override { return GetState(kind); }

 private:
  MenuGotoClipBridge();
  mutable std::mutex m_lock;
  std::vector<TUI_BridgeSubscriber*> m_subscribers;
};
