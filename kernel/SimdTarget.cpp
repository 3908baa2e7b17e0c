/*
 * Detects the widest vector level this CPU runs once, and lets tests pin the kernels to a narrower
 * one. The detected level is cached in a function-local static. An atomic holds the override,
 * where -1 means none, and activeSimdTarget returns the override or else the detected level.
 * forceSimdTarget caps its request at the detected level, and resetSimdTarget clears the override.
 */
#include "kernel/SimdTarget.h"

#include <atomic>

namespace {

SimdTarget detectWidest() {
#if defined(__x86_64__) && defined(__GNUC__)
  __builtin_cpu_init();
  // Both vector levels also use the fused multiply-add instructions.
  const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  if (avx2 && __builtin_cpu_supports("avx512f")) return SimdTarget::Avx512;
  if (avx2) return SimdTarget::Avx2;
#endif
  return SimdTarget::Generic;
}

SimdTarget widest() {
  // Initialised only once, on the first call from any thread, as function-local statics are in
  // C++11 and later.
  static const SimdTarget target = detectWidest();
  return target;
}

std::atomic<int> forced{-1};

}  // namespace

SimdTarget activeSimdTarget() {
  const int f = forced.load(std::memory_order_relaxed);
  return f < 0 ? widest() : SimdTarget(f);
}

std::vector<SimdTarget> availableSimdTargets() {
  std::vector<SimdTarget> targets{SimdTarget::Generic};
  // Avx512 is detected only when AVX2 and FMA are present too, so an Avx512 machine also lists
  // Avx2.
  if (widest() == SimdTarget::Avx2 || widest() == SimdTarget::Avx512) targets.push_back(SimdTarget::Avx2);
  if (widest() == SimdTarget::Avx512) targets.push_back(SimdTarget::Avx512);
  return targets;
}

void forceSimdTarget(SimdTarget target) {
  // Never wider than the CPU runs: that would end in an illegal instruction.
  const SimdTarget allowed = int(target) > int(widest()) ? widest() : target;
  forced.store(int(allowed), std::memory_order_relaxed);
}

void resetSimdTarget() { forced.store(-1, std::memory_order_relaxed); }

const char* simdTargetName(SimdTarget target) {
  switch (target) {
    case SimdTarget::Avx512:
      return "AVX-512";
    case SimdTarget::Avx2:
      return "AVX2";
    case SimdTarget::Generic:
      break;
  }
  return "generic";
}
