// The CUDA launchers against a test double of the CUDA layer and of the
// runtime's launch entry points: which kernels each launcher launches, in
// which order, with which geometry and arguments, the error check after each
// checked launch, the device tables it uploads and releases, and how it ends
// when an allocation or a kernel fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "FakeCudaLaunch.h"
#include "stages/cuda/CudaLaunchers.h"

namespace {

using Journal = std::vector<std::string>;
// A non-null fake stream pointer, compared by identity to show that each launch goes to the
// caller's stream.
void* const kStream = reinterpret_cast<void*>(0x5000);

// Device buffers whose planes are distinct fake addresses.
struct DeviceBuffer {
  // planes point into this object's own storage, so a DeviceBuffer must not be copied or moved
  // while its planes are in use; the three addresses only serve to tell planes apart in launch
  // arguments.
  PlanarPixel planes;
  char storage[3] = {};
  DeviceBuffer(uint32_t width, uint32_t height) {
    planes.width = width;
    planes.height = height;
    for (int c = 0; c < 3; ++c) planes.planes[c] = &storage[c];
  }
  float* plane(int c) const { return static_cast<float*>(planes.planes[c]); }
};

// Each entry gets length equal weights summing to one; for example, length 5 gives 0.2 each.
CudaFilterTaps taps(int length) {
  CudaFilterTaps t;
  for (auto& k : t) k.assign(size_t(length), 1.0f / float(length));
  return t;
}

// SetUp resets the global fake runtime; tests that call a launcher twice call SetUp again to start
// from an empty journal and no planned failure.
class CudaLaunchersTest : public ::testing::Test {
 protected:
  void SetUp() override { fakeLaunch() = FakeCudaLaunchRuntime{}; }
  const Journal& journal() const { return fakeLaunch().journal; }
  const std::vector<FakeLaunch>& launches() const { return fakeLaunch().launches; }
  // The journal without uploads, checks and releases: the launches alone.
  std::vector<std::string> launchNames() const {
    std::vector<std::string> names;
    for (const auto& l : launches()) names.push_back(l.kernel);
    return names;
  }
};

// Width 100 in 64-thread rows needs ceil(100 / 64) = 2 blocks across and one block row per image
// row, hence 2x3; the 1048576-byte upload is the 262144-float encode table, made once for all
// three planes and freed after the last check.
TEST_F(CudaLaunchersTest, GainUploadsTheEncodeTableOnceAndChecksEveryPlane) {
  DeviceBuffer src(100, 3), dst(100, 3);
  const float gains[3] = {0.25f, 0.5f, 1.0f};
  std::vector<float> encode(262144, 0.0f);
  EXPECT_EQ(RunCudaKernelRGBAGain(kStream, 100, 3, 0.75f, gains, encode.data(), src.planes, dst.planes),
            CudaStatus::Ok);
  EXPECT_EQ(journal(), (Journal{"alloc 1048576 with data", "launch ProcessRGBAGain 2x3/64x1", "check ProcessRGBAGain",
                                "launch ProcessRGBAGain 2x3/64x1", "check ProcessRGBAGain",
                                "launch ProcessRGBAGain 2x3/64x1", "check ProcessRGBAGain", "free"}));
  for (int c = 0; c < 3; ++c) {
    const FakeLaunch& l = launches()[c];
    EXPECT_EQ(l.stream, kStream);
    EXPECT_EQ(argumentOf<float*>(l, 0), dst.plane(c));
    EXPECT_EQ(argumentOf<float*>(l, 1), src.plane(c));
    EXPECT_EQ(argumentOf<int>(l, 3), 100);
    EXPECT_EQ(argumentOf<int>(l, 4), 3);
    EXPECT_EQ(argumentOf<float>(l, 5), 0.75f);
    EXPECT_EQ(argumentOf<float>(l, 6), gains[c]);
    EXPECT_EQ(argumentOf<float>(l, 7), 1.0f + gains[c]);  // the kernel divides by it, as the CPU does
  }
}

// The 20-byte upload holds five float taps, rewritten for each plane; the row pass covers 70 x 40
// in 32 x 32 tiles (3x2) and writes the scratch, and the column pass reads the scratch as a
// transposed 40 x 70 image (2x3) into out.
TEST_F(CudaLaunchersTest, SeparableFilterRunsTwoTransposingPassesPerPlaneThroughTheScratch) {
  DeviceBuffer src(70, 40), scratch(70, 40), out(70, 40);
  EXPECT_EQ(RunCudaKernelIMFilter(kStream, src.planes, scratch.planes, out.planes, taps(5), 5), CudaStatus::Ok);
  Journal expected{"alloc 20"};
  for (int c = 0; c < 3; ++c) {
    expected.insert(expected.end(), {"write 20", "launch imfilter 3x2/32x32", "check imfilter",
                                     "launch imfilter 2x3/32x32", "check imfilter"});
  }
  expected.push_back("free");
  EXPECT_EQ(journal(), expected);
  for (int c = 0; c < 3; ++c) {
    const FakeLaunch& rows = launches()[2 * c];
    const FakeLaunch& columns = launches()[2 * c + 1];
    EXPECT_EQ(argumentOf<float*>(rows, 0), scratch.plane(c));
    EXPECT_EQ(argumentOf<float*>(rows, 1), src.plane(c));
    EXPECT_EQ(argumentOf<int>(rows, 3), 70);
    EXPECT_EQ(argumentOf<int>(rows, 4), 40);
    EXPECT_EQ(argumentOf<float*>(columns, 0), out.plane(c));
    EXPECT_EQ(argumentOf<float*>(columns, 1), scratch.plane(c));
    EXPECT_EQ(argumentOf<int>(columns, 3), 40);  // the transposed image
    EXPECT_EQ(argumentOf<int>(columns, 4), 70);
    EXPECT_EQ(argumentOf<int>(columns, 5), 5);
  }
}

// Mix 0 still blends: only exactly 1.0 leaves the filtered planes as they are; each blend over 65
// x 2 pixels needs a 2x2 grid.
TEST_F(CudaLaunchersTest, FilterBlendsUnlessTheMixIsExactlyOne) {
  const std::vector<std::string> filterOnly(6, "imfilter");
  std::vector<std::string> blended = filterOnly;
  blended.insert(blended.end(), 3, "Blend");
  for (float mix : {1.0f, 0.5f, 0.0f}) {
    // Clears the previous iteration's journal and launches before the next run.
    SetUp();
    DeviceBuffer src(65, 2), scratch(65, 2), out(65, 2);
    EXPECT_EQ(RunCudaKernelRGBAFilter(kStream, src.planes, scratch.planes, out.planes, taps(3), 3, mix),
              CudaStatus::Ok);
    EXPECT_EQ(launchNames(), mix == 1.0f ? filterOnly : blended) << "mix " << mix;
    if (mix != 1.0f) {
      EXPECT_EQ(journal()[journal().size() - 2], "launch Blend 2x2/64x1");
      // The last launch is the third plane's blend, so its source argument is plane 2 of src.
      EXPECT_EQ(argumentOf<float>(launches().back(), 4), mix);
      EXPECT_EQ(argumentOf<float*>(launches().back(), 1), src.plane(2));
    }
  }
}

// Eighteen launches in stage order: three ApplyInvLUT input conversions, since the conversion's
// third field is true, six filter passes, three Subtract, three Blend for mix 0.5, then three
// decodes. The 1048576-byte upload is the 262144-float linear table and the 275248-byte one the
// 68812-float decode table.
TEST_F(CudaLaunchersTest, SharpenConvertsFiltersMasksBlendsAndDecodesInOrder) {
  DeviceBuffer src(30, 20), scratch(30, 20), out(30, 20);
  std::vector<float> linear(262144, 0.0f), decode(68812, 0.0f);
  const float strengths[3] = {1.5f, 2.0f, 2.5f};
  const CudaConversion conversion{linear.data(), linear.size(), true};
  EXPECT_EQ(RunCudaKernelRGBAFilterSharpen(kStream, src.planes, scratch.planes, out.planes, taps(7), strengths, 7,
                                           0.5f, decode.data(), conversion),
            CudaStatus::Ok);
  std::vector<std::string> expected(3, "ApplyInvLUT");
  expected.insert(expected.end(), 6, "imfilter");
  expected.insert(expected.end(), 3, "Subtract");
  expected.insert(expected.end(), 3, "Blend");
  expected.insert(expected.end(), 3, "ApplyLUT");
  EXPECT_EQ(launchNames(), expected);
  EXPECT_EQ(journal().front(), "alloc 1048576 with data");
  EXPECT_EQ(std::count(journal().begin(), journal().end(), "alloc 275248 with data"), 1);
  // Launches 9 to 11 are the three Subtract steps, each given its own plane's strength as argument
  // 4.
  for (int c = 0; c < 3; ++c) EXPECT_EQ(argumentOf<float>(launches()[9 + c], 4), strengths[c]);
  // Every table uploaded during the run has been released.
  EXPECT_EQ(fakeLaunch().liveBuffers, 0);

  // A truncating input conversion uses ApplyLUT; no conversion and mix 1 skip steps.
  SetUp();
  EXPECT_EQ(RunCudaKernelRGBAFilterSharpen(kStream, src.planes, scratch.planes, out.planes, taps(7), strengths, 7,
                                           1.0f, decode.data(), CudaConversion{}),
            CudaStatus::Ok);
  // Without a conversion the ApplyInvLUT step disappears and mix 1 drops the Blend step, leaving
  // six filter passes, three Subtract and three decodes.
  expected.assign(6, "imfilter");
  expected.insert(expected.end(), 3, "Subtract");
  expected.insert(expected.end(), 3, "ApplyLUT");
  EXPECT_EQ(launchNames(), expected);
}

// Nine launches: two filter passes per plane, then one ProcessFilterNoise per plane adding the
// filtered noise into image, scaled by argument 4.
TEST_F(CudaLaunchersTest, GrainFilteringFiltersTheNoiseInPlaceThenAddsIt) {
  DeviceBuffer noise(17, 9), scratch(17, 9), image(17, 9);
  EXPECT_EQ(RunCudaKernelFilterNoise(kStream, noise.planes, scratch.planes, image.planes, taps(5), 5, 0.3f),
            CudaStatus::Ok);
  ASSERT_EQ(launches().size(), 9u);
  // Launch 1 is plane 0's column pass, whose output is the noise plane itself, so the noise is
  // filtered in place.
  EXPECT_EQ(argumentOf<float*>(launches()[1], 0), noise.plane(0));  // pass 2 writes the noise back
  for (int c = 0; c < 3; ++c) {
    const FakeLaunch& add = launches()[6 + c];
    EXPECT_EQ(add.kernel, "ProcessFilterNoise");
    EXPECT_EQ(argumentOf<float*>(add, 0), image.plane(c));
    EXPECT_EQ(argumentOf<float*>(add, 1), noise.plane(c));
    EXPECT_EQ(argumentOf<float>(add, 4), 0.3f);
  }
  // The journal ends with the last add's check.
  EXPECT_EQ(journal().back(), "check ProcessFilterNoise");
}

// The domain, three slopes and three intercepts make seven curves; each is uploaded at the
// shortest length, 100 floats or 400 bytes, because intercepts[1] holds only 100.
TEST_F(CudaLaunchersTest, GrainSynthesisUploadsSevenCurvesOfTheCommonLength) {
  DeviceBuffer src(129, 4), out(129, 4);
  const std::vector<float> domain(128, 0.5f);
  CudaFilterTaps slopes, intercepts;
  for (int c = 0; c < 3; ++c) {
    slopes[c].assign(128, 0.1f);
    intercepts[c].assign(c == 1 ? 100 : 128, 0.2f);  // a shorter curve bounds what the kernel may read
  }
  EXPECT_EQ(RunCudaKernelDrivingNoise(kStream, src.planes, out.planes, domain, slopes, intercepts, {0.1f, 0.2f, 0.3f},
                                      77u),
            CudaStatus::Ok);
  EXPECT_EQ(std::count(journal().begin(), journal().end(), "alloc 400 with data"), 7);
  ASSERT_EQ(launches().size(), 1u);
  const FakeLaunch& l = launches()[0];
  // Entry 7 follows the seven uploads; width 129 needs 3 blocks of 64 across and one block row for
  // each of the 4 rows.
  EXPECT_EQ(journal()[7], "launch ProcessDrivingNoise 3x4/64x1");
  EXPECT_EQ(argumentOf<int>(l, 15), 100);  // domainSize
  // Argument 16 is the first of the three values {0.1, 0.2, 0.3}, and argument 17 is the seed 77.
  EXPECT_EQ(argumentOf<float>(l, 16), 0.1f);
  EXPECT_EQ(argumentOf<unsigned>(l, 17), 77u);
  // A constant domain of 0.5 counts as sorted, so the flag is 1.
  EXPECT_EQ(argumentOf<int>(l, 18), 1);  // the domain is sorted: bisection
  EXPECT_EQ(fakeLaunch().liveBuffers, 0);
}

// With no conversions only the cube is uploaded, 33^3 * 3 = 107811 floats or 431244 bytes, and
// both conversion table arguments are null.
TEST_F(CudaLaunchersTest, PrintLookUploadsOnlyTheConversionsInUse) {
  std::vector<float> table(33 * 33 * 33 * 3, 0.0f), lin(262144, 0.0f), log(68812, 0.0f);
  float pixels[4] = {};
  EXPECT_EQ(RunCudaKernel3DLUT(kStream, 1, 1, 1.0f, table.data(), 33, pixels, pixels, CudaConversion{},
                               CudaConversion{}),
            CudaStatus::Ok);
  EXPECT_EQ(journal(), (Journal{"alloc 431244 with data", "launch Process3DLUT 1x1/64x1", "check Process3DLUT", "free"}));
  EXPECT_EQ(argumentOf<float*>(launches()[0], 3), nullptr);
  EXPECT_EQ(argumentOf<float*>(launches()[0], 4), nullptr);

  SetUp();
  // With both conversions the linear table (1048576 bytes) and the log table (275248 bytes) are
  // each uploaded once, so three uploads put the launch at journal entry 3; 200 pixels across need
  // 4 blocks of 64.
  EXPECT_EQ(RunCudaKernel3DLUT(kStream, 200, 3, 0.5f, table.data(), 33, pixels, pixels,
                               CudaConversion{lin.data(), lin.size(), true}, CudaConversion{log.data(), log.size()}),
            CudaStatus::Ok);
  EXPECT_EQ(std::count(journal().begin(), journal().end(), "alloc 1048576 with data"), 1);
  EXPECT_EQ(std::count(journal().begin(), journal().end(), "alloc 275248 with data"), 1);
  const FakeLaunch& l = launches()[0];
  EXPECT_NE(argumentOf<float*>(l, 3), nullptr);
  EXPECT_NE(argumentOf<float*>(l, 4), nullptr);
  EXPECT_EQ(argumentOf<int>(l, 5), 1);  // interpolating output conversion
  EXPECT_EQ(journal()[3], "launch Process3DLUT 4x3/64x1");
  EXPECT_EQ(fakeLaunch().liveBuffers, 0);
}

// All planes share one geometry: argument 4 matches across planes, and 33 x 17 pixels in 16 x 16
// blocks need 3x2.
TEST_F(CudaLaunchersTest, WeaveResamplesEachPlaneWithOneGeometry) {
  DeviceBuffer src(33, 17), dst(33, 17);
  EXPECT_EQ(RunCudaKernelPixelInterpolate(kStream, src.planes, dst.planes, 1.0f, 1.0f, 1.0f, 241), CudaStatus::Ok);
  EXPECT_EQ(launchNames(), (std::vector<std::string>(3, "lanczos")));
  EXPECT_EQ(journal()[0], "launch lanczos 3x2/16x16");
  for (int c = 0; c < 3; ++c) {
    const FakeLaunch& l = launches()[c];
    EXPECT_EQ(argumentOf<float*>(l, 0), dst.plane(c));
    EXPECT_EQ(argumentOf<float*>(l, 1), src.plane(c));
    EXPECT_EQ(argumentOf<float>(l, 4), argumentOf<float>(launches()[0], 4));
    const float zoom = argumentOf<float>(l, 6);
    EXPECT_GT(zoom, 0.0f);
    EXPECT_LT(zoom, 1.0f);  // a weave enlarges the picture
  }
}

// The planar conversions are journaled as bare launches, with no check entry and no upload.
TEST_F(CudaLaunchersTest, ConversionsLaunchWithoutACheck) {
  DeviceBuffer planes(65, 2);
  float* p[3] = {planes.plane(0), planes.plane(1), planes.plane(2)};
  float image[4] = {}, alpha[4] = {};
  EXPECT_EQ(RunCudaKernelConvertToPlanar(kStream, 65, 2, 0, image, p, 0.0f, 469.0f), CudaStatus::Ok);
  EXPECT_EQ(RunCudaKernelConvertFromPlanarAlpha(kStream, 65, 2, 0, p, image, alpha), CudaStatus::Ok);
  EXPECT_EQ(journal(), (Journal{"launch ProcessConvertToPlanar 2x2/64x1", "launch ProcessConvertFromPlanarAlpha 2x2/64x1"}));
  // The finite range travels to the kernel as its last two arguments.
  EXPECT_EQ(argumentOf<float>(launches()[0], 6), 0.0f);
  EXPECT_EQ(argumentOf<float>(launches()[0], 7), 469.0f);
}

// Each call breaks one precondition: a size larger than the buffers, a null encode table, scratch
// of a different size, 7 taps asked of 5, a missing plane, and empty curves. All must fail before
// any upload or launch.
TEST_F(CudaLaunchersTest, RefusesWorkThatWouldReachOutsideItsBuffers) {
  DeviceBuffer small(10, 10), large(20, 10), incomplete(10, 10);
  incomplete.planes.planes[2] = nullptr;
  std::vector<float> encode(262144, 0.0f);
  const float gains[3] = {0, 0, 0};
  const CudaStatus results[] = {
      RunCudaKernelRGBAGain(kStream, 20, 10, 1.0f, gains, encode.data(), small.planes, small.planes),
      RunCudaKernelRGBAGain(kStream, 10, 10, 1.0f, gains, nullptr, small.planes, small.planes),
      RunCudaKernelIMFilter(kStream, small.planes, large.planes, small.planes, taps(5), 7),  // sizes differ
      RunCudaKernelIMFilter(kStream, small.planes, small.planes, small.planes, taps(5), 7),  // too few taps
      RunCudaKernelFilterNoise(kStream, incomplete.planes, small.planes, small.planes, taps(3), 3, 1.0f),
      RunCudaKernelDrivingNoise(kStream, small.planes, small.planes, {}, {}, {}, {0, 0, 0}, 0u),
  };
  for (CudaStatus status : results) EXPECT_EQ(status, CudaStatus::Failed);
  EXPECT_TRUE(launches().empty());
  EXPECT_EQ(fakeLaunch().allocations, 0);
}

// failAllocation and failCheck give the 1-based number of the upload or check to fail, with 0 in
// the field not used; launchesBeforeStop is how many launches happen first.
struct FailureCase {
  const char* name;
  int failAllocation;
  int failCheck;
  CudaStatus expected;
  size_t launchesBeforeStop;
};

class CudaLauncherFailureTest : public CudaLaunchersTest, public ::testing::WithParamInterface<FailureCase> {};

// The sharpening launcher exercises every kind of step: conversion table,
// filter weights, per-plane kernels and the decode table.
TEST_P(CudaLauncherFailureTest, StopsAtTheFailureAndReleasesEveryTable) {
  fakeLaunch().failAllocationNumber = GetParam().failAllocation;
  fakeLaunch().failCheckNumber = GetParam().failCheck;
  DeviceBuffer src(30, 20), scratch(30, 20), out(30, 20);
  std::vector<float> linear(262144, 0.0f), decode(68812, 0.0f);
  const float strengths[3] = {1, 1, 1};
  EXPECT_EQ(RunCudaKernelRGBAFilterSharpen(kStream, src.planes, scratch.planes, out.planes, taps(7), strengths, 7,
                                           0.5f, decode.data(), CudaConversion{linear.data(), linear.size(), true}),
            GetParam().expected);
  EXPECT_EQ(launches().size(), GetParam().launchesBeforeStop);
  // Whatever step failed, every table uploaded so far is released.
  EXPECT_EQ(fakeLaunch().liveBuffers, 0);
  const std::string& last = journal().back();
  // The journal ends either with the final release or with the entry that records the failure.
  EXPECT_TRUE(last == "free" || last.find("failed") != std::string::npos) << last;
}

// Uploads come in the order conversion table, filter weights, decode table, so failing the second
// stops after 3 launches and the third after 15; failing check n stops right after launch n, e.g.
// 13 is the first Blend after 3 + 6 + 3 launches. Upload failures give OutOfMemory, check failures
// Failed.
INSTANTIATE_TEST_SUITE_P(
    Cases, CudaLauncherFailureTest,
    ::testing::Values(FailureCase{"ConversionTableMissing", 1, 0, CudaStatus::OutOfMemory, 0},
                      FailureCase{"FilterWeightsMissing", 2, 0, CudaStatus::OutOfMemory, 3},
                      FailureCase{"DecodeTableMissing", 3, 0, CudaStatus::OutOfMemory, 15},
                      FailureCase{"ConversionKernelFaults", 0, 2, CudaStatus::Failed, 2},
                      FailureCase{"FilterPassFaults", 0, 5, CudaStatus::Failed, 5},
                      FailureCase{"BlendFaults", 0, 13, CudaStatus::Failed, 13},
                      FailureCase{"LastDecodeFaults", 0, 18, CudaStatus::Failed, 18}),
    [](const auto& info) { return std::string(info.param.name); });

// OutOfMemory becomes an OFX memory error and Failed a plain failure, both thrown as
// OFX::Exception::Suite; Ok throws nothing.
TEST(CudaStatusTest, FailuresBecomeTheRenderStatus) {
  EXPECT_NO_THROW(throwOnCudaFailure(CudaStatus::Ok));
  for (auto [status, expected] : {std::pair{CudaStatus::OutOfMemory, kOfxStatErrMemory},
                                  std::pair{CudaStatus::Failed, kOfxStatFailed}}) {
    try {
      throwOnCudaFailure(status);
      // Reached only if the call did not throw.
      ADD_FAILURE() << "no exception";
    } catch (const OFX::Exception::Suite& e) {
      EXPECT_EQ(e.status(), expected);
    }
  }
}

}  // namespace
