// What tests ask the stand-in's CUDA runtime (StandinCudaRuntime.cpp) beyond
// the CUDA API itself. The runtime implements the calls of
// cuda_runtime_api.h the plug-in makes, for one device of compute
// capability 7.5 whose memory is host memory.
#pragma once

#include <cstddef>
#include <string>

// Visible outside a shared object, so that a test and a plug-in loaded into
// it can share one stand-in device.
#pragma GCC visibility push(default)
namespace emulsa_standin {

// Device allocations not yet freed, and their bytes.
size_t liveAllocations();
size_t liveAllocationBytes();
// Streams created and not yet destroyed.
size_t liveStreams();
// Why the last faulted launch failed (a divergent barrier: block and
// barrier); empty while no launch has faulted since the last device reset.
std::string lastLaunchFault();

}  // namespace emulsa_standin
#pragma GCC visibility pop
