// Host planar buffers: geometry, image memory ownership and failures.
#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "FakeImageMemoryHost.h"
#include "device/PlanarPixel.h"
#include "support/ofxsImageEffect.h"

namespace {

using Calls = std::vector<std::string>;

// Removes the host after each test, so that other tests get heap-backed planes.
class PlanarPixelCPUWithHost : public ::testing::Test {
 protected:
  void TearDown() override { fakehost::uninstall(); }
};

TEST(PlanarPixelCPU, GeometryAndWritablePlanesWithoutHost) {
  struct Case {
    uint32_t imageWidth, imageHeight, border, rowBorder;
  };
  // The cases include rowBorder 0 with side margins, and row margins without side margins.
  const Case cases[] = {{1, 1, 48, 48}, {1, 1, 0, 0}, {7, 3, 36, 36}, {64, 1, 2, 2},
                        {5, 9, 0, 0},   {1, 1, 48, 0}, {64, 1, 20, 0}, {3, 2, 0, 4}};
  for (const Case& c : cases) {
    PlanarPixelCPU buffer(nullptr, c.imageWidth, c.imageHeight, c.border, c.rowBorder);
    EXPECT_EQ(buffer.width, c.imageWidth + 2 * c.border);
    EXPECT_EQ(buffer.height, c.imageHeight + 2 * c.rowBorder);
    EXPECT_EQ(buffer.border, c.border);
    EXPECT_EQ(buffer.rowBorder, c.rowBorder);
    // Each float element takes four bytes; for example, {7, 3, 36, 36} gives 79 * 75 * 4 = 23700
    // bytes.
    EXPECT_EQ(buffer.planeBytes(), size_t(buffer.width) * buffer.height * 4);
    for (int p = 0; p < 3; ++p) {
      ASSERT_NE(buffer.plane(p), nullptr);
      // Every element of every plane must be inside its block.
      for (size_t e = 0; e < size_t(buffer.width) * buffer.height; ++e) buffer.plane(p)[e] = float(p);
    }
    // The planes were filled in turn, so a plane overlapping a later one would have lost its first
    // value.
    for (int p = 0; p < 3; ++p) EXPECT_EQ(buffer.plane(p)[0], float(p)) << "planes overlap";
  }
}

TEST_F(PlanarPixelCPUWithHost, RejectsGeometriesTooLargeToAddress) {
  struct Case {
    uint32_t imageWidth, imageHeight, border, rowBorder;
  };
  const Case cases[] = {
      {UINT32_MAX, 1, 1, 0},            // width plus margins beyond 32 bits
      {1, UINT32_MAX - 1, 0, 1},        // height plus margins beyond 32 bits
      {1, 1, 0x80000000u, 0},           // side margins alone beyond 32 bits
      {1, 1, 0, 0x80000000u},           // row margins alone beyond 32 bits
      {0x80000000u, 0x80000000u, 0, 0}, // byte count beyond the address space
  };
  // The host is installed so that any allocation made for a rejected geometry would appear in the
  // call log.
  fakehost::install();
  for (const Case& c : cases) {
    EXPECT_THROW(PlanarPixelCPU(nullptr, c.imageWidth, c.imageHeight, c.border, c.rowBorder), std::length_error)
        << c.imageWidth << "x" << c.imageHeight << " border " << c.border;
  }
  EXPECT_TRUE(fakehost::calls().empty()) << "nothing may be allocated for a rejected geometry";
}

TEST_F(PlanarPixelCPUWithHost, AllocatesLocksThenUnlocksInOrderAndFreesInReverse) {
  // Built before the host is installed, so it queries nothing; the
  // allocator must receive its handle (4660).
  OFX::ImageEffect effect(reinterpret_cast<OfxImageEffectHandle>(uintptr_t(0x1234)));
  fakehost::install();
  {
    PlanarPixelCPU buffer(&effect, 3, 2, 1, 1);  // 5 x 4 floats = 80 bytes per plane
    const Calls created = {"alloc 80 4660", "lock 0", "alloc 80 4660", "lock 1", "alloc 80 4660", "lock 2"};
    EXPECT_EQ(fakehost::calls(), created);
    // Each plane gets its own locked block.
    EXPECT_NE(buffer.plane(0), buffer.plane(1));
    EXPECT_NE(buffer.plane(1), buffer.plane(2));
  }
  const Calls all = {"alloc 80 4660", "lock 0",   "alloc 80 4660", "lock 1", "alloc 80 4660", "lock 2",
                     "unlock 0",      "unlock 1", "unlock 2",      "free 2", "free 1",        "free 0"};
  EXPECT_EQ(fakehost::calls(), all);
  EXPECT_EQ(fakehost::liveBlocks(), 0);
}

TEST_F(PlanarPixelCPUWithHost, FailuresReleaseWhatWasAlreadyTaken) {
  struct Case {
    const char* what;
    fakehost::Settings settings;
    bool badAlloc;  // otherwise the suite-status exception
    OfxStatus status;
    Calls calls;
  };
  // A 1 x 1 image without margins needs 4 bytes per plane, and the owner is logged as 0 because no
  // effect is passed. In the third case block 1 was never locked, so it is freed but not unlocked.
  // In every case, blocks already taken are freed in reverse order.
  const Case cases[] = {
      {"second allocation out of memory",
       {1, kOfxStatErrMemory, -1, kOfxStatFailed},
       true,
       kOfxStatOK,
       {"alloc 4 0", "lock 0", "alloc 4 0", "unlock 0", "free 0"}},
      {"third allocation refused",
       {2, kOfxStatFailed, -1, kOfxStatFailed},
       false,
       kOfxStatFailed,
       {"alloc 4 0", "lock 0", "alloc 4 0", "lock 1", "alloc 4 0", "unlock 0", "unlock 1", "free 1", "free 0"}},
      {"second lock refused",
       {-1, kOfxStatErrMemory, 1, kOfxStatErrBadHandle},
       false,
       kOfxStatErrBadHandle,
       {"alloc 4 0", "lock 0", "alloc 4 0", "lock 1", "unlock 0", "free 1", "free 0"}},
  };
  for (const Case& c : cases) {
    fakehost::install(c.settings);
    // kOfxStatErrMemory from the allocator is expected to surface as std::bad_alloc, and other
    // statuses as OFX::Exception::Suite carrying that status.
    if (c.badAlloc) {
      EXPECT_THROW(PlanarPixelCPU(nullptr, 1, 1, 0, 0), std::bad_alloc) << c.what;
    } else {
      try {
        PlanarPixelCPU buffer(nullptr, 1, 1, 0, 0);
        ADD_FAILURE() << c.what << ": no exception";
      } catch (const OFX::Exception::Suite& e) {
        EXPECT_EQ(e.status(), c.status) << c.what;
      }
    }
    EXPECT_EQ(fakehost::calls(), c.calls) << c.what;
    // Every block taken before the failure must have been freed again.
    EXPECT_EQ(fakehost::liveBlocks(), 0) << c.what;
  }
}

}  // namespace
