// Kernel records: one per kernel, named after it, and the launch's argument
// array unpacked by the kernel's parameter types.
#include <cuda_runtime_api.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "StandinKernel.h"
#include "StandinTestDevice.h"
#include "StandinTestKernels.h"

namespace {

// Each use of the macro takes the address of the single kKernelRecord instance for that function
// and its stringised name, so two uses with echoArguments give the same pointer, and countThreads
// gives a different one whose name is its own.
TEST(StandinKernelRecord, OneRecordPerKernelNamedAfterIt) {
  const void* first = EMULSA_STANDIN_KERNEL(echoArguments);
  const void* again = EMULSA_STANDIN_KERNEL(echoArguments);
  const void* other = EMULSA_STANDIN_KERNEL(countThreads);
  EXPECT_EQ(first, again);
  EXPECT_NE(first, other);
  EXPECT_STREQ(static_cast<const StandinKernel*>(first)->name, "echoArguments");
  EXPECT_STREQ(static_cast<const StandinKernel*>(other)->name, "countThreads");
}

// A table as the launchers keep one, in the stand-in build.
struct NamedKernel {
  const char* name;
  const void* func;
};
// Kept in the launchers' layout: an entry is picked by position, and its func is the record
// pointer that cudaLaunchKernel receives.
const NamedKernel kTable[] = {{"echoArguments", EMULSA_STANDIN_KERNEL(echoArguments)},
                              {"countThreads", EMULSA_STANDIN_KERNEL(countThreads)}};

using StandinKernelLaunch = StandinDevice;

// KernelInvoker casts args[I] to the I-th parameter type of echoArguments, so each slot must point
// at a variable of exactly that type, in order. Only the thread with global x 0 writes, so all six
// threads (two blocks of three) leave one row of eight results. 4000000 is below 2^24, so it
// survives the conversion to float exactly.
TEST_F(StandinKernelLaunch, ArgumentsOfEveryKindArriveInOrder) {
  std::vector<float> out(8, 0.0f);
  const std::vector<float> in{2.5f};
  float* outPtr = out.data();
  const float* inPtr = in.data();
  int i = -7;
  float f = 0.375f;
  ArgumentTriple t{{1.0f, -2.0f, 1e-3f}};
  uint32_t u = 4000000u;
  unsigned char c = 200;
  // The pointers go in by address, like every other argument, because each slot holds the location
  // of an argument's value, not the value.
  void* args[] = {&outPtr, &inPtr, &i, &f, &t, &u, &c};
  ASSERT_EQ(cudaLaunchKernel(kTable[0].func, dim3(2), dim3(3), args, 0, nullptr), cudaSuccess);
  ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
  EXPECT_EQ(out, (std::vector<float>{2.5f, -7.0f, 0.375f, 1.0f, -2.0f, 1e-3f, 4000000.0f, 200.0f}));
}

}  // namespace
