/*
 * Tracks two adjacent channel ranges as one row of flags guarded by m_lock, and dispatches an
 * action when a flag is set. Until Initialise has run the row is empty, so SetChannelUsed ignores
 * its call and the searches find nothing.
 */
#include "mixer/AudioBridge.h"

#include "actions/Actions.h"
#include "base/AutoLockCS.h"

AudioBridge::AudioBridge(Actions* dispatcher) : m_dispatcher(dispatcher) {}

AudioBridge::~AudioBridge() = default;

bool AudioBridge::IsAvailable() const { return false; }

void AudioBridge::Initialise(int32_t first, int32_t count) {
  AutoLockCS lock(m_lock);
  m_first = first < 0 ? 0 : first;
  // With first 4 and count 2 there are six flags: channels 1 to 4 are lower, 5 and 6 upper.
  // Earlier use is forgotten without an announcement.
  m_used.assign(std::size_t(m_first) + std::size_t(count < 0 ? 0 : count), false);
}

void AudioBridge::SetChannelUsed(int32_t channel, bool used) {
  {
    AutoLockCS lock(m_lock);
    if (channel < 1 || std::size_t(channel) > m_used.size()) return;
    m_used[std::size_t(channel) - 1] = used;
  }
  // The handlers of the announcement may ask the bridge again.
  Actions& dispatcher = m_dispatcher != nullptr ? *m_dispatcher : Actions::GetInstance();
  // Sent for every valid channel, even when the flag already had this value.
  dispatcher.DoAction(kResourcesChangedAction);
}

bool AudioBridge::IsChannelUsed(int32_t channel) {
  AutoLockCS lock(m_lock);
  return channel >= 1 && std::size_t(channel) <= m_used.size() && m_used[std::size_t(channel) - 1];
}

int32_t AudioBridge::FindFreeLower() {
  AutoLockCS lock(m_lock);
  for (int32_t c = 1; c <= m_first && std::size_t(c) <= m_used.size(); ++c) {
    if (!m_used[std::size_t(c) - 1]) return c;
  }
  return 0;
}

int32_t AudioBridge::FindFreeUpper() {
  AutoLockCS lock(m_lock);
  // The upper range has no stored end; it runs to the end of the flags.
  for (int32_t c = m_first + 1; std::size_t(c) <= m_used.size(); ++c) {
    if (!m_used[std::size_t(c) - 1]) return c;
  }
  return 0;
}

int32_t AudioBridge::CountFreeLower() {
  AutoLockCS lock(m_lock);
  int32_t n = 0;
  for (int32_t c = 1; c <= m_first && std::size_t(c) <= m_used.size(); ++c) n += m_used[std::size_t(c) - 1] ? 0 : 1;
  return n;
}

int32_t AudioBridge::CountFreeUpper() {
  AutoLockCS lock(m_lock);
  int32_t n = 0;
  for (int32_t c = m_first + 1; std::size_t(c) <= m_used.size(); ++c) n += m_used[std::size_t(c) - 1] ? 0 : 1;
  return n;
}
