#include "platform/FieldClock.h"

#include <climits>
#include <cstdlib>
#include <sstream>

namespace plat {

namespace {

bool FieldScriptNumber(const std::string& text, int64_t* value) {
  if (text.empty() || text.size() > 9) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  *value = std::strtoll(text.c_str(), nullptr, 10);
  return true;
}

}  // namespace

bool ParsePhaseScript(const std::string& text, std::vector<FieldScriptEntry>* out, std::string* error) {
  out->clear();
  std::istringstream lines(text);
  std::string line;
  int number = 0;
  while (std::getline(lines, line)) {
    ++number;
    const std::size_t hash = line.find('#');
    if (hash != std::string::npos) line.erase(hash);
    std::istringstream words(line);
    std::string word;
    if (!(words >> word)) continue;
    FieldScriptEntry e;
    if (word == "1") {
      e.phase = 1;
    } else if (word == "0") {
      e.phase = 0;
    } else if (word == "next") {
      e.phase = -1;
    } else if (word == "drop") {
      e.dropout = true;
    } else {
      if (error) *error = "line " + std::to_string(number) + ": a field begins with 1, 0, next or drop, not \"" + word + "\"";
      return false;
    }
    while (words >> word) {
      int64_t us = 0;
      if (word == "absent") {
        e.videoAbsent = true;
      } else if (word == "nobi") {
        e.noBiLevel = true;
      } else if (word == "notri") {
        e.noTriLevel = true;
      } else if (word.rfind("late=", 0) == 0 && FieldScriptNumber(word.substr(5), &us)) {
        e.offsetUs = us;
      } else if (word.rfind("early=", 0) == 0 && FieldScriptNumber(word.substr(6), &us)) {
        e.offsetUs = -us;
      } else {
        if (error) *error = "line " + std::to_string(number) + ": unknown \"" + word + "\"";
        return false;
      }
    }
    out->push_back(e);
  }
  return true;
}

void FieldClock::SetRate(int64_t numerator, int64_t denominator) {
  if (numerator <= 0 || denominator <= 0) return;
  m_numerator = numerator;
  m_denominator = denominator;
  m_prepared = false;
}

void FieldClock::SetJitter(int64_t maxUs, uint32_t seed) {
  m_jitterUs = maxUs < 0 ? -maxUs : maxUs;
  m_random = seed ? seed : 1;
}

void FieldClock::Start(int64_t nowNs) {
  m_running = true;
  m_startNs = nowNs;
  m_slot = 0;
  m_lastFieldOne = false;
  m_prepared = false;
}

int64_t FieldClock::PeriodNs() const { return 1000000000LL * m_denominator / m_numerator; }

int64_t FieldClock::IdealNs(uint64_t slot) const {
  const __int128 ns = __int128(slot + 1) * 1000000000 * m_denominator / m_numerator;
  return m_startNs + int64_t(ns);
}

void FieldClock::Prepare() {
  if (m_prepared) return;
  for (;;) {
    const FieldScriptEntry e = m_slot < m_script.size() ? m_script[m_slot] : FieldScriptEntry{};
    if (e.dropout) {
      ++m_slot;  // the slot passes without an edge (and without a phase)
      continue;
    }
    FieldEdge& f = m_next;
    f.index = m_slot;
    f.idealNs = IdealNs(m_slot);
    f.fieldOne = e.phase < 0 ? !m_lastFieldOne : e.phase == 1;
    f.videoPresent = !e.videoAbsent;
    f.biLevel = !e.noBiLevel;
    f.triLevel = !e.noTriLevel;
    int64_t offset = e.offsetUs * 1000;
    if (m_jitterUs > 0) {
      m_random ^= m_random << 13;
      m_random ^= m_random >> 17;
      m_random ^= m_random << 5;
      offset += (int64_t(m_random % uint32_t(2 * m_jitterUs + 1)) - m_jitterUs) * 1000;
    }
    f.atNs = f.idealNs + offset;
    break;
  }
  m_prepared = true;
}

int64_t FieldClock::NextEdgeNs() {
  if (!m_running) return INT64_MAX;
  Prepare();
  return m_next.atNs;
}

bool FieldClock::Take(int64_t nowNs, FieldEdge* edge) {
  if (!m_running) return false;
  Prepare();
  if (m_next.atNs > nowNs) return false;
  *edge = m_next;
  m_lastFieldOne = m_next.fieldOne;
  ++m_slot;
  m_prepared = false;
  return true;
}

}  // namespace plat
