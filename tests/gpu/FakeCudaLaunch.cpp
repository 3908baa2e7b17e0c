// Definitions replacing the CUDA layer and the CUDA runtime for the launcher
// tests: nothing runs on a device, every call is journaled.
#include "FakeCudaLaunch.h"

#include <cuda_runtime.h>

#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>

#include "device/CudaLibrary.h"

namespace {
// One journal is shared by the CUDA-layer replacements and the runtime hooks below, so
// allocations, uploads, checks and launches appear in the order the launcher makes them.
FakeCudaLaunchRuntime s_fake;
// __cudaRegisterFunction fills this map, keyed by each host function's address. __cudaGetKernel
// hands that same address on as the kernel handle, so __cudaLaunchKernel can look up the name.
std::map<const void*, std::string> s_kernelNames;
// These are the addresses AllocBuffer hands out. The index wraps at 64, so the 65th allocation
// returns the first slot again.
char s_buffers[64][8];
int s_nextBuffer = 0;

// The push of a launch's configuration stores it here and the pop reads it back. Only one is held,
// so a second push before a pop overwrites the first.
struct PendingConfiguration {
  dim3 grid, block;
  size_t shared = 0;
  void* stream = nullptr;
} s_pending;

std::string sizeText(unsigned long size) { return std::to_string(size); }

// Kernels register their mangled names ("_Z5BlendPfPKfiif"); the journal
// uses the plain ones.
std::string plainName(const char* name) {
  std::string text = name;
  if (text.rfind("_Z", 0) != 0) return text;
  // Example: for "_Z5BlendPfPKfiif", start is 2, the digit "5" gives length 5, and the result is
  // "Blend". A "_ZL" name starts one character later.
  size_t start = text.rfind("_ZL", 0) == 0 ? 3 : 2;
  size_t digits = start;
  while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits]))) ++digits;
  // With no length digits after the prefix, the name is returned whole.
  if (digits == start) return text;
  const size_t length = std::stoul(text.substr(start, digits - start));
  return text.substr(digits, length);
}

// Parameter sizes of each kernel, so the values can be copied while the
// launch's argument array still exists.
const std::map<std::string, std::vector<size_t>> kParameterSizes = {
    {"ProcessConvertToPlanar", {8, 8, 8, 8, 4, 4, 4, 4}},
    {"ProcessConvertFromPlanarAlpha", {8, 8, 8, 8, 8, 4, 4}},
    {"ProcessRGBAGain", {8, 8, 8, 4, 4, 4, 4, 4}},
    {"imfilter", {8, 8, 8, 4, 4, 4}},
    {"Blend", {8, 8, 4, 4, 4}},
    {"Subtract", {8, 8, 4, 4, 4}},
    {"ApplyLUT", {8, 8, 4, 4}},
    {"ApplyInvLUT", {8, 8, 4, 4}},
    {"ProcessDrivingNoise", {8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 4, 4, 4, 12, 4, 4}},
    {"ProcessFilterNoise", {8, 8, 4, 4, 4}},
    {"Process3DLUT", {8, 8, 8, 8, 8, 4, 4, 4, 4, 4}},
    {"lanczos", {8, 8, 4, 4, 4, 4, 4}},
};
}  // namespace

FakeCudaLaunchRuntime& fakeLaunch() { return s_fake; }

namespace CUDA {

void* AllocBuffer(void* /*stream*/, unsigned long size, const void* hostData) {
  ++s_fake.allocations;
  // The counter is raised before the comparison, so a failAllocationNumber of 3 fails the third
  // call. A failed call still counts but adds no live buffer.
  if (s_fake.allocations == s_fake.failAllocationNumber) {
    s_fake.journal.push_back("alloc " + sizeText(size) + " failed");
    return nullptr;
  }
  s_fake.journal.push_back("alloc " + sizeText(size) + (hostData ? " with data" : ""));
  ++s_fake.liveBuffers;
  return s_buffers[s_nextBuffer++ % 64];
}

void FreeBuffer(void* /*stream*/, void* buffer) {
  // Freeing null is journaled separately and leaves liveBuffers unchanged.
  s_fake.journal.push_back(buffer ? "free" : "free null");
  if (buffer) --s_fake.liveBuffers;
}

void WriteBuffer(void* /*stream*/, void* /*buffer*/, unsigned long size, const void* /*hostData*/) {
  s_fake.journal.push_back("write " + sizeText(size));
}

bool CheckError(const char* kernelName) {
  ++s_fake.checks;
  // checks is at least 1 here, so a failCheckNumber of 0 never matches and every check passes.
  const bool ok = s_fake.checks != s_fake.failCheckNumber;
  s_fake.journal.push_back(std::string("check ") + kernelName + (ok ? "" : " failed"));
  return ok;
}

}  // namespace CUDA

extern "C" {

unsigned __cudaPushCallConfiguration(dim3 gridDim, dim3 blockDim, size_t sharedMem, struct CUstream_st* stream) {
  s_pending = {gridDim, blockDim, sharedMem, stream};
  return 0;
}

// stream points to a void* slot, which receives the stored stream.
cudaError_t __cudaPopCallConfiguration(dim3* gridDim, dim3* blockDim, size_t* sharedMem, void* stream) {
  *gridDim = s_pending.grid;
  *blockDim = s_pending.block;
  *sharedMem = s_pending.shared;
  *static_cast<void**>(stream) = s_pending.stream;
  return cudaSuccess;
}

cudaError_t __cudaGetKernel(cudaKernel_t* kernel, const void* function) {
  *kernel = reinterpret_cast<cudaKernel_t>(const_cast<void*>(function));
  return cudaSuccess;
}

cudaError_t __cudaLaunchKernel(cudaKernel_t kernel, dim3 gridDim, dim3 blockDim, void** args, size_t sharedMem,
                               cudaStream_t stream) {
  FakeLaunch launch;
  auto name = s_kernelNames.find(reinterpret_cast<const void*>(kernel));
  launch.kernel = name == s_kernelNames.end() ? "?" : name->second;
  launch.grid[0] = gridDim.x, launch.grid[1] = gridDim.y, launch.grid[2] = gridDim.z;
  launch.block[0] = blockDim.x, launch.block[1] = blockDim.y, launch.block[2] = blockDim.z;
  launch.stream = stream;
  // Kernels missing from kParameterSizes, including unregistered ones named "?", are journaled
  // with no arguments. Each listed size is copied into a zeroed 16-byte slot, so the unused bytes
  // read as zero.
  if (auto sizes = kParameterSizes.find(launch.kernel); sizes != kParameterSizes.end()) {
    for (size_t i = 0; i < sizes->second.size(); ++i) {
      std::array<unsigned char, 16> value{};
      std::memcpy(value.data(), args[i], sizes->second[i]);
      launch.args.push_back(value);
    }
  }
  // Only the x and y sizes reach the journal. For example, grid (4,2,1), block (16,16,1) and no
  // shared memory give "launch Blend 4x2/16x16". snprintf cuts longer text at 127 characters.
  char text[128];
  std::snprintf(text, sizeof text, "launch %s %ux%u/%ux%u%s", launch.kernel.c_str(), gridDim.x, gridDim.y,
                blockDim.x, blockDim.y, sharedMem ? " shared" : "");
  s_fake.journal.push_back(text);
  s_fake.launches.push_back(launch);
  return cudaSuccess;
}

void** __cudaRegisterFatBinary(void* /*fatCubin*/) {
  // Every module gets the address of the same static handle, which the other hooks ignore.
  static void* handle = nullptr;
  return &handle;
}
void __cudaRegisterFatBinaryEnd(void** /*handle*/) {}
void __cudaUnregisterFatBinary(void** /*handle*/) {}
void __cudaRegisterFunction(void** /*handle*/, const char* hostFun, char* /*deviceFun*/, const char* deviceName,
                            int /*threadLimit*/, uint3* /*tid*/, uint3* /*bid*/, dim3* /*bDim*/, dim3* /*gDim*/,
                            int* /*wSize*/) {
  // A later registration for the same host function replaces the earlier name.
  s_kernelNames[hostFun] = plainName(deviceName);
}

}  // extern "C"
