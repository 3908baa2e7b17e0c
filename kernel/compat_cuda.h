// CUDA flavour of the device vocabulary. Compile with --fmad=false: sums and
// products are written operation by operation and every fused multiply-add
// is spelled out with device_fmaf.
#pragma once

#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <cstring>

// Host code computes with some of the helpers too (the launchers work out
// the weave geometry before launching).
#define DEVICE_FN __host__ __device__ __forceinline__
// Kernels have internal linkage: a kernel that two programs share (Blend)
// is compiled into each launcher that uses it.
#define DEVICE_KERNEL static __global__
// A formula written once for scalars and vectors (see compat_cpu.h); the
// device instantiates it for float.
#define DEVICE_GENERIC_FN template <typename device_real> __host__ __device__ __forceinline__
// A function of kernel code only (it may reach a barrier).
#define DEVICE_GROUP_FN static __device__ __forceinline__
#define DEVICE_GLOBAL
#define DEVICE_CONSTANT static constexpr
#define DEVICE_LOCAL_ARRAY(type, name, size) __shared__ type name[size]
#define DEVICE_LOCAL
#define DEVICE_BARRIER() __syncthreads()
#define DEVICE_WORK_GROUP_HINT(x, y)

#define device_global_x() ((int)(blockIdx.x * blockDim.x + threadIdx.x))
#define device_global_y() ((int)(blockIdx.y * blockDim.y + threadIdx.y))
#define device_local_x() ((int)threadIdx.x)
#define device_local_y() ((int)threadIdx.y)
#define device_group_x() ((int)blockIdx.x)
#define device_group_y() ((int)blockIdx.y)

#define device_fmaf(a, b, c) fmaf((float)(a), (float)(b), (float)(c))
#define device_floorf(v) floorf((float)(v))
#define device_sinf(v) sinf((float)(v))
#define device_float_as_uint(v) compatFloatAsUint((float)(v))
#define device_uint_as_float(v) compatUintAsFloat((unsigned int)(v))

// Bit casts usable on both sides (the device intrinsics exist only on the device).
__host__ __device__ __forceinline__ unsigned int compatFloatAsUint(float v) {
#ifdef __CUDA_ARCH__
  return __float_as_uint(v);
#else
  unsigned int u;
  memcpy(&u, &v, sizeof u);
  return u;
#endif
}
__host__ __device__ __forceinline__ float compatUintAsFloat(unsigned int u) {
#ifdef __CUDA_ARCH__
  return __uint_as_float(u);
#else
  float v;
  memcpy(&v, &u, sizeof v);
  return v;
#endif
}
