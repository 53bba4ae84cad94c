/*
 * Loops precomputed white or pink noise into one output channel. A subscriber turns model
 * parameter changes into setter calls; SetPink, SetLevel and SetSampleRate update the state and
 * refill m_buffer through Regenerate, while SetEnabled only switches playback. Process copies one
 * block at a time from m_buffer and moves m_readPosition on. A mutex guards this state: the
 * setters wait for it, Process only tries it. There is no noise until a valid sample rate has
 * sized the buffer.
 */
#include "effects/NoiseGenerator.h"

#include <chrono>
#include <cmath>

#include "base/FastMemory.h"
#include "mixer/StudioIds.h"
#include "mixer/StudioModel.h"
#include "mixer/StudioModelSubscriber.h"
#include "runtime/TimeDomain.h"

class NoiseStudioSubscriber : public StudioModelSubscriber {
 public:
  explicit NoiseStudioSubscriber(NoiseGenerator* owner) : m_owner(owner) {}
  const char* GetClassName() const override { return "NoiseStudioSubscriber"; }
  void IntSubscriber(int32_t module, int32_t, int32_t parameter, int32_t value, int32_t property) override {
    // A null owner means the generator has gone, so a late report does nothing.
    if (property != 0 || m_owner == nullptr) return;
    if (module == studio::MT_OSC && parameter == studio::OSC_ON) m_owner->SetEnabled(value != 0);
    if (module == studio::MT_OSC && parameter == studio::OSC_MODE) m_owner->SetPink(value != 0);
    if (module == studio::MT_OSC && parameter == studio::OSC_LEVEL) m_owner->SetLevel(value);
    if (module == studio::MT_TCS && parameter == studio::SAMPLE_RATE) m_owner->SetSampleRate(EnumToSRate(value));
  }
  NoiseGenerator* m_owner;
};

NoiseGenerator::NoiseGenerator(StudioModel* model)
    : m_random(uint32_t(std::chrono::system_clock::now().time_since_epoch().count())), m_model(model) {
  if (m_model == nullptr) return;
  m_subscriber = new NoiseStudioSubscriber(this);
  const Ptr<StudioModelSubscriber> s(m_subscriber.get());
  m_model->SubscribeIntParameter(studio::MT_OSC, 0, studio::OSC_ON, s);
  m_model->SubscribeIntParameter(studio::MT_OSC, 0, studio::OSC_LEVEL, s);
  m_model->SubscribeIntParameter(studio::MT_OSC, 0, studio::OSC_MODE, s);
  // Until this report sizes the buffer, Regenerate returns at once on an empty m_buffer, so the
  // level and type above are only stored.
  m_model->SubscribeIntParameter(studio::MT_TCS, 0, studio::SAMPLE_RATE, s);
  // Each subscription reports the value it holds at once: the rate comes last, so the
  // buffer is computed once.
}

NoiseGenerator::~NoiseGenerator() {
  if (m_model != nullptr && m_subscriber) {
    const Ptr<StudioModelSubscriber> s(m_subscriber.get());
    m_model->UnsubscribeIntParameter(studio::MT_OSC, 0, studio::OSC_ON, s);
    m_model->UnsubscribeIntParameter(studio::MT_OSC, 0, studio::OSC_LEVEL, s);
    m_model->UnsubscribeIntParameter(studio::MT_OSC, 0, studio::OSC_MODE, s);
    m_model->UnsubscribeIntParameter(studio::MT_TCS, 0, studio::SAMPLE_RATE, s);
    // Detaches a subscriber that another reference keeps alive after the generator.
    m_subscriber->m_owner = nullptr;
  }
}

bool NoiseGenerator::SetBlockSize(int32_t samples) {
  std::lock_guard<std::mutex> lock(m_lock);
  // Atomic because Process reads it before it has the lock: the silent block needs the size too.
  m_blockSize = samples;
  m_readPosition = 0;
  return true;
}

int32_t NoiseGenerator::GetBlockSize() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_blockSize;
}

void NoiseGenerator::SetEnabled(bool on) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_enabled = on;
}

void NoiseGenerator::SetPink(bool pink) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_pink = pink;
  Regenerate();
}

void NoiseGenerator::SetLevel(int32_t tenthsDb) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_levelTenths = tenthsDb;
  Regenerate();
}

void NoiseGenerator::SetSampleRate(int32_t rate) {
  std::vector<float> old;  // freed after the lock
  std::lock_guard<std::mutex> lock(m_lock);
  old.swap(m_buffer);
  // A rate outside what any device runs at gives no buffer rather than a huge one.
  if (rate <= 0 || rate > 768000) return;
  // 48000 gives 480000 samples; the highest rate accepted gives 7680000, which still fits the
  // int32_t used for lengths and positions.
  m_buffer.assign(size_t(kBufferSeconds) * size_t(rate), 0.0f);
  Regenerate();
}

void NoiseGenerator::Seed(uint32_t seed) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_random.Seed(seed);
  Regenerate();
}

bool NoiseGenerator::IsEnabled() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_enabled;
}

bool NoiseGenerator::IsPink() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_pink;
}

int32_t NoiseGenerator::GetBufferLength() {
  std::lock_guard<std::mutex> lock(m_lock);
  return int32_t(m_buffer.size());
}

int32_t NoiseGenerator::GetReadPosition() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_readPosition;
}

std::vector<float> NoiseGenerator::CopyBuffer() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_buffer;
}

float NoiseGenerator::GainFor(float levelDb, bool pink) {
  const float offset = pink ? kPinkOffsetDb : kWhiteOffsetDb;
  // k is ln(10) / 20, about 0.1151, since ln 2 / log10 2 equals ln 10. Level 0 with white noise
  // gives 10^(1.77 / 20), about 1.23; level -20 with pink gives 10^(-27.7 / 20), about 0.041.
  const float k = float(std::log(2.0) / (20.0 * std::log10(2.0)));
  return std::exp(k * (levelDb + offset));
}

// m_random carries on from where it stopped, so a refill gives different noise unless Seed came
// just before. Clearing the filter states makes a seed repeat exactly for the same settings and
// buffer length.
void NoiseGenerator::Regenerate() {
  if (m_buffer.empty()) return;
  const float gain = GainFor(float(m_levelTenths) / 10.0f, m_pink);
  for (float& b : m_b) b = 0.0f;
  float* out = m_buffer.data();
  const size_t n = m_buffer.size();
  for (size_t i = 0; i < n; ++i) {
    // A 15-bit value scaled to -1..+1.
    const float r = float(m_random.Next());
    const float a = 10923.0f * (r * (1.0f / 32768.0f));
    const float w = (6.0f * a - 3.0f * 10922.0f) * (1.0f / 32767.0f);
    float v = w;
    if (m_pink) {
      m_b[0] = 0.99886f * m_b[0] + w * 0.0555179f;
      m_b[1] = 0.99332f * m_b[1] + w * 0.0750759f;
      m_b[2] = 0.96900f * m_b[2] + w * 0.1538520f;
      m_b[3] = 0.86650f * m_b[3] + w * 0.3104856f;
      m_b[4] = 0.55000f * m_b[4] + w * 0.5329522f;
      m_b[5] = -0.7616f * m_b[5] - w * 0.0168980f;
      // m_b[6] is read before the next line sets it, so it adds the previous white sample;
      // swapping the two lines would change the filter.
      v = m_b[0] + m_b[1] + m_b[2] + m_b[3] + m_b[4] + m_b[5] + m_b[6] + w * 0.5362f;
      m_b[6] = w * 0.115926f;
    }
    out[i] = v * gain;
  }
  m_readPosition = 0;
}

bool NoiseGenerator::Process(float* const*, float* const* outputs) {
  const int32_t block = m_blockSize.load(std::memory_order_relaxed);
  std::unique_lock<std::mutex> lock(m_lock, std::try_to_lock);
  if (lock.owns_lock() && m_enabled && block > 0 && size_t(block) <= m_buffer.size()) {
    const int32_t length = int32_t(m_buffer.size());
    int32_t at = m_readPosition;
    if (at + block > length) at = 0;
    FastMemCopy(outputs[0], m_buffer.data() + at, size_t(block) * sizeof(float));
    m_readPosition = at + block;
    // Rewinds early instead of splitting a block across the end. With 480000 samples and blocks of
    // 512, the block at 479232 is the last: 479232 + 1024 passes the end, so the final 256 samples
    // go unplayed.
    if (at + 2 * block >= length) m_readPosition = 0;
    return true;
  }
  // Reached when the generator is off, the lock is busy or the buffer is shorter than a block; the
  // false returned tells this silence from noise.
  if (block > 0) FastMemSet(outputs[0], 0, size_t(block) * sizeof(float));
  return false;
}
