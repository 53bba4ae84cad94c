// The sorted tree and the hash table at 10^6 elements against the standard library's
// containers, and the tree's height after long insert/remove churn (removal never
// rebalances, so the height is the figure to watch).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <set>
#include <unordered_map>
#include <vector>

#include "base/HashTable.h"
#include "base/SortedTree.h"
#include "bench/BenchSmoke.h"

namespace {

// A tenth in the smoke pass, which runs the lookups alone.
const int kCount = BenchSize(1000000, 100000);

class Block : public VObject {
 public:
  explicit Block(uint32_t key) : key(key) {}
  bool operator<(const Block& o) const { return key < o.key; }
  bool operator==(const Block& o) const { return key == o.key; }
  uint32_t GetHashValue() const { return key; }
  uint32_t key;
};

struct BlockLess {
  bool operator()(const Ptr<Block>& a, const Ptr<Block>& b) const { return a->key < b->key; }
};

using Tree = SortedTree<Ptr<Block>>;
using StdSet = std::set<Ptr<Block>, BlockLess>;

// kCount distinct keys in random order, each with its element object.
const std::vector<Ptr<Block>>& Elements() {
  static const std::vector<Ptr<Block>> elements = [] {
    std::mt19937 rng(1);
    std::vector<uint32_t> keys(kCount);
    for (int i = 0; i < kCount; ++i) keys[i] = static_cast<uint32_t>(i) * 2654435761u;
    std::shuffle(keys.begin(), keys.end(), rng);
    std::vector<Ptr<Block>> out;
    out.reserve(kCount);
    for (uint32_t k : keys) out.emplace_back(new Block(k));
    return out;
  }();
  return elements;
}

// Probes in a different random order from the insertion order.
const std::vector<Ptr<Block>>& Probes() {
  static const std::vector<Ptr<Block>> probes = [] {
    std::vector<Ptr<Block>> out = Elements();
    std::shuffle(out.begin(), out.end(), std::mt19937(2));
    return out;
  }();
  return probes;
}

void BM_SortedTreeInsert(benchmark::State& state) {
  for (auto _ : state) {
    Ptr<Tree> tree(new Tree());
    for (const Ptr<Block>& e : Elements()) tree->Insert(e);
    benchmark::DoNotOptimize(tree->GetCount());
    state.PauseTiming();
    tree.Release();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_SortedTreeInsert)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_StdSetInsert(benchmark::State& state) {
  for (auto _ : state) {
    auto set = std::make_unique<StdSet>();
    for (const Ptr<Block>& e : Elements()) set->insert(e);
    benchmark::DoNotOptimize(set->size());
    state.PauseTiming();
    set.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_StdSetInsert)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SortedTreeFind(benchmark::State& state) {
  static Ptr<Tree> tree = [] {
    Ptr<Tree> t(new Tree());
    for (const Ptr<Block>& e : Elements()) t->Insert(e);
    return t;
  }();
  const std::vector<Ptr<Block>>& probes = Probes();
  std::size_t i = 0;
  Tree::Position pos;
  for (auto _ : state) {
    benchmark::DoNotOptimize(tree->Find(probes[i], pos));
    if (++i == probes.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SortedTreeFind);

void BM_StdSetFind(benchmark::State& state) {
  static StdSet set(Elements().begin(), Elements().end());
  const std::vector<Ptr<Block>>& probes = Probes();
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(set.find(probes[i]));
    if (++i == probes.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StdSetFind);

void BM_SortedTreeRemove(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    Ptr<Tree> tree(new Tree());
    for (const Ptr<Block>& e : Elements()) tree->Insert(e);
    state.ResumeTiming();
    Tree::Position pos;
    for (const Ptr<Block>& e : Probes()) {
      tree->Find(e, pos);
      tree->Remove(pos);
    }
    benchmark::DoNotOptimize(tree->GetCount());
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_SortedTreeRemove)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_StdSetRemove(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    StdSet set(Elements().begin(), Elements().end());
    state.ResumeTiming();
    for (const Ptr<Block>& e : Probes()) set.erase(set.find(e));
    benchmark::DoNotOptimize(set.size());
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_StdSetRemove)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_HashTableFind(benchmark::State& state) {
  using Table = HashTable<Ptr<Block>, 10000>;
  static Ptr<Table> table = [] {
    Ptr<Table> t(new Table());
    for (const Ptr<Block>& e : Elements()) t->Insert(e);
    return t;
  }();
  const std::vector<Ptr<Block>>& probes = Probes();
  std::size_t i = 0;
  Table::Position pos;
  for (auto _ : state) {
    benchmark::DoNotOptimize(table->Find(probes[i], pos));
    if (++i == probes.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HashTableFind);

void BM_StdUnorderedMapFind(benchmark::State& state) {
  static const std::unordered_map<uint32_t, Ptr<Block>> map = [] {
    std::unordered_map<uint32_t, Ptr<Block>> m;
    for (const Ptr<Block>& e : Elements()) m.emplace(e->key, e);
    return m;
  }();
  const std::vector<Ptr<Block>>& probes = Probes();
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(map.find(probes[i]->key));
    if (++i == probes.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StdUnorderedMapFind);

// 10^6 elements, then 10^6 rounds of removing a random element and inserting a new
// one; reports the stored and measured heights against log2(n).
void BM_SortedTreeChurnHeight(benchmark::State& state) {
  for (auto _ : state) {
    Ptr<Tree> tree(new Tree());
    std::vector<Ptr<Block>> present = Elements();
    for (const Ptr<Block>& e : present) tree->Insert(e);
    const int before = tree->MeasuredHeight();
    std::mt19937 rng(3);
    uint32_t fresh = 1;
    Tree::Position pos;
    for (int round = 0; round < kCount; ++round) {
      const std::size_t victim = rng() % present.size();
      tree->Find(present[victim], pos);
      tree->Remove(pos);
      Ptr<Block> added;
      do {
        added = new Block(fresh);
        fresh += 2;
      } while (tree->Find(added, pos));
      tree->Insert(added);
      present[victim] = added;
    }
    state.counters["height_before"] = before;
    state.counters["height_after"] = tree->MeasuredHeight();
    state.counters["stored_root_height"] = tree->Height();
    state.counters["log2_n"] = std::log2(static_cast<double>(tree->GetCount()));
  }
}
BENCHMARK(BM_SortedTreeChurnHeight)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
