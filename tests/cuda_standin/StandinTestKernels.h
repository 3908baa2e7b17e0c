// Small kernels in the device vocabulary that exercise the stand-in's block
// semantics. The CUDA coordinates a kernel cannot name in the vocabulary
// (z, blockDim, gridDim) are read from the executor directly.
#pragma once

#include <xmmintrin.h>

#include <atomic>

#include "kernel/compat.h"

// One record per CUDA thread, at the slot its block and thread index name.
struct PlaceRecord {
  std::atomic<int> visits;
  int globalX, globalY, localX, localY, groupX, groupY;
  emulsa_standin::Extent blockDim, gridDim;
};

DEVICE_KERNEL void recordPlaces(PlaceRecord* records) {
  const emulsa_standin::ThreadPlace& p = emulsa_standin::here();
  const unsigned blockSlot = (p.block.z * p.gridDim.y + p.block.y) * p.gridDim.x + p.block.x;
  const unsigned threadSlot = (p.thread.z * p.blockDim.y + p.thread.y) * p.blockDim.x + p.thread.x;
  PlaceRecord& r = records[blockSlot * (p.blockDim.x * p.blockDim.y * p.blockDim.z) + threadSlot];
  r.visits.fetch_add(1);
  r.globalX = device_global_x();
  r.globalY = device_global_y();
  r.localX = device_local_x();
  r.localY = device_local_y();
  r.groupX = device_group_x();
  r.groupY = device_group_y();
  r.blockDim = p.blockDim;
  r.gridDim = p.gridDim;
}

// Each row of blocks (blockWidth threads) reverses its values through
// block-shared memory, `rounds` times; a second barrier keeps a round's
// writes from overtaking the reads of the one before.
DEVICE_KERNEL void reverseWithinBlocks(DEVICE_GLOBAL int* data, int blockWidth, int rounds) {
  DEVICE_LOCAL_ARRAY(int, shared, 1024);
  const int l = device_local_x();
  const int g = device_global_x();
  int v = data[g];
  for (int r = 0; r < rounds; ++r) {
    shared[l] = v;
    DEVICE_BARRIER();
    v = shared[blockWidth - 1 - l];
    DEVICE_BARRIER();
  }
  data[g] = v;
}

// The barrier misuses CUDA leaves undefined.
enum class Divergence : int {
  EarlyReturn,       // threads past `split` return before the barrier
  TwoBarriers,       // threads past `split` wait at another barrier
  ExtraRound,        // threads past `split` meet one barrier more
};

DEVICE_KERNEL void divergentBarrier(DEVICE_GLOBAL int* reached, Divergence kind, int split) {
  const int l = device_local_x();
  const bool late = l >= split;
  if (kind == Divergence::EarlyReturn) {
    if (late) return;
    DEVICE_BARRIER();
  } else if (kind == Divergence::TwoBarriers) {
    if (late) {
      DEVICE_BARRIER();
    } else {
      DEVICE_BARRIER();
    }
  } else {
    DEVICE_BARRIER();
    if (late) DEVICE_BARRIER();
  }
  reached[device_global_x()] = 1;
}

// Thread 0 of each block changes its rounding, flush-to-zero and x87
// precision; every thread then reports the control state it runs with and
// the product tiny * tiny2 (a subnormal unless flushed).
DEVICE_KERNEL void reportFpControl(DEVICE_GLOBAL unsigned* mxcsr, DEVICE_GLOBAL unsigned* x87,
                                   DEVICE_GLOBAL float* product, float tiny, float tiny2) {
  const int l = device_local_x();
  if (l == 0) {
    _mm_setcsr(_mm_getcsr() | 0x8040u | 0x6000u);  // FTZ, DAZ, round toward zero
    const unsigned short single = 0x007F;
    asm volatile("fldcw %0" : : "m"(single));
  }
  DEVICE_BARRIER();
  const int g = device_global_x();
  unsigned short cw = 0;
  asm volatile("fnstcw %0" : "=m"(cw));
  mxcsr[g] = _mm_getcsr() & ~0x3Fu;  // without the sticky exception flags
  x87[g] = cw;
  product[g] = tiny * tiny2;
}

// Counts its threads: whether a launch ran, and how many threads it had.
DEVICE_KERNEL void countThreads(DEVICE_GLOBAL std::atomic<int>* count) { count->fetch_add(1); }

// Writes back every argument it gets, to check the unpacking of a launch's
// argument array.
struct ArgumentTriple {
  float v[3];
};

DEVICE_KERNEL void echoArguments(DEVICE_GLOBAL float* out, DEVICE_GLOBAL const float* in, int i, float f,
                                 ArgumentTriple t, uint32_t u, unsigned char c) {
  if (device_global_x() != 0) return;
  out[0] = in[0];
  out[1] = (float)i;
  out[2] = f;
  out[3] = t.v[0];
  out[4] = t.v[1];
  out[5] = t.v[2];
  out[6] = (float)u;
  out[7] = (float)c;
}
