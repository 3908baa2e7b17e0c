#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test in a normal build and
# in an AddressSanitizer + UndefinedBehaviorSanitizer build, the threaded
# tests again under ThreadSanitizer, and the image-reading fuzzer for a
# minute.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

jobs=$(nproc)
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$jobs"
(cd build && ctest --output-on-failure -j "$jobs")

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DEMULSA_SANITIZE=ON -DEMULSA_BUILD_BENCH=OFF
cmake --build build-asan -j "$jobs"
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j "$jobs")

# ThreadSanitizer: everything but the tests that read and write image files,
# whose library runs worker threads the sanitizer cannot follow (it reports
# races in the library's own thread pool). Tools run during the build (the
# sample frame generator) write image files too, so reports stay off there.
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DEMULSA_TSAN=ON -DEMULSA_BUILD_BENCH=OFF
TSAN_OPTIONS=report_bugs=0 cmake --build build-tsan -j "$jobs"
(cd build-tsan && TSAN_OPTIONS="suppressions=$PWD/../tests/tsan.supp halt_on_error=1" \
  ctest --output-on-failure -j "$jobs" -E "SampleFrame|CliTest|CliSafetyTest|CliFarmTest|farm_slurm")

scripts/fuzz.sh 60
