// The CUDA back-end's kernels by entry-point name.
#pragma once

struct CudaKernelEntry {
  const char* name;
  const void* function;  // what cudaLaunchKernel takes
};

// The entry named `name`, or null when there is none.
const void* cudaKernelNamed(const char* name);
