// The stand-in's CUDA runtime: memory, copies, streams, launch limits and
// CUDA's error rules.
#include <cuda_runtime_api.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <ostream>
#include <vector>

#include "StandinKernel.h"
#include "StandinTestDevice.h"
#include "StandinTestKernels.h"

namespace {

using RuntimeMemory = StandinDevice;

// a takes 10 floats (40 bytes) and b takes 3 bytes, so 43 bytes over two allocations. The
// zero-byte request succeeds but is not counted. Every float of fresh memory reads as NaN before
// any write.
TEST_F(RuntimeMemory, AllocationsAreTrackedAlignedAndFreshMemoryReadsAsNaN) {
  void* a = nullptr;
  void* b = nullptr;
  // The pointer starts out non-null, so the check below shows that a zero-byte cudaMalloc writes
  // nullptr rather than leaving the pointer unchanged.
  void* empty = reinterpret_cast<void*>(1);
  ASSERT_EQ(cudaMalloc(&a, 10 * sizeof(float)), cudaSuccess);
  ASSERT_EQ(cudaMallocAsync(&b, 3, nullptr), cudaSuccess);
  ASSERT_EQ(cudaMalloc(&empty, 0), cudaSuccess);
  EXPECT_EQ(empty, nullptr);
  EXPECT_EQ(emulsa_standin::liveAllocations(), 2u);
  EXPECT_EQ(emulsa_standin::liveAllocationBytes(), 43u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 256, 0u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 256, 0u);
  for (int i = 0; i < 10; ++i) EXPECT_TRUE(std::isnan(static_cast<float*>(a)[i]));

  EXPECT_EQ(cudaFree(a), cudaSuccess);
  EXPECT_EQ(emulsa_standin::liveAllocations(), 1u);
  EXPECT_EQ(cudaFreeAsync(b, nullptr), cudaSuccess);
  // Freeing null succeeds and changes no count. By this point b has also been freed, so the byte
  // count falls to zero.
  EXPECT_EQ(cudaFree(nullptr), cudaSuccess);
  EXPECT_EQ(emulsa_standin::liveAllocationBytes(), 0u);
}

// Only the exact start of a live allocation can be freed. A stack address, a pointer 4 bytes
// inside the block and a second free of the block each return cudaErrorInvalidValue.
TEST_F(RuntimeMemory, FreeingWhatWasNotAllocatedIsAnInvalidValue) {
  void* block = nullptr;
  ASSERT_EQ(cudaMalloc(&block, 64), cudaSuccess);
  int onStack = 0;
  EXPECT_EQ(cudaFree(&onStack), cudaErrorInvalidValue);
  EXPECT_EQ(cudaFree(static_cast<char*>(block) + 4), cudaErrorInvalidValue);  // inside, not the start
  EXPECT_EQ(cudaFree(block), cudaSuccess);
  EXPECT_EQ(cudaFree(block), cudaErrorInvalidValue);  // twice
  // The error stays until read, once.
  EXPECT_EQ(cudaPeekAtLastError(), cudaErrorInvalidValue);
  // cudaGetLastError returns the error and clears it, so the next call sees cudaSuccess. The peek
  // just before left the error in place.
  EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidValue);
  EXPECT_EQ(cudaGetLastError(), cudaSuccess);
}

// cudaMemGetInfo gives the card's total. One byte more than that fails with
// cudaErrorMemoryAllocation, leaves the out-pointer null and sets that error as the last error.
TEST_F(RuntimeMemory, MoreThanTheCardHoldsIsOutOfMemory) {
  size_t free = 0, total = 0;
  ASSERT_EQ(cudaMemGetInfo(&free, &total), cudaSuccess);
  void* block = nullptr;
  EXPECT_EQ(cudaMalloc(&block, total + 1), cudaErrorMemoryAllocation);
  EXPECT_EQ(block, nullptr);
  EXPECT_EQ(cudaGetLastError(), cudaErrorMemoryAllocation);
}

TEST_F(RuntimeMemory, CopiesAndFillsMoveTheBytes) {
  const std::vector<float> host{1.5f, -2.0f, 3.25f, 8.0f};
  const size_t bytes = host.size() * sizeof(float);
  float *a = nullptr, *b = nullptr;
  ASSERT_EQ(cudaMalloc(reinterpret_cast<void**>(&a), bytes), cudaSuccess);
  ASSERT_EQ(cudaMalloc(reinterpret_cast<void**>(&b), bytes), cudaSuccess);
  cudaStream_t stream = nullptr;
  ASSERT_EQ(cudaStreamCreateWithFlags(&stream, cudaStreamNonBlocking), cudaSuccess);

  std::vector<float> back(host.size(), 0.0f);
  // The host data reaches a on the non-blocking stream, then a is copied to b on the default
  // stream, and b is copied back with the direction inferred from the pointers.
  EXPECT_EQ(cudaMemcpyAsync(a, host.data(), bytes, cudaMemcpyHostToDevice, stream), cudaSuccess);
  EXPECT_EQ(cudaMemcpy(b, a, bytes, cudaMemcpyDeviceToDevice), cudaSuccess);
  EXPECT_EQ(cudaMemcpy(back.data(), b, bytes, cudaMemcpyDefault), cudaSuccess);
  EXPECT_EQ(cudaStreamSynchronize(stream), cudaSuccess);
  EXPECT_EQ(back, host);

  // Starting at b + 1, 8 bytes clear floats 1 and 2, which leaves {1.5, 0, 0, 8}. All-zero bytes
  // read as 0.0f.
  EXPECT_EQ(cudaMemsetAsync(b + 1, 0, 2 * sizeof(float), stream), cudaSuccess);
  EXPECT_EQ(cudaMemcpyAsync(back.data(), b, bytes, cudaMemcpyDeviceToHost, stream), cudaSuccess);
  // back is compared without synchronising the stream, so the test relies on async fills and
  // copies having completed by the time the call returns.
  EXPECT_EQ(back, (std::vector<float>{1.5f, 0.0f, 0.0f, 8.0f}));
  EXPECT_EQ(cudaMemset(a, 0, bytes), cudaSuccess);
  EXPECT_EQ(cudaMemcpy(back.data(), a, bytes, cudaMemcpyDeviceToHost), cudaSuccess);
  EXPECT_EQ(back, std::vector<float>(4, 0.0f));

  EXPECT_EQ(cudaStreamDestroy(stream), cudaSuccess);
  EXPECT_EQ(cudaFree(a), cudaSuccess);
  EXPECT_EQ(cudaFree(b), cudaSuccess);
}

// A label, which also becomes the test name, and the call under test. The call gets the 4-float
// device buffer and the 8-float host buffer, and error is what it must return.
struct MisuseCase {
  const char* what;
  std::function<cudaError_t(float* device, float* host)> call;
  cudaError_t error;
};

class RuntimeMisuse : public StandinDevice, public testing::WithParamInterface<MisuseCase> {};

// Each misuse fails with CUDA's error, leaves it as the last error and
// changes no byte.
TEST_P(RuntimeMisuse, FailsWithTheCudaErrorAndTouchesNothing) {
  float* device = nullptr;
  ASSERT_EQ(cudaMalloc(reinterpret_cast<void**>(&device), 4 * sizeof(float)), cudaSuccess);
  ASSERT_EQ(cudaMemset(device, 0, 4 * sizeof(float)), cudaSuccess);
  // Host memory is all 7.0f and device memory all zero, so any byte a failed call wrote shows up
  // in the comparisons below.
  std::vector<float> host(8, 7.0f);

  EXPECT_EQ(GetParam().call(device, host.data()), GetParam().error);
  // The failure is also the last error, and it can be read once only.
  EXPECT_EQ(cudaGetLastError(), GetParam().error);
  EXPECT_EQ(cudaGetLastError(), cudaSuccess);

  std::vector<float> deviceNow(4);
  ASSERT_EQ(cudaMemcpy(deviceNow.data(), device, 4 * sizeof(float), cudaMemcpyDeviceToHost), cudaSuccess);
  EXPECT_EQ(deviceNow, std::vector<float>(4, 0.0f));
  EXPECT_EQ(host, std::vector<float>(8, 7.0f));
  EXPECT_EQ(cudaFree(device), cudaSuccess);
}

// A non-null handle that no stream creation in these tests returned, so every stream call must
// treat it as unknown.
const cudaStream_t kUnknownStream = reinterpret_cast<cudaStream_t>(uintptr_t{0x1000});

INSTANTIATE_TEST_SUITE_P(
    Calls, RuntimeMisuse,
    testing::Values(
        MisuseCase{"copy past the end", [](float* d, float* h) {
                     // 5 floats are 20 bytes, but the allocation holds 16.
                     return cudaMemcpy(d, h, 5 * sizeof(float), cudaMemcpyHostToDevice); }, cudaErrorInvalidValue},
        MisuseCase{"copy from past the end", [](float* d, float* h) {
                     // The source starts 4 bytes in, so 16 bytes would read up to byte 20 of a
                     // 16-byte block.
                     return cudaMemcpy(h, d + 1, 4 * sizeof(float), cudaMemcpyDeviceToHost); }, cudaErrorInvalidValue},
        MisuseCase{"host memory called device", [](float*, float* h) {
                     // h + 4 is inside the host vector, not a device allocation, so it cannot
                     // serve as a device source.
                     return cudaMemcpy(h, h + 4, sizeof(float), cudaMemcpyDeviceToHost); }, cudaErrorInvalidValue},
        MisuseCase{"default copy past the end", [](float* d, float* h) {
                     // With cudaMemcpyDefault the runtime still bounds the side it recognises as
                     // device memory: d + 2 plus 12 bytes ends at byte 20 of 16.
                     return cudaMemcpy(d + 2, h, 3 * sizeof(float), cudaMemcpyDefault); }, cudaErrorInvalidValue},
        MisuseCase{"no such direction", [](float* d, float* h) {
                     // 17 is not one of the cudaMemcpyKind values.
                     return cudaMemcpy(d, h, 4, cudaMemcpyKind(17)); }, cudaErrorInvalidMemcpyDirection},
        MisuseCase{"fill past the end", [](float* d, float*) {
                     // The fill covers bytes 4 to 20 of a 16-byte allocation.
                     return cudaMemset(d + 1, 1, 4 * sizeof(float)); }, cudaErrorInvalidValue},
        MisuseCase{"fill host memory", [](float*, float* h) {
                     return cudaMemsetAsync(h, 1, 4, nullptr); }, cudaErrorInvalidValue},
        MisuseCase{"copy on an unknown stream", [](float* d, float* h) {
                     return cudaMemcpyAsync(d, h, 4, cudaMemcpyHostToDevice, kUnknownStream); },
                   cudaErrorInvalidResourceHandle},
        MisuseCase{"sync an unknown stream", [](float*, float*) {
                     return cudaStreamSynchronize(kUnknownStream); }, cudaErrorInvalidResourceHandle},
        MisuseCase{"destroy an unknown stream", [](float*, float*) {
                     return cudaStreamDestroy(kUnknownStream); }, cudaErrorInvalidResourceHandle},
        MisuseCase{"stream flags", [](float*, float*) {
                     cudaStream_t s = nullptr;
                     // 4u is neither cudaStreamDefault nor cudaStreamNonBlocking.
                     return cudaStreamCreateWithFlags(&s, 4u); }, cudaErrorInvalidValue},
        MisuseCase{"second device", [](float*, float*) { return cudaSetDevice(1); }, cudaErrorInvalidDevice}),
    [](const testing::TestParamInfo<MisuseCase>& info) {
      // The label becomes a legal test name: every non-alphanumeric character turns into '_', so
      // "copy past the end" becomes copy_past_the_end. The cast to unsigned char keeps
      // std::isalnum defined for negative chars.
      std::string name = info.param.what;
      for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

using RuntimeDevice = StandinDevice;

TEST_F(RuntimeDevice, IsOneComputeCapability75Device) {
  int count = 0, current = -1;
  EXPECT_EQ(cudaGetDeviceCount(&count), cudaSuccess);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(cudaSetDevice(0), cudaSuccess);
  EXPECT_EQ(cudaGetDevice(&current), cudaSuccess);
  EXPECT_EQ(current, 0);
  const std::pair<cudaDeviceAttr, int> attributes[] = {
      {cudaDevAttrComputeCapabilityMajor, 7},  {cudaDevAttrComputeCapabilityMinor, 5},
      {cudaDevAttrMaxThreadsPerBlock, 1024},   {cudaDevAttrMaxBlockDimX, 1024},
      {cudaDevAttrMaxBlockDimZ, 64},           {cudaDevAttrMaxGridDimX, 2147483647},
      {cudaDevAttrMaxGridDimY, 65535},         {cudaDevAttrMaxSharedMemoryPerBlock, 49152},
      {cudaDevAttrWarpSize, 32},               {cudaDevAttrMemoryPoolsSupported, 1}};
  for (const auto& [attribute, expected] : attributes) {
    int value = -1;
    // Streaming the attribute names the failing entry in the message.
    EXPECT_EQ(cudaDeviceGetAttribute(&value, attribute, 0), cudaSuccess) << attribute;
    EXPECT_EQ(value, expected) << attribute;
  }
  int value = 0;
  EXPECT_EQ(cudaDeviceGetAttribute(&value, cudaDevAttrWarpSize, 1), cudaErrorInvalidDevice);
  EXPECT_STREQ(cudaGetErrorName(cudaErrorInvalidConfiguration), "cudaErrorInvalidConfiguration");
  EXPECT_STREQ(cudaGetErrorString(cudaErrorLaunchFailure), "unspecified launch failure");
  // Reads and clears the last error, which the failed query of device 1 left set.
  cudaGetLastError();
}

struct GeometryCase {
  dim3 grid, block;
  size_t sharedMem;
  bool fits;
};
// These printers let gtest show a failing parameter as its geometry, or as the misuse label.
std::ostream& operator<<(std::ostream& os, const GeometryCase& c) {
  return os << "grid " << c.grid.x << "x" << c.grid.y << "x" << c.grid.z << " block " << c.block.x << "x" << c.block.y
            << "x" << c.block.z << " shared " << c.sharedMem;
}
std::ostream& operator<<(std::ostream& os, const MisuseCase& c) { return os << c.what; }

class RuntimeLaunchLimits : public StandinDevice, public testing::WithParamInterface<GeometryCase> {};

// A launch past the limits of a compute capability 7.5 device fails with
// cudaErrorInvalidConfiguration and runs no thread; the error is the
// thread's last error, not a fault of the device.
TEST_P(RuntimeLaunchLimits, RunAllThreadsOrNone) {
  const auto& c = GetParam();
  // countThreads takes a std::atomic<int>*, so the slot holds the address of a pointer variable.
  std::atomic<int> threads{0};
  std::atomic<int>* counter = &threads;
  void* args[] = {&counter};
  const cudaError_t launched =
      cudaLaunchKernel(EMULSA_STANDIN_KERNEL(countThreads), c.grid, c.block, args, c.sharedMem, nullptr);
  // The product is taken in 64 bits, so six 32-bit dimensions cannot overflow it.
  const uint64_t expected = uint64_t(c.grid.x) * c.grid.y * c.grid.z * c.block.x * c.block.y * c.block.z;
  if (c.fits) {
    EXPECT_EQ(launched, cudaSuccess);
    // The count is read without synchronising, so the launch must have run every thread before it
    // returned.
    EXPECT_EQ(uint64_t(threads.load()), expected);
    EXPECT_EQ(cudaGetLastError(), cudaSuccess);
  } else {
    EXPECT_EQ(launched, cudaErrorInvalidConfiguration);
    EXPECT_EQ(threads.load(), 0);
    // A configuration error is not sticky: synchronising still succeeds, unlike after a launch
    // fault.
    EXPECT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidConfiguration);
    EXPECT_EQ(cudaGetLastError(), cudaSuccess);
    // The device still runs a launch that fits.
    EXPECT_EQ(cudaLaunchKernel(EMULSA_STANDIN_KERNEL(countThreads), dim3(2), dim3(3), args, 0, nullptr),
              cudaSuccess);
    // 2 blocks of 3 threads give 6. The rejected launch added none.
    EXPECT_EQ(threads.load(), 6);
  }
}

// Fitting launches: 1024 threads in x, 32x32 = 1024 threads, z of 64, grid y of 65535, and 49152
// bytes of shared memory. Failing launches: 1025 threads, 32x33 = 1056 threads, z of 65, y of
// 1025, grid y or z of 65536, a zero dimension, and one byte of shared memory past 49152.
INSTANTIATE_TEST_SUITE_P(
    Geometry, RuntimeLaunchLimits,
    testing::Values(GeometryCase{dim3(1), dim3(1024), 0, true}, GeometryCase{dim3(2), dim3(32, 32), 0, true},
                    GeometryCase{dim3(1), dim3(1, 1, 64), 0, true}, GeometryCase{dim3(1, 65535), dim3(1), 0, true},
                    GeometryCase{dim3(1), dim3(16), 48 * 1024, true},
                    GeometryCase{dim3(1), dim3(1025), 0, false}, GeometryCase{dim3(1), dim3(32, 33), 0, false},
                    GeometryCase{dim3(1), dim3(1, 1, 65), 0, false}, GeometryCase{dim3(1), dim3(1, 1025), 0, false},
                    GeometryCase{dim3(1, 65536), dim3(1), 0, false}, GeometryCase{dim3(1, 1, 65536), dim3(1), 0, false},
                    GeometryCase{dim3(0), dim3(1), 0, false}, GeometryCase{dim3(1), dim3(0), 0, false},
                    GeometryCase{dim3(1), dim3(16), 48 * 1024 + 1, false}));

using RuntimeFault = StandinDevice;

// A kernel whose barrier only part of a block reaches faults: the launch
// itself was accepted, and from then on every call reports the fault until
// the device is reset.
TEST_F(RuntimeFault, DivergentBarrierIsAStickyLaunchFailure) {
  std::vector<int> reached(64, 0);
  int* out = reached.data();
  Divergence kind = Divergence::EarlyReturn;
  // Threads 0 to 39 reach the barrier and threads 40 to 63 return before it, which gives the "40
  // of 64 threads wait" in the fault text.
  int split = 40;
  void* args[] = {&out, &kind, &split};
  const void* kernel = EMULSA_STANDIN_KERNEL(divergentBarrier);
  // The launch itself reports success. The fault text is already set when it returns, without any
  // synchronisation.
  EXPECT_EQ(cudaLaunchKernel(kernel, dim3(1), dim3(64), args, 0, nullptr), cudaSuccess);
  EXPECT_NE(emulsa_standin::lastLaunchFault().find("divergentBarrier: block (0, 0, 0): 40 of 64 threads wait"),
            std::string::npos)
      << emulsa_standin::lastLaunchFault();

  void* block = nullptr;
  float value = 0.0f;
  EXPECT_EQ(cudaDeviceSynchronize(), cudaErrorLaunchFailure);
  EXPECT_EQ(cudaStreamSynchronize(nullptr), cudaErrorLaunchFailure);
  EXPECT_EQ(cudaGetLastError(), cudaErrorLaunchFailure);
  // A sticky fault is not cleared by reading it, so both reads report it.
  EXPECT_EQ(cudaGetLastError(), cudaErrorLaunchFailure);
  EXPECT_EQ(cudaPeekAtLastError(), cudaErrorLaunchFailure);
  // Even calls that launch nothing fail, here an allocation and a host-to-host copy.
  EXPECT_EQ(cudaMalloc(&block, 16), cudaErrorLaunchFailure);
  EXPECT_EQ(cudaMemcpy(&value, &value, sizeof value, cudaMemcpyHostToHost), cudaErrorLaunchFailure);
  // The slots are cleared so that the count below reflects only the launch that follows.
  std::fill(reached.begin(), reached.end(), 0);
  split = 64;  // a launch that would be fine runs no more
  EXPECT_EQ(cudaLaunchKernel(kernel, dim3(1), dim3(64), args, 0, nullptr), cudaErrorLaunchFailure);
  EXPECT_EQ(std::count(reached.begin(), reached.end(), 1), 0);

  // A reset clears the fault and its text. With split now 64, every thread reaches the barrier and
  // sets its slot.
  ASSERT_EQ(cudaDeviceReset(), cudaSuccess);
  EXPECT_EQ(cudaGetLastError(), cudaSuccess);
  EXPECT_TRUE(emulsa_standin::lastLaunchFault().empty());
  EXPECT_EQ(cudaLaunchKernel(kernel, dim3(1), dim3(64), args, 0, nullptr), cudaSuccess);
  EXPECT_EQ(cudaDeviceSynchronize(), cudaSuccess);
  EXPECT_EQ(std::count(reached.begin(), reached.end(), 1), 64);
}

// An unknown stream gives cudaErrorInvalidResourceHandle and a null function gives
// cudaErrorInvalidDeviceFunction, and neither runs a thread. The last error is the later failure,
// and neither is a device fault, so synchronising succeeds.
TEST_F(RuntimeFault, LaunchOnAnUnknownStreamOrWithoutAKernelRunsNothing) {
  std::atomic<int> threads{0};
  std::atomic<int>* counter = &threads;
  void* args[] = {&counter};
  EXPECT_EQ(cudaLaunchKernel(EMULSA_STANDIN_KERNEL(countThreads), dim3(1), dim3(8), args, 0, kUnknownStream),
            cudaErrorInvalidResourceHandle);
  EXPECT_EQ(cudaLaunchKernel(nullptr, dim3(1), dim3(8), args, 0, nullptr), cudaErrorInvalidDeviceFunction);
  EXPECT_EQ(threads.load(), 0);
  EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidDeviceFunction);
  EXPECT_EQ(cudaDeviceSynchronize(), cudaSuccess);
}

}  // namespace
