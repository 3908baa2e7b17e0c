// Chooses the vocabulary the device-neutral sources are written in: OpenCL C
// (the OpenCL compiler defines __OPENCL_VERSION__), CUDA (nvcc defines
// __CUDACC__), the CPU stand-in for a CUDA device that tests run kernels on
// (EMULSA_CUDA_STANDIN, with tests/cuda_standin on the include path) or
// plain C++ for the CPU routines.
#pragma once

#if defined(__OPENCL_VERSION__)
#include "kernel/compat_opencl.h"
#elif defined(__CUDACC__)
#include "kernel/compat_cuda.h"
#elif defined(EMULSA_CUDA_STANDIN)
// Angle brackets: the OpenCL embedder inlines quoted includes, and this
// header lives outside the device sources.
#include <compat_standin.h>
#else
#include "kernel/compat_cpu.h"
#endif
