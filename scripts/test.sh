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

# The CUDA kernels cannot run here and their host side is covered by the
# normal build's tests, so the sanitizer builds leave the CUDA back-end out.
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DEMULSA_SANITIZE=ON -DEMULSA_BUILD_BENCH=OFF -DEMULSA_CUDA=OFF
cmake --build build-asan -j "$jobs"
# Full stacks at allocation, so that the leak suppressions (the image
# library's own error paths) can match frames below the C++ library.
asan_ctest() {
  (cd build-asan && ASAN_OPTIONS=detect_leaks=1:fast_unwind_on_malloc=0 \
    LSAN_OPTIONS="suppressions=$PWD/../tests/lsan.supp:print_suppressions=0" UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --output-on-failure "$@")
}
# The leak checker's own stop-the-world tracer now and then crashes at exit
# while an OpenCL runtime's worker threads wind down ("Tracer caught signal
# 11 ... LeakSanitizer has encountered a fatal error") after the test itself
# passed. Only when every failure is that crash are the failed tests run
# once more; any other failure fails the run as it is.
asan_log=build-asan/ctest-asan.log
if ! asan_ctest -j "$jobs" 2>&1 | tee "$asan_log"; then
  listed=$(sed -n '/The following tests FAILED/,$p' "$asan_log" | grep -cE '^[[:space:]]+[0-9]+ - ' || true)
  failed=$(sed -n '/The following tests FAILED/,$p' "$asan_log" | grep -cE '^[[:space:]]+[0-9]+ - .*\(Failed\)$' || true)
  tracer=$(grep -c 'LeakSanitizer has encountered a fatal error' "$asan_log" || true)
  if [ "$listed" -eq 0 ] || [ "$failed" -ne "$listed" ] || [ "$tracer" -ne "$listed" ]; then exit 1; fi
  echo "test: $failed test(s) failed only in the leak checker's tracer; running them again"
  asan_ctest --rerun-failed
fi

# ThreadSanitizer: the tests that run our code on several threads (the
# host's thread pool and multi-thread suite, renders on two host threads,
# the OpenCL kernel cache shared by two rendering threads). Tools run during
# the build (the sample frame generator) write image files through a library
# whose worker threads the sanitizer cannot follow, so reports stay off there.
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DEMULSA_TSAN=ON -DEMULSA_BUILD_BENCH=OFF -DEMULSA_CUDA=OFF
tsan_tests=(tests/support/support_core_tests tests/host/host_tests tests/plugin/plugin_host_tests
            tests/opencl/opencl_layer_tests)
TSAN_OPTIONS=report_bugs=0 cmake --build build-tsan -j "$jobs" --target "${tsan_tests[@]##*/}"
for t in "${tsan_tests[@]}"; do
  TSAN_OPTIONS="suppressions=$PWD/tests/tsan.supp halt_on_error=1" "build-tsan/$t" --gtest_brief=1
done

scripts/fuzz.sh 60
