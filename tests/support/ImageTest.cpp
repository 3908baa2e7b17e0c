// Pixel addressing of images and image memory with and without a host.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <new>
#include <vector>

#include "FakeHost.h"
#include "support/ofxsImageEffect.h"

namespace {

// One addressing case; offset is in bytes from the data pointer and is only checked when valid is
// true.
struct AddressCase {
  OFX::BitDepthEnum depth;
  OFX::PixelComponentEnum components;
  int rowBytes;
  int x, y;
  bool valid;
  std::ptrdiff_t offset;  // from the data pointer, when valid
};

class PixelAddress : public ::testing::TestWithParam<AddressCase> {};

TEST_P(PixelAddress, IsBoundsCheckedAndUsesRowBytes) {
  const auto& c = GetParam();
  // Bounds (-2, 10)-(6, 13): 8 x 3 pixels.
  std::vector<unsigned char> memory(1024);
  // With negative rowBytes, rows run toward lower addresses. Data therefore starts at byte 900, so
  // rows 1 and 2 land at -128 and -256 and stay inside the 1024-byte buffer.
  unsigned char* data = c.rowBytes < 0 ? memory.data() + 900 : memory.data();
  OFX::Image image(data, {-2, 10, 6, 13}, c.rowBytes, c.depth, c.components);
  void* address = image.getPixelAddress(c.x, c.y);
  if (!c.valid) {
    EXPECT_EQ(address, nullptr);
    return;
  }
  ASSERT_NE(address, nullptr);
  EXPECT_EQ(static_cast<unsigned char*>(address) - data, c.offset);
}

// With float RGBA at 16 bytes per pixel, (5, 12) is column 5-(-2)=7 and row 2, giving 2*128+7*16 =
// 368. UByte RGB is 3 bytes, so x=1 is column 3 at offset 9. UShort alpha is 2 bytes, so (3, 11)
// gives 16+5*2. x=6 and y=13 fail because the upper bounds are exclusive. eBitDepthNone and custom
// components yield null.
INSTANTIATE_TEST_SUITE_P(
    Cases, PixelAddress,
    ::testing::Values(AddressCase{OFX::eBitDepthFloat, OFX::ePixelComponentRGBA, 128, -2, 10, true, 0},
                      AddressCase{OFX::eBitDepthFloat, OFX::ePixelComponentRGBA, 128, 5, 12, true, 2 * 128 + 7 * 16},
                      AddressCase{OFX::eBitDepthFloat, OFX::ePixelComponentRGBA, -128, 0, 11, true, -128 + 2 * 16},
                      AddressCase{OFX::eBitDepthUByte, OFX::ePixelComponentRGB, 24, 1, 10, true, 3 * 3},
                      AddressCase{OFX::eBitDepthUShort, OFX::ePixelComponentAlpha, 16, 3, 11, true, 16 + 5 * 2},
                      AddressCase{OFX::eBitDepthFloat, OFX::ePixelComponentRGBA, 128, 6, 10, false, 0},
                      AddressCase{OFX::eBitDepthFloat, OFX::ePixelComponentRGBA, 128, -3, 10, false, 0},
                      AddressCase{OFX::eBitDepthFloat, OFX::ePixelComponentRGBA, 128, 0, 13, false, 0},
                      AddressCase{OFX::eBitDepthFloat, OFX::ePixelComponentRGBA, 128, 0, 9, false, 0},
                      AddressCase{OFX::eBitDepthFloat, OFX::ePixelComponentRGBA, 128, INT_MIN, INT_MAX, false, 0},
                      AddressCase{OFX::eBitDepthNone, OFX::ePixelComponentRGBA, 128, 0, 10, false, 0},
                      AddressCase{OFX::eBitDepthFloat, OFX::ePixelComponentCustom, 128, 0, 10, false, 0}));

// 69999 rows of 1,120,000 bytes is about 7.8e10, far beyond int, so the expected offset is
// computed in uintptr_t.
TEST(PixelAddress, LargeImageOffsetDoesNotOverflowInt) {
  // Only addresses are computed; the memory behind them is never touched.
  static unsigned char base[1];
  OFX::Image image(base, {0, 0, 70000, 70000}, 70000 * 16, OFX::eBitDepthFloat, OFX::ePixelComponentRGBA);
  auto* address = static_cast<unsigned char*>(image.getPixelAddress(0, 69999));
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(address) - reinterpret_cast<std::uintptr_t>(base),
            std::uintptr_t{69999} * 70000 * 16);
}

// Without an installed host, ImageMemory must supply zero-filled memory of the full size.
TEST(ImageMemoryNoHost, IsZeroedHeapMemory) {
  OFX::ImageMemory memory(4096);
  auto* bytes = static_cast<unsigned char*>(memory.lock());
  ASSERT_NE(bytes, nullptr);
  for (int i = 0; i < 4096; ++i) ASSERT_EQ(bytes[i], 0) << i;
  bytes[4095] = 1;  // writable over its whole size
  memory.unlock();
}

class ImageMemoryHost : public ::testing::Test {
 protected:
  void SetUp() override { fake::host().install(); }
  void TearDown() override { fake::Host::uninstall(); }
};

// The block comes from the fake host, and destroying it at the end of the scope hands it back,
// bringing the count to 0.
TEST_F(ImageMemoryHost, ComesFromTheHostAndIsGivenBack) {
  {
    OFX::ImageMemory memory(64);
    EXPECT_EQ(fake::host().liveAllocations, 1);
    auto* bytes = static_cast<unsigned char*>(memory.lock());
    EXPECT_EQ(bytes[0], 0xAB);  // the fake host's fill, not heap memory
    memory.unlock();
  }
  EXPECT_EQ(fake::host().liveAllocations, 0);
}

// kOfxStatErrMemory must become std::bad_alloc, and any other failing status an
// OFX::Exception::Suite carrying that status. The fake counts only successful allocations, so the
// count stays 0.
TEST_F(ImageMemoryHost, AllocationFailuresMapToExceptions) {
  fake::host().memoryAllocStatus = kOfxStatErrMemory;
  EXPECT_THROW(OFX::ImageMemory(64), std::bad_alloc);
  fake::host().memoryAllocStatus = kOfxStatErrBadHandle;
  try {
    OFX::ImageMemory memory(64);
    FAIL() << "no exception";
  } catch (const OFX::Exception::Suite& e) {
    EXPECT_EQ(e.status(), kOfxStatErrBadHandle);
  }
  EXPECT_EQ(fake::host().liveAllocations, 0);
}

}  // namespace
