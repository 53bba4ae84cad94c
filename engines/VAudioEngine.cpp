#include "engines/VAudioEngine.h"

#include <cmath>

#include "base/Log.h"
#include "engines/GenericActionHandler.h"
#include "engines/VAVEngine.h"
#include "platform/WinText.h"
#include "runtime/VUI.h"

VAudioEngine::VAudioEngine()
    : m_maxJogDiff(int64_t(441000)), m_jogThreshold(int64_t(600)), m_watchTarget(int64_t(0)) {}

VAudioEngine::~VAudioEngine() = default;

JoggingSettings VAudioEngine::GetJogParameters() const {
  std::lock_guard<std::mutex> lock(m_fieldsLock);
  JoggingSettings s;
  s.timeSliceToJogIn = m_jogSlice;
  s.maxJogDiff = m_maxJogDiff;
  s.jogDampFactor = m_jogDamp;
  s.jogThreshold = m_jogThreshold;
  return s;
}

void VAudioEngine::SetJogParameters(const JoggingSettings& parameters) {
  std::lock_guard<std::mutex> lock(m_fieldsLock);
  m_jogSlice = parameters.timeSliceToJogIn;
  m_maxJogDiff = parameters.maxJogDiff;
  m_jogDamp = parameters.jogDampFactor;
  m_jogThreshold = parameters.jogThreshold;
}

bool VAudioEngine::RecordStopAll() { return RecordStop(SAMPLE64::Undefined()); }

void VAudioEngine::SetSixValues(const EngineSixValues& values) {
  std::lock_guard<std::mutex> lock(m_fieldsLock);
  m_six = values;
}

EngineSixValues VAudioEngine::GetSixValues() const {
  std::lock_guard<std::mutex> lock(m_fieldsLock);
  return m_six;
}

int32_t VAudioEngine::JogSpeed(const SAMPLE64& now, const SAMPLE64& target, int32_t speed, double rate) {
  const JoggingSettings p = GetJogParameters();
  // A jog that keeps overshooting its target (the direction flips twice) is a sign
  // that the machine cannot keep up: offer silent jogging. Every new target is
  // remembered, so that the watch applies wherever the user jogs to.
  const bool after = now > target;
  if (target == m_watchTarget) {
    if (after != m_lastAfter) {
      ++m_directionChanges;
      m_lastAfter = after;
    }
    if (m_directionChanges >= 2) {
      m_directionChanges = 0;
      return UserYesNo(u"%s", kJogQuestion) ? kJogSilent : kJogArrived;
    }
  } else {
    m_directionChanges = 0;
    m_watchTarget = target;
    m_lastAfter = after;
  }

  const double v = double(speed) / 10000.0;
  const double slice = double(p.timeSliceToJogIn);
  const SAMPLE64 predicted = now + int64_t(rate * slice * v);
  const double threshold = p.jogThreshold.GetSamples();
  if (predicted > target - threshold && predicted < target + threshold && std::fabs(v) < 0.1) return kJogArrived;
  const double maxDistance = p.maxJogDiff.GetSamples();
  double f = 0.0;
  if (target > predicted) {
    const double d = (target - predicted).GetSamples();
    if (d > maxDistance) return kJogTooFar;
    f = rate == 0.0 || slice == 0.0 ? 0.0 : d / slice / rate;
  } else {
    const double d = (predicted - target).GetSamples();
    if (d > maxDistance) return kJogTooFar;
    f = rate == 0.0 || slice == 0.0 ? 0.0 : -(d / slice / rate);
  }
  const double damp = p.jogDampFactor == 0.0f ? 1.0 : double(p.jogDampFactor);
  return int32_t(std::trunc((v + (f - v) / damp) * 10000.0));
}

namespace {
std::mutex g_engineLock;
Ptr<VAVEngine> g_engine;
}  // namespace

Ptr<VAVEngine> TheAudioEngine() {
  std::lock_guard<std::mutex> lock(g_engineLock);
  return g_engine;
}

void SetTheAudioEngine(const Ptr<VAVEngine>& engine) {
  Ptr<VAVEngine> previous;
  {
    std::lock_guard<std::mutex> lock(g_engineLock);
    previous = g_engine;
    g_engine = engine;
    TransportAction::SetEngine(engine.get(), Ptr<VObject>(engine));
  }
  // The actions' context holds the engine it was given: the replaced one is let go.
  FollowReplacedEngine(previous.get(), engine);
  // The replaced engine goes here, outside the lock, with the last handle.
}

double VAudioEngine::ParkedSample(const SAMPLE64& time) {
  const int64_t perSample = g_pTimeDomain->GetPtuPerSample();
  if (time.IsUndefined() || perSample <= 0) return time.GetSamples();
  // In whole PTU, so that a position on a sample stays there exactly.
  const int64_t ptu = time.GetPtu();
  return double(ptu / perSample + (ptu % perSample != 0 ? 1 : 0));
}

SAMPLE64 VAudioEngine::RecordStartTime(const SAMPLE64& when) {
  SAMPLE64 now;
  GetCurrentTime(now);
  if (!when.IsDefined()) return now;
  if (now > when + SAMPLE64(FRAME(12))) {
    LogMessage("when is too old %s vs %s", plat::Utf16ToUtf8(now.ToString()).c_str(),
               plat::Utf16ToUtf8(when.ToString()).c_str());
    return now;
  }
  return when;
}
