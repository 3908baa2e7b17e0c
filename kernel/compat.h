// Chooses the vocabulary the device-neutral sources are written in: OpenCL C
// (the OpenCL compiler defines __OPENCL_VERSION__), CUDA (nvcc defines
// __CUDACC__) or plain C++ for the CPU routines.
#pragma once

#if defined(__OPENCL_VERSION__)
#include "kernel/compat_opencl.h"
#elif defined(__CUDACC__)
#include "kernel/compat_cuda.h"
#else
#include "kernel/compat_cpu.h"
#endif
