#include "mixer/StudioModelSubscriber.h"

#include "base/Log.h"

void StudioModelSubscriber::IntSubscriber(int32_t, int32_t, int32_t parameter, int32_t, int32_t) {
  LogMessage("StudioModelSubscriber::IntSubscriber - Was not over-ridden for param %d", parameter);
}

void StudioModelSubscriber::PtuSubscriber(int32_t, int32_t, int32_t parameter, int64_t) {
  LogMessage("StudioModelSubscriber::PtuSubscriber - Was not over-ridden for param %d", parameter);
}

void StudioModelSubscriber::TextSubscriber(int32_t, int32_t, int32_t parameter, const char16_t*) {
  LogMessage("StudioModelSubscriber::TextSubscriber - Was not over-ridden for param %d", parameter);
}
