// Internal records of the dispatcher, shared by actions/Actions.cpp and
// actions/AsyncAction.cpp.
#pragma once

#include <atomic>
#include <cstdint>

namespace actiondetail {

/// One registered handler or mediator. The dispatcher's map holds it; every call in
/// progress holds it too, so that an unregistering thread can wait for those calls.
struct Registration {
  explicit Registration(void* t) : target(t) {}
  void* const target;
  std::atomic<int32_t> inFlight{0};  // increased under the dispatcher's lock only
  std::atomic<bool> removed{false};  // set under the dispatcher's lock
};

}  // namespace actiondetail
