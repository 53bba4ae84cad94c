#!/bin/sh
# A mutation campaign over a corpus: REPLAY --mutate in one process until it stops; a
# run that crashes, reports a sanitizer error or hangs leaves its input in FINDINGS as
# mutation-N and the campaign goes on after it.
#   fuzz/run-mutation-campaign.sh build/asan/fuzz/ProjectFileReplay fuzz/corpus/ProjectFile SEED COUNT FINDINGS
set -u
replay=$1
corpus=$2
seed=$3
count=$4
findings=$5
mkdir -p "$findings"
state=$(mktemp)
export MUTATION_STATE="$state"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1:max_allocation_size_mb=256:allocator_may_return_null=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
first=0
while [ "$first" -lt "$count" ]; do
  "$replay" --mutate "$first" $((count - first)) "$seed" "$corpus" 2>"$findings/last-stderr-$seed" >/dev/null
  status=$?
  reached=$(cat "$state" 2>/dev/null || echo "$first")
  [ -n "$reached" ] || reached=$first
  if [ "$status" -eq 0 ] && [ "$reached" -ge "$count" ]; then break; fi
  "$replay" --emit "$reached" "$seed" "$corpus" "$findings/mutation-$seed-$reached"
  mv "$findings/last-stderr-$seed" "$findings/mutation-$seed-$reached.log"
  echo "mutation $reached (seed $seed): status $status"
  first=$((reached + 1))
done
rm -f "$state" "$findings/last-stderr-$seed"
echo "seed $seed: $count mutations run"
