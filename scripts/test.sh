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
# Dynamic TLS is not tracked (intercept_tls_get_addr=0): in processes that
# load PoCL the leak checker's tracer now and then crashed at exit on a bogus
# dynamic-TLS record ("Tracer caught signal 11") after the test had passed.
# Untracked, memory referenced only from a loaded module's thread-locals
# would be reported, never hidden; only PoCL keeps any there (suppressed).
(cd build-asan && ASAN_OPTIONS=detect_leaks=1:fast_unwind_on_malloc=0:intercept_tls_get_addr=0 \
  LSAN_OPTIONS="suppressions=$PWD/../tests/lsan.supp:print_suppressions=0" UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --output-on-failure -j "$jobs")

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
