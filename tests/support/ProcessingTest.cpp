// Image processor base without a host: thread count, band split, back-end
// dispatch and the base's refusal of missing back-ends.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "support/ofxsImageEffect.h"
#include "support/ofxsProcessing.h"

namespace {

// Each case gives a render window, the CPU count passed in, and the thread count the cases expect
// back.
struct ThreadCountCase {
  OfxRectI window;
  unsigned int cpus;
  unsigned int expected;
};

class CpuThreadCount : public ::testing::TestWithParam<ThreadCountCase> {};

// The cases imply the count is the pixel total divided by 4096, with each row counting at most
// 4096 pixels, raised to at least one and capped by the CPU count. For example, 1920 by 1080 gives
// 2073600 / 4096 = 506.
TEST_P(CpuThreadCount, FollowsPixelsPerThreadRule) {
  const auto& c = GetParam();
  EXPECT_EQ(OFX::ImageProcessor::cpuThreadCount(c.window, c.cpus), c.expected);
}

// The last two cases have heights or widths near 2^32. They only pass if the row and pixel
// arithmetic does not wrap in 32 bits.
INSTANTIATE_TEST_SUITE_P(
    Windows, CpuThreadCount,
    ::testing::Values(ThreadCountCase{{0, 0, 100, 10}, 16, 1},          // n = 0 -> one thread
                      ThreadCountCase{{0, 0, 64, 64}, 16, 1},           // exactly 4096 pixels
                      ThreadCountCase{{0, 0, 1920, 1080}, 16, 16},      // n = 506, capped by CPUs
                      ThreadCountCase{{0, 0, 1920, 1080}, 1024, 506},   // capped by work
                      ThreadCountCase{{0, 0, 8192, 8}, 64, 8},          // rows count at most 4096 pixels
                      ThreadCountCase{{-100, -50, 1948, 1030}, 8, 8},   // negative origin
                      ThreadCountCase{{0, 0, 0, 0}, 16, 1},             // empty
                      ThreadCountCase{{10, 10, 0, 0}, 16, 1},           // inverted
                      ThreadCountCase{{0, 0, 1920, 1080}, 0, 1},        // no CPUs reported
                      ThreadCountCase{{0, INT_MIN, 4096, INT_MAX}, 64, 64},  // would overflow 32 bits
                      ThreadCountCase{{INT_MIN, 0, INT_MAX, 3}, 64, 3}));

// Records the bands the base hands to the CPU routine.
class RecordingProcessor : public OFX::ImageProcessor {
 public:
  using OFX::ImageProcessor::ImageProcessor;
  // One entry per call of the CPU routine, in call order.
  std::vector<OfxRectI> bands;
  // Names of the routines the base called, so a test can check that exactly one back-end ran.
  std::vector<std::string> calls;
  void multiThreadProcessImages(OfxRectI window) override {
    bands.push_back(window);
    calls.push_back("CPU");
  }
  void processImagesOpenCL() override { calls.push_back("OpenCL"); }
  void processImagesCuda() override { calls.push_back("CUDA"); }
  void processImagesMetal() override { calls.push_back("Metal"); }
};

// With hasBand false, y1 and y2 are ignored. The band is expected to keep the window's full x
// range.
struct BandCase {
  OfxRectI window;
  unsigned int threads;
  unsigned int index;
  bool hasBand;
  int y1, y2;
};

class BandSplit : public ::testing::TestWithParam<BandCase> {};

// The band height is the row count divided by the thread count, rounded up. For 1080 rows and 16
// threads that is 68, so index 14 covers 952 to 1020 and index 15 covers the remaining 60 rows.
// For 3 rows and 8 threads the bands are 1 row tall, so index 3 starts past the window and gets no
// band.
TEST_P(BandSplit, GivesWholeRowBands) {
  const auto& c = GetParam();
  OFX::ImageEffect effect(nullptr);
  RecordingProcessor p(effect);
  p.setRenderWindow(c.window);
  p.multiThreadFunction(c.index, c.threads);
  ASSERT_EQ(p.bands.size(), c.hasBand ? 1u : 0u);
  if (!c.hasBand) return;
  EXPECT_EQ(p.bands[0].x1, c.window.x1);
  EXPECT_EQ(p.bands[0].x2, c.window.x2);
  EXPECT_EQ(p.bands[0].y1, c.y1);
  EXPECT_EQ(p.bands[0].y2, c.y2);
}

INSTANTIATE_TEST_SUITE_P(
    Windows, BandSplit,
    ::testing::Values(BandCase{{0, 0, 1920, 1080}, 16, 0, true, 0, 68},
                      BandCase{{0, 0, 1920, 1080}, 16, 14, true, 952, 1020},
                      BandCase{{0, 0, 1920, 1080}, 16, 15, true, 1020, 1080},  // last band shorter
                      BandCase{{5, 100, 50, 103}, 8, 2, true, 102, 103},       // more threads than rows
                      BandCase{{5, 100, 50, 103}, 8, 3, false, 0, 0},
                      BandCase{{0, 0, 10, 10}, 1, 0, true, 0, 10},
                      BandCase{{0, 0, 10, 10}, 0, 0, true, 0, 10},             // zero threads treated as one
                      BandCase{{0, 0, 10, 0}, 1, 0, false, 0, 0},              // no rows
                      BandCase{{0, 0, 0, 10}, 1, 0, false, 0, 0},              // no columns
                      BandCase{{0, 10, 10, 0}, 1, 0, false, 0, 0}));           // inverted

// The window has 1001 rows, and 13 threads give 77-row bands with none left over. The loop checks
// that the bands are contiguous, non-empty and end at the window's top.
TEST(BandSplit, BandsTileTheWindowExactlyOnce) {
  OFX::ImageEffect effect(nullptr);
  RecordingProcessor p(effect);
  p.setRenderWindow({0, -7, 3, 994});
  const unsigned int n = 13;
  for (unsigned int i = 0; i < n; ++i) p.multiThreadFunction(i, n);
  int next = -7;
  for (const auto& band : p.bands) {
    EXPECT_EQ(band.y1, next);
    EXPECT_GT(band.y2, band.y1);
    next = band.y2;
  }
  EXPECT_EQ(next, 994);
}

struct DispatchCase {
  bool openCL, cuda, metal;
  const char* expected;
};

class Dispatch : public ::testing::TestWithParam<DispatchCase> {};

// The expected names encode the priority: OpenCL, then CUDA, then Metal. CPU runs only when no GPU
// flag is set.
TEST_P(Dispatch, RunsExactlyOneBackEndInPriorityOrder) {
  const auto& c = GetParam();
  OFX::ImageEffect effect(nullptr);
  RecordingProcessor p(effect);
  OFX::RenderArguments args;
  args.isEnabledOpenCLRender = c.openCL;
  args.isEnabledCudaRender = c.cuda;
  args.isEnabledMetalRender = c.metal;
  p.setGPURenderArgs(args);
  p.setRenderWindow({0, 0, 8, 8});
  p.process();
  ASSERT_EQ(p.calls.size(), 1u);
  EXPECT_EQ(p.calls[0], c.expected);
}

INSTANTIATE_TEST_SUITE_P(Flags, Dispatch,
                         ::testing::Values(DispatchCase{true, true, true, "OpenCL"},
                                           DispatchCase{true, false, false, "OpenCL"},
                                           DispatchCase{false, true, true, "CUDA"},
                                           DispatchCase{false, false, true, "Metal"},
                                           DispatchCase{false, false, false, "CPU"}));

// Exposes the base's protected handle fields so a test can read what setGPURenderArgs stored.
class HandleProbe : public OFX::ImageProcessor {
 public:
  using OFX::ImageProcessor::ImageProcessor;
  void* openCL() const { return _pOpenCLCmdQ; }
  void* cuda() const { return _pCudaStream; }
  void* metal() const { return _pMetalCmdQ; }
};

// All three handles are set but only CUDA is enabled. The test expects the other two fields to
// stay null.
TEST(GpuArgs, HandlesAreCopiedOnlyWhenTheirBackEndIsEnabled) {
  OFX::ImageEffect effect(nullptr);
  HandleProbe p(effect);
  int q = 0, s = 0, m = 0;
  OFX::RenderArguments args;
  args.pOpenCLCmdQ = &q;
  args.pCudaStream = &s;
  args.pMetalCmdQ = &m;
  args.isEnabledCudaRender = true;
  p.setGPURenderArgs(args);
  EXPECT_EQ(p.openCL(), nullptr);
  EXPECT_EQ(p.cuda(), &s);
  EXPECT_EQ(p.metal(), nullptr);
}

TEST(Process, EmptyWindowOnCpuNeverCallsTheRoutine) {
  OFX::ImageEffect effect(nullptr);
  // The four windows cover zero area, zero width, zero height and an inverted window.
  for (OfxRectI w : {OfxRectI{0, 0, 0, 0}, OfxRectI{3, 3, 3, 9}, OfxRectI{3, 3, 9, 3}, OfxRectI{9, 9, 3, 3}}) {
    RecordingProcessor p(effect);
    p.setRenderWindow(w);
    p.process();
    EXPECT_TRUE(p.bands.empty());
  }
}

TEST(Process, WindowOutsideDestinationImageDoesNothing) {
  OFX::ImageEffect effect(nullptr);
  std::vector<float> pixels(4 * 4 * 4);
  // The constructor gets a 4 by 4 RGBA float image. Its row stride is 64 bytes, which is 4 pixels
  // times 4 channels times 4 bytes.
  OFX::Image dst(pixels.data(), {0, 0, 4, 4}, 4 * 4 * 4, OFX::eBitDepthFloat, OFX::ePixelComponentRGBA);
  RecordingProcessor outside(effect);
  outside.setDstImg(&dst);
  // This window is one column wider than the destination bounds, so the test expects no routine to
  // be called at all.
  outside.setRenderWindow({0, 0, 5, 4});
  outside.process();
  EXPECT_TRUE(outside.calls.empty());

  RecordingProcessor inside(effect);
  inside.setDstImg(&dst);
  inside.setRenderWindow({0, 0, 4, 4});
  inside.process();
  EXPECT_EQ(inside.calls.size(), 1u);
}

// Overrides none of the four routines, so each call reaches the base implementation.
class BareProcessor : public OFX::ImageProcessor {
 public:
  using OFX::ImageProcessor::ImageProcessor;
};

TEST(Process, MissingBackEndIsUnsupported) {
  OFX::ImageEffect effect(nullptr);
  // backEnd 0 leaves every GPU flag off, which selects the CPU path. The test therefore expects
  // the base CPU routine to throw as well.
  for (int backEnd = 0; backEnd < 4; ++backEnd) {
    BareProcessor p(effect);
    OFX::RenderArguments args;
    args.isEnabledOpenCLRender = backEnd == 1;
    args.isEnabledCudaRender = backEnd == 2;
    args.isEnabledMetalRender = backEnd == 3;
    p.setGPURenderArgs(args);
    p.setRenderWindow({0, 0, 2, 2});
    try {
      p.process();
      ADD_FAILURE() << "back-end " << backEnd << " did not throw";
    } catch (const OFX::Exception::Suite& e) {
      EXPECT_EQ(e.status(), kOfxStatErrUnsupported);
    }
  }
}

// A null host handle is expected to report no abort and a CPU count of one.
TEST(NoHost, EffectDoesNotAbortAndReportsOneCpu) {
  OFX::ImageEffect effect(nullptr);
  EXPECT_FALSE(effect.abort());
  EXPECT_EQ(OFX::MultiThread::getNumCPUs(), 1u);
}

}  // namespace
