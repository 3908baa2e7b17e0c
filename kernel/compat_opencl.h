// OpenCL C flavour of the device vocabulary.
#pragma once

// Sums and products are written operation by operation; an fma is always
// spelled out with device_fmaf. The compiler must not fuse on its own.
#pragma OPENCL FP_CONTRACT OFF

typedef uint uint32_t;
typedef int int32_t;

#define DEVICE_FN static inline
#define DEVICE_KERNEL __kernel
// A formula written once for scalars and vectors (see compat_cpu.h); OpenCL C
// has no templates and computes it in float.
typedef float device_real;
#define DEVICE_GENERIC_FN static inline
// A function of kernel code only (it may reach a barrier).
#define DEVICE_GROUP_FN static inline
#define DEVICE_GLOBAL __global
#define DEVICE_CONSTANT __constant
#define DEVICE_LOCAL_ARRAY(type, name, size) __local type name[size]
// Address space of a pointer into a group's local array.
#define DEVICE_LOCAL __local
#define DEVICE_BARRIER() barrier(CLK_LOCAL_MEM_FENCE)
#define DEVICE_WORK_GROUP_HINT(x, y) __attribute__((work_group_size_hint(x, y, 1)))

#define device_global_x() ((int)get_global_id(0))
#define device_global_y() ((int)get_global_id(1))
#define device_local_x() ((int)get_local_id(0))
#define device_local_y() ((int)get_local_id(1))
#define device_group_x() ((int)get_group_id(0))
#define device_group_y() ((int)get_group_id(1))

#define device_fmaf(a, b, c) fma((float)(a), (float)(b), (float)(c))
#define device_floorf(v) floor((float)(v))
#define device_sinf(v) sin((float)(v))
#define device_float_as_uint(v) as_uint((float)(v))
#define device_uint_as_float(v) as_float((uint)(v))
