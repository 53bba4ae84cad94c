#include "mixer/TestAutomation.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "base/BufferedFileReader.h"
#include "base/BufferedFileWriter.h"
#include "base/DynamicNames.h"
#include "base/Log.h"

namespace {

const DynamicNames g_testAutomationName("TestAutomation", [] { return Ptr<VObject>(new TestAutomation()); });
const DynamicNames g_automationEventName("AutomationEvent", [] { return Ptr<VObject>(new AutomationEvent()); });

class Hold {
 public:
  explicit Hold(KriticalSection& lock) : m_lock(lock) { m_lock.Lock(); }
  ~Hold() { m_lock.Unlock(); }
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;

 private:
  KriticalSection& m_lock;
};

void Put64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint64_t Get64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
  return v;
}
void PutFloat(uint8_t* p, float f) {
  uint32_t v;
  std::memcpy(&v, &f, 4);
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
float GetFloat(const uint8_t* p) {
  const uint32_t v = uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
  float f;
  std::memcpy(&f, &v, 4);
  return f;
}

}  // namespace

const char* AutomationEvent::GetClassName() const { return "AutomationEvent"; }

TestAutomation::TestAutomation(Clock clock) : m_clock(std::move(clock)) {}

TestAutomation::~TestAutomation() = default;

const char* TestAutomation::GetClassName() const { return "TestAutomation"; }

void TestAutomation::ClearMode() { SetMode(0); }

int32_t TestAutomation::SetMode(int64_t time, int32_t, int32_t, int32_t) {
  return SetMode(static_cast<int32_t>(time));
}

int32_t TestAutomation::SetMode(int32_t editId, const TenValues&) { return SetMode(editId); }

int32_t TestAutomation::SetMode(int32_t editId, const FiveValues&) { return SetMode(editId); }

int32_t TestAutomation::SetMode(int32_t mode) {
  Hold hold(m_lock);
  m_mode = mode;
  return mode;
}

int32_t TestAutomation::GetMode(int32_t) { return GetMode(); }

int32_t TestAutomation::GetMode() const {
  Hold hold(m_lock);
  return m_mode;
}

void TestAutomation::SetClock(Clock clock) {
  Hold hold(m_lock);
  m_clock = std::move(clock);
}

SAMPLE64 TestAutomation::Now() const { return m_clock ? m_clock() : SAMPLE64(int64_t(0)); }

Ptr<VAutomatableMachine> TestAutomation::GetTarget() const {
  Hold hold(m_lock);
  return m_target;
}

bool TestAutomation::SetTarget(const Ptr<VAutomatableMachine>& target) {
  Ptr<VAutomatableMachine> released;
  {
    Hold hold(m_lock);
    released = std::move(m_target);
    m_target = target;
  }
  return true;
}

void TestAutomation::RecordEvent(int64_t key, float newValue, float oldValue) {
  Hold hold(m_lock);
  if (m_mode == 0) return;
  Ptr<AutomationEvent> event(new AutomationEvent(key, Now(), newValue, oldValue));
  SortedTreeBase::Position position;
  if (m_events.Find(event, position)) {
    Ptr<AutomationEvent> found = SortedTree<Ptr<AutomationEvent>>::GetAt(position);
    found->newValue = newValue;
    found->oldValue = oldValue;
    ++m_changes;
    LogMessage("OVERWRITING event at %I64d  new val is %f", found->time.GetPtu(), double(newValue));
    return;
  }
  m_events.Insert(event);
  ++m_changes;
  LogMessage("Recording new event at %I64d  new val is %f", event->time.GetPtu(), double(newValue));
}

void TestAutomation::Play() {
  struct Apply {
    int64_t key;
    float value;
  };
  std::vector<Apply> applied;
  Ptr<VAutomatableMachine> target;
  {
    Hold hold(m_lock);
    const SAMPLE64 now = Now();
    if (!m_played) {
      m_lastPlayTime = SAMPLE64(int64_t(0));
      m_played = true;
    }
    if (m_mode == 1) return;
    const SAMPLE64 last = m_lastPlayTime;
    Ptr<AutomationEvent> probe(new AutomationEvent(0, last));
    SortedTreeBase::Position position;
    const bool found = m_events.Find(probe, position);
    Ptr<AutomationEvent> at = SortedTree<Ptr<AutomationEvent>>::GetAt(position);
    // A miss with nothing ordered before the probe leaves the position on the last
    // event; every event then lies after the probe, and a forward walk starts at the
    // first one.
    const bool noneBefore = !found && at && !(*at < *probe);
    if (now < last) {
      for (Ptr<AutomationEvent> e = noneBefore ? Ptr<AutomationEvent>() : at; e && !(e->time < now) && !(e->time > last);
           e = m_events.GetPrev(position)) {
        LogMessage("Playing an event BACKWARDS at %I64d  new val is %f", e->time.GetPtu(), double(e->newValue));
        applied.push_back({e->key, e->oldValue});
      }
    } else {
      Ptr<AutomationEvent> e = noneBefore ? m_events.GetFirst(position) : (at ? m_events.GetNext(position) : at);
      for (; e && !(e->time > now) && !(e->time < last); e = m_events.GetNext(position)) {
        LogMessage("Playing an event at %I64d  new val is %f", e->time.GetPtu(), double(e->newValue));
        applied.push_back({e->key, e->newValue});
      }
    }
    m_lastPlayTime = now;
    target = m_target;
  }
  // Without a target the values have nowhere to go.
  if (!target) return;
  for (const Apply& a : applied) target->SetAutomatedValue(a.key, a.value);
}

bool TestAutomation::Load(const char16_t* path) {
  Hold hold(m_lock);
  m_events.RemoveAll();
  ++m_changes;
  uint8_t buffer[1000];
  BufferedFileReader reader;
  if (!reader.Open(path, buffer, sizeof buffer)) return true;
  uint8_t record[kRecordBytes];
  for (;;) {
    const uint32_t got = reader.Read(record, 8);
    if (got == 0) break;
    if (got < 8 || reader.Read(record + 8, kRecordBytes - 8) != kRecordBytes - 8) {
      LogMessage("TestAutomation::Load - the file ends inside a record; the record is left out");
      break;
    }
    const int64_t key = static_cast<int64_t>(Get64(record));
    const int64_t samples = static_cast<int64_t>(Get64(record + 8));
    const SAMPLE64 time = samples == kUndefinedSampleCount ? SAMPLE64::Undefined() : SAMPLE64(samples);
    m_events.Insert(Ptr<AutomationEvent>(new AutomationEvent(key, time, GetFloat(record + 16), GetFloat(record + 20))));
  }
  reader.Close();
  return true;
}

bool TestAutomation::Save(const char16_t* path) {
  Hold hold(m_lock);
  uint8_t buffer[1000];
  BufferedFileWriter writer;
  if (!writer.Open(path, buffer, sizeof buffer)) return false;
  SortedTreeBase::Position position;
  for (Ptr<AutomationEvent> e = m_events.GetFirst(position); position; e = m_events.GetNext(position)) {
    uint8_t record[kRecordBytes];
    Put64(record, static_cast<uint64_t>(e->key));
    const int64_t samples =
        e->time.IsUndefined() ? kUndefinedSampleCount : static_cast<int64_t>(std::trunc(e->time.GetSamples()));
    Put64(record + 8, static_cast<uint64_t>(samples));
    PutFloat(record + 16, e->newValue);
    PutFloat(record + 20, e->oldValue);
    writer.Write(record, kRecordBytes);
  }
  writer.Close();
  return writer.Succeeded();
}

int32_t TestAutomation::GetEventCount() const {
  Hold hold(m_lock);
  return m_events.GetCount();
}

Ptr<AutomationEvent> TestAutomation::GetEvent(int32_t index) const {
  Hold hold(m_lock);
  SortedTreeBase::Position position;
  Ptr<AutomationEvent> e = m_events.GetFirst(position);
  for (int32_t i = 0; position && i < index; ++i) e = m_events.GetNext(position);
  if (!position || index < 0) return Ptr<AutomationEvent>();
  return Ptr<AutomationEvent>(new AutomationEvent(*e));
}

std::vector<AutomationEvent> TestAutomation::CopyEvents() const {
  Hold hold(m_lock);
  std::vector<AutomationEvent> events;
  events.reserve(std::size_t(std::max(0, m_events.GetCount())));
  SortedTreeBase::Position position;
  for (Ptr<AutomationEvent> e = m_events.GetFirst(position); position; e = m_events.GetNext(position)) {
    if (e) events.push_back(*e);
  }
  return events;
}

uint32_t TestAutomation::GetChangeCount() const {
  Hold hold(m_lock);
  return m_changes;
}
