// A link-time stand-in for what the CUDA launchers call: the CUDA layer
// (allocation, upload, release, error check) and the runtime's launch and
// registration entry points that nvcc's generated host code uses. Every
// call becomes one line of a journal, in order.
#pragma once

#include <array>
#include <cstring>
#include <string>
#include <vector>

struct FakeLaunch {
  std::string kernel;  // the device name registered for the launched function
  unsigned grid[3], block[3];
  void* stream;
  std::vector<std::array<unsigned char, 16>> args;  // the argument values, as bytes
};

struct FakeCudaLaunchRuntime {
  std::vector<std::string> journal;
  std::vector<FakeLaunch> launches;
  int failAllocationNumber = 0;  // 1-based; 0: every allocation succeeds
  int failCheckNumber = 0;       // 1-based; 0: every check passes
  int allocations = 0, checks = 0, liveBuffers = 0;
};

FakeCudaLaunchRuntime& fakeLaunch();

// Argument `index` of a recorded launch, read as type T.
template <typename T>
T argumentOf(const FakeLaunch& launch, size_t index) {
  static_assert(sizeof(T) <= 16);
  T value;
  std::memcpy(&value, launch.args.at(index).data(), sizeof(T));
  return value;
}
