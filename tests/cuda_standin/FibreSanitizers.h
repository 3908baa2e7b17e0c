// Tells AddressSanitizer and ThreadSanitizer about the executor's stack
// switches; without a sanitizer every call is empty.
#pragma once

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#endif
#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace emulsa_standin::sanitizers {

// The stack a switch leaves: its fake-stack handle (AddressSanitizer) and
// bounds, learned when the first fibre starts.
struct StackOfOrigin {
  const void* low = nullptr;
  size_t bytes = 0;
};

// Before a switch to the stack [low, low + bytes). `save` keeps the leaving
// context's fake stack; nullptr when the leaving context ends for good.
inline void beforeSwitch([[maybe_unused]] void** save, [[maybe_unused]] const void* low,
                         [[maybe_unused]] size_t bytes) {
#if defined(__SANITIZE_ADDRESS__)
  __sanitizer_start_switch_fiber(save, low, bytes);
#endif
}

// Right after a switch, on the arriving context; `origin` learns the bounds
// of the stack just left when given.
inline void afterSwitch([[maybe_unused]] void* saved, [[maybe_unused]] StackOfOrigin* origin) {
#if defined(__SANITIZE_ADDRESS__)
  const void* low = nullptr;
  size_t bytes = 0;
  __sanitizer_finish_switch_fiber(saved, &low, &bytes);
  if (origin) *origin = {low, bytes};
#endif
}

// A reused stack may carry the poisoned frames of a fibre that never returned.
inline void clearStack([[maybe_unused]] void* low, [[maybe_unused]] size_t bytes) {
#if defined(__SANITIZE_ADDRESS__)
  ASAN_UNPOISON_MEMORY_REGION(low, bytes);
#endif
}

// ThreadSanitizer's view of a fibre: one per CUDA thread.
inline void* newThreadFibre() {
#if defined(__SANITIZE_THREAD__)
  return __tsan_create_fiber(0);
#else
  return nullptr;
#endif
}
inline void* currentThreadFibre() {
#if defined(__SANITIZE_THREAD__)
  return __tsan_get_current_fiber();
#else
  return nullptr;
#endif
}
inline void switchThreadFibre([[maybe_unused]] void* fibre) {
#if defined(__SANITIZE_THREAD__)
  __tsan_switch_to_fiber(fibre, 0);
#endif
}
inline void deleteThreadFibre([[maybe_unused]] void* fibre) {
#if defined(__SANITIZE_THREAD__)
  if (fibre) __tsan_destroy_fiber(fibre);
#endif
}

}  // namespace emulsa_standin::sanitizers
