// Runs a grid of CUDA threads on the CPU with CUDA's block semantics: the
// threads of one block share its block memory and meet at its barriers.
// Used by the CUDA stand-in's runtime and by the device vocabulary
// (compat_standin.h); see BlockExecutor.cpp for how it works.
#pragma once

#include <string>

// Visible outside a shared object, so that a test and a plug-in loaded into
// it can share one stand-in device.
#pragma GCC visibility push(default)
namespace emulsa_standin {

// A grid or block extent, as CUDA's dim3.
struct Extent {
  unsigned x = 1, y = 1, z = 1;
};

// What the running CUDA thread reads as blockIdx, threadIdx, blockDim and
// gridDim. The executor rewrites it before it runs or resumes a thread.
struct ThreadPlace {
  Extent block, thread, blockDim, gridDim;
};
extern thread_local constinit ThreadPlace tl_place;
inline const ThreadPlace& here() { return tl_place; }

// __syncthreads(): suspends the calling CUDA thread until every thread of its
// block has reached the same barrier. `file` and `line` name the barrier.
void syncThreads(const char* file, int line);

struct GridOutcome {
  bool completed = true;
  // Why the grid stopped (a divergent barrier), with the block and barrier.
  std::string fault;
};

// Runs body(context) once per thread of the grid. Every extent must be at
// least 1 (the runtime checks launch limits first). A barrier that only part
// of a block reaches, or different barriers reached in one step, stops the
// grid: no further block starts and the outcome names the fault.
GridOutcome runGrid(Extent grid, Extent block, void (*body)(void*), void* context);

// Whether the calling OS thread is inside a CUDA thread of a running grid.
bool insideGrid();

}  // namespace emulsa_standin
#pragma GCC visibility pop
