// CUDA stand-in flavour of the device vocabulary: the kernels compile as plain
// C++ and run on the CPU with CUDA's semantics (the blocks and barriers of
// BlockExecutor.h). The meaning of every name follows compat_cuda.h; kernels
// that pick something by __CUDACC__ also test EMULSA_CUDA_STANDIN.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "BlockExecutor.h"

#define DEVICE_FN inline
// Internal linkage, as on CUDA: a kernel two sources share (Blend) is
// compiled into each user. Like a __global__ function, a kernel a program
// never launches draws no warning.
#define DEVICE_KERNEL [[maybe_unused]] static
// A formula written once for scalars and vectors, as on the CPU.
#define DEVICE_GENERIC_FN template <typename device_real> inline __attribute__((always_inline))
// A function of kernel code only (it may reach a barrier).
#define DEVICE_GROUP_FN inline
#define DEVICE_GLOBAL
#define DEVICE_CONSTANT static constexpr
// Block-shared memory: one block at a time runs on an OS thread, so the
// thread's copy belongs to the running block. Like __shared__ memory it is
// not cleared between blocks.
#define DEVICE_LOCAL_ARRAY(type, name, size) static thread_local type name[size]
#define DEVICE_LOCAL
#define DEVICE_BARRIER() ::emulsa_standin::syncThreads(__FILE__, __LINE__)
#define DEVICE_WORK_GROUP_HINT(x, y)

#define device_global_x() \
  ((int)(::emulsa_standin::here().block.x * ::emulsa_standin::here().blockDim.x + ::emulsa_standin::here().thread.x))
#define device_global_y() \
  ((int)(::emulsa_standin::here().block.y * ::emulsa_standin::here().blockDim.y + ::emulsa_standin::here().thread.y))
#define device_local_x() ((int)::emulsa_standin::here().thread.x)
#define device_local_y() ((int)::emulsa_standin::here().thread.y)
#define device_group_x() ((int)::emulsa_standin::here().block.x)
#define device_group_y() ((int)::emulsa_standin::here().block.y)

#define device_fmaf(a, b, c) std::fma((float)(a), (float)(b), (float)(c))
#define device_floorf(v) std::floor((float)(v))
#define device_sinf(v) std::sin((float)(v))
#define device_float_as_uint(v) compatFloatAsUint((float)(v))
#define device_uint_as_float(v) compatUintAsFloat((unsigned int)(v))

inline unsigned int compatFloatAsUint(float v) {
  unsigned int u;
  memcpy(&u, &v, sizeof u);
  return u;
}
inline float compatUintAsFloat(unsigned int u) {
  float v;
  memcpy(&v, &u, sizeof v);
  return v;
}
