#!/usr/bin/env bash
# Builds the libFuzzer binaries of both packet decoders with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer) in their own build dir and runs each over the committed corpus.
#   packets/fuzz/run.sh [RUNS] [extra libFuzzer flags...]
# Default: 300000 runs with -seed=1, deterministic. Longer local runs: run.sh 10000000.
# New inputs go to a scratch dir; copy finds worth keeping into packets/fuzz/corpus/<side>/.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${FUZZ_BUILD_DIR:-$root/build-fuzz}
runs=${1:-300000}
shift || true
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORNA_FUZZ=ON -DVORNA_WERROR=ON >/dev/null
cmake --build "$build" -j6 --target fuzz_server_packet fuzz_client_packet
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
for side in server client; do
  mkdir -p "$scratch/$side"
  if ! "$build/packets/fuzz_${side}_packet" -seed=1 -runs="$runs" -max_len=4096 -print_final_stats=1 \
      -artifact_prefix="$build/fuzz-${side}-" "$@" "$scratch/$side" "$root/packets/fuzz/corpus/$side" \
      >"$build/fuzz-$side.log" 2>&1; then
    cat "$build/fuzz-$side.log"
    echo "fuzz_${side}_packet failed; the input is in $build/fuzz-${side}-*" >&2
    exit 1
  fi
  grep -E '^Done|new_units_added' "$build/fuzz-$side.log" | sed "s/^/fuzz_${side}_packet: /"
done
