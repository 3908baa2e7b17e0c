// A fixture that starts every test on a clean stand-in device and checks
// that the test released all it allocated.
#pragma once

#include <cuda_runtime_api.h>
#include <gtest/gtest.h>

#include "StandinCudaRuntime.h"

class StandinDevice : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(cudaDeviceReset(), cudaSuccess); }
  void TearDown() override {
    EXPECT_EQ(emulsa_standin::liveAllocations(), 0u) << "device memory leaked";
    EXPECT_EQ(emulsa_standin::liveStreams(), 0u) << "stream leaked";
    cudaDeviceReset();
  }
};
