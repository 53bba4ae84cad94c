// Handle copy + release against std::shared_ptr, on one thread and on eight.
#include <benchmark/benchmark.h>

#include <memory>

#include "base/Ptr.h"

namespace {

class Item : public VObject {};

Ptr<Item>& SharedItem() {
  static Ptr<Item> item(new Item);
  return item;
}

std::shared_ptr<int>& SharedStd() {
  static auto item = std::make_shared<int>(1);
  return item;
}

void BM_PtrCopyRelease(benchmark::State& state) {
  const Ptr<Item>& source = SharedItem();
  for (auto _ : state) {
    Ptr<Item> copy(source);
    benchmark::DoNotOptimize(copy.get());
  }
}
BENCHMARK(BM_PtrCopyRelease)->Threads(1)->Threads(8)->UseRealTime();

void BM_SharedPtrCopyRelease(benchmark::State& state) {
  const std::shared_ptr<int>& source = SharedStd();
  for (auto _ : state) {
    std::shared_ptr<int> copy(source);
    benchmark::DoNotOptimize(copy.get());
  }
}
BENCHMARK(BM_SharedPtrCopyRelease)->Threads(1)->Threads(8)->UseRealTime();

void BM_WeakPtrLock(benchmark::State& state) {
  WeakPtr<Item> weak(SharedItem());
  for (auto _ : state) {
    Ptr<Item> locked = weak.Lock();
    benchmark::DoNotOptimize(locked.get());
  }
}
BENCHMARK(BM_WeakPtrLock)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace
