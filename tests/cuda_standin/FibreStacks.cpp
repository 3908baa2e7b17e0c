/*
 * Maps fibre stacks on demand, each one guard page followed by kStackBytes of read-write memory,
 * and hands them out by index. Released indices are reused, last released first, before any new
 * mapping is made, and every mapping stays until the FibreStacks object is destroyed. The size is
 * fixed per build, four times larger under a sanitizer.
 */
#include "FibreStacks.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace emulsa_standin {
namespace {

// Kernels need little stack; sanitizers' frames are several times larger.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr size_t kStackBytes = 512 * 1024;
#else
constexpr size_t kStackBytes = 128 * 1024;
#endif

size_t pageBytes() {
  static const size_t bytes = size_t(sysconf(_SC_PAGESIZE));
  return bytes;
}

}  // namespace

size_t FibreStacks::usableBytes() { return kStackBytes; }

FibreStacks::~FibreStacks() {
  // Each mapping includes its guard page, so the length unmapped is the stack plus one page.
  for (const Stack& s : m_Stacks) munmap(s.mapping, kStackBytes + pageBytes());
}

int FibreStacks::acquire() {
  if (!m_Free.empty()) {
    const int stack = m_Free.back();
    m_Free.pop_back();
    return stack;
  }
  const size_t guard = pageBytes();
  // Pages are committed only when a fibre touches them.
  void* mapping = mmap(nullptr, kStackBytes + guard, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
  // A stack that cannot be mapped or guarded aborts the process, so acquire never returns a
  // failure index.
  if (mapping == MAP_FAILED || mprotect(mapping, guard, PROT_NONE) != 0) {
    std::fprintf(stderr, "CUDA stand-in: no memory for a fibre stack\n");
    std::abort();
  }
  char* base = static_cast<char*>(mapping);
  // low is just above the guard page and top is the mapping's end; the stack grows down from top
  // toward the guard.
  m_Stacks.push_back({base, base + guard, base + guard + kStackBytes});
  return int(m_Stacks.size() - 1);
}

}  // namespace emulsa_standin
