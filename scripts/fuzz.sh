#!/usr/bin/env bash
# Builds the image-reading fuzzer with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) and runs it for a bounded time on a copy of the
# seed corpus in tests/fuzz/corpus.   scripts/fuzz.sh [SECONDS]   (default 60)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
CC=clang CXX=clang++ cmake -S tests/fuzz -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz -j "$(nproc)"
work=$(mktemp -d)
trap 'cp "$work"/crash-* "$work"/leak-* "$work"/timeout-* "$work"/oom-* . 2>/dev/null || true; rm -rf "$work"' EXIT
cp tests/fuzz/corpus/* "$work"/
# Full stacks, so that leaks inside the image library match their suppressions.
export ASAN_OPTIONS=fast_unwind_on_malloc=0
export LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp
build-fuzz/read_image_fuzzer -artifact_prefix="$work/" -max_total_time="$seconds" -rss_limit_mb=4096 -timeout=30 -print_final_stats=1 "$work"
echo "fuzz: no crash or sanitizer report in ${seconds} s"
