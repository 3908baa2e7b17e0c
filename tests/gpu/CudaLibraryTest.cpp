// The CUDA layer against a test double of the runtime: which calls it makes
// in which order, the fallback on devices without stream-ordered memory, and
// the words of every failure it logs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "device/CudaLibrary.h"
#include "FakeCudaRuntime.h"
#include "support/ofxsCore.h"

namespace {

using Calls = std::vector<std::string>;

constexpr int kNotSupported = 801;  // cudaErrorNotSupported
constexpr int kOutOfMemory = 2;     // cudaErrorMemoryAllocation
// The fakes return these statuses unchanged, so the log lines checked below read them back as
// "error = 1" and "error = 719".
constexpr int kInvalidValue = 1;
constexpr int kLaunchFailure = 719;

// The fakes never dereference this stream handle. FakeCudaRuntime prints it with %p, which is why
// the expected calls spell it "0x5000".
void* const kStream = reinterpret_cast<void*>(0x5000);

// Each test starts from a reset runtime double and a log file of its own, then compares both the
// recorded calls and the whole log text.
class CudaLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The double is one static object shared by every test, so statuses and calls from an earlier
    // test would otherwise leak into this one.
    fakeCuda() = FakeCudaRuntime{};
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string("cuda_library_") + test->test_suite_name() + "_" + test->name() + ".log";
    std::replace(name.begin(), name.end(), '/', '_');  // parameterised names hold slashes
    logPath = std::filesystem::temp_directory_path() / name;
    // A log left by an earlier run of the same test would otherwise be read back by log() and
    // break the exact comparisons.
    std::filesystem::remove(logPath);
    // The variable is set before OFX::Log::open is called, and log() reads logPath, so every
    // expected message depends on the log writing to the file this names.
    setenv("OFX_PLUGIN_LOGFILE", logPath.c_str(), 1);
    ASSERT_TRUE(OFX::Log::open());
  }
  void TearDown() override {
    OFX::Log::close();
    unsetenv("OFX_PLUGIN_LOGFILE");
    std::filesystem::remove(logPath);
  }
  std::string log() const {
    std::ifstream file(logPath);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }
  const Calls& calls() const { return fakeCuda().calls; }

  std::filesystem::path logPath;
  // Four floats make 16 bytes, which is the size every AllocBuffer call with table passes and the
  // 16 seen in the expected calls.
  const float table[4] = {1, 2, 3, 4};
};

// When cudaMallocAsync succeeds, the buffer is the double's asyncBlock, the upload is queued on
// the same stream, and that stream is then synchronised.
TEST_F(CudaLibraryTest, AllocationWithDataCopiesOnTheStreamAndWaitsForIt) {
  void* buffer = CUDA::AllocBuffer(kStream, sizeof table, table);
  EXPECT_EQ(buffer, fakeCuda().asyncBlock);
  EXPECT_EQ(calls(), (Calls{"cudaMallocAsync(16, 0x5000)", "cudaMemcpyAsync(async, 16, toDevice, 0x5000)",
                            "cudaStreamSynchronize(0x5000)"}));
  EXPECT_EQ(log(), "");
}

TEST_F(CudaLibraryTest, AllocationWithoutDataNeitherCopiesNorWaits) {
  void* buffer = CUDA::AllocBuffer(kStream, 4096, nullptr);
  EXPECT_EQ(buffer, fakeCuda().asyncBlock);
  EXPECT_EQ(calls(), (Calls{"cudaMallocAsync(4096, 0x5000)"}));
  EXPECT_EQ(log(), "");
}

// Status 801 from both stream-ordered calls switches allocation to cudaMalloc, and release to a
// stream synchronise followed by cudaFree. Neither fallback writes to the log.
TEST_F(CudaLibraryTest, DeviceWithoutStreamOrderedMemoryFallsBackSilently) {
  fakeCuda().mallocAsyncStatus = kNotSupported;
  fakeCuda().freeAsyncStatus = kNotSupported;
  void* buffer = CUDA::AllocBuffer(kStream, sizeof table, table);
  EXPECT_EQ(buffer, fakeCuda().plainBlock);
  CUDA::FreeBuffer(kStream, buffer);
  EXPECT_EQ(calls(), (Calls{"cudaMallocAsync(16, 0x5000)", "cudaMalloc(16)",
                            "cudaMemcpyAsync(plain, 16, toDevice, 0x5000)", "cudaStreamSynchronize(0x5000)",
                            // the plain release waits for everything queued before it
                            "cudaFreeAsync(plain, 0x5000)", "cudaStreamSynchronize(0x5000)", "cudaFree(plain)"}));
  EXPECT_EQ(log(), "");
}

// One allocation case: the statuses of cudaMallocAsync and cudaMalloc and the calls expected. name
// becomes the suffix of the test name.
struct AllocationFailure {
  const char* name;
  int asyncStatus;
  int plainStatus;
  Calls expectedCalls;
};

class AllocationFailureTest : public CudaLibraryTest, public ::testing::WithParamInterface<AllocationFailure> {};

// Both cases expect "error = 2". In the fallback case the 801 from the first call is not logged,
// and no cudaMemcpyAsync appears once AllocBuffer has no buffer.
TEST_P(AllocationFailureTest, ReturnsNullLogsTheStatusAndCopiesNothing) {
  fakeCuda().mallocAsyncStatus = GetParam().asyncStatus;
  fakeCuda().mallocStatus = GetParam().plainStatus;
  EXPECT_EQ(CUDA::AllocBuffer(kStream, sizeof table, table), nullptr);
  EXPECT_EQ(calls(), GetParam().expectedCalls);
  EXPECT_EQ(log(), "Failed to allocate CUDA memory! error = 2\n");
}

// In the StreamOrdered case plainStatus is never used, because an out-of-memory status, unlike
// 801, leads to no cudaMalloc call.
INSTANTIATE_TEST_SUITE_P(
    Cases, AllocationFailureTest,
    ::testing::Values(AllocationFailure{"StreamOrdered", kOutOfMemory, 0, Calls{"cudaMallocAsync(16, 0x5000)"}},
                      AllocationFailure{"Fallback", kNotSupported, kOutOfMemory,
                                        Calls{"cudaMallocAsync(16, 0x5000)", "cudaMalloc(16)"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A failed copy still returns the buffer and does not skip the synchronise. Both failures are
// logged, the copy's first.
TEST_F(CudaLibraryTest, FailedUploadIsLoggedAndTheStreamStillWaitedFor) {
  fakeCuda().memcpyStatus = kInvalidValue;
  fakeCuda().streamSyncStatus = kLaunchFailure;
  void* buffer = CUDA::AllocBuffer(kStream, sizeof table, table);
  EXPECT_EQ(buffer, fakeCuda().asyncBlock);  // the memory exists; only its contents are missing
  EXPECT_EQ(calls().back(), "cudaStreamSynchronize(0x5000)");
  EXPECT_EQ(log(),
            "Failed to copy from host to CUDA memory! error = 1\n"
            "Failed to sync CUDA stream! error = 719\n");
}

// The call list is not cleared between the two calls, so the second call brings it from 2 to 4
// entries. A failed copy is still followed by a synchronise.
TEST_F(CudaLibraryTest, WriteCopiesAndWaitsAndLogsEachFailure) {
  CUDA::WriteBuffer(kStream, fakeCuda().asyncBlock, 8, table);
  EXPECT_EQ(calls(), (Calls{"cudaMemcpyAsync(async, 8, toDevice, 0x5000)", "cudaStreamSynchronize(0x5000)"}));
  EXPECT_EQ(log(), "");

  fakeCuda().memcpyStatus = kInvalidValue;
  fakeCuda().streamSyncStatus = kLaunchFailure;
  CUDA::WriteBuffer(kStream, fakeCuda().asyncBlock, 8, table);
  EXPECT_EQ(calls().size(), 4u);
  EXPECT_EQ(log(),
            "Failed to copy from host to CUDA memory! error = 1\n"
            "Failed to sync CUDA stream! error = 719\n");
}

struct ReleaseCase {
  const char* name;
  int asyncStatus;
  int syncStatus;
  int plainStatus;
  Calls expectedCalls;
  std::string expectedLog;
};

class ReleaseTest : public CudaLibraryTest, public ::testing::WithParamInterface<ReleaseCase> {};

TEST_P(ReleaseTest, CallsAndMessages) {
  fakeCuda().freeAsyncStatus = GetParam().asyncStatus;
  fakeCuda().streamSyncStatus = GetParam().syncStatus;
  fakeCuda().freeStatus = GetParam().plainStatus;
  CUDA::FreeBuffer(kStream, fakeCuda().asyncBlock);
  EXPECT_EQ(calls(), GetParam().expectedCalls);
  EXPECT_EQ(log(), GetParam().expectedLog);
}

// This fallback release is shared by the last two cases. After cudaFreeAsync answers 801, the
// stream is synchronised and the block is freed with cudaFree.
const Calls kFallbackRelease{"cudaFreeAsync(async, 0x5000)", "cudaStreamSynchronize(0x5000)", "cudaFree(async)"};

// A failed synchronise is logged but cudaFree still runs. A cudaFreeAsync failure other than 801
// is logged with no fallback.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReleaseTest,
    ::testing::Values(
        ReleaseCase{"StreamOrdered", 0, 0, 0, Calls{"cudaFreeAsync(async, 0x5000)"}, ""},
        ReleaseCase{"StreamOrderedFails", kInvalidValue, 0, 0, Calls{"cudaFreeAsync(async, 0x5000)"},
                    "Failed to release CUDA memory object! error = 1\n"},
        ReleaseCase{"FallbackSyncFailsButStillReleases", kNotSupported, kLaunchFailure, 0, kFallbackRelease,
                    "Failed to sync CUDA stream! error = 719\n"},
        ReleaseCase{"FallbackReleaseFails", kNotSupported, 0, kInvalidValue, kFallbackRelease,
                    "Failed to release CUDA memory object! error = 1\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// CheckError synchronises the whole device and then reads the sticky error. A 0 from both gives
// true and an empty log.
TEST_F(CudaLibraryTest, CheckWaitsForTheDeviceAndReportsNothingWhenAllRan) {
  EXPECT_TRUE(CUDA::CheckError("ProcessRGBAGain"));
  EXPECT_EQ(calls(), (Calls{"cudaDeviceSynchronize()", "cudaGetLastError()"}));
  EXPECT_EQ(log(), "");
}

// The double's cudaDeviceSynchronize also returns the pending 719, yet the log holds a single
// message, naming the kernel passed to CheckError.
TEST_F(CudaLibraryTest, AnEarlierUncheckedFaultIsReportedUnderTheNextCheckedName) {
  // A conversion kernel faulted; its launcher runs no check of its own.
  fakeCuda().lastError = kLaunchFailure;
  EXPECT_FALSE(CUDA::CheckError("imfilter"));
  EXPECT_EQ(log(), "Failed to run imfilter kernel! error = 719\n");
  // Reading the error cleared it: the next check passes and logs nothing more.
  EXPECT_TRUE(CUDA::CheckError("Blend"));
  EXPECT_EQ(log(), "Failed to run imfilter kernel! error = 719\n");
}

}  // namespace
