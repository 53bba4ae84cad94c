// PostItThread: a worker that applies studio-model int and 64-bit settings handed to
// it, one after another in the order they were posted.
//
// A component whose own locks must not be held while the store calls handlers and
// subscribers (the transport control server) posts its settings here instead of
// setting them on its own thread. Posting takes constant time and allocates nothing;
// a full ring drops the setting. An entry is copied out of the ring and the ring lock
// released before it is applied, so a poster never waits for a handler.
#pragma once

#include <cstdint>
#include <memory>

#include "base/KriticalSection.h"
#include "base/PausableAutoThread.h"

class IntParameterHandler;
class PtuParameterHandler;
class StudioModel;

class PostItThread : public PausableAutoThread {
 public:
  /// `name` null: "PostItThread". At most capacity - 1 settings wait. The settings go
  /// to `model` (null: the program's store).
  PostItThread(const char* name, int capacity, StudioModel* model = nullptr);
  ~PostItThread() override;

  /// Queues an int setting for the thread; false when the ring is full. With a
  /// handler, the value is fed back through that handler (stored and told, not
  /// actuated); without one it goes through the full set path.
  bool PostIntParameter(int32_t module, int32_t channel, int32_t parameter, int32_t value,
                        IntParameterHandler* handler);
  /// Queues a 64-bit setting; false when the ring is full. With a handler, the value
  /// is stored through that handler as updater (told, not actuated); without one it
  /// goes through the full set path.
  bool PostPtuParameter(int32_t module, int32_t channel, int32_t parameter, int64_t value,
                        PtuParameterHandler* handler);
  /// Applies the oldest waiting setting; true when there was one.
  bool ProcessNext();

 protected:
  void DoWork() override;
  uint32_t GetWorkInterval() override { return 1000; }

 private:
  struct Entry {
    int32_t kind = 0;  // 1: int setting, 2: 64-bit setting
    int32_t module = 0;
    int32_t channel = 0;
    int32_t parameter = 0;
    int32_t value = 0;
    int64_t ptu = 0;
    IntParameterHandler* handler = nullptr;
    PtuParameterHandler* ptuHandler = nullptr;
  };

  /// The write index after this post, or -1 when the ring is full (ring lock held).
  int Next();

  StudioModel* m_model;
  int m_capacity;
  std::unique_ptr<Entry[]> m_ring;
  int m_write = 0;
  int m_read = 0;
  KriticalSection m_ringLock;
};
