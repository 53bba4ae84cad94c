/*
 * Passes settings from posting threads to one worker through a fixed ring. The Post methods fill
 * the slot at m_write under m_ringLock and wake the thread; DoWork then calls ProcessNext until
 * the ring is empty or a pause is requested.
 */
#include "mixer/PostItThread.h"

#include "base/AutoLockCS.h"
#include "base/Log.h"
#include "mixer/IntParameterHandler.h"
#include "mixer/PtuParameterHandler.h"
#include "mixer/StudioModel.h"

// A capacity below 2 becomes 2, since one slot stays free and a single slot could hold nothing.
// m_ring is sized from m_capacity, so that member must stay declared before it.
PostItThread::PostItThread(const char* name, int capacity, StudioModel* model)
    : PausableAutoThread(name != nullptr ? name : "PostItThread", 0),
      m_model(model != nullptr ? model : &StudioModel::Instance()),
      m_capacity(capacity > 1 ? capacity : 2),
      m_ring(new Entry[std::size_t(m_capacity)]) {}

// Stops here because the ring and its lock are destroyed before the base destructor runs.
PostItThread::~PostItThread() { Stop(); }

int PostItThread::Next() {
  const int next = (m_write + 1) % m_capacity;
  // Equal indexes mean empty, so the last free slot is not filled: with capacity 4, read 0 and
  // write 3, next is 0 and the post is refused.
  if (next == m_read) {
    LogMessage("PostItThread::Next queue full");
    return -1;
  }
  return next;
}

bool PostItThread::PostIntParameter(int32_t module, int32_t channel, int32_t parameter, int32_t value,
                                    IntParameterHandler* handler) {
  {
    AutoLockCS lock(m_ringLock);
    const int next = Next();
    if (next < 0) return false;
    Entry& entry = m_ring[std::size_t(m_write)];
    entry.kind = 1;
    entry.module = module;
    entry.channel = channel;
    entry.parameter = parameter;
    entry.value = value;
    entry.handler = handler;
    m_write = next;
  }
  // Called after the lock's scope has ended, so the woken thread need not wait for this one to
  // release it.
  Wake();
  return true;
}

bool PostItThread::PostPtuParameter(int32_t module, int32_t channel, int32_t parameter, int64_t value,
                                    PtuParameterHandler* handler) {
  {
    AutoLockCS lock(m_ringLock);
    const int next = Next();
    if (next < 0) return false;
    Entry& entry = m_ring[std::size_t(m_write)];
    entry.kind = 2;
    entry.module = module;
    entry.channel = channel;
    entry.parameter = parameter;
    entry.ptu = value;
    entry.ptuHandler = handler;
    m_write = next;
  }
  Wake();
  return true;
}

bool PostItThread::ProcessNext() {
  Entry entry;
  {
    AutoLockCS lock(m_ringLock);
    if (m_read == m_write) return false;
    entry = m_ring[std::size_t(m_read)];
    m_read = (m_read + 1) % m_capacity;
  }
  if (entry.kind == 1) {
    if (entry.handler != nullptr) {
      entry.handler->UpdateParameterValue(entry.module, entry.channel, entry.parameter, entry.value);
    } else {
      m_model->SetIntParameter(entry.module, entry.channel, entry.parameter, entry.value, 0);
    }
  } else if (entry.kind == 2) {
    m_model->SetPtuParameter(entry.module, entry.channel, entry.parameter, entry.ptu, entry.ptuHandler);
  }
  return true;
}

void PostItThread::DoWork() {
  while (!IsPauseRequested() && ProcessNext()) {
  }
}
