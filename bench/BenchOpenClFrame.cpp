// A whole 1080p frame on OpenCL against the same frame on the CPU, and where
// the OpenCL frame's device time goes.
//
// BM_Frame_Cpu and BM_Frame_OpenCl render through the bundle's entry points
// as a host does (default look, Linear/Prima4, weave 0.5); the OpenCL one
// renders a frame before it starts timing, so its kernels are built and the
// times are those of playback.
//
// BM_Frame_OpenClKernels runs the render's own list of stages in this process
// on a command queue of its own made with CL_QUEUE_PROFILING_ENABLE, with the
// OpenCL layer keeping every launch's event, and reports each kernel's
// device time per frame (start to end of the command), how many launches it
// took, and the time the device sat idle between commands (the host making
// buffers, uploading tables or waiting). The table is printed once after
// the run; the per-kernel totals are also counters of the benchmark.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BenchBundle.h"
#include "Bundle.h"
#include "Instance.h"
#include "OpenClDevice.h"
#include "Plugin.h"
#include "device/OpenClApi.h"
#include "device/OpenClLibrary.h"
#include "device/PlanarPixel.h"
#include "model/ConversionTables.h"
#include "model/FilmLookConfig.h"
#include "plugin/FilmStages.h"
#include "plugin/RenderFilmSetup.h"
#include "support/ofxsImageEffect.h"

namespace {

using namespace emulsa::host;
using namespace emulsa_bench;

std::unique_ptr<Instance> lookInstance() {
  auto instance = emulsaPlugin().createInstance();
  instance->setDouble("weave", 0.5);
  instance->setChoice("colorSpaceTransform", "Linear/Prima4");
  return instance;
}

// One frame per call, each at the next frame number, the output going into
// the previous frame's memory as a production host keeps it.
bool renderFrame(Instance& instance, const RenderRequest& setup, double& frame, std::vector<float>& output) {
  RenderRequest request = setup;
  request.time = frame++;
  request.outputAsRgba = true;
  request.outputStorage = std::move(output);
  RenderResult result = instance.render(std::move(request));
  benchmark::DoNotOptimize(result.pixels.data());
  output = std::move(result.pixels);
  return result.status == kOfxStatOK;
}

void BM_Frame_Cpu(benchmark::State& state) {
  auto instance = lookInstance();
  const RgbaImage source = benchFrame(int(state.range(0)), int(state.range(1)));
  RenderRequest request;
  request.sharedSource = &source;
  request.threads = std::max(1u, std::thread::hardware_concurrency());
  double frame = 1.0;
  std::vector<float> output;
  for (auto _ : state)
    if (!renderFrame(*instance, request, frame, output)) state.SkipWithError("render failed");
  state.SetItemsProcessed(state.iterations() * state.range(0) * state.range(1));
}
BENCHMARK(BM_Frame_Cpu)->Args({1920, 1080})->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Frame_OpenCl(benchmark::State& state) {
  std::string error;
  static std::unique_ptr<OpenClDevice> device = OpenClDevice::open(0, 0, error);
  if (!device) {
    state.SkipWithError(error.c_str());
    return;
  }
  auto instance = lookInstance();
  RenderRequest request;
  request.source = benchFrame(int(state.range(0)), int(state.range(1)));
  request.openCLDevice = device.get();
  double frame = 1.0;
  std::vector<float> output;
  // The first frame builds the kernels.
  if (!renderFrame(*instance, request, frame, output)) {
    state.SkipWithError("render failed");
    return;
  }
  for (auto _ : state)
    if (!renderFrame(*instance, request, frame, output)) state.SkipWithError("render failed");
  state.SetItemsProcessed(state.iterations() * state.range(0) * state.range(1));
}
BENCHMARK(BM_Frame_OpenCl)->Args({1920, 1080})->Unit(benchmark::kMillisecond)->UseRealTime();

// A context and a profiling command queue on the first device of the first
// platform, and device copies of the frame.
class ProfilingDevice {
 public:
  ProfilingDevice() {
    const OpenCl::Api* cl = OpenCl::api();
    if (!cl) return;
    cl_platform_id platform = nullptr;
    cl_device_id device = nullptr;
    if (cl->GetPlatformIDs(1, &platform, nullptr) != CL_SUCCESS ||
        cl->GetDeviceIDs(platform, CL_DEVICE_TYPE_ALL, 1, &device, nullptr) != CL_SUCCESS)
      return;
    cl_int status = CL_SUCCESS;
    const cl_context_properties props[] = {CL_CONTEXT_PLATFORM, cl_context_properties(platform), 0};
    m_Context = cl->CreateContext(props, 1, &device, nullptr, nullptr, &status);
    if (!m_Context) return;
    m_Queue = cl->CreateCommandQueue(m_Context, device, CL_QUEUE_PROFILING_ENABLE, &status);
  }
  ~ProfilingDevice() {
    const OpenCl::Api* cl = OpenCl::api();
    if (m_Queue) {
      cl->Finish(m_Queue);
      cl->ReleaseCommandQueue(m_Queue);
    }
    if (m_Context) cl->ReleaseContext(m_Context);
  }
  ProfilingDevice(const ProfilingDevice&) = delete;
  ProfilingDevice& operator=(const ProfilingDevice&) = delete;

  void* queue() const { return m_Queue; }
  bool finish() const { return m_Queue && OpenCl::api()->Finish(m_Queue) == CL_SUCCESS; }

 private:
  cl_context m_Context = nullptr;
  cl_command_queue m_Queue = nullptr;
};

// An RGBA frame in a device buffer, presented as an OpenFX image.
struct DeviceImage {
  OpenCl::ScopedBuffer buffer;
  OFX::Image image;
  DeviceImage(void* queue, int w, int h, const std::vector<float>& pixels)
      : buffer(queue, (unsigned long)(pixels.size() * sizeof(float)), pixels.data()),
        image(buffer.get(), {0, 0, w, h}, w * 16, OFX::eBitDepthFloat, OFX::ePixelComponentRGBA) {}
};

// The film look's list of stages, the one RenderFilm runs, on a device for
// the default look in Linear/Prima4 (every intensity 1, weave 0.5).
class DeviceFrame {
 public:
  DeviceFrame(void* queue, int w, int h)
      : m_Width(w),
        m_Height(h),
        m_Source(queue, w, h, framePixels(w, h)),
        m_Output(queue, w, h, std::vector<float>(size_t(w) * size_t(h) * 4, 0.0f)),
        m_SrcPlanes(queue, uint32_t(w), uint32_t(h)),
        m_WorkA(queue, uint32_t(w), uint32_t(h)),
        m_WorkB(queue, uint32_t(w), uint32_t(h)),
        m_Scratch(queue, uint32_t(w), uint32_t(h)) {
    fillFilmLookConfig(m_Config, 0, 0, kLinearPrima4, w, m_Grain);
    m_Args.isEnabledOpenCLRender = true;
    m_Args.pOpenCLCmdQ = queue;
  }

  void render(unsigned long frame) {
    const OfxRectI bounds = {0, 0, m_Width, m_Height};
    const FilmFrame stages = {m_Effect,
                              m_Args,
                              &m_Source.image,
                              &m_Output.image,
                              m_SrcPlanes,
                              m_WorkA,
                              m_WorkB,
                              m_Scratch,
                              bounds,
                              bounds,
                              bounds,
                              m_Config,
                              m_Grain,
                              *ioConversionsFor(kLinearPrima4),
                              conversionTables(),
                              frame,
                              std::min<uint32_t>(m_Config.detailKernelLength / 2u, uint32_t(m_Width)),
                              {1.0f, 1.0f, 1.0f, 0.5f}};
    std::vector<StageStep> steps = filmStages(stages);
    runStages(steps, m_Effect);
  }

  const FilmLookConfig& config() const { return m_Config; }

 private:
  static constexpr int kLinearPrima4 = 1;
  int m_Width, m_Height;
  OFX::ImageEffect m_Effect{nullptr};
  OFX::RenderArguments m_Args;
  DeviceImage m_Source, m_Output;
  PlanarPixelOpenCl m_SrcPlanes, m_WorkA, m_WorkB, m_Scratch;
  FilmLookConfig m_Config;
  GrainCurves m_Grain;
};

int nonZeroTaps(const std::vector<float>& taps) {
  return int(std::count_if(taps.begin(), taps.end(), [](float t) { return t != 0.0f; }));
}

struct KernelTotal {
  double ms = 0.0;
  long launches = 0;
};

void BM_Frame_OpenClKernels(benchmark::State& state) {
  static ProfilingDevice device;
  if (!device.queue()) {
    state.SkipWithError("no OpenCL device");
    return;
  }
  const int w = int(state.range(0)), h = int(state.range(1));
  DeviceFrame frame(device.queue(), w, h);
  unsigned long number = 1;
  // The first frame builds the kernels.
  frame.render(number++);
  if (!device.finish()) {
    state.SkipWithError("queue failed");
    return;
  }
  std::map<std::string, KernelTotal> totals;
  double busyMs = 0.0, idleMs = 0.0;
  for (auto _ : state) {
    OpenCl::testing::RecordKernelEvents(true);
    frame.render(number++);
    OpenCl::testing::RecordKernelEvents(false);
    if (!device.finish()) state.SkipWithError("queue failed");
    state.PauseTiming();
    uint64_t previousEnd = 0;
    for (const OpenCl::testing::KernelTime& t : OpenCl::testing::TakeKernelTimes()) {
      if (!t.known) continue;
      KernelTotal& total = totals[t.name];
      const double ms = double(t.endNs - t.startNs) * 1e-6;
      total.ms += ms;
      ++total.launches;
      busyMs += ms;
      if (previousEnd != 0 && t.startNs > previousEnd) idleMs += double(t.startNs - previousEnd) * 1e-6;
      previousEnd = std::max(previousEnd, t.endNs);
    }
    state.ResumeTiming();
  }
  const double frames = double(state.iterations());
  for (const auto& [name, total] : totals) state.counters[name + "_ms"] = total.ms / frames;
  state.counters["busy_ms"] = busyMs / frames;
  state.counters["idle_ms"] = idleMs / frames;
  state.SetItemsProcessed(state.iterations() * state.range(0) * state.range(1));

  const FilmLookConfig& c = frame.config();
  std::printf(
      "\nOpenCL kernels of one %dx%d frame, mean of %.0f frames; taps (non-zero) of the first plane's filters: "
      "sharpen %d (%d), blur %d (%d), halation %d (%d), grain %zu (%d)\n",
      w, h, frames, int(c.detailKernelLength), nonZeroTaps(c.sharpKernels[0]), int(c.detailKernelLength),
      nonZeroTaps(c.blurKernels[0]), int(c.halationKernelLength), nonZeroTaps(c.halationKernels[0]),
      c.intraFilter[0].size(), nonZeroTaps(c.intraFilter[0]));
  std::printf("%-34s %10s %9s\n", "kernel", "ms/frame", "launches");
  std::vector<std::pair<std::string, KernelTotal>> rows(totals.begin(), totals.end());
  std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.second.ms > b.second.ms; });
  for (const auto& [name, total] : rows)
    std::printf("%-34s %10.2f %9.1f\n", name.c_str(), total.ms / frames, double(total.launches) / frames);
  std::printf("%-34s %10.2f\n%-34s %10.2f\n\n", "device busy", busyMs / frames, "device idle between commands",
              idleMs / frames);
}
BENCHMARK(BM_Frame_OpenClKernels)->Args({1920, 1080})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
