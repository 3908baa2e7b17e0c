// A link-time stand-in for the few CUDA runtime calls the CUDA layer makes:
// each call is recorded and answers with the status the test sets up.
#pragma once

#include <string>
#include <vector>

struct FakeCudaRuntime {
  // Status each call returns (0 = success, 801 = not supported, ...).
  int mallocAsyncStatus = 0;
  int mallocStatus = 0;
  int memcpyStatus = 0;
  int streamSyncStatus = 0;
  int freeAsyncStatus = 0;
  int freeStatus = 0;
  // The thread's sticky error, as a failed launch or a faulted kernel leaves it.
  int lastError = 0;

  // "name(arguments)" per call, in order.
  std::vector<std::string> calls;
  // Addresses handed out by the two allocators.
  char asyncBlock[16] = {};
  char plainBlock[16] = {};
};

// The one runtime the test double plays; reset by each test.
FakeCudaRuntime& fakeCuda();
