// The CUDA runtime's failures as the one line says them.
#include <gtest/gtest.h>

#include "CudaFrames.h"

using emulsa::host::cudaFailureText;

namespace {

// Status 35 is reworded as a missing driver only when the driver version is 0. A positive or
// unknown (-1) version keeps the runtime's words, a null text becomes unknown CUDA error, and each
// expected line ends with the status.
TEST(CudaMessages, NoDriverIsSaidAsSuchAndOtherFailuresInTheRuntimesWords) {
  const struct {
    int status;
    const char* text;
    int driver;
    const char* expected;
  } cases[] = {
      {35, "CUDA driver version is insufficient for CUDA runtime version", 0, "no NVIDIA driver (CUDA error 35)"},
      {35, "CUDA driver version is insufficient for CUDA runtime version", 11040,
       "CUDA driver version is insufficient for CUDA runtime version (CUDA error 35)"},
      {35, "CUDA driver version is insufficient for CUDA runtime version", -1,  // version unknown
       "CUDA driver version is insufficient for CUDA runtime version (CUDA error 35)"},
      {100, "no CUDA-capable device is detected", 0, "no CUDA-capable device is detected (CUDA error 100)"},
      {2, nullptr, 0, "unknown CUDA error (CUDA error 2)"},
  };
  for (const auto& c : cases) EXPECT_EQ(cudaFailureText(c.status, c.text, c.driver), c.expected) << c.status;
}

}  // namespace
