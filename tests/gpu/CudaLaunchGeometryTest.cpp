// Block and grid of every CUDA launch, from the code the launchers use: the
// grid covers the image with as few blocks as possible, and launches that
// would exceed the device's grid limits are recognised before any runs.
#include <gtest/gtest.h>

#include <string>

#include "device/CudaLaunchGeometry.h"

namespace {

struct GeometryCase {
  CudaKernel kernel;
  uint32_t width, height;
  CudaExtent grid, block;
  bool fits;
};

// Per-pixel kernels share one shape; each is listed so that a launcher whose
// shape changes is caught.
constexpr CudaKernel kPerPixel[] = {CudaKernel::ConvertToPlanar, CudaKernel::ConvertFromPlanarAlpha,
                                    CudaKernel::RGBAGain,        CudaKernel::Blend,
                                    CudaKernel::Subtract,        CudaKernel::ApplyLUT,
                                    CudaKernel::ApplyInvLUT,     CudaKernel::DrivingNoise,
                                    CudaKernel::FilterNoise,     CudaKernel::LUT3D};

const CudaExtent kRow{64, 1, 1}, kTile{32, 32, 1};

std::vector<GeometryCase> cases() {
  std::vector<GeometryCase> all;
  for (CudaKernel k : kPerPixel) {
    all.push_back({k, 1, 1, {1, 1, 1}, kRow, true});
    all.push_back({k, 64, 5, {1, 5, 1}, kRow, true});
    all.push_back({k, 65, 5, {2, 5, 1}, kRow, true});
    all.push_back({k, 1920, 1080, {30, 1080, 1}, kRow, true});
    all.push_back({k, 4097, 2161, {65, 2161, 1}, kRow, true});
    all.push_back({k, 16777216, 16, {262144, 16, 1}, kRow, true});  // widest frame a host sends
    all.push_back({k, 1, 65535, {1, 65535, 1}, kRow, true});
    all.push_back({k, 16, 65536, {1, 65536, 1}, kRow, false});  // one block row per image row
    all.push_back({k, 16, 16777216, {1, 16777216, 1}, kRow, false});
  }
  const CudaKernel rows = CudaKernel::IMFilterRows, columns = CudaKernel::IMFilterColumns;
  all.insert(all.end(), {
      {rows, 1, 1, {1, 1, 1}, kTile, true},
      {columns, 1, 1, {1, 1, 1}, kTile, true},
      {rows, 100, 17, {4, 1, 1}, kTile, true},
      {columns, 100, 17, {1, 4, 1}, kTile, true},  // the transposed image is 17 x 100
      {rows, 1920, 1080, {60, 34, 1}, kTile, true},
      {columns, 1920, 1080, {34, 60, 1}, kTile, true},
      {rows, 16777216, 16, {524288, 1, 1}, kTile, true},
      {columns, 16777216, 16, {1, 524288, 1}, kTile, false},
      {rows, 2097120, 1, {65535, 1, 1}, kTile, true},
      {columns, 2097120, 1, {1, 65535, 1}, kTile, true},
      {columns, 2097121, 1, {1, 65536, 1}, kTile, false},
      {rows, 32, 2097121, {1, 65536, 1}, kTile, false},
  });
  return all;
}

class CudaLaunchGeometryTest : public ::testing::TestWithParam<GeometryCase> {};

TEST_P(CudaLaunchGeometryTest, GridCoversTheImageWithinTheDeviceLimits) {
  const GeometryCase& c = GetParam();
  const CudaLaunch launch = cudaLaunchFor(c.kernel, c.width, c.height);
  EXPECT_EQ(launch.grid, c.grid);
  EXPECT_EQ(launch.block, c.block);
  EXPECT_LE(launch.block.x * launch.block.y * launch.block.z, 1024u);
  EXPECT_EQ(cudaLaunchFits(launch), c.fits);
}

INSTANTIATE_TEST_SUITE_P(Table, CudaLaunchGeometryTest, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(CudaFrameFitsTest, AFrameFitsOnlyWhenEveryLaunchDoes) {
  struct {
    uint32_t width, height;
    bool fits;
  } frames[] = {{1, 1, true},          {1920, 1080, true},      {16777216, 16, false},  // filter's transposed pass
                {2097120, 128, true},  {2097121, 128, false},   {4096, 65535, true},
                {4096, 65536, false},  {0, 1080, false},        {1920, 0, false}};
  for (const auto& f : frames) {
    EXPECT_EQ(cudaFrameFits(f.width, f.height), f.fits) << f.width << " x " << f.height;
  }
}

}  // namespace
