/*
 * Routes a filter's machine-style parameter calls to its plain parameter index and holds the
 * process-wide hook that opens a parameter window. It also does the sample work of the phase
 * inverter and of the flash filter, whose position lives in one global counter.
 */
#include "effects/VFilter.h"

#include <cstring>
#include <mutex>

#include "runtime/VUI.h"

namespace {
std::atomic<int32_t> g_flashStep{0};

std::mutex g_editorOpenerLock;
VFilter::EditorOpener& EditorOpenerSlot() {
  // Built on first use, so an opener can be installed while other globals are still being
  // constructed.
  static VFilter::EditorOpener opener;
  return opener;
}
}  // namespace

void VFilter::SetEditorOpener(EditorOpener opener) {
  std::lock_guard<std::mutex> lock(g_editorOpenerLock);
  EditorOpenerSlot() = std::move(opener);
}

bool VFilter::OpenGenericEditor(VFilter& filter) {
  // The opener is copied under the lock and called after it is released, so it may itself call
  // SetEditorOpener without a deadlock.
  EditorOpener opener;
  {
    std::lock_guard<std::mutex> lock(g_editorOpenerLock);
    opener = EditorOpenerSlot();
  }
  if (!opener) return false;
  opener(Ptr<VFilter>(&filter));
  return true;
}

// The mask drops the channel part: id 0x10003 sets parameter 3.
void VFilter::SetParameterValue(int32_t id, int32_t, float value) { SetParameter(id & 0xFFFF, value); }

float VFilter::GetParameterValueById(int32_t id) { return GetParameterValue(id & 0xFFFF); }

std::u16string VFilter::GetParameterNameById(int32_t id) { return GetParameterName(id & 0xFFFF); }

void VFilter::SetAutomatedValue(int64_t key, float value) { SetParameterValue(int32_t(key), 0, value); }

bool InverseFilter::Process(void* input, void* output, const SAMPLE64&, int32_t count, int32_t bytesPerSample) {
  if (bytesPerSample == 2) {
    const auto* in = static_cast<const int16_t*>(input);
    auto* out = static_cast<int16_t*>(output);
    // Negating -32768 gives 32768, which doesn't fit in 16 bits.
    for (int32_t i = 0; i < count; ++i) out[i] = in[i] == -32768 ? int16_t(32767) : int16_t(-in[i]);
    return true;
  }
  if (bytesPerSample == 4) {
    const auto* in = static_cast<const float*>(input);
    auto* out = static_cast<float*>(output);
    for (int32_t i = 0; i < count; ++i) out[i] = in[i] * -1.0f;
    return true;
  }
  UserWarning(u"Inverse filter does not support %d bit samples", bytesPerSample * 8);
  return false;
}

bool VFlashFilter::Process(void* input, void* output, const SAMPLE64&, int32_t count, int32_t bytesPerSample) {
  if (count <= 0 || bytesPerSample <= 0) return true;
  auto* in = static_cast<uint8_t*>(input);
  auto* out = static_cast<uint8_t*>(output);
  if (in != out) std::memmove(out, in, size_t(count) * size_t(bytesPerSample));
  int32_t step = g_flashStep.load(std::memory_order_relaxed);
  for (int32_t i = 0; i < count; ++i) {
    // The step runs from -6610 to 6609: negative steps are muted and the others pass, so a counter
    // at 0 begins with sound.
    if (step > kHalfPeriod - 1) step = -kHalfPeriod;
    // All-zero bytes are silence for signed integer and float samples alike.
    if (step < 0) std::memset(out + size_t(i) * size_t(bytesPerSample), 0, size_t(bytesPerSample));
    ++step;
  }
  g_flashStep.store(step, std::memory_order_relaxed);
  return true;
}

void VFlashFilter::ResetCounter() { g_flashStep.store(0, std::memory_order_relaxed); }
