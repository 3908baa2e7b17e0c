// The OpenCL layer on a real device: the kernel cache, build failures,
// contexts and queues, concurrent renders and allocation failures.
#include <gtest/gtest.h>

#include <bit>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <utility>

#include <unistd.h>
#include <vector>

#include "DevicePlanes.h"
#include "model/LogEncoding.h"
#include "stages/ProcessRGBAGain.h"
#include "kernel/OpenClSources.h"

namespace {

namespace fs = std::filesystem;

// Every kernel of every embedded source, by name.
const std::pair<const char*, const char*> kKernels[] = {
    {kOpenClSource_ProcessConvertToPlanar, "ProcessConvertToPlanar"},
    {kOpenClSource_ProcessConvertFromPlanarAlpha, "ProcessConvertFromPlanarAlpha"},
    {kOpenClSource_ProcessRGBAGain, "ProcessRGBAGain"},
    {kOpenClSource_ProcessIMFilter, "imfilter16"},
    {kOpenClSource_ProcessIMFilter, "imfilter32"},
    {kOpenClSource_ProcessIMFilter, "imfilterRowRuns"},
    {kOpenClSource_ProcessIMFilter, "imfilterColumnRuns"},
    {kOpenClSource_ProcessRGBAFilter, "Blend"},
    {kOpenClSource_ProcessRGBAFilterSharpen, "Subtract"},
    {kOpenClSource_ProcessRGBAFilterSharpen, "ApplyLUT"},
    {kOpenClSource_ProcessRGBAFilterSharpen, "ApplyInvLUT"},
    {kOpenClSource_ProcessDrivingNoise, "ProcessDrivingNoise"},
    {kOpenClSource_ProcessFilterNoise, "ProcessFilterNoise"},
    {kOpenClSource_Process3DLUT, "Process3DLUT"},
    {kOpenClSource_ProcessPixelInterpolate, "weaveColumns"},
    {kOpenClSource_ProcessPixelInterpolate, "weaveRows"},
};

// Fixture for every test below: each one is skipped when testDevice() returns null, so on a
// machine without an OpenCL device they pass without running.
class OpenClLayer : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testDevice()) GTEST_SKIP() << "no OpenCL device";
  }
};

// The log, captured into a file of this test.
class LogCapture {
 public:
  // The log file's name carries the process id, and a file left over under that name is removed so
  // text() sees only this test's lines; the log is closed before OFX_PLUGIN_LOGFILE changes and
  // opened again only after it names the new file.
  LogCapture() : path_(fs::temp_directory_path() / ("opencl-layer-" + std::to_string(::getpid()) + ".log")) {
    OFX::Log::close();
    fs::remove(path_);
    setenv("OFX_PLUGIN_LOGFILE", path_.c_str(), 1);
    OFX::Log::open();
  }
  // Undoes the constructor in the same order: close, clear the variable, then delete the file.
  ~LogCapture() {
    OFX::Log::close();
    unsetenv("OFX_PLUGIN_LOGFILE");
    fs::remove(path_);
  }
  // Reads the whole file into one string; a missing file gives an empty string, so the find()
  // checks fail and print it.
  std::string text() const {
    std::ifstream in(path_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

 private:
  fs::path path_;
};

// The first loop may build; the second must be served from the cache alone: the same handle on a
// repeated lookup and no rise in BuildCount. Several kernels share one source, so a cache keyed on
// the source alone would hand back the wrong kernel for a second name.
TEST_F(OpenClLayer, EveryKernelBuildsWithWarningsAsErrorsAndOncePerKey) {
  void* queue = testDevice()->queue();
  for (const auto& [source, name] : kKernels) EXPECT_NE(OpenCl::LookupKernel(queue, source, name), nullptr) << name;
  const unsigned long builds = OpenCl::testing::BuildCount();
  for (const auto& [source, name] : kKernels) {
    const void* first = OpenCl::LookupKernel(queue, source, name);
    EXPECT_EQ(OpenCl::LookupKernel(queue, source, name), first) << name;
  }
  EXPECT_EQ(OpenCl::testing::BuildCount(), builds);
}

// Each failing lookup must compile again, so two lookups add exactly two builds. The log must hold
// both the layer's own message and the compiler's text naming the undefined identifier.
TEST_F(OpenClLayer, ABrokenSourceLogsItsBuildLogFailsAndIsRetried) {
  LogCapture log;
  const char* broken = "__kernel void broken(__global float* p) { p[0] = no_such_name; }\n";
  const unsigned long builds = OpenCl::testing::BuildCount();
  EXPECT_EQ(OpenCl::LookupKernel(testDevice()->queue(), broken, "broken"), nullptr);
  EXPECT_EQ(OpenCl::LookupKernel(testDevice()->queue(), broken, "broken"), nullptr);
  EXPECT_EQ(OpenCl::testing::BuildCount(), builds + 2);  // nothing cached after a failure
  const std::string text = log.text();
  EXPECT_NE(text.find("Couldn't build OpenCl program! error = -11"), std::string::npos) << text;
  EXPECT_NE(text.find("no_such_name"), std::string::npos) << text;  // the compiler's own words
}

// A kernel is only served to queues of the context it was built for, also
// when a host destroys a queue and makes another (possibly at the same
// address) in a new context.
TEST_F(OpenClLayer, KernelsFollowTheQueuesContext) {
  // Asks the driver which context owns a kernel handle; the status is ignored, so on failure c
  // stays null and the comparison below fails.
  auto kernelContext = [](const void* kernel) {
    cl_context c = nullptr;
    OpenCl::api()->GetKernelInfo(static_cast<cl_kernel>(const_cast<void*>(kernel)), CL_KERNEL_CONTEXT, sizeof(c), &c,
                                 nullptr);
    return static_cast<void*>(c);
  };
  std::string error;
  // Each round opens a fresh device and destroys it at the end of the iteration, so the next queue
  // may reuse a freed address. The cache must then build for the new context and still give
  // testDevice()'s queue a kernel of its own context.
  for (int round = 0; round < 3; ++round) {
    auto other = emulsa::host::OpenClDevice::open(0, 0, error);
    ASSERT_TRUE(other) << error;
    const void* k = OpenCl::LookupKernel(other->queue(), kOpenClSource_ProcessFilterNoise, "ProcessFilterNoise");
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(kernelContext(k), other->context());
    const void* mine = OpenCl::LookupKernel(testDevice()->queue(), kOpenClSource_ProcessFilterNoise, "ProcessFilterNoise");
    EXPECT_EQ(kernelContext(mine), testDevice()->context());
  }
}

// CPU reference for the gain stage. dst's storage is copied and the plane pointers are aimed at
// the copy, so dst itself is never written and can be reused for a second call. The static tables
// are built once on the first call through the comma expression that initialises `made`.
std::vector<float> gainOnCpu(const HostPlanes& src, const HostPlanes& dst, const std::vector<float>& gains, int c) {
  HostPlanes out(dst.w, dst.h, dst.b);
  out.storage = dst.storage;
  for (int k = 0; k < 3; ++k) out.desc.planes[k] = out.storage[k].data();
  OFX::ImageEffect effect(nullptr);
  static std::vector<float> decode(kLogTableSize), encode(kLinTableSize);
  static const bool made = (makeLogEnDecoder(decode.data(), encode.data()), true);
  (void)made;
  ProcessRGBAGain stage(effect, gains, src.desc, out.desc, {0, 0, int(src.w), int(src.h)}, encode.data());
  runOnCpu(stage, src.w, src.h);
  return out.interior(c);
}

// Two renders on one queue at once: argument setting and enqueueing of the
// shared kernel objects must not interleave.
TEST_F(OpenClLayer, TwoThreadsRenderingOnOneQueueGetTheirOwnResults) {
  // Both expected results are computed before any thread starts, so the workers only read shared
  // data.
  std::vector<float> decode(kLogTableSize), encode(kLinTableSize);
  makeLogEnDecoder(decode.data(), encode.data());
  const std::vector<float> gainsA = {0.9f, 0.1f, 0.4f}, gainsB = {0.05f, 0.7f, 0.2f};
  HostPlanes src(37, 23, 0), dst(37, 23, 0);
  src.fill([](int c, int x, int y) { return 0.01f * float(x + 2 * y + c); });
  dst.fill([](int c, int x, int y) { return 0.02f * float(3 * x + y) - 0.1f * float(c); });
  const std::vector<float> expectA = gainOnCpu(src, dst, gainsA, 1), expectB = gainOnCpu(src, dst, gainsB, 1);
  auto worker = [&](const std::vector<float>& gains, const std::vector<float>& expect, bool& ok) {
    ok = true;
    OFX::ImageEffect effect(nullptr);
    for (int i = 0; i < 25 && ok; ++i) {
      // Fresh device copies on each iteration reset the destination to dst, which the expected
      // result was computed from.
      DevicePlanes gSrc(src), gDst(dst);
      ProcessRGBAGain stage(effect, gains, gSrc.desc(), gDst.desc(), {0, 0, 37, 23}, encode.data());
      OFX::RenderArguments args;
      args.isEnabledOpenCLRender = true;
      args.pOpenCLCmdQ = testDevice()->queue();
      stage.setRenderWindow({0, 0, 37, 23});
      stage.setGPURenderArgs(args);
      stage.process();
      // Only channel 1 is compared, with exact equality; a worker stops at its first mismatch and
      // leaves its flag false.
      ok = gDst.read(1) == expect;
    }
  };
  bool okA = false, okB = false;
  // std::cref and std::ref keep std::thread from copying the arguments, so each worker writes the
  // flag that is read after join.
  std::thread a(worker, std::cref(gainsA), std::cref(expectA), std::ref(okA));
  std::thread b(worker, std::cref(gainsB), std::cref(expectB), std::ref(okB));
  a.join();
  b.join();
  EXPECT_TRUE(okA);
  EXPECT_TRUE(okB);
}

// An allocation that fails ends the stage with the memory status, leaves
// no buffer behind, and the next run succeeds.
TEST_F(OpenClLayer, AllocationFailureFailsWithMemoryStatusLeaksNothingAndRecovers) {
  std::vector<float> decode(kLogTableSize), encode(kLinTableSize);
  makeLogEnDecoder(decode.data(), encode.data());
  HostPlanes src(16, 4, 0), dst(16, 4, 0);
  src.fill([](int, int x, int) { return 0.05f * float(x); });
  OFX::ImageEffect effect(nullptr);
  OFX::RenderArguments args;
  args.isEnabledOpenCLRender = true;
  args.pOpenCLCmdQ = testDevice()->queue();
  // A first build adds the program's and the cache's references to the
  // context: build before counting.
  ASSERT_NE(OpenCl::LookupKernel(testDevice()->queue(), kOpenClSource_ProcessRGBAGain, "ProcessRGBAGain"), nullptr);
  {
    // Both planar buffers exist before the count, so their references are part of `before`.
    DevicePlanes gSrc(src), gDst(dst);
    // Waiting for the queue first keeps commands still pending from holding context references
    // while they are counted.
    ASSERT_TRUE(testDevice()->finish());
    const cl_uint before = contextReferences();
    OpenCl::testing::FailAllocationAfter(1);  // the stage's table upload
    ProcessRGBAGain stage(effect, {0.2f, 0.2f, 0.2f}, gSrc.desc(), gDst.desc(), {0, 0, 16, 4}, encode.data());
    stage.setRenderWindow({0, 0, 16, 4});
    stage.setGPURenderArgs(args);
    // The injected failure must surface as an exception carrying kOfxStatErrMemory; a normal
    // return counts as a failure.
    try {
      stage.process();
      ADD_FAILURE() << "the render went on without its table";
    } catch (const OFX::Exception::Suite& e) {
      EXPECT_EQ(e.status(), kOfxStatErrMemory);
    }
    ASSERT_TRUE(testDevice()->finish());
    // An unchanged count means each buffer made before the failed allocation was released.
    EXPECT_EQ(contextReferences(), before);
    // The same stage object must now render normally, and channel 0 must match the CPU result
    // exactly.
    stage.process();  // the next attempt runs
    EXPECT_EQ(gDst.read(0), gainOnCpu(src, dst, {0.2f, 0.2f, 0.2f}, 0));
  }
  // A planar buffer whose third plane cannot be had releases the first two.
  ASSERT_TRUE(testDevice()->finish());
  const cl_uint before = contextReferences();
  OpenCl::testing::FailAllocationAfter(3);
  try {
    // The constructor must throw rather than return an object with a missing plane.
    PlanarPixelOpenCl planes(testDevice()->queue(), 64, 64);
    ADD_FAILURE() << "a buffer without its third plane was made";
  } catch (const OFX::Exception::Suite& e) {
    EXPECT_EQ(e.status(), kOfxStatErrMemory);
  }
  // After the throw the count must be back to its value before the constructor ran.
  EXPECT_EQ(contextReferences(), before);
  OpenCl::testing::FailAllocationAfter(0);
}

// A launch that cannot run (here: a plane that does not exist) fails the
// stage instead of leaving its output unwritten behind a success.
TEST_F(OpenClLayer, AStageWhoseKernelsCannotRunFails) {
  std::vector<float> decode(kLogTableSize), encode(kLinTableSize);
  makeLogEnDecoder(decode.data(), encode.data());
  HostPlanes host(8, 8, 0);
  DevicePlanes src(host), dst(host);
  // A copy of the valid destination descriptor with only its third plane removed, so only that
  // plane's launch can fail.
  PlanarPixel broken = dst.desc();
  broken.planes[2] = nullptr;
  OFX::ImageEffect effect(nullptr);
  ProcessRGBAGain stage(effect, {0.1f, 0.1f, 0.1f}, src.desc(), broken, {0, 0, 8, 8}, encode.data());
  OFX::RenderArguments args;
  args.isEnabledOpenCLRender = true;
  args.pOpenCLCmdQ = testDevice()->queue();
  stage.setRenderWindow({0, 0, 8, 8});
  stage.setGPURenderArgs(args);
  try {
    stage.process();
    ADD_FAILURE() << "the stage reported success";
  } catch (const OFX::Exception::Suite& e) {
    // The failure must come out as kOfxStatFailed, which is distinct from the memory status of the
    // allocation test.
    EXPECT_EQ(e.status(), kOfxStatFailed);
  }
}

// The host vector is overwritten and then destroyed before the download, so the buffer holds 0 to
// 1023 only if WriteBuffer copied the data before it returned.
TEST_F(OpenClLayer, WriteBufferHasCopiedTheDataWhenItReturns) {
  void* queue = testDevice()->queue();
  void* buffer = OpenCl::AllocBuffer(queue, 1024 * sizeof(float), nullptr);
  ASSERT_NE(buffer, nullptr);
  {
    std::vector<float> data(1024);
    for (size_t i = 0; i < data.size(); ++i) data[i] = float(i);
    ASSERT_TRUE(OpenCl::WriteBuffer(queue, buffer, data.size() * sizeof(float), data.data()));
    std::fill(data.begin(), data.end(), -1.0f);  // the caller's copy changes at once
  }
  std::vector<unsigned char> bytes(1024 * sizeof(float));
  ASSERT_TRUE(testDevice()->download(buffer, bytes));
  std::vector<float> back(1024);
  // The download comes back as raw bytes; memcpy reinterprets them as floats without aliasing
  // through a cast pointer.
  std::memcpy(back.data(), bytes.data(), bytes.size());
  for (size_t i = 0; i < back.size(); ++i) ASSERT_EQ(back[i], float(i));
  OpenCl::FreeBuffer(buffer);
}

}  // namespace
